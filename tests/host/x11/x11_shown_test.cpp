// What the window shows, as fingerprints: only what truly changed is sent,
// every change is found, and what the window may no longer show goes again.
#include <gtest/gtest.h>

#include <vector>

#include "x11_shown.h"

namespace {

using host::Framebuffer;
using host::PixelRect;
using host::x11::ShownPicture;

constexpr long long kCost = Framebuffer::kRequestPixels;

std::vector<PixelRect> changed(ShownPicture& shown, const Framebuffer& fb,
                               std::vector<PixelRect> dirty) {
    std::vector<PixelRect> out;
    shown.changedParts(fb, dirty, kCost, out);
    return out;
}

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

TEST(ShownPictureTest, OnlyWhatDiffersFromTheWindowGoes) {
    // A saver that clears the screen: all of it dirty, black but for a
    // glitch, on a black window.
    Framebuffer fb(640, 480);
    ShownPicture shown;
    shown.showingColour(640, 480, 0);
    for (int y = 200; y < 210; ++y)
        for (int x = 300; x < 340; ++x) fb.row(y)[x] = 0x808080;
    auto sent = changed(shown, fb, {{0, 0, 640, 480}});
    EXPECT_TRUE(covers(sent, 300, 200));
    EXPECT_TRUE(covers(sent, 339, 209));
    EXPECT_LE(areaOf(sent), 48 * 10 + kCost) << "more than the glitch in whole runs";
    // Sent is shown: the same again is nothing.
    EXPECT_TRUE(changed(shown, fb, {{0, 0, 640, 480}}).empty());

    // Two changes far apart in the same rows are two rectangles, not the
    // width between them.
    fb.row(10)[5] = 1;
    fb.row(11)[600] = 2;
    sent = changed(shown, fb, {{0, 0, 640, 20}});
    EXPECT_TRUE(covers(sent, 5, 10));
    EXPECT_TRUE(covers(sent, 600, 11));
    EXPECT_LE(areaOf(sent), 4 * ShownPicture::kRun);
}

TEST(ShownPictureTest, EveryChangedPixelIsFound) {
    // An odd width: the last run of a row is short.
    const int width = 21, height = 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (uint32_t to : {0x000001u, 0x800000u, 0xFFFFFFu}) {
                Framebuffer fb(width, height);
                for (int i = 0; i < width * height; ++i) fb.pixels()[i] = 0x123456;
                ShownPicture shown;
                shown.showing(fb);
                fb.row(y)[x] ^= to;
                const auto sent = changed(shown, fb, {{0, 0, width, height}});
                EXPECT_TRUE(covers(sent, x, y)) << x << "," << y << " ^ " << to;
            }
}

TEST(ShownPictureTest, WhatTheWindowMayNotShowGoesAgain) {
    Framebuffer fb(100, 50);
    ShownPicture shown;
    // A window we did not make: anything dirty goes, once.
    shown.showingUnknown(100, 50);
    // In whole runs: 8 to 24.
    EXPECT_EQ(areaOf(changed(shown, fb, {{10, 10, 20, 20}})), 16 * 10);
    EXPECT_TRUE(changed(shown, fb, {{10, 10, 20, 20}}).empty());
    EXPECT_TRUE(covers(changed(shown, fb, {{0, 0, 100, 50}}), 99, 49));  // all known now
    // Exposed: the server painted its background there.
    shown.forget({12, 12, 13, 13});
    const auto sent = changed(shown, fb, {{0, 0, 100, 50}});
    EXPECT_TRUE(covers(sent, 12, 12));
    EXPECT_LE(areaOf(sent), ShownPicture::kRun);
    // A framebuffer of another size is known for nothing.
    Framebuffer larger(120, 50);
    EXPECT_TRUE(covers(changed(shown, larger, {{0, 0, 120, 50}}), 110, 40));
}

}  // namespace
