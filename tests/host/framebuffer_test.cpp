// Dirty tracking of the framebuffer: rectangles are joined where their union
// costs less to send than they do apart (a rectangle costs as much as some
// hundred pixels), and however scattered the changes, what comes out still
// covers every change, once, and stays near what changed instead of growing
// to the whole screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "host/host.h"

namespace {

using host::Framebuffer;
using host::PixelRect;

long long areaOf(const std::vector<PixelRect>& rects) {
    long long total = 0;
    for (const auto& r : rects) total += static_cast<long long>(r.width()) * r.height();
    return total;
}

// How many of the rectangles hold the pixel.
int coverage(const std::vector<PixelRect>& rects, int x, int y) {
    int n = 0;
    for (const auto& r : rects) n += x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    return n;
}

TEST(FramebufferDirtyTest, ScatteredPixelsStayNearWhereTheyAre) {
    // More pixels than rectangles are kept, the last one in the corner.
    Framebuffer fb(1000, 700);
    std::vector<std::pair<int, int>> pixels;
    for (int i = 0; i < 100; ++i) pixels.emplace_back((i * 397) % 1000, (i * 211) % 700);
    pixels.emplace_back(999, 699);
    for (auto [x, y] : pixels) fb.markDirty({x, y, x + 1, y + 1});
    ASSERT_TRUE(fb.dirty());
    const PixelRect bounds = fb.dirtyBounds();

    const auto rects = fb.takeDirty();
    for (auto [x, y] : pixels) EXPECT_EQ(coverage(rects, x, y), 1) << x << "," << y;
    // Every pixel sent once, within the screen, and far less than all of it.
    long long covered = 0;
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 1000; ++x) covered += coverage(rects, x, y) > 0;
    EXPECT_EQ(covered, areaOf(rects));
    for (const auto& r : rects) {
        EXPECT_FALSE(r.empty());
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, 1000);
        EXPECT_LE(r.bottom, 700);
    }
    EXPECT_LE(areaOf(rects), 1000LL * 700 / 2);
    EXPECT_EQ(bounds.right, 1000);
    EXPECT_EQ(bounds.bottom, 700);

    // Taken means forgotten, and the next change is a rectangle of its own.
    EXPECT_FALSE(fb.dirty());
    EXPECT_TRUE(fb.takeDirty().empty());
    fb.markDirty({10, 20, 30, 40});
    const auto next = fb.takeDirty();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].left, 10);
    EXPECT_EQ(next[0].bottom, 40);

    // However many scattered pixels, a bounded number of rectangles that
    // still cover every one.
    for (int i = 0; i < 3000; ++i) {
        const int x = (i * 7919) % 1000, y = (i * 104729) % 700;
        fb.markDirty({x, y, x + 1, y + 1});
    }
    const auto many = fb.takeDirty();
    EXPECT_LE(many.size(), 256u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_GE(coverage(many, (i * 7919) % 1000, (i * 104729) % 700), 1) << i;
}

