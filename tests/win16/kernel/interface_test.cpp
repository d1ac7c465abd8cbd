// The interface header: Win16 widths, distinct handle types, and the
// conversions 16-bit C code relies on.
#include <gtest/gtest.h>

#include <type_traits>

#include "win16/windows.h"

namespace {

static_assert(sizeof(INT) == 2 && sizeof(UINT) == 2 && sizeof(WPARAM) == 2 && sizeof(BOOL) == 2);
static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(COLORREF) == 4);
static_assert(sizeof(LPARAM) == sizeof(void*) && sizeof(LRESULT) == sizeof(void*));
static_assert(sizeof(HWND) == 2 && sizeof(HDC) == 2 && sizeof(HBITMAP) == 2);
static_assert(sizeof(POINT) == 4 && sizeof(RECT) == 8);

// A brush is not a window, nor a bitmap; any GDI object is an HGDIOBJ.
static_assert(!std::is_convertible_v<HBRUSH, HWND>);
static_assert(!std::is_convertible_v<HBRUSH, HBITMAP>);
static_assert(std::is_convertible_v<HBRUSH, HGDIOBJ>);
static_assert(!std::is_convertible_v<HGDIOBJ, HBRUSH>);
static_assert(std::is_constructible_v<HBRUSH, HGDIOBJ>);
static_assert(!std::is_convertible_v<int, HWND>);
static_assert(!std::is_convertible_v<HWND, int>);

TEST(Interface, HandlesConvertAsSixteenBitCodeCastsThem) {
    HWND none = NULL;
    EXPECT_FALSE(none);
    EXPECT_TRUE(none == 0);
    HWND window = (HWND)(WORD)0x1234;
    EXPECT_TRUE(window);
    EXPECT_EQ((WORD)window, 0x1234);
    EXPECT_EQ(LOWORD((LPARAM)(WORD)window), 0x1234);
    HGDIOBJ object = HBITMAP((WORD)0x2001);
    HBITMAP back = (HBITMAP)object;
    EXPECT_EQ((WORD)back, 0x2001);
    EXPECT_EQ(HWND_TOPMOST, (HWND)(WORD)0xFFFF);
}

TEST(Interface, MacrosBuildNumbersAsDocumented) {
    EXPECT_EQ(MAKELONG(0x1234, 0x5678), 0x56781234);
    EXPECT_EQ(HIWORD(0x56781234L), 0x5678);
    EXPECT_EQ(RGB(1, 2, 3), 0x00030201u);
    EXPECT_EQ(GetGValue(RGB(1, 2, 3)), 2);
    EXPECT_TRUE(IS_INTRESOURCE(MAKEINTRESOURCE(2003)));
    EXPECT_EQ(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS, 0x080B);
}

}  // namespace
