// What USER asks of GDI: saved bits and the desktop picture at the screen's
// edges, and the one-pixel frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gdi/display.h"
#include "gdi_state.h"
#include "support/test_system.h"
#include "win16/gdi.h"
#include "win16/gdi/canvas.h"

namespace win16 {
namespace {

class DisplayTest : public wrecktest::PlatformTest {
  protected:
    host::Framebuffer& screen() { return host().framebuffer(); }
    uint32_t at(int x, int y) { return screen().row(y)[x]; }
    // Each pixel its own value, so a pixel put back in the wrong place shows.
    void numberScreen(uint32_t base) {
        for (int y = 0; y < screen().height(); ++y)
            for (int x = 0; x < screen().width(); ++x) screen().row(y)[x] = base + y * 1000 + x;
    }
    void fillScreen(uint32_t pixel) {
        std::fill_n(screen().pixels(), std::size_t(screen().width()) * screen().height(), pixel);
    }
    // How many pixels of `r` (clipped to the screen) hold `pixel`.
    int countIn(const Rect& r, uint32_t pixel) {
        int n = 0;
        const Rect c = r.intersected({0, 0, 640, 480});
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x) n += at(x, y) == pixel;
        return n;
    }
};

TEST_F(DisplayTest, APictureKeepsOnlyTheScreenAndComesBackOnlyWhereAsked) {
    EXPECT_EQ(gdi::screenBounds(), (Rect{0, 0, 640, 480}));
    struct Case {
        Rect saved, kept;
    } cases[] = {
        {{100, 100, 160, 140}, {100, 100, 160, 140}},
        {{600, 450, 700, 520}, {600, 450, 640, 480}},  // over the corner
        {{-30, -20, 10, 5}, {0, 0, 10, 5}},
        {{700, 10, 760, 40}, {}},  // off the screen: nothing kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.saved.left << "," << c.saved.top);
        numberScreen(0);
        gdi::ScreenPicture bits = gdi::ScreenPicture::take(c.saved);
        EXPECT_EQ(bits.empty(), c.kept.empty());
        if (!bits.empty()) {
            EXPECT_EQ(bits.rect(), c.kept);
        }

        // Put back into a region wider than what was kept, with a hole.
        fillScreen(0xABCDEF);
        screen().takeDirty();
        Region asked(c.saved.inflated(5, 5));
        const Rect hole = Rect::fromSize(c.kept.left + 2, c.kept.top + 1, 3, 2);
        asked.subtract(hole);
        bits.paint(asked);

        Region back(c.kept);
        back.subtract(hole);
        int restored = 0;
        for (const Rect& r : back.rects())
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    ASSERT_EQ(at(x, y), uint32_t(y * 1000 + x)) << x << "," << y;
                    ++restored;
                }
        const Rect around = c.saved.inflated(6, 6).intersected(gdi::screenBounds());
        EXPECT_EQ(countIn(around, 0xABCDEF), around.width() * around.height() - restored);
        EXPECT_EQ(screen().dirty(), restored > 0);
    }
}

TEST_F(DisplayTest, TakingAgainReplacesWhatWasKeptAndClearForgetsIt) {
    numberScreen(0);
    gdi::ScreenPicture bits = gdi::ScreenPicture::take({10, 10, 50, 30});
    numberScreen(500000);
    bits = gdi::ScreenPicture::take({20, 40, 30, 45});
    EXPECT_EQ(bits.rect(), (Rect{20, 40, 30, 45}));
    fillScreen(0);
    bits.paint(Region(Rect{0, 0, 640, 480}));
    EXPECT_EQ(at(25, 42), 500000u + 42 * 1000 + 25);
    EXPECT_EQ(at(15, 15), 0u);  // the first rectangle is not kept any more
    bits.clear();
    EXPECT_TRUE(bits.empty());
    fillScreen(7);
    bits.paint(Region(Rect{0, 0, 640, 480}));
    EXPECT_EQ(countIn({0, 0, 640, 480}, 7), 640 * 480);
}

TEST_F(DisplayTest, ThePicturePaintsOnlyWhatItCoversOfTheRegion) {
    // A picture narrower and shorter than the screen: its rows are its own
    // width apart.
    numberScreen(0);
    const gdi::ScreenPicture picture = gdi::ScreenPicture::take({0, 0, 100, 50});
    fillScreen(0xABCDEF);
    Region asked(Rect{90, 40, 200, 100});
    asked.unite(Rect{0, 0, 3, 3});
    picture.paint(asked);
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(2, 2), 2002u);
    EXPECT_EQ(at(3, 3), 0xABCDEFu);
    EXPECT_EQ(at(95, 45), 45095u);
    EXPECT_EQ(at(99, 49), 49099u);
    EXPECT_EQ(at(100, 45), 0xABCDEFu);  // right of the picture
    EXPECT_EQ(at(95, 50), 0xABCDEFu);   // below it
    EXPECT_EQ(countIn({0, 0, 640, 480}, 0xABCDEFu), 640 * 480 - 9 - 10 * 10);
}

