// Several monitors, each with a saver of its own: one X screen split in two
// by RandR monitors (xrandr --setmonitor), and a display of two X screens.
// Every fake error box lies in the middle of one monitor, the prompt shows
// on the pointer's monitor, one key or the password ends every saver, and a
// saver that dies is started again alone.
#include "saver_fixture.h"
//
#include "support/error_boxes.h"

namespace e2e {
namespace {

// Where a saver shows: a drawable (a root), and the part of it that is one
// monitor.
struct Area {
    int screen = 0;
    int left = 0, top = 0, width = 0, height = 0;
};

class MonitorsTest : public SaverTest {
  protected:
    // How many fake error boxes were seen in the middle of each area, over
    // `rounds` pictures of the screens.
    std::vector<int> boxesSeen(const std::vector<Area>& areas, int rounds) {
        static const std::vector<wrecktest::BoxPicture> boxes =
            wrecktest::errorBoxesFromFiles(WRECK_SOURCE_DIR);
        EXPECT_EQ(boxes.size(), 4u);
        std::vector<int> seen(areas.size(), 0);
        for (int round = 0; round < rounds; ++round) {
            std::vector<Picture> shots;
            for (int screen = 0; screen < ScreenCount(client); ++screen)
                shots.push_back(capture(RootWindow(client, screen), DisplayWidth(client, screen),
                                        DisplayHeight(client, screen)));
            for (std::size_t i = 0; i < areas.size(); ++i)
                for (const wrecktest::BoxPicture& box : boxes)
                    if (boxAt(shots[static_cast<std::size_t>(areas[i].screen)], box,
                              areas[i].left + (areas[i].width - box.width) / 2,
                              areas[i].top + (areas[i].height - box.height) / 2))
                        ++seen[i];
            std::this_thread::sleep_for(120ms);
        }
        return seen;
    }

    static bool boxAt(const Picture& shot, const wrecktest::BoxPicture& box, int left, int top) {
        if (left < 0 || top < 0 || left + box.width > shot.width || top + box.height > shot.height)
            return false;
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width; ++x)
                if (shot.at(left + x, top + y) != box.get(x, y)) return false;
        return true;
    }

    // The password prompt's frame, 265 by 185 pixels in the middle of the
    // area: a black line around a line of the active caption's colour. No
    // glitch draws inside the prompt, and none makes that ring whole.
    bool promptIn(const Area& area) {
        constexpr int kPromptWidth = 265, kPromptHeight = 185;
        const Picture shot =
            capture(RootWindow(client, area.screen), DisplayWidth(client, area.screen),
                    DisplayHeight(client, area.screen));
        const int left = area.left + area.width / 2 - kPromptWidth / 2;
        const int top = area.top + area.height / 2 - kPromptHeight / 2;
        const int right = left + kPromptWidth - 1, bottom = top + kPromptHeight - 1;
        for (int ring = 0; ring < 2; ++ring) {
            const uint32_t colour = ring == 0 ? 0x000000 : 0x000080;
            for (int x = left + ring; x <= right - ring; ++x)
                if (shot.at(x, top + ring) != colour || shot.at(x, bottom - ring) != colour)
                    return false;
            for (int y = top + ring; y <= bottom - ring; ++y)
                if (shot.at(left + ring, y) != colour || shot.at(right - ring, y) != colour)
                    return false;
        }
        return true;
    }

    // The saver children, once there are `count` of them.
    std::vector<pid_t> children(std::size_t count) {
        std::vector<pid_t> found;
        waitUntil(
            [&] {
                found = childrenOf(wreck->pid());
                return found.size() == count;
            },
            10000ms);
        return found;
    }

    virtual std::vector<Area> monitors() const = 0;

