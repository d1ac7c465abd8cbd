// Offscreen bitmaps: a memory DC with a bitmap compatible with the screen,
// behind the handle of a movable block, captured into and painted from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/offscreen.h"
#include "gdi_state.h"
#include "support/test_system.h"
#include "win16/windows.h"

namespace {

constexpr int kScreenWidth = 96;
constexpr int kScreenHeight = 64;

// A colour of its own for every pixel of the screen.
COLORREF patternAt(int x, int y) {
    return RGB(x * 2 + 1, y * 3 + 2, (x * 7 + y * 11) & 0xFF);
}

class OffscreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen = GetDC(HWND());
        ASSERT_TRUE(screen);
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) SetPixel(screen, x, y, patternAt(x, y));
        baseline = system().describeLiveResources();
    }
    void TearDown() override { ReleaseDC(HWND(), screen); }

    win16::System& system() { return platform.system(); }

    // Every pixel of the screen, row by row.
    std::vector<COLORREF> screenPixels() {
        std::vector<COLORREF> out;
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x) out.push_back(GetPixel(screen, x, y));
        return out;
    }

    // Destroys the record and says whether it gave back everything it took,
    // without a misuse on the way (such as deleting a selected bitmap).
    void expectDestroyedCleanly(OffscreenBitmap offscreen) {
        OffscreenDestroy(offscreen);
        EXPECT_EQ(system().describeLiveResources(), baseline);
        EXPECT_TRUE(win16::gdi::misuses().empty()) << win16::gdi::misuses().front();
    }

    wrecktest::TestSystem platform{{kScreenWidth, kScreenHeight}};
    HDC screen;
    std::string baseline;  // what is live before the test makes anything: the screen DC
};

UINT lockCount(OffscreenBitmap offscreen) {
    return GlobalFlags(offscreen) & GMEM_LOCKCOUNT;
}

TEST_F(OffscreenTest, CaptureTakesTheRectangleAtThePointAndPaintPutsItsCornerThere) {
    const OffscreenBitmap offscreen = OffscreenCreate(screen, 10, 6);
    ASSERT_TRUE(offscreen);
    EXPECT_EQ(lockCount(offscreen), 0u);

    OffscreenCapture(screen, offscreen, 5, 7);
    EXPECT_EQ(lockCount(offscreen), 0u);
    const HDC memory = OffscreenGetDC(offscreen);
    ASSERT_TRUE(memory);
    EXPECT_EQ(lockCount(offscreen), 0u);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(GetPixel(memory, x, y), patternAt(5 + x, 7 + y)) << x << "," << y;

    // Painted at (60, 40): exactly 10 by 6 pixels there, nothing around them.
    const std::vector<COLORREF> before = screenPixels();
    OffscreenPaint(screen, offscreen, 60, 40);
    EXPECT_EQ(lockCount(offscreen), 0u);
    const std::vector<COLORREF> after = screenPixels();
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            const bool inside = x >= 60 && x < 70 && y >= 40 && y < 46;
            const COLORREF expected =
                inside ? patternAt(5 + x - 60, 7 + y - 40) : before[y * kScreenWidth + x];
            ASSERT_EQ(after[y * kScreenWidth + x], expected) << x << "," << y;
        }
    expectDestroyedCleanly(offscreen);
}

TEST_F(OffscreenTest, CaptureThenPaintAtTheSamePlaceRestoresTheScreenExactly) {
    struct Case {
        int x, y, width, height;
    };
    const Case cases[] = {
        {0, 0, kScreenWidth, kScreenHeight},  // the whole screen, as the snapshot is
        {23, 11, 40, 30},
        {80, 50, 30, 30},  // over the right and bottom edges
        {-8, -5, 20, 12},  // over the left and top edges
    };
    const std::vector<COLORREF> original = screenPixels();
    for (const Case& c : cases) {
        const OffscreenBitmap offscreen = OffscreenCreate(screen, c.width, c.height);
        ASSERT_TRUE(offscreen);
        OffscreenCapture(screen, offscreen, c.x, c.y);
        PatBlt(screen, c.x, c.y, c.width, c.height, DSTINVERT);  // what a fake error box does
        ASSERT_NE(screenPixels(), original);
        OffscreenPaint(screen, offscreen, c.x, c.y);
        EXPECT_EQ(screenPixels(), original) << "at " << c.x << "," << c.y;
        expectDestroyedCleanly(offscreen);
    }
}