TEST(FramebufferDirtyTest, RectanglesJoinWhenTheirUnionCostsLess) {
    struct Case {
        const char* what;
        std::vector<PixelRect> marked;
        std::vector<PixelRect> sent;  // in any order
    };
    const std::vector<Case> cases = {
        {"side by side", {{0, 0, 100, 20}, {100, 0, 200, 20}}, {{0, 0, 200, 20}}},
        {"inside another", {{0, 0, 100, 100}, {10, 10, 20, 20}}, {{0, 0, 100, 100}}},
        {"a small gap is cheaper than a request",
         {{0, 0, 10, 10}, {14, 0, 24, 10}},
         {{0, 0, 24, 10}}},
        {"far apart",
         {{0, 0, 10, 10}, {500, 400, 510, 410}},
         {{0, 0, 10, 10}, {500, 400, 510, 410}}},
        // A thin cross: its bounding box would send 200 x 200 for 7,600.
        {"a cross stays two",
         {{0, 90, 200, 110}, {90, 0, 110, 200}},
         {{0, 90, 200, 110}, {90, 0, 110, 200}}},
        // Two apart until a third joins one of them, whose union then is
        // worth joining with the other.
        {"a union grows into its neighbour",
         {{0, 0, 40, 40}, {80, 0, 120, 40}, {38, 0, 82, 40}},
         {{0, 0, 120, 40}}},
        // One pixel high, a gap of 110 costs less than a request, wherever
        // the two lie; a block that far away is not worth it.
        {"thin rows far apart", {{10, 0, 20, 1}, {130, 0, 140, 1}}, {{10, 0, 140, 1}}},
        {"thin columns far apart", {{0, 10, 1, 20}, {0, 130, 1, 140}}, {{0, 10, 1, 140}}},
        {"blocks that far apart",
         {{10, 0, 20, 10}, {130, 0, 140, 10}},
         {{10, 0, 20, 10}, {130, 0, 140, 10}}},
        {"inside a large one, far from its corner",
         {{0, 0, 600, 400}, {500, 300, 510, 310}},
         {{0, 0, 600, 400}}},
        {"a large one over many",
         {{10, 10, 20, 20}, {300, 200, 310, 210}, {550, 400, 560, 410}, {0, 0, 640, 480}},
         {{0, 0, 640, 480}}},
        {"clipped to the screen",
         {{-50, -50, 10, 10}, {630, 470, 700, 500}},
         {{0, 0, 10, 10}, {630, 470, 640, 480}}},
    };
    for (const Case& c : cases) {
        Framebuffer fb(640, 480);
        for (const PixelRect& r : c.marked) fb.markDirty(r);
        std::vector<PixelRect> got = fb.takeDirty();
        auto order = [](const PixelRect& a, const PixelRect& b) {
            return std::tie(a.top, a.left, a.bottom, a.right) <
                   std::tie(b.top, b.left, b.bottom, b.right);
        };
        std::vector<PixelRect> want = c.sent;
        std::sort(got.begin(), got.end(), order);
        std::sort(want.begin(), want.end(), order);
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST(FramebufferDirtyTest, AWholeScreenOfTilesIsOneRectangle) {
    Framebuffer fb(1000, 700);
    for (int i = 0; i < 40; ++i) fb.markDirty({i * 20, i * 15, i * 20 + 1, i * 15 + 1});
    fb.markAllDirty();
    const auto rects = fb.takeDirty();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 0);
    EXPECT_EQ(rects[0].top, 0);
    EXPECT_EQ(rects[0].right, 1000);
    EXPECT_EQ(rects[0].bottom, 700);
}

TEST(ChangedSpansTest, RowsJoinIntoBandsWhereThatCostsLess) {
    host::ChangedSpans spans;
    // A block of 40 x 10 changed rows; a single pixel far from it; a column
    // of short spans beside the block, near enough to join it.
    for (int y = 100; y < 110; ++y) spans.add(y, 300, 340);
    spans.add(5, 900, 901);
    for (int y = 100; y < 110; ++y) spans.add(y, 344, 346);
    spans.add(7, 7, 7);  // empty: nothing
    auto rects = spans.take();
    EXPECT_TRUE(spans.empty());
    std::sort(rects.begin(), rects.end(),
              [](const PixelRect& a, const PixelRect& b) { return a.top < b.top; });
    EXPECT_EQ(rects, (std::vector<PixelRect>{{900, 5, 901, 6}, {300, 100, 346, 110}}));

    // However many scattered pixels, a bounded number of rectangles that
    // still cover every one.
    for (int i = 0; i < 5000; ++i)
        spans.add((i * 7919) % 1080, (i * 104729) % 1920, (i * 104729) % 1920 + 1);
    rects = spans.take();
    EXPECT_LE(rects.size(), 64u);
    for (int i = 0; i < 5000; ++i)
        ASSERT_GE(coverage(rects, (i * 104729) % 1920, (i * 7919) % 1080), 1) << i;
}

}  // namespace
