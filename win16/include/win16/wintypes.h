// Types of the 16-bit Windows interface, with Win16 widths.
//
// INT, UINT, WPARAM and BOOL are 16 bits, LONG, DWORD and COLORREF 32 bits.
// LPARAM, LRESULT and far pointers are pointer-sized: a 64-bit address does
// not fit in 32 bits, so they are wider than on Windows; code that carries a
// number in an LPARAM never relies on more than its low 32 bits.
//
// Handles are 16-bit values of distinct types, so a brush cannot be passed
// where a window is wanted. A handle converts from 0 / NULL and, explicitly,
// from and to an integer (as C casts do in 16-bit code).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "win16/winconst.h"

#define FAR
#define NEAR
#define PASCAL
#define CDECL
#define WINAPI
#define CALLBACK
#define EXPORT
#define VOID void

typedef int16_t INT;
typedef uint16_t UINT;
typedef int16_t SHORT;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef int16_t BOOL;
typedef uint16_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint32_t COLORREF;
typedef uint16_t ATOM;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef CHAR* PSTR;
typedef const CHAR* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef INT* LPINT;
typedef LONG* LPLONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

namespace win16 {

// A 16-bit handle of one kind. Value 0 is no handle.
template <class Tag>
class Handle {
  public:
    constexpr Handle() = default;
    constexpr Handle(std::nullptr_t) {}
    constexpr explicit Handle(WORD value) : value_(value) {}

    constexpr WORD value() const { return value_; }
    constexpr explicit operator bool() const { return value_ != 0; }
    template <std::integral I>
    constexpr explicit operator I() const {
        return static_cast<I>(value_);
    }
    friend constexpr bool operator==(Handle, Handle) = default;

  private:
    WORD value_ = 0;
};

struct GdiObjectTag;

}  // namespace win16

#define WIN16_DECLARE_HANDLE(name) \
    struct name##__;               \
    using name = ::win16::Handle<struct name##__>

WIN16_DECLARE_HANDLE(HWND);
WIN16_DECLARE_HANDLE(HDC);
WIN16_DECLARE_HANDLE(HINSTANCE);
WIN16_DECLARE_HANDLE(HGLOBAL);
WIN16_DECLARE_HANDLE(HRSRC);
WIN16_DECLARE_HANDLE(HMENU);
WIN16_DECLARE_HANDLE(HICON);
WIN16_DECLARE_HANDLE(HCURSOR);
WIN16_DECLARE_HANDLE(HTASK);
typedef HINSTANCE HMODULE;
typedef HGLOBAL HANDLE;
typedef HGLOBAL HLOCAL;

// GDI objects: each kind is its own type and converts implicitly to HGDIOBJ
// (what SelectObject and DeleteObject take); back only explicitly, as a C cast
// of SelectObject's result does.
struct HGDIOBJ : ::win16::Handle<::win16::GdiObjectTag> {
    using Handle::Handle;
};

#define WIN16_DECLARE_GDI_HANDLE(name)                          \
    struct name : HGDIOBJ {                                     \
        constexpr name() = default;                             \
        constexpr name(std::nullptr_t) {}                       \
        constexpr explicit name(WORD value) : HGDIOBJ(value) {} \
        constexpr explicit name(HGDIOBJ h) : HGDIOBJ(h) {}      \
    }

WIN16_DECLARE_GDI_HANDLE(HBITMAP);
WIN16_DECLARE_GDI_HANDLE(HBRUSH);
WIN16_DECLARE_GDI_HANDLE(HPEN);
WIN16_DECLARE_GDI_HANDLE(HFONT);
WIN16_DECLARE_GDI_HANDLE(HPALETTE);
WIN16_DECLARE_GDI_HANDLE(HRGN);

#define NULL_HANDLE nullptr

// Procedures the platform calls back.
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// A timer callback. (Windows names this type TIMERPROC; here that name is
// left free, since a program may export a procedure of that name.)
typedef void (*TIMERCALLBACK)(HWND, UINT, UINT, DWORD);
typedef LRESULT (*HOOKPROC)(INT, WPARAM, LPARAM);
// GrayString's output procedure: draws `count` characters of `data` at the
// top-left corner of the memory DC it is given.
typedef BOOL (*GRAYSTRINGPROC)(HDC, LPARAM, INT);
// A far procedure of unknown signature: what MakeProcInstance and
// GetProcAddress hand out; the caller casts it to what it knows it is.
// (void (*)(void) is the function type compilers accept in such casts.)
typedef void (*FARPROC)(void);
// The pen extension's registration entry.
typedef void (*RPAPROC)(UINT, BOOL);

