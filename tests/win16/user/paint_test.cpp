// Painting: window DCs clipped to what a window shows, the screen DC over
// everything, repainting what a window uncovers, BeginPaint's erase.
#include <gmock/gmock.h>

#include "dc.h"
#include "gdi_state.h"
#include "user_fixture.h"

namespace usertest {
namespace {

using ::testing::ElementsAre;

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGrey = 0xC0C0C0, kBlack = 0x000000;

class PaintTest : public UserTest {
  protected:
    void SetUp() override {
        fillScreen(0x123456);
        registerLogged(0, HBRUSH(WORD(COLOR_BTNFACE + 1)));
        full = create("full", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, WS_EX_TOPMOST);
        popup = create("popup", WS_POPUP | WS_VISIBLE, 100, 100, 100, 50, full);
        pump();
        take();
    }
    void fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        RECT rect{INT(l), INT(t), INT(r), INT(b)};
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
    // DCs and GDI objects still allocated (the windows themselves are).
    std::size_t leftovers() {
        std::size_t n = 0;
        for (const auto& r : system().liveResources()) n += r.kind != "window";
        return n;
    }
    HWND full, popup;
};

TEST_F(PaintTest, WindowDCNeverDrawsOverTheWindowAboveButTheScreenDCDoes) {
    ASSERT_EQ(pixel(150, 120), kGrey);
    HDC dc = GetDC(full);
    fill(dc, 0, 0, 640, 480, RGB(255, 0, 0));
    ReleaseDC(full, dc);
    EXPECT_EQ(pixel(10, 10), kRed);
    EXPECT_EQ(pixel(150, 120), kGrey);  // the popup's pixels are untouched
    EXPECT_EQ(pixel(99, 120), kRed);
    EXPECT_EQ(pixel(200, 120), kRed);
    HDC screen = GetDC(nullptr);
    fill(screen, 0, 0, 640, 480, RGB(0, 0, 255));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(pixel(150, 120), kBlue);
    EXPECT_EQ(leftovers(), 0u) << system().describeLiveResources();
}

TEST_F(PaintTest, WhatADestroyedPopupUncoveredIsErasedAndRepainted) {
    static RECT painted;
    static BOOL erased;
    handler = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        painted = ps.rcPaint;
        erased = ps.fErase;
        EndPaint(h, &ps);
        return 0;
    };
    HDC dc = GetDC(full);
    fill(dc, 0, 0, 640, 480, RGB(255, 0, 0));
    DestroyWindow(popup);
    // The DC that was live when the popup went reaches its area now.
    fill(dc, 150, 120, 151, 121, RGB(0, 0, 0));
    EXPECT_EQ(pixel(150, 120), kBlack);
    ReleaseDC(full, dc);
    take();
    pump();
    EXPECT_THAT(take(), ElementsAre("full:WM_PAINT", "full:WM_ERASEBKGND"));
    EXPECT_EQ(painted.left, 100);
    EXPECT_EQ(painted.top, 100);
    EXPECT_EQ(painted.right, 200);
    EXPECT_EQ(painted.bottom, 150);
    EXPECT_FALSE(erased);  // DefWindowProc erased it with the class brush
    EXPECT_EQ(pixel(150, 120), kGrey);
    EXPECT_EQ(pixel(10, 10), kRed);  // only what was uncovered was painted
}

TEST_F(PaintTest, DesktopPaintsBackItsPictureWhenTheLastWindowGoes) {
    DestroyWindow(full);
    EXPECT_EQ(pixel(150, 120), 0x123456u);
    EXPECT_EQ(pixel(639, 479), 0x123456u);
}

TEST_F(PaintTest, UpdateRegionsValidationAndPaintDCClip) {
    RECT r{10, 10, 20, 20};
    InvalidateRect(full, &r, TRUE);
    RECT got;
    EXPECT_TRUE(GetUpdateRect(full, &got, FALSE));
    EXPECT_EQ(got.left, 10);
    ValidateRect(full, &r);
    EXPECT_FALSE(GetUpdateRect(full, &got, FALSE));
    // BeginPaint's DC draws only on the update region.
    InvalidateRect(full, &r, FALSE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(full, &ps);
    fill(dc, 0, 0, 640, 480, RGB(255, 0, 0));
    EndPaint(full, &ps);
    EXPECT_EQ(pixel(15, 15), kRed);
    EXPECT_EQ(pixel(25, 15), kGrey);
    // A paint DC is released by EndPaint, not ReleaseDC.
    InvalidateRect(full, &r, FALSE);
    dc = BeginPaint(full, &ps);
    EXPECT_EQ(ReleaseDC(full, dc), 0);
    EndPaint(full, &ps);
    EXPECT_EQ(leftovers(), 0u) << system().describeLiveResources();
}

TEST_F(PaintTest, AProcedureThatAnswersEraseWithZeroLeavesFEraseSet) {
    static BOOL erased;
    handler = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_ERASEBKGND) return 0;
        if (m != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        erased = ps.fErase;
        EndPaint(h, &ps);
        return 0;
    };
    InvalidateRect(full, nullptr, TRUE);
    pump();
    EXPECT_TRUE(erased);
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(PaintTest, ValidatingWithoutBeginPaintEndsThePaintingAndTheFrameIsDrawn) {
    HWND framed = create("framed", WS_POPUP | WS_BORDER | WS_VISIBLE, 300, 300, 50, 50, nullptr,
                         WS_EX_TOPMOST);
    handler = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        ValidateRect(h, nullptr);
        return 0;
    };
    take();
    pump();  // would never end if WM_PAINT kept coming back
    EXPECT_THAT(take(), ElementsAre("framed:WM_NCPAINT", "framed:WM_PAINT"));
    EXPECT_EQ(pixel(300, 300), kBlack);
    EXPECT_EQ(pixel(349, 320), kBlack);
    (void)framed;
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

class SaveBitsTest : public PaintTest {
  protected:
    HWND saving() {
        WNDCLASS wc{};
        wc.style = CS_SAVEBITS;
        wc.lpfnWndProc = DefWindowProc;
        wc.hbrBackground = HBRUSH(WORD(COLOR_WINDOW + 1));
        wc.lpszClassName = "Saving";
        RegisterClass(&wc);
        HWND w = CreateWindowEx(WS_EX_TOPMOST, "Saving", "", WS_POPUP | WS_VISIBLE, 300, 300, 60,
                                40, nullptr, nullptr, nullptr, nullptr);
        pump();
        return w;
    }
};

TEST_F(SaveBitsTest, TheScreenUnderComesBackWithoutRepainting) {
    // Something only the screen shows (nothing would paint it again).
    HDC dc = GetDC(full);
    fill(dc, 310, 310, 320, 320, RGB(255, 0, 0));
    ReleaseDC(full, dc);
    HWND w = saving();
    ASSERT_EQ(pixel(315, 315), 0xFFFFFFu);
    take();
    DestroyWindow(w);
    EXPECT_EQ(pixel(315, 315), kRed);
    pump();
    for (const std::string& m : take()) {  // nothing below paints again
        EXPECT_NE(m, "full:WM_PAINT");
        EXPECT_NE(m, "full:WM_ERASEBKGND");
    }
    EXPECT_EQ(pixel(315, 315), kRed);
}

TEST_F(SaveBitsTest, StaleBitsAreForgottenAndWindowsAboveKeepTheirPixels) {
    HWND w = saving();
    // The window below was invalidated under it: it paints again instead.
    RECT r{300, 300, 310, 310};
    InvalidateRect(full, &r, TRUE);
    DestroyWindow(w);
    take();
    pump();
    std::vector<std::string> got = take();
    EXPECT_NE(std::find(got.begin(), got.end(), "full:WM_ERASEBKGND"), got.end());
    EXPECT_EQ(pixel(305, 305), kGrey);
    // A window above part of it is not painted over when it goes.
    w = saving();
    HWND above = CreateWindowEx(WS_EX_TOPMOST, "Logged", "above", WS_POPUP | WS_VISIBLE, 330, 290,
                                50, 30, nullptr, nullptr, nullptr, nullptr);
    pump();
    const uint32_t aboveColour = pixel(340, 310);
    DestroyWindow(w);
    EXPECT_EQ(pixel(340, 310), aboveColour);
    EXPECT_EQ(pixel(310, 330), kGrey);  // what was under it, as saved
    (void)above;
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(SaveBitsTest, DrawingBelowForgetsTheBits) {
    HWND w = saving();
    // The window below draws (clipped away under the saving window).
    HDC dc = GetDC(full);
    fill(dc, 0, 0, 640, 480, RGB(255, 0, 0));
    ReleaseDC(full, dc);
    DestroyWindow(w);
    pump();
    // The bits were not put back: the window below was asked to paint.
    std::vector<std::string> got = take();
    EXPECT_NE(std::find(got.begin(), got.end(), "full:WM_ERASEBKGND"), got.end());
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(PaintTest, RegionsInvalidateAndValidateTheirPixelsOnly) {
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 10, 10);
    InvalidateRgn(full, a, FALSE);
    ValidateRgn(full, b);
    RECT got;
    ASSERT_TRUE(GetUpdateRect(full, &got, FALSE));
    EXPECT_EQ(got.right, 10);  // the L-shape left: its bounds are still 10 wide
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(full, &ps);
    fill(dc, 0, 0, 640, 480, RGB(255, 0, 0));
    EndPaint(full, &ps);
    EXPECT_EQ(pixel(2, 2), kRed);
    EXPECT_EQ(pixel(7, 7), kGrey);  // validated: not painted
    DeleteObject(a);
    DeleteObject(b);
    EXPECT_EQ(leftovers(), 0u) << system().describeLiveResources();
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

// The desktop with each pixel its own value, and CS_SAVEBITS windows over it.
// One copy of the desktop serves its picture, the bits saved under windows
// and a bitmap filled from the screen; each must still show what it held
// after the screen and the bitmap are drawn on.
class ScreenCopiesTest : public UserTest {
  protected:
    void SetUp() override {
        auto& fb = host().framebuffer();
        for (int y = 0; y < fb.height(); ++y)
            for (int x = 0; x < fb.width(); ++x) fb.row(y)[x] = uint32_t(y * 1000 + x);
        desktop = screen();
    }
    std::vector<uint32_t> screen() {
        auto& fb = host().framebuffer();
        return {fb.pixels(), fb.pixels() + std::size_t(fb.width()) * fb.height()};
    }
    std::size_t copiesHeld() {
        std::size_t n = 0;
        for (const auto& p : win16::gdi::state().pictures) n += !p.expired();
        return n;
    }
    HWND saving(const char* className, HBRUSH background, int x, int y, int w, int h) {
        WNDCLASS wc{};
        wc.style = CS_SAVEBITS;
        wc.lpfnWndProc = DefWindowProc;
        wc.hbrBackground = background;
        wc.lpszClassName = className;
        RegisterClass(&wc);
        HWND made = CreateWindowEx(WS_EX_TOPMOST, className, "", WS_POPUP | WS_VISIBLE, INT(x),
                                   INT(y), INT(w), INT(h), nullptr, nullptr, nullptr, nullptr);
        pump();
        return made;
    }
    std::vector<uint32_t> desktop;
};

TEST_F(ScreenCopiesTest, TheSaversStartKeepsOneCopyOfTheDesktop) {
    // As the saver starts: a full-screen window that erases to black or not
    // at all, then the whole screen copied into a bitmap through the screen
    // DC.
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "cleared" : "over the desktop");
        HWND saver = saving(clear ? "Cleared" : "Over",
                            clear ? HBRUSH(GetStockObject(BLACK_BRUSH)) : nullptr, 0, 0, 640, 480);
        EXPECT_EQ(copiesHeld(), 1u);
        HDC screenDC = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screenDC);
        HBITMAP snapshot = CreateCompatibleBitmap(screenDC, 640, 480);
        HGDIOBJ first = SelectObject(memory, snapshot);
        BitBlt(memory, 0, 0, 640, 480, screenDC, 0, 0, SRCCOPY);
        ReleaseDC(nullptr, screenDC);
        // Cleared, the screen is one colour: a row of it is the new copy.
        EXPECT_EQ(copiesHeld(), clear ? 2u : 1u);

        // The saver draws on the screen and, once, on the bitmap.
        HDC dc = GetDC(saver);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT r{0, 0, 100, 100};
        FillRect(dc, &r, red);
        DeleteObject(red);
        ReleaseDC(saver, dc);
        SetPixel(memory, 1, 1, RGB(0, 255, 0));
        EXPECT_EQ(GetPixel(memory, 1, 1), RGB(0, 255, 0));
        // What the bitmap was filled with, where nothing drew on it.
        for (const auto& [x, y] : {std::pair{2, 1}, std::pair{50, 50}, std::pair{639, 479}})
            EXPECT_EQ(GetPixel(memory, INT(x), INT(y)),
                      clear ? RGB(0, 0, 0) : win16::colorRefFromPixel(desktop[y * 640 + x]));
        EXPECT_EQ(pixel(1, 1), 0xFF0000u);

        // Gone, it leaves the desktop exactly as it was.
        DestroyWindow(saver);
        pump();
        EXPECT_EQ(screen(), desktop);
        SelectObject(memory, first);
        DeleteObject(snapshot);
        DeleteDC(memory);
    }
}

TEST_F(ScreenCopiesTest, BitsSavedOverAnotherWindowAreItsPixelsNotTheDesktops) {
    // The second window's bits are taken where the first one shows: the
    // desktop's picture is no longer what the screen shows there.
    HWND below = saving("Below", HBRUSH(GetStockObject(WHITE_BRUSH)), 100, 100, 200, 100);
    EXPECT_EQ(copiesHeld(), 1u);
    HWND above = saving("Above", HBRUSH(GetStockObject(BLACK_BRUSH)), 250, 150, 100, 100);
    EXPECT_EQ(copiesHeld(), 2u);
    DestroyWindow(above);
    EXPECT_EQ(pixel(260, 160), 0xFFFFFFu);          // the window below, as saved
    EXPECT_EQ(pixel(320, 220), 220u * 1000 + 320);  // the desktop beside it
    DestroyWindow(below);
    pump();
    EXPECT_EQ(screen(), desktop);
}

}  // namespace
}  // namespace usertest
