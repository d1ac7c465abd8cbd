// The screens' model: what each monitor shows while the lock stands.
#include "core/screens.h"

#include <gtest/gtest.h>

namespace {

using host::Monitor;
using host::Screens;
using host::Shows;

std::vector<Monitor> twoSideBySide() {
    return {{"LEFT", {0, 0, 1280, 1024}}, {"RIGHT", {1280, 0, 2560, 1024}, 2}};
}

// One saver, on the display's own first monitor (the first unless it names
// another, and the first again for a name out of range); black on the rest.
TEST(ScreensTest, OneSaverOnThePrimaryMonitorAndBlackOnTheOthers) {
    struct Case {
        std::size_t primary;
        const char* saverOn;
    } cases[] = {{0, "LEFT"}, {1, "RIGHT"}, {7, "LEFT"}};
    for (const Case& c : cases) {
        Screens screens;
        screens.lay(twoSideBySide(), c.primary);
        ASSERT_EQ(screens.entries().size(), 2u);
        ASSERT_NE(screens.saverMonitor(), nullptr);
        EXPECT_EQ(screens.saverMonitor()->name, c.saverOn) << c.primary;
        int savers = 0;
        for (const Screens::Entry& entry : screens.entries())
            savers += entry.shows == Shows::Saver ? 1 : 0;
        EXPECT_EQ(savers, 1) << c.primary;
        EXPECT_EQ(screens.showsOn(c.saverOn), Shows::Saver);
    }
}

TEST(ScreensTest, KeepsEachMonitorAsTheDisplayDescribedIt) {
    Screens screens;
    screens.lay(twoSideBySide());
    EXPECT_EQ(screens.entries()[1].monitor, (Monitor{"RIGHT", {1280, 0, 2560, 1024}, 2}));
    EXPECT_EQ(screens.showsOn("RIGHT"), Shows::Black);
    EXPECT_EQ(screens.showsOn("GONE"), Shows::Black) << "a monitor not laid out shows nothing";
    // A layout is laid anew: nothing of the last one stays.
    screens.lay({});
    EXPECT_TRUE(screens.empty());
    EXPECT_EQ(screens.saverMonitor(), nullptr);
}

}  // namespace
