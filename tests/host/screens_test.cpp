// The screens' model: what each monitor shows while the lock stands, and
// which monitor a point of the desktop lies on.
#include "core/screens.h"

#include <gtest/gtest.h>

namespace {

using host::Monitor;
using host::Rotation;
using host::Screens;
using host::Shows;

// Two side by side of different heights on the first desktop, and a second
// desktop (another X screen) with coordinates of its own.
std::vector<Monitor> layout() {
    return {{"LEFT", {0, 0, 1280, 1024}},
            {"RIGHT", {1280, 0, 2560, 768}, 2},
            {"OTHER", {0, 0, 800, 600}, 1, Rotation::Upright, 1}};
}

TEST(ScreensTest, EveryMonitorItsOwnSaverUnlessTheDisplayCannotGiveItOne) {
    Screens screens;
    screens.lay(layout());
    ASSERT_EQ(screens.size(), 3u);
    for (const Screens::Entry& entry : screens.entries())
        EXPECT_EQ(entry.shows, Shows::Saver) << entry.monitor.name;
    EXPECT_EQ(screens.monitor(1), (Monitor{"RIGHT", {1280, 0, 2560, 768}, 2}));
    screens.showBlack(2);
    screens.showBlack(9);  // out of range: nothing
    EXPECT_EQ(screens.showsOn("OTHER"), Shows::Black);
    EXPECT_EQ(screens.showsOn("LEFT"), Shows::Saver);
    EXPECT_EQ(screens.showsOn("GONE"), Shows::Black) << "a monitor not laid out shows nothing";
    // A layout is laid anew: nothing of the last one stays.
    screens.lay({});
    EXPECT_TRUE(screens.empty());
}

// A point on a monitor is its own; one in a gap or beyond every monitor is
// the nearest's; only monitors of its desktop that show a saver count.
TEST(ScreensTest, WhichMonitorAPointLiesOn) {
    Screens screens;
    screens.lay(layout());
    struct Case {
        int desktop, x, y;
        std::optional<std::size_t> monitor;
    } cases[] = {
        {0, 0, 0, 0},       {0, 1279, 1023, 0},      {0, 1280, 0, 1},
        {0, 2559, 767, 1},  {0, 2000, 900, 1},  // below RIGHT, nearer to it than LEFT
        {0, 1300, 1000, 0},                     // in the gap, nearer to LEFT's corner
        {0, -50, 500, 0},   {0, 9999, 10, 1},        {1, 799, 599, 2},
        {1, 5000, 5000, 2}, {2, 0, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(screens.at(c.desktop, c.x, c.y), c.monitor)
            << c.desktop << ": " << c.x << "," << c.y;
    screens.showBlack(1);
    EXPECT_EQ(screens.at(0, 2000, 100), 0u) << "a black monitor has no saver to take input";
    screens.showBlack(2);
    EXPECT_EQ(screens.at(1, 10, 10), std::nullopt);
}

// What a display describes, less what shows nothing of its own: the
// output's own monitor under two that split it (xrandr --setmonitor), and
// the second of a mirrored pair; a monitor of another desktop is its own.
TEST(ScreensTest, DistinctDropsMirrorsAndMonitorsThatHoldOthers) {
    const std::vector<Monitor> described = {
        {"WHOLE", {0, 0, 2560, 1024}},
        {"LEFT", {0, 0, 1280, 1024}},
        {"RIGHT", {1280, 0, 2560, 1024}},
        {"MIRROR", {1280, 0, 2560, 1024}},
        {"OVERLAP", {2000, 0, 3000, 1024}},
        {"ELSEWHERE", {0, 0, 2560, 1024}, 1, Rotation::Upright, 1},
    };
    std::vector<std::string> kept;
    for (const Monitor& monitor : Screens::distinct(described)) kept.push_back(monitor.name);
    EXPECT_EQ(kept, (std::vector<std::string>{"LEFT", "RIGHT", "OVERLAP", "ELSEWHERE"}));
}

}  // namespace
