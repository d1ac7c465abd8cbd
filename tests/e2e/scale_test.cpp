// The scale on a real display of 1600x1200: the saver at --scale=2 shows an
// 800x600 Windows screen, each of its pixels a 2x2 block, and a desktop at
// 192 dots an inch (Xft.dpi, as a desktop at 200% sets it) chooses 2 with no
// option.
#include <X11/Xatom.h>

#include "saver_fixture.h"

namespace {

using namespace e2e;

class ScaleTest : public SaverTest {
  protected:
    static constexpr int kScreenWidth = 1600, kScreenHeight = 1200;
    std::vector<wrecktest::XvfbScreen> screens() const override {
        return {{kScreenWidth, kScreenHeight, 24}};
    }
    Picture wholeScreen() { return capture(root, kScreenWidth, kScreenHeight); }

    // The 2x2 blocks at even places that hold more than one colour.
    static int mixedBlocks(const Picture& shown) {
        int mixed = 0;
        for (int y = 0; y + 1 < shown.height; y += 2)
            for (int x = 0; x + 1 < shown.width; x += 2) {
                const uint32_t c = shown.at(x, y);
                mixed += shown.at(x + 1, y) != c || shown.at(x, y + 1) != c ||
                         shown.at(x + 1, y + 1) != c;
            }
        return mixed;
    }

    // The desktop's resources, as xrdb leaves them on the root window.
    void setResources(const std::string& resources) {
        XChangeProperty(client, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()),
                        static_cast<int>(resources.size()));
        XSync(client, False);
    }

    // The size of our window titled `name`, once there is one.
    std::pair<int, int> sizeOfWindowNamed(const char* name) {
        std::pair<int, int> size{0, 0};
        waitUntil(
            [&] {
                const std::vector<Window> found = windowsNamed(name);
                XWindowAttributes a{};
                if (found.empty() || !XGetWindowAttributes(client, found[0], &a)) return false;
                size = {a.width, a.height};
                return a.map_state == IsViewable;
            },
            10000ms);
        return size;
    }
    std::vector<Window> windowsNamed(const char* name) {
        std::vector<Window> found;
        Window rootReturn = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        if (!XQueryTree(client, root, &rootReturn, &parent, &list, &count)) return found;
        for (unsigned i = 0; i < count; ++i) {
            char* title = nullptr;
            if (XFetchName(client, list[i], &title) && title && std::string(title) == name)
                found.push_back(list[i]);
            if (title) XFree(title);
        }
        if (list) XFree(list);
        return found;
    }
};

// Over the desktop it found, the saver's glitches and boxes are drawn on an
// 800x600 screen: every frame is whole 2x2 blocks (at scale 1 the glitches'
// single pixels break them), the desktop's colour is still there, reduced to
// the machine's size, and a click (at the X screen's pixels) ends it.
TEST_F(ScaleTest, TheSaverAtScaleTwoShowsEachPixelAsABlock) {
    writeProfile("[Screen Saver.WHOA!]\r\nClear=0\r\n");
    paintDesktop(kDesktop);
    ASSERT_NO_FATAL_FAILURE(startSaver({"--scale=2", "/s"}));
    const Picture desktop = wholeScreen();
    std::this_thread::sleep_for(1000ms);
    int worstMixed = 0;
    double mostChanged = 0, mostDesktop = 0;
    for (int i = 0; i < 5; ++i) {
        const Picture frame = wholeScreen();
        worstMixed = std::max(worstMixed, mixedBlocks(frame));
        mostChanged = std::max(mostChanged, frame.differs(desktop));
        mostDesktop = std::max(mostDesktop, frame.share(kDesktop));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(worstMixed, 0);
    // Chance: the glitches are random; these margins are far below what a second of them does.
    EXPECT_GT(mostChanged, 0.3);
    EXPECT_GT(mostDesktop, 0.02);
    ASSERT_TRUE(xdotool({"mousemove", "1599", "1199", "click", "1"}));
    expectEndsWithZero();
}

// On a window another program gives it (XScreenSaver's), 401x301 at scale 2:
// a 200x150 machine, drawn in blocks over the window's 400x300, its last
// column and row left as the window's own background.
TEST_F(ScaleTest, AWindowItIsGivenShowsTheMachineOfItsSizeHalved) {
    constexpr uint32_t kBackground = 0x208040;
    const Window window = makeWindow(40, 30, 401, 301, kBackground);
    startWreck({"--scale=2", "--window-id=" + std::to_string(window)});
    // Chance: the glitches play over the window's picture; how soon they change half is random.
    ASSERT_TRUE(waitUntil([&] { return capture(window, 401, 301).share(kBackground) < 0.5; }))
        << "the window did not change: " << wreckErrors();
    const Picture shown = capture(window, 401, 301);
    Picture drawn{400, 300, {}};
    int edgeChanged = 0;
    for (int y = 0; y < 301; ++y)
        for (int x = 0; x < 401; ++x) {
            if (x < 400 && y < 300)
                drawn.pixels.push_back(shown.at(x, y));
            else
                edgeChanged += shown.at(x, y) != kBackground;
        }
    EXPECT_EQ(mixedBlocks(drawn), 0);
    EXPECT_EQ(edgeChanged, 0);
    wreck->signal(SIGTERM);
    EXPECT_EQ(wreck->waitExit(5000ms), 0) << wreckErrors();
}

// A desktop at 200% (Xft.dpi 192) gets the dialog at twice its size with no
// option: 586x404 for its 293x202; --scale=1 keeps it as it is.
TEST_F(ScaleTest, XftDpiOf192ChoosesTwo) {
    setResources("Xcursor.size:\t24\nXft.dpi:\t192\n");
    startWreck({"/c"});
    EXPECT_EQ(sizeOfWindowNamed("WHOA!"), std::pair(586, 404)) << wreckErrors();
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_EQ(wreck->waitExit(5000ms), 1) << wreckErrors();

    startWreck({"--scale=1", "/c"});
    EXPECT_EQ(sizeOfWindowNamed("WHOA!"), std::pair(293, 202)) << wreckErrors();
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_EQ(wreck->waitExit(5000ms), 1) << wreckErrors();
}

}  // namespace