// Building numbers and handles from parts.
#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | (((WORD)((BYTE)(high))) << 8)))
#define MAKELONG(low, high) ((LONG)(((WORD)(low)) | (((DWORD)((WORD)(high))) << 16)))
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)MAKELONG(low, high))
#define MAKELRESULT(low, high) ((LRESULT)(DWORD)MAKELONG(low, high))
#define LOWORD(l) ((WORD)(DWORD)(l))
#define HIWORD(l) ((WORD)((((DWORD)(l)) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)(w))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))
#define MAKEPOINT(l) (*((POINT*)&(l)))

// A resource named by number: a far pointer whose selector is 0.
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)((WORD)(i)))
#define IS_INTRESOURCE(p) (((uintptr_t)(p)) >> 16 == 0)
#define MAKEINTATOM(i) MAKEINTRESOURCE(i)

#define IDC_ARROW MAKEINTRESOURCE(IDC_ARROW_ID)
#define IDC_IBEAM MAKEINTRESOURCE(IDC_IBEAM_ID)
#define IDC_WAIT MAKEINTRESOURCE(IDC_WAIT_ID)
#define IDC_CROSS MAKEINTRESOURCE(IDC_CROSS_ID)
#define IDC_UPARROW MAKEINTRESOURCE(IDC_UPARROW_ID)
#define IDC_SIZE MAKEINTRESOURCE(IDC_SIZE_ID)
#define IDC_ICON MAKEINTRESOURCE(IDC_ICON_ID)
#define IDC_SIZENWSE MAKEINTRESOURCE(IDC_SIZENWSE_ID)
#define IDC_SIZENESW MAKEINTRESOURCE(IDC_SIZENESW_ID)
#define IDC_SIZEWE MAKEINTRESOURCE(IDC_SIZEWE_ID)
#define IDC_SIZENS MAKEINTRESOURCE(IDC_SIZENS_ID)
#define IDI_APPLICATION MAKEINTRESOURCE(IDI_APPLICATION_ID)
#define IDI_HAND MAKEINTRESOURCE(IDI_HAND_ID)
#define IDI_QUESTION MAKEINTRESOURCE(IDI_QUESTION_ID)
#define IDI_EXCLAMATION MAKEINTRESOURCE(IDI_EXCLAMATION_ID)
#define IDI_ASTERISK MAKEINTRESOURCE(IDI_ASTERISK_ID)

#define HWND_TOP ((HWND)(WORD)0)
#define HWND_BOTTOM ((HWND)(WORD)1)
#define HWND_TOPMOST ((HWND)(WORD)0xFFFF)
#define HWND_NOTOPMOST ((HWND)(WORD)0xFFFE)

#define CW_USEDEFAULT ((INT)0x8000)

// Colours.
#define RGB(r, g, b) \
    ((COLORREF)(((BYTE)(r)) | (((WORD)((BYTE)(g))) << 8) | (((DWORD)((BYTE)(b))) << 16)))
#define PALETTERGB(r, g, b) (0x02000000UL | RGB(r, g, b))
#define PALETTEINDEX(i) ((COLORREF)(0x01000000UL | (DWORD)(WORD)(i)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

struct POINT {
    INT x;
    INT y;
};
typedef POINT* LPPOINT;

struct SIZE {
    INT cx;
    INT cy;
};

struct RECT {
    INT left;
    INT top;
    INT right;
    INT bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    INT cbClsExtra;
    INT cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    INT cy;
    INT cx;
    INT y;
    INT x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};

struct NCCALCSIZE_PARAMS {
    RECT rgrc[3];
    void* lppos;
};

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    INT x;
    INT y;
    INT cx;
    INT cy;
    UINT flags;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// GDI structures.
struct BITMAP {
    INT bmType;
    INT bmWidth;
    INT bmHeight;
    INT bmWidthBytes;
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    void* bmBits;
};

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    INT lbHatch;
};

struct LOGFONT {
    INT lfHeight;
    INT lfWidth;
    INT lfEscapement;
    INT lfOrientation;
    INT lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRIC {
    INT tmHeight;
    INT tmAscent;
    INT tmDescent;
    INT tmInternalLeading;
    INT tmExternalLeading;
    INT tmAveCharWidth;
    INT tmMaxCharWidth;
    INT tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    INT tmOverhang;
    INT tmDigitizedAspectX;
    INT tmDigitizedAspectY;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct RGBTRIPLE {
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
};

// The on-disk and in-memory layouts of device-independent bitmaps: packed
// exactly as the file format lays them out.
#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
typedef BITMAPINFO* LPBITMAPINFO;
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;

struct BITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};
