// `wreck /c` in a window of its own, and the saver drawing in a window that
// another program owns, as XScreenSaver runs it.
// The host's headers before Xlib's, whose macros (None, Bool) would rename
// parts of them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop.h"
#include "headless/png.h"
#include "support/test_system.h"
//
#include "e2e_fixture.h"

namespace {

using namespace e2e;

// The emulated screen as the configuration window starts it, before the
// dialog.
Picture defaultDesktop(int width, int height) {
    host::HeadlessHost::Options options;
    options.width = width;
    options.height = height;
    wrecktest::TestSystem platform(options);
    host::Framebuffer& framebuffer = platform.host().framebuffer();
    wreck::drawDefaultDesktop(framebuffer);
    Picture picture{width, height, {}};
    picture.pixels.assign(framebuffer.pixels(),
                          framebuffer.pixels() + static_cast<std::size_t>(width) * height);
    return picture;
}

TEST_F(EndToEndTest, ConfigureShowsTheDialogAndEscapeEndsIt) {
    startWreck({"/c"});
    Window window = 0;
    ASSERT_TRUE(waitUntil([&] { return (window = windowNamed("WHOA!")) != 0 || !wreck->running(); },
                          10000ms))
        << "no window titled WHOA!: " << wreckErrors();
    ASSERT_NE(window, 0u) << wreckErrors();
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(client, window, &attributes));
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);

    // The dialog is drawn over the emulated desktop: once the window has
    // settled (two looks a moment apart agree), a good part of it is no
    // longer the desktop.
    const Picture desktop = defaultDesktop(attributes.width, attributes.height);
    Picture shown, before;
    EXPECT_TRUE(waitUntil([&] {
        before = shown;
        shown = capture(window, attributes.width, attributes.height);
        return shown.differs(before) == 0 && shown.differs(desktop) > 0.04;
    })) << "no dialog in the window: "
        << shown.differs(before) << " " << shown.differs(desktop);
    // Kept for the documentation when asked: WRECK_E2E_SCREENSHOTS=folder.
    if (const char* folder = std::getenv("WRECK_E2E_SCREENSHOTS")) {
        host::Framebuffer framebuffer(shown.width, shown.height);
        std::copy(shown.pixels.begin(), shown.pixels.end(), framebuffer.pixels());
        std::string error;
        EXPECT_TRUE(
            host::writePng(std::filesystem::path(folder) / "x11-configure.png", framebuffer, error))
            << error;
    }

    // Without a window manager the keyboard goes where the focus is put.
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window)}));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    auto status = wreck->waitExit(2000ms);
    ASSERT_TRUE(status.has_value()) << "the dialog did not end: " << wreckErrors();
    EXPECT_EQ(*status, 1) << wreckErrors();
}

// The configuration conversation with a real mouse, through XTest: both
// check boxes ("Password Protected" inside its group box), Set Password...,
// clicks into New Password and Retype before typing each, and the two OKs.
// Events come in order, so they are sent without waiting once the dialog is
// up.
TEST_F(EndToEndTest, TheMouseAloneSetsProtectionAndThePassword) {
    writeProfile("[Screen Saver.WHOA!]\r\nClear=0\r\n");
    startWreck({"/c"});
    Window window = 0;
    ASSERT_TRUE(waitUntil([&] { return (window = windowNamed("WHOA!")) != 0 || !wreck->running(); },
                          10000ms))
        << "no window titled WHOA!: " << wreckErrors();
    ASSERT_NE(window, 0u) << wreckErrors();
    const Picture desktop = defaultDesktop(kWidth, kHeight);
    Picture shown, before;
    ASSERT_TRUE(waitUntil([&] {
        before = shown;
        shown = capture(window, kWidth, kHeight);
        return shown.differs(before) == 0 && shown.differs(desktop) > 0.04;
    })) << "no dialog in the window";
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window)}));
    const std::string w = std::to_string(window);
    // xdotool types all the words after `type`: each typing ends a run.
    std::vector<std::string> run;
    auto click = [&](int x, int y) {
        for (const std::string& a :
             {std::string("mousemove"), std::string("--window"), w, std::to_string(x),
              std::to_string(y), std::string("click"), std::string("1")})
            run.push_back(a);
    };
    auto typeAndSend = [&](const char* text) {
        for (const char* a : {"type", "--delay", "10", text}) run.push_back(a);
        EXPECT_TRUE(xdotool(run));
        run.clear();
    };
    click(230, 213);  // Clear Screen First
    click(250, 313);  // Password Protected
    click(400, 312);  // Set Password...
    click(385, 269);  // New Password
    typeAndSend("Secret42");
    click(385, 298);  // Retype New Password
    typeAndSend("Secret42");
    click(234, 330);  // OK of Change Password
    click(405, 196);  // OK
    ASSERT_TRUE(xdotool(run));
    auto status = wreck->waitExit(5000ms);
    ASSERT_TRUE(status.has_value()) << "the dialog did not end: " << wreckErrors();
    EXPECT_EQ(*status, 1) << wreckErrors();
    std::ifstream in(windowsDir / "control.ini", std::ios::binary);
    std::ostringstream ini;
    ini << in.rdbuf();
    EXPECT_EQ(ini.str(),
              "[Screen Saver.WHOA!]\r\nClear=1\r\nPWProtected=1\r\n\r\n[ScreenSaver]\r\n"
              "Password=3Bv~P042\r\n");
}