// Pictures of the screen, and bitmaps filled from it, share one copy of the
// pixels where the screen still shows them; what is drawn afterwards on any
// of them shows on that one only.
class SharingTest : public DisplayTest {
  protected:
    // Copies of the screen's pixels that exist now.
    std::size_t copiesHeld() {
        std::size_t n = 0;
        for (const auto& p : gdi::state().pictures) n += !p.expired();
        return n;
    }
    std::vector<uint32_t> screenNow() {
        return {screen().pixels(), screen().pixels() + std::size_t(640) * 480};
    }
    void paintAll(const gdi::ScreenPicture& p) { p.paint(Region(gdi::screenBounds())); }
};

TEST_F(SharingTest, APictureSharesOnlyWhereTheScreenStillShowsOne) {
    numberScreen(0);
    const std::vector<uint32_t> desktopPixels = screenNow();
    gdi::ScreenPicture desktop = gdi::ScreenPicture::take(gdi::screenBounds());
    gdi::ScreenPicture under = gdi::ScreenPicture::take({100, 100, 300, 200});
    EXPECT_EQ(copiesHeld(), 1u);

    // One pixel changed inside the rectangle: a second picture there is a
    // copy of its own; one beside it still shares.
    screen().row(150)[150] = 0xFEDCBA;
    gdi::ScreenPicture changed = gdi::ScreenPicture::take({100, 100, 300, 200});
    gdi::ScreenPicture beside = gdi::ScreenPicture::take({400, 100, 500, 200});
    EXPECT_EQ(copiesHeld(), 2u);

    fillScreen(0);
    changed.paint(Region(changed.rect()));
    EXPECT_EQ(at(150, 150), 0xFEDCBAu);
    EXPECT_EQ(at(151, 150), 150u * 1000 + 151);
    under.paint(Region(under.rect()));
    EXPECT_EQ(at(150, 150), 150u * 1000 + 150);
    fillScreen(0);
    paintAll(desktop);
    EXPECT_EQ(screenNow(), desktopPixels);
    beside.clear();
    desktop.clear();
    under.clear();
    EXPECT_EQ(copiesHeld(), 1u);  // only `changed` holds pixels now

    // A screen of one colour is one row of it, and paints back whole.
    fillScreen(0x336699);
    const gdi::ScreenPicture plain = gdi::ScreenPicture::take({0, 0, 640, 480});
    fillScreen(0);
    paintAll(plain);
    EXPECT_EQ(countIn({0, 0, 640, 480}, 0x336699), 640 * 480);
}