    void boxesWithinOneMonitorEach() {
        writeProfile("[Screen Saver.WHOA!]\r\nClear=1\r\n");
        ASSERT_NO_FATAL_FAILURE(startSaver());
        EXPECT_EQ(children(monitors().size()).size(), monitors().size()) << "one saver a monitor";
        std::vector<Area> areas = monitors();
        // The whole of the first screen, where one saver over both monitors
        // would put its boxes, across the seam.
        areas.push_back({0, 0, 0, DisplayWidth(client, 0), DisplayHeight(client, 0)});
        const std::vector<int> seen = boxesSeen(areas, 20);
        for (std::size_t i = 0; i + 1 < areas.size(); ++i)
            EXPECT_GT(seen[i], 0) << "monitor " << i << " showed no box in the middle";
        if (monitors().size() > 1 && monitors()[0].screen == monitors()[1].screen) {
            EXPECT_EQ(seen.back(), 0) << "a box lay across the monitors";
        }
        // One key ends every saver.
        ASSERT_TRUE(xdotool({"key", "a"}));
        expectEndsWithZero();
    }

    void promptOnThePointersMonitor(std::size_t on, const std::vector<std::string>& moveThere) {
        protect("Secret42");
        ASSERT_TRUE(xdotool(moveThere));
        ASSERT_NO_FATAL_FAILURE(startSaver());
        ASSERT_TRUE(xdotool({"key", "space"}));
        const Area area = monitors()[on];
        EXPECT_TRUE(waitUntil([&] { return promptIn(area); }, 5000ms))
            << "no prompt in the middle of monitor " << on << ": " << wreckErrors();
        for (std::size_t i = 0; i < monitors().size(); ++i)
            if (i != on) {
                EXPECT_FALSE(promptIn(monitors()[i])) << "a prompt on monitor " << i;
            }
        ASSERT_TRUE(xdotool({"type", "--delay", "20", "Secret42"}));
        ASSERT_TRUE(xdotool({"key", "Return"}));
        expectEndsWithZero();
    }
};

// One X screen of two monitors side by side, as RandR 1.5 describes them.
class SplitScreenTest : public MonitorsTest {
  protected:
    std::vector<wrecktest::XvfbScreen> screens() const override { return {{2560, 1024, 24}}; }
    std::vector<Area> monitors() const override {
        return {{0, 0, 0, 1280, 1024}, {0, 1280, 0, 1280, 1024}};
    }
    void SetUp() override {
        MonitorsTest::SetUp();
        ASSERT_TRUE(runTool("xrandr", {"--setmonitor", "LEFT", "1280/340x1024/270+0+0", "screen"}));
        ASSERT_TRUE(
            runTool("xrandr", {"--setmonitor", "RIGHT", "1280/340x1024/270+1280+0", "none"}));
    }
};

TEST_F(SplitScreenTest, EveryBoxLiesWithinOneMonitorAndAKeyEndsBoth) {
    boxesWithinOneMonitorEach();
}

TEST_F(SplitScreenTest, ThePromptShowsInTheMiddleOfThePointersMonitor) {
    promptOnThePointersMonitor(1, {"mousemove", "1900", "500"});
}

// A child killed is started again alone, on its own monitor; the other
// draws on and the lock holds.
TEST_F(SplitScreenTest, AKilledSaverRestartsAloneAndTheOtherDrawsOn) {
    protect("Secret42");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    const std::vector<pid_t> before = children(2);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(::kill(before[1], SIGSEGV), 0);
    std::vector<pid_t> after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = childrenOf(wreck->pid());
            return after.size() == 2 &&
                   std::find(after.begin(), after.end(), before[1]) == after.end();
        },
        10000ms))
        << "no new saver: " << wreckErrors();
    EXPECT_NE(std::find(after.begin(), after.end(), before[0]), after.end())
        << "the other saver was started again too";
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    // How it ended is the system's word (a sanitizer build's child reports
    // the signal and exits with 1); which monitor's it was, the keeper's.
    EXPECT_NE(wreckErrors().find("the saver on "), std::string::npos) << wreckErrors();
    EXPECT_NE(wreckErrors().find("the screen stays locked"), std::string::npos) << wreckErrors();
    // Both monitors draw: each changes from one picture to the next.
    for (const Area& area : monitors()) {
        const Picture first = capture(root, 2560, 1024);
        bool changed = waitUntil(
            [&] {
                const Picture now = capture(root, 2560, 1024);
                for (int y = area.top; y < area.top + area.height; y += 4)
                    for (int x = area.left; x < area.left + area.width; x += 4)
                        if (now.at(x, y) != first.at(x, y)) return true;
                return false;
            },
            5000ms);
        EXPECT_TRUE(changed) << "monitor at " << area.left << " stands still";
    }
    typePassword("Secret42");
    expectEndsWithZero();
}

