// What the window shows before it was sent the framebuffer: over a window
// of one colour only what differs from it goes, and after that first update
// what is dirty goes as it is.
#include <gtest/gtest.h>

#include <vector>

#include "x11_shown.h"

namespace {

using host::Framebuffer;
using host::PixelRect;
using host::x11::ShownPicture;

bool covers(const std::vector<PixelRect>& rects, int x, int y) {
    for (const auto& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

long long areaOf(const std::vector<PixelRect>& rects) {
    long long total = 0;
    for (const auto& r : rects) total += static_cast<long long>(r.width()) * r.height();
    return total;
}

TEST(ShownPictureTest, OverAWindowOfOneColourOnlyWhatDiffersGoesOnce) {
    // A saver that clears the screen: all of it dirty, black but for a
    // glitch and two pixels far apart, on a black window.
    Framebuffer fb(640, 480);
    for (int y = 200; y < 210; ++y)
        for (int x = 300; x < 340; ++x) fb.row(y)[x] = 0x808080;
    fb.row(10)[5] = 1;
    fb.row(11)[600] = 2;
    ShownPicture shown;
    shown.showingColour(0);
    std::vector<PixelRect> sent{{0, 0, 640, 480}};
    shown.changedParts(fb, sent);
    for (auto [x, y] : {std::pair{300, 200}, {339, 209}, {5, 10}, {600, 11}})
        EXPECT_TRUE(covers(sent, x, y)) << x << "," << y;
    EXPECT_EQ(areaOf(sent), 40 * 10 + 2) << "more than what differs from black";

    // From then on the window shows what was sent: what is dirty goes,
    // black or not.
    std::vector<PixelRect> next{{0, 0, 16, 16}};
    shown.changedParts(fb, next);
    EXPECT_EQ(next, (std::vector<PixelRect>{{0, 0, 16, 16}}));
}

TEST(ShownPictureTest, AWindowThatShowsTheFramebufferIsSentWhatIsDirty) {
    Framebuffer fb(100, 50);
    ShownPicture shown;
    shown.showingColour(0x336699);
    shown.showingFramebuffer();  // a new window, all of it dirty
    std::vector<PixelRect> dirty{{0, 0, 100, 50}};
    shown.changedParts(fb, dirty);
    EXPECT_EQ(dirty, (std::vector<PixelRect>{{0, 0, 100, 50}}));
}

}  // namespace