TEST_F(OffscreenTest, AnEmptySizeStillMakesARecordWhoseCopiesChangeNothing) {
    const std::vector<COLORREF> original = screenPixels();
    for (const auto& [width, height] : {std::pair{0, 10}, {10, 0}, {0, 0}}) {
        const OffscreenBitmap offscreen = OffscreenCreate(screen, width, height);
        ASSERT_TRUE(offscreen) << width << "x" << height;
        EXPECT_TRUE(OffscreenGetDC(offscreen));
        OffscreenCapture(screen, offscreen, 3, 4);
        OffscreenPaint(screen, offscreen, 20, 30);
        EXPECT_EQ(screenPixels(), original) << width << "x" << height;
        expectDestroyedCleanly(offscreen);
    }
}

TEST_F(OffscreenTest, DestroyEndsTheRecordItsDCAndItsBitmap) {
    const OffscreenBitmap offscreen = OffscreenCreate(screen, 8, 8);
    ASSERT_TRUE(offscreen);
    const HDC memory = OffscreenGetDC(offscreen);
    OffscreenCapture(screen, offscreen, 0, 0);
    expectDestroyedCleanly(offscreen);

    // The handle and the DC it lent out are dead, not recycled as live.
    EXPECT_FALSE(OffscreenGetDC(offscreen));
    EXPECT_EQ(GlobalSize(offscreen), 0u);
    EXPECT_EQ(GetPixel(memory, 0, 0), CLR_INVALID);
}

// Ways a handle can be unusable; each makes every operation do nothing.
TEST_F(OffscreenTest, AnUnusableHandleDoesNothing) {
    const OffscreenBitmap destroyed = OffscreenCreate(screen, 4, 4);
    OffscreenDestroy(destroyed);
    const OffscreenBitmap live = OffscreenCreate(screen, 4, 4);
    ASSERT_TRUE(live);
    const std::string withLive = system().describeLiveResources();
    const std::vector<COLORREF> original = screenPixels();

    struct Case {
        const char* name;
        OffscreenBitmap handle;
        bool lockFails;
    };
    const Case cases[] = {
        {"zero", OffscreenBitmap(), false},
        {"destroyed", destroyed, false},
        {"live, but its lock fails", live, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto attempt = [&] {
            if (c.lockFails) system().faults().failNext("GlobalLock");
        };
        attempt();
        EXPECT_FALSE(OffscreenGetDC(c.handle));
        attempt();
        OffscreenCapture(screen, c.handle, 0, 0);
        attempt();
        OffscreenPaint(screen, c.handle, 50, 50);
        attempt();
        OffscreenDestroy(c.handle);
        EXPECT_EQ(screenPixels(), original);
        EXPECT_EQ(system().describeLiveResources(), withLive);
    }
    expectDestroyedCleanly(live);
}

TEST_F(OffscreenTest, AllocationOrLockFailureGivesZeroAndKeepsNothing) {
    for (const char* operation : {"GlobalAlloc", "GlobalLock"}) {
        SCOPED_TRACE(operation);
        system().faults().failNext(operation);
        const unsigned dcsBefore = system().faults().calls("CreateCompatibleDC");
        EXPECT_FALSE(OffscreenCreate(screen, 16, 16));
        EXPECT_EQ(system().faults().calls("CreateCompatibleDC"), dcsBefore);
        EXPECT_EQ(system().describeLiveResources(), baseline);
    }
}

TEST_F(OffscreenTest, AFailedDCOrBitmapStillGivesARecordThatDestroysCleanly) {
    const std::vector<COLORREF> original = screenPixels();
    for (const char* operation : {"CreateCompatibleDC", "CreateCompatibleBitmap"}) {
        SCOPED_TRACE(operation);
        system().faults().failNext(operation);
        const OffscreenBitmap offscreen = OffscreenCreate(screen, 12, 9);
        ASSERT_TRUE(offscreen);
        OffscreenCapture(screen, offscreen, 1, 1);
        if (std::string(operation) == "CreateCompatibleDC") {
            // Without a DC there is nothing to copy through.
            EXPECT_FALSE(OffscreenGetDC(offscreen));
            OffscreenPaint(screen, offscreen, 30, 30);
            EXPECT_EQ(screenPixels(), original);
        }
        expectDestroyedCleanly(offscreen);
    }
}

}  // namespace