// Monitors that go, come and change while the lock stands: the saver of one
// that goes ends, one that comes gets its own, one that changes size starts
// again at that size; the desktop never shows, and the password still ends
// the lock.
TEST_F(SplitScreenTest, MonitorsThatGoComeAndChangeDuringTheLock) {
    paintDesktop(kDesktop);
    protectCleared("Secret42");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    const std::vector<pid_t> both = children(2);
    ASSERT_EQ(both.size(), 2u);
    // Chance: random glitch colours may be the desktop's in a few pixels.
    auto desktopHidden = [&] { return capture(root, 2560, 1024).share(kDesktop) < 0.001; };
    // Black over the right, where no saver is.
    auto blackRightOf = [&](int from) {
        const Picture shot = capture(root, 2560, 1024);
        for (int y = 0; y < 1024; y += 16)
            for (int x = from; x < 2560; x += 16)
                if (shot.at(x, y) != 0) return false;
        return true;
    };

    ASSERT_TRUE(runTool("xrandr", {"--delmonitor", "RIGHT"}));
    EXPECT_EQ(children(1).size(), 1u) << "the gone monitor's saver runs on";
    EXPECT_TRUE(waitUntil([&] { return blackRightOf(1280); }, 5000ms));
    EXPECT_TRUE(desktopHidden());

    ASSERT_TRUE(runTool("xrandr", {"--setmonitor", "RIGHT", "1280/340x1024/270+1280+0", "none"}));
    EXPECT_EQ(children(2).size(), 2u) << "the new monitor has no saver";
    EXPECT_TRUE(waitUntil([&] { return !blackRightOf(1280); }, 5000ms)) << "it stays black";
    EXPECT_TRUE(desktopHidden());

    const std::vector<pid_t> before = children(2);
    // Xvfb does not set a monitor over one of the same name: it goes and
    // comes at once, smaller (the keeper may see one change or two).
    ASSERT_TRUE(runTool("sh", {"-c",
                               "xrandr --delmonitor RIGHT && "
                               "xrandr --setmonitor RIGHT 800/211x600/158+1280+0 none"}));
    std::vector<pid_t> after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = childrenOf(wreck->pid());
            return after.size() == 2 && after != before;
        },
        10000ms))
        << "the changed monitor's saver did not start again: " << wreckErrors();
    // The smaller monitor's saver draws within it; beyond is black.
    EXPECT_TRUE(waitUntil([&] { return blackRightOf(2080); }, 5000ms));
    EXPECT_TRUE(desktopHidden());
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    typePassword("Secret42");
    expectEndsWithZero();
}

// A display of two X screens: each screen its own saver.
class TwoScreensTest : public MonitorsTest {
  protected:
    std::vector<wrecktest::XvfbScreen> screens() const override {
        return {{kWidth, kHeight, 24}, {800, 600, 24}};
    }
    std::vector<Area> monitors() const override {
        return {{0, 0, 0, kWidth, kHeight}, {1, 0, 0, 800, 600}};
    }
};

TEST_F(TwoScreensTest, EveryScreenShowsBoxesAndAKeyEndsBoth) {
    boxesWithinOneMonitorEach();
}

TEST_F(TwoScreensTest, ThePromptShowsOnThePointersScreen) {
    promptOnThePointersMonitor(1, {"mousemove", "--screen", "1", "400", "300"});
}

}  // namespace
}  // namespace e2e
