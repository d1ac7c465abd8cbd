// What USER asks of GDI: saved bits and the desktop picture at the screen's
// edges, and the one-pixel frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gdi/display.h"
#include "support/test_system.h"
#include "win16/gdi.h"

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

TEST_F(DisplayTest, SavedBitsKeepOnlyTheScreenAndComeBackOnlyWhereAsked) {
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
        gdi::SavedBits bits;
        bits.save(c.saved);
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
        bits.restore(asked);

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

TEST_F(DisplayTest, SavingAgainReplacesWhatWasKeptAndClearForgetsIt) {
    numberScreen(0);
    gdi::SavedBits bits;
    bits.save({10, 10, 50, 30});
    numberScreen(500000);
    bits.save({20, 40, 30, 45});
    EXPECT_EQ(bits.rect(), (Rect{20, 40, 30, 45}));
    fillScreen(0);
    bits.restore(Region(Rect{0, 0, 640, 480}));
    EXPECT_EQ(at(25, 42), 500000u + 42 * 1000 + 25);
    EXPECT_EQ(at(15, 15), 0u);  // the first rectangle is not kept any more
    bits.clear();
    EXPECT_TRUE(bits.empty());
    fillScreen(7);
    bits.restore(Region(Rect{0, 0, 640, 480}));
    EXPECT_EQ(countIn({0, 0, 640, 480}, 7), 640 * 480);
}

TEST_F(DisplayTest, ThePicturePaintsOnlyWhatItCoversOfTheRegion) {
    // A picture narrower and shorter than the screen: its rows are its own
    // width apart.
    const int width = 100, height = 50;
    std::vector<uint32_t> picture(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture[std::size_t(y) * width + x] = y * 1000 + x;
    fillScreen(0xABCDEF);
    Region asked(Rect{90, 40, 200, 100});
    asked.unite(Rect{0, 0, 3, 3});
    gdi::paintScreenPicture(picture, width, asked);
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(2, 2), 2002u);
    EXPECT_EQ(at(3, 3), 0xABCDEFu);
    EXPECT_EQ(at(95, 45), 45095u);
    EXPECT_EQ(at(99, 49), 49099u);
    EXPECT_EQ(at(100, 45), 0xABCDEFu);  // right of the picture
    EXPECT_EQ(at(95, 50), 0xABCDEFu);   // below it
    EXPECT_EQ(countIn({0, 0, 640, 480}, 0xABCDEFu), 640 * 480 - 9 - 10 * 10);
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