TEST_F(EndToEndTest, DrawsInAWindowItIsGivenUntilSigterm) {
    constexpr uint32_t kBackground = 0x208040;
    const Window window = makeWindow(40, 30, 320, 240, kBackground);
    ASSERT_DOUBLE_EQ(capture(window, 320, 240).share(kBackground), 1.0);
    const Picture corner = capture(root, 40, 30);

    startWreck({"--window-id=" + std::to_string(window)}, {"WRECK_X11_STATS=1"});
    EXPECT_TRUE(waitUntil([&] { return capture(window, 320, 240).share(kBackground) < 0.5; }))
        << "the window did not change: " << wreckErrors();
    // Drawing only in the window it was given: the rest of the screen is as
    // it was.
    EXPECT_DOUBLE_EQ(capture(root, 40, 30).differs(corner), 0.0);
    // It takes no input: the keyboard stays free for the embedding program.
    EXPECT_EQ(XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(client, CurrentTime);
    ASSERT_TRUE(wreck->running()) << wreckErrors();

    // SIGTERM is how XScreenSaver ends a display mode: the run stops at its
    // next wait, cleans up, and exits by itself with status 0, not killed by
    // it and with nothing left behind.
    wreck->signal(SIGTERM);
    auto status = wreck->waitExit(2000ms);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end it: " << wreckErrors();
    EXPECT_EQ(wreck->killedBy(), 0);
    EXPECT_EQ(*status, 0) << wreckErrors();
    EXPECT_EQ(wreckErrors().find("left"), std::string::npos) << wreckErrors();

    // What it sent, as asked: whole window updates, at least the first one.
    unsigned long long updates = 0, rectangles = 0, bytes = 0;
    const std::string errors = wreckErrors();
    const std::size_t at = errors.find("wreck: x11 sent ");
    ASSERT_NE(at, std::string::npos) << errors;
    ASSERT_EQ(
        std::sscanf(errors.c_str() + at, "wreck: x11 sent %llu updates, %llu rectangles, %llu",
                    &updates, &rectangles, &bytes),
        3)
        << errors;
    EXPECT_GT(updates, 0u);
    EXPECT_GE(rectangles, updates);
    EXPECT_GE(bytes, 320u * 240 * 4);
}

// The forms in which XScreenSaver and the programs that run its display
// modes (xsecurelock's saver_xscreensaver) start one: -root with the window
// in XSCREENSAVER_WINDOW, and -window-id ID. Each draws on that window and
// nowhere else, where a form it did not take would open the configuration
// dialog in a window of its own.
TEST_F(EndToEndTest, DrawsOnTheWindowAHackIsGivenInEachForm) {
    constexpr uint32_t kBackground = 0x802040;
    struct Case {
        const char* name;
        bool byEnvironment;
    } cases[] = {{"-root", true}, {"-window-id", false}};
    for (const Case& c : cases) {
        const Window window = makeWindow(100, 80, 200, 150, kBackground);
        const Picture corner = capture(root, 100, 80);
        const std::string id = std::to_string(window);
        if (c.byEnvironment)
            startWreck({c.name}, {"XSCREENSAVER_WINDOW=" + id});
        else
            startWreck({c.name, id});
        EXPECT_TRUE(
            waitUntil([&] { return capture(window, 200, 150).share(kBackground) < 0.5; }, 10000ms))
            << c.name << ": the window did not change: " << wreckErrors();
        EXPECT_DOUBLE_EQ(capture(root, 100, 80).differs(corner), 0.0) << c.name;
        EXPECT_EQ(windowNamed("WHOA!"), 0u) << c.name << ": a window of its own";
        wreck->signal(SIGTERM);
        auto status = wreck->waitExit(2000ms);
        ASSERT_TRUE(status.has_value()) << c.name << ": SIGTERM did not end it: " << wreckErrors();
        EXPECT_EQ(*status, 0) << c.name << ": " << wreckErrors();
        XDestroyWindow(client, window);
        XSync(client, False);
    }
}

}  // namespace