TEST_F(SharingTest, ABitmapFilledFromTheScreenReadsWhatACopyWouldAndKeepsItsOwnWrites) {
    HDC screenDC = gdi::createDisplayDC(nullptr, 0, 0, Region(gdi::screenBounds()));
    struct Case {
        const char* name;
        int width, height, fromX, fromY;
        bool oneColour;     // the screen is one colour, and no picture holds it
        bool changedSince;  // a pixel changed since the desktop's picture
        bool wholeBitmap;   // the copy covers all of the bitmap
        bool shares;
    } cases[] = {
        {"the whole screen", 640, 480, 0, 0, false, false, true, true},
        {"a part, from inside", 100, 50, 30, 20, false, false, true, true},
        {"one colour", 640, 480, 0, 0, true, false, true, true},
        {"changed since", 640, 480, 0, 0, false, true, true, false},
        {"changed elsewhere", 100, 50, 30, 20, false, true, true, true},
        {"reaching off the screen", 100, 50, 600, 450, false, false, true, false},
        {"not all of the bitmap", 100, 50, 30, 20, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.oneColour)
            fillScreen(0x445566);
        else
            numberScreen(0);
        gdi::ScreenPicture desktop =
            c.oneColour ? gdi::ScreenPicture{} : gdi::ScreenPicture::take(gdi::screenBounds());
        const std::vector<uint32_t> desktopPixels = screenNow();
        if (c.changedSince) screen().row(300)[300] = 0xFEDCBA;
        const std::vector<uint32_t> before = screenNow();
        // What the bitmap must hold: the screen's pixels where the copy
        // reads them, its own zeros elsewhere.
        auto expected = [&](int x, int y) -> uint32_t {
            const int sx = c.fromX + x, sy = c.fromY + y;
            if (!c.wholeBitmap && (x >= c.width - 1 || y >= c.height - 1)) return 0;
            if (sx >= 640 || sy >= 480) return 0;
            return before[std::size_t(sy) * 640 + sx];
        };

        MemoryCanvas bitmap(c.width, c.height);
        const int w = c.wholeBitmap ? c.width : c.width - 1;
        const int h = c.wholeBitmap ? c.height : c.height - 1;
        ASSERT_TRUE(BitBlt(bitmap.dc, 0, 0, w, h, screenDC, c.fromX, c.fromY, SRCCOPY));
        EXPECT_EQ(bitmap.surface().sharing(), c.shares);
        // A capture never freezes a copy of its own: the desktop's picture,
        // or the one row of the single colour, is all there is.
        EXPECT_EQ(copiesHeld(), 1u);

        // The screen drawn over does not show in the bitmap...
        fillScreen(0x010203);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(bitmap.at(x, y), expected(x, y)) << x << "," << y;
        // ...nor a pixel set in the bitmap on the screen or in the picture.
        EXPECT_EQ(SetPixel(bitmap.dc, 5, 5, RGB(0, 0, 0xFF)), RGB(0, 0, 0xFF));
        EXPECT_FALSE(bitmap.surface().sharing());
        EXPECT_EQ(bitmap.at(5, 5), 0x0000FFu);
        EXPECT_EQ(bitmap.at(6, 5), expected(6, 5));
        EXPECT_EQ(countIn({0, 0, 640, 480}, 0x010203), 640 * 480);
        paintAll(desktop);
        if (!desktop.empty()) {
            EXPECT_EQ(screenNow(), desktopPixels);
        }
    }
    EXPECT_TRUE(gdi::releaseDisplayDC(screenDC));
}

TEST_F(SharingTest, ABitmapCopyingWithinItselfReadsThePixelsItShared) {
    numberScreen(0);
    HDC screenDC = gdi::createDisplayDC(nullptr, 0, 0, Region(gdi::screenBounds()));
    for (const int toX : {60, 10}) {  // apart, then overlapping
        SCOPED_TRACE(toX);
        gdi::ScreenPicture desktop = gdi::ScreenPicture::take(gdi::screenBounds());
        MemoryCanvas bitmap(120, 40);
        BitBlt(bitmap.dc, 0, 0, 120, 40, screenDC, 0, 0, SRCCOPY);
        ASSERT_TRUE(bitmap.surface().sharing());
        // The bitmap alone holds the pixels now: its first write must not
        // let them go while the copy still reads them.
        desktop.clear();
        BitBlt(bitmap.dc, toX, 0, 50, 40, bitmap.dc, 0, 0, SRCCOPY);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x) {
                const int from = x >= toX && x < toX + 50 ? x - toX : x;
                ASSERT_EQ(bitmap.at(x, y), uint32_t(y * 1000 + from)) << x << "," << y;
            }
    }
    EXPECT_TRUE(gdi::releaseDisplayDC(screenDC));
}

TEST_F(DisplayTest, FrameRectDrawsTheOnePixelOutlineInside) {
    HDC dc = gdi::createDisplayDC(nullptr, 0, 0, Region(gdi::screenBounds()));
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    struct Case {
        RECT rect;
        BOOL result;
        int blackPixels;
    } cases[] = {
        {{10, 10, 15, 14}, TRUE, 14},                                // 5x4: 2*5 + 2*2
        {{10, 10, 11, 11}, TRUE, 1},  {{10, 10, 12, 20}, TRUE, 20},  // two wide: all of it
        {{10, 10, 10, 20}, FALSE, 0},                                // empty
        {{15, 10, 10, 20}, FALSE, 0},                                // inverted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.right << "," << c.rect.bottom);
        fillScreen(0xFFFFFF);
        EXPECT_EQ(gdi::frameRect(dc, c.rect, black), c.result);
        EXPECT_EQ(countIn({0, 0, 640, 480}, 0), c.blackPixels);
        const Rect r{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom};
        EXPECT_EQ(countIn(r, 0), c.blackPixels);       // none outside
        EXPECT_EQ(countIn(r.inflated(-1, -1), 0), 0);  // none inside
    }
    EXPECT_TRUE(gdi::releaseDisplayDC(dc));
    const RECT r{0, 0, 5, 5};
    EXPECT_FALSE(gdi::frameRect(dc, r, black));  // a dead DC
}

}  // namespace
}  // namespace win16
