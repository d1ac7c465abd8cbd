// `wreck /c` in a window of its own, and the saver drawing in a window that
// another program owns, as XScreenSaver runs it.
// The host's headers before Xlib's, whose macros (None, Bool) would rename
// parts of them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/scale.h"
#include "headless/png.h"
#include "support/test_system.h"
//
#include "e2e_fixture.h"
//
#include <X11/Xatom.h>

namespace {

using namespace e2e;

// How a run of the desktop windows' tests sees the desktop: under openbox or
// no window manager, and at what scale. At scale 2 the X screen is 1600x1200,
// an 800x600 Windows screen, each of its pixels a 2x2 block.
struct DesktopSetting {
    bool openbox = false;
    int scale = 1;
};
void PrintTo(const DesktopSetting& setting, std::ostream* out) {
    *out << (setting.openbox ? "openbox" : "no window manager") << ", scale " << setting.scale;
}

// `wreck /c` on a desktop: each top-level window of the task is an X window
// of its own at its place on the X screen, framed by us. Run with no window
// manager and under openbox, which places, stacks and focuses them, and at
// scale 1 and 2, where the same clicks on the emulated screen land on the
// same controls.
class DesktopWindowsTest : public EndToEndTest,
                           public ::testing::WithParamInterface<DesktopSetting> {
  protected:
    int scale() const { return GetParam().scale; }
    std::vector<wrecktest::XvfbScreen> screens() const override {
        if (scale() == 1) return EndToEndTest::screens();
        return {{1600, 1200, 24}};
    }
    // The program with the test's scale.
    void startWreck(std::vector<std::string> args) {
        if (scale() != 1) args.insert(args.begin(), "--scale=" + std::to_string(scale()));
        EndToEndTest::startWreck(args);
    }

    void SetUp() override {
        // A window manager's windows come and go while the tests walk the
        // tree: asking after one just gone is no failure of ours.
        previousHandler_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        EndToEndTest::SetUp();
        if (HasFatalFailure() || !GetParam().openbox) return;
        if (::access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "no openbox";
        std::vector<std::string> env = environment();
        manager_ = std::make_unique<Process>();
        ASSERT_TRUE(manager_->start({"/usr/bin/openbox", "--sm-disable"}, env, dir / "wm.err"));
        // The work area comes late in its start, once it manages windows: a
        // window mapped before may stay unmapped.
        const Atom ready = XInternAtom(client, "_NET_WORKAREA", False);
        ASSERT_TRUE(waitUntil([&] { return hasProperty(root, ready); }, 5000ms))
            << "openbox did not start";
    }
    void TearDown() override {
        wreck.reset();
        manager_.reset();
        EndToEndTest::TearDown();
        XSetErrorHandler(previousHandler_);
    }

    bool hasProperty(Window w, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(client, w, property, 0, 1, False, AnyPropertyType,
                                              &type, &format, &items, &after, &data) == Success &&
                           type != None;
        if (data) XFree(data);
        return found;
    }

    // A dialog to the window manager, in the modal state (which the window
    // manager keeps, when there is one).
    bool isModalDialog(Window w) {
        auto has = [&](const char* property, const char* value) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            bool found = false;
            if (XGetWindowProperty(client, w, XInternAtom(client, property, False), 0, 32, False,
                                   XA_ATOM, &type, &format, &items, &after, &data) == Success &&
                data) {
                const Atom wanted = XInternAtom(client, value, False);
                for (unsigned long i = 0; i < items; ++i)
                    found = found || reinterpret_cast<const long*>(data)[i] == long(wanted);
                XFree(data);
            }
            return found;
        };
        return has("_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG") &&
               has("_NET_WM_STATE", "_NET_WM_STATE_MODAL");
    }

    // The viewable windows of ours (class "wreck") at any depth, as a window
    // manager's frames put them a level down.
    std::vector<Window> ourWindows() {
        std::vector<Window> found;
        std::function<void(Window, int)> walk = [&](Window parent, int depth) {
            for (Window w : children(parent)) {
                XClassHint hint{};
                XWindowAttributes a{};
                if (XGetClassHint(client, w, &hint)) {
                    const bool ours = hint.res_name && std::string(hint.res_name) == "wreck";
                    if (hint.res_name) XFree(hint.res_name);
                    if (hint.res_class) XFree(hint.res_class);
                    if (ours && XGetWindowAttributes(client, w, &a) && a.map_state == IsViewable)
                        found.push_back(w);
                } else if (depth < 3) {
                    walk(w, depth + 1);
                }
            }
        };
        walk(root, 0);
        return found;
    }
    Window ourWindowNamed(const std::string& name) {
        for (Window w : ourWindows()) {
            char* title = nullptr;
            const bool match = XFetchName(client, w, &title) && title && name == title;
            if (title) XFree(title);
            if (match) return w;
        }
        return 0;
    }
    Window waitForOurWindow(const std::string& name) {
        Window w = 0;
        waitUntil([&] { return (w = ourWindowNamed(name)) != 0 || !wreck->running(); }, 10000ms);
        return w;
    }
    // Where a window is on the screen, and its size.
    host::PixelRect placeOf(Window w) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(client, w, &a)) return {};
        Window unused = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(client, w, root, 0, 0, &x, &y, &unused);
        return {x, y, x + a.width, y + a.height};
    }
    // The window's picture once two looks a moment apart agree.
    Picture settled(Window w) {
        const host::PixelRect r = placeOf(w);
        Picture shown, before;
        waitUntil([&] {
            before = shown;
            shown = capture(w, r.width(), r.height());
            return !shown.pixels.empty() && shown.differs(before) == 0;
        });
        return shown;
    }
    // A click on the emulated screen's pixel (x, y): the middle of its block.
    bool click(int x, int y) {
        return xdotool({"mousemove", "--sync", std::to_string(x * scale() + scale() / 2),
                        std::to_string(y * scale() + scale() / 2), "click", "1"});
    }
    std::string profile() {
        std::ifstream in(windowsDir / "control.ini", std::ios::binary);
        std::ostringstream ini;
        ini << in.rdbuf();
        return ini.str();
    }
    void sendClose(Window w) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = w;
        close.xclient.message_type = XInternAtom(client, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(client, "WM_DELETE_WINDOW", False));
        XSendEvent(client, w, False, NoEventMask, &close);
        XSync(client, False);
    }

    // Two passwords that differ typed into Change Password (`dx` to the right
    // of where it opens on this screen) and its OK: the message box saying
    // so, or 0.
    Window mismatchBox(Window dialog, Window change, int dx = 0) {
        if (!click(dx + 385, 269) || !xdotool({"type", "--delay", "10", "Secret42"}) ||
            !click(dx + 385, 298) || !xdotool({"type", "--delay", "10", "Other"}) ||
            !click(dx + 234, 330))
            return 0;
        Window box = 0;
        waitUntil([&] {
            for (Window w : ourWindows())
                if (w != dialog && w != change) box = w;
            return box != 0;
        });
        return box;
    }

    // The dialog as the headless machine draws it on a screen of this size.
    static constexpr host::PixelRect kDialog{177, 151, 177 + 293, 151 + 202};

  private:
    std::unique_ptr<Process> manager_;
    XErrorHandler previousHandler_ = nullptr;
};

// The dialog's window is of the dialog's frame size at the dialog's place,
// and shows what the headless machine draws there; it is the only window of
// ours. Escape ends it.
TEST_P(DesktopWindowsTest, TheDialogIsOneWindowOfItsFrameSize) {
    // The headless machine on a monitor of the X screen's size and scale.
    const wrecktest::XvfbScreen monitor = screens()[0];
    std::vector<std::string> headlessArgs{
        WRECK_PROGRAM,
        "--windows-dir=" + windowsDir.string(),
        "--host=headless",
        "--duration=500",
        "--screen=" + std::to_string(monitor.width) + "x" + std::to_string(monitor.height),
        "--scale=" + std::to_string(scale()),
        "--screenshot=" + (dir / "headless.png").string(),
        "/c"};
    Process headless;
    ASSERT_TRUE(headless.start(headlessArgs, environment(), dir / "headless.err"));
    ASSERT_EQ(headless.waitExit(10000ms), 124);
    host::Picture drawn;
    std::string error;
    ASSERT_TRUE(host::readPng(dir / "headless.png", drawn, error)) << error;

    startWreck({"/c"});
    const Window dialog = waitForOurWindow("WHOA!");
    ASSERT_NE(dialog, 0u) << "no window titled WHOA!: " << wreckErrors();
    // At scale 2: twice the size at twice the place.
    const host::PixelRect shownAt = host::scaledUp(kDialog, scale());
    EXPECT_EQ(placeOf(dialog), shownAt);
    EXPECT_EQ(ourWindows().size(), 1u);
    // The module's icon, 32 by 32, for the window manager to show.
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* icon = nullptr;
    ASSERT_EQ(XGetWindowProperty(client, dialog, XInternAtom(client, "_NET_WM_ICON", False), 0,
                                 4096, False, XA_CARDINAL, &type, &format, &items, &after, &icon),
              Success);
    ASSERT_NE(icon, nullptr);
    const long* words = reinterpret_cast<const long*>(icon);
    EXPECT_EQ(items, 2u + 32 * 32);
    EXPECT_EQ(items >= 2 ? words[0] * 100 + words[1] : 0, 3232);
    XFree(icon);
    // Below the caption (whose colours follow the focus) the window is the
    // headless machine's dialog, frame included.
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(dialog)}));
    const Picture shown = settled(dialog);
    ASSERT_EQ(shown.width, shownAt.width());
    Picture expected{shown.width, shown.height, {}};
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
            expected.pixels.push_back(
                drawn.pixels[static_cast<std::size_t>(shownAt.top + y) * drawn.width +
                             shownAt.left + x]);
    std::size_t different = 0;
    for (int y = 20 * scale(); y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) different += shown.at(x, y) != expected.at(x, y);
    EXPECT_EQ(different, 0u);
    // Kept for the documentation when asked: WRECK_E2E_SCREENSHOTS=folder.
    if (const char* folder = std::getenv("WRECK_E2E_SCREENSHOTS");
        folder && !GetParam().openbox && scale() == 1) {
        const Picture whole = screen();
        host::Framebuffer framebuffer(whole.width, whole.height);
        std::copy(whole.pixels.begin(), whole.pixels.end(), framebuffer.pixels());
        EXPECT_TRUE(
            host::writePng(std::filesystem::path(folder) / "x11-configure.png", framebuffer, error))
            << error;
    }

    ASSERT_TRUE(xdotool({"key", "Escape"}));
    auto status = wreck->waitExit(2000ms);
    ASSERT_TRUE(status.has_value()) << "the dialog did not end: " << wreckErrors();
    EXPECT_EQ(*status, 1) << wreckErrors();
}

// The configuration conversation with a real mouse, through XTest: Change
// Password is a second window, transient for the dialog; two passwords that
// differ bring a message box transient for it; the same twice and the two
// OKs write control.ini as the keyboard run does.
TEST_P(DesktopWindowsTest, TheMouseAloneSetsProtectionAndThePassword) {
    writeProfile("[Screen Saver.WHOA!]\r\nClear=0\r\n");
    startWreck({"/c"});
    const Window dialog = waitForOurWindow("WHOA!");
    ASSERT_NE(dialog, 0u) << wreckErrors();
    settled(dialog);
    // Our active window asks for the focus, of the window manager where
    // there is one.
    auto focused = [&] {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(client, &w, &revert);
        return w;
    };
    EXPECT_TRUE(waitUntil([&] { return focused() == dialog; })) << "the dialog has no focus";
    ASSERT_TRUE(click(230, 213));  // Clear Screen First
    ASSERT_TRUE(click(250, 313));  // Password Protected
    ASSERT_TRUE(click(400, 312));  // Set Password...
    const Window change = waitForOurWindow("Change Password");
    ASSERT_NE(change, 0u) << wreckErrors();
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(client, change, &owner));
    EXPECT_EQ(owner, dialog);
    EXPECT_TRUE(isModalDialog(change));
    EXPECT_FALSE(isModalDialog(dialog));
    EXPECT_EQ(ourWindows().size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return focused() == change; })) << "Change Password has no focus";
    settled(change);
    auto typeInto = [&](int x, int y, const char* text) {
        ASSERT_TRUE(click(x, y));
        ASSERT_TRUE(xdotool({"type", "--delay", "10", text}));
    };
    const Window box = mismatchBox(dialog, change);
    ASSERT_NE(box, 0u) << "no message box: " << wreckErrors();
    EXPECT_TRUE(XGetTransientForHint(client, box, &owner));
    EXPECT_EQ(owner, change);
    EXPECT_TRUE(isModalDialog(box));
    settled(box);
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return ourWindows().size() == 2; })) << wreckErrors();
    // The box leaves the focus in the first field, emptied: both again.
    typeInto(385, 269, "Secret42");
    ASSERT_TRUE(click(385, 298));
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "10", "Secret42"}));
    ASSERT_TRUE(click(234, 330));  // OK of Change Password
    ASSERT_TRUE(waitUntil([&] { return ourWindows().size() == 1; })) << wreckErrors();
    ASSERT_TRUE(click(405, 196));  // OK
    auto status = wreck->waitExit(5000ms);
    ASSERT_TRUE(status.has_value()) << "the dialog did not end: " << wreckErrors();
    EXPECT_EQ(*status, 1) << wreckErrors();
    EXPECT_EQ(profile(),
              "[Screen Saver.WHOA!]\r\nClear=1\r\nPWProtected=1\r\n\r\n[ScreenSaver]\r\n"
              "Password=3Bv~P042\r\n");
}

// The window manager's close is the system menu's Close: for the dialog,
// Cancel, so what was changed is not written.
TEST_P(DesktopWindowsTest, ClosingTheWindowIsCancel) {
    const std::string before = "[Screen Saver.WHOA!]\r\nClear=0\r\n";
    writeProfile(before);
    startWreck({"/c"});
    const Window dialog = waitForOurWindow("WHOA!");
    ASSERT_NE(dialog, 0u) << wreckErrors();
    settled(dialog);
    ASSERT_TRUE(click(230, 213));  // Clear Screen First
    settled(dialog);
    sendClose(dialog);
    auto status = wreck->waitExit(3000ms);
    ASSERT_TRUE(status.has_value()) << "the close did not end it: " << wreckErrors();
    EXPECT_EQ(profile(), before);
}

// A drag on our caption moves the X window; the focus going to another
// client's window greys our caption, and coming back lights it again.
TEST_P(DesktopWindowsTest, TheCaptionMovesTheWindowAndFollowsTheFocus) {
    startWreck({"/c"});
    const Window dialog = waitForOurWindow("WHOA!");
    ASSERT_NE(dialog, 0u) << wreckErrors();
    settled(dialog);
    const host::PixelRect start = placeOf(dialog);
    // On the caption, in emulated pixels; the drag is in the screen's.
    const int x = start.left + 100 * scale(), y = start.top + 8 * scale();
    // Scaled, a drag of an odd number of X pixels moves the window by whole
    // emulated ones: 61 as 60.
    const int odd = scale() > 1 ? 1 : 0;
    // Held a moment, as a hand holds it: a window manager takes the move
    // over once it has heard of it, and moves made before are lost to it.
    ASSERT_TRUE(xdotool({"mousemove",
                         "--sync",
                         std::to_string(x),
                         std::to_string(y),
                         "mousedown",
                         "1",
                         "sleep",
                         "0.4",
                         "mousemove",
                         "--sync",
                         std::to_string(x + 30),
                         std::to_string(y + 20),
                         "sleep",
                         "0.1",
                         "mousemove",
                         "--sync",
                         std::to_string(x + 60 + odd),
                         std::to_string(y + 40 + odd),
                         "sleep",
                         "0.2",
                         "mouseup",
                         "1"}));
    EXPECT_TRUE(waitUntil([&] {
        const host::PixelRect now = placeOf(dialog);
        return now.left == start.left + 60 && now.top == start.top + 40;
    })) << "the window stayed at "
        << placeOf(dialog).left << "," << placeOf(dialog).top;

    auto caption = [&] {
        return capture(dialog, 200 * scale(), 10 * scale()).at(150 * scale(), 8 * scale());
    };
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(dialog)}));
    uint32_t active = 0;
    ASSERT_TRUE(waitUntil([&] { return (active = caption()) != 0xFFFFFF; }))
        << "the caption is not active with the focus";
    const Window other = makeWindow(0, 0, 100, 100, 0x336699);
    // A window manager maps it in its own time.
    ASSERT_TRUE(waitUntil([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(client, other, &a) && a.map_state == IsViewable;
    }));
    XSetInputFocus(client, other, RevertToParent, CurrentTime);
    XSync(client, False);
    EXPECT_TRUE(waitUntil([&] { return caption() == 0xFFFFFF; }))
        << "the caption stayed active without the focus";
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(dialog)}));
    EXPECT_TRUE(waitUntil([&] { return caption() == active; })) << "the caption did not come back";
}

INSTANTIATE_TEST_SUITE_P(
    WindowManager, DesktopWindowsTest,
    ::testing::Values(DesktopSetting{false, 1}, DesktopSetting{true, 1}, DesktopSetting{false, 2},
                      DesktopSetting{true, 2}),
    [](const ::testing::TestParamInfo<DesktopSetting>& info) {
        return std::string(info.param.openbox ? "Openbox" : "NoWindowManager") +
               (info.param.scale == 1 ? "" : "AtScale" + std::to_string(info.param.scale));
    });

// One X screen of two monitors side by side (RandR 1.5, as xrandr
// --setmonitor makes them), the pointer on the right one.
class SplitDesktopWindowsTest : public DesktopWindowsTest {
  protected:
    std::vector<wrecktest::XvfbScreen> screens() const override { return {{2560, 1024, 24}}; }
    void SetUp() override {
        DesktopWindowsTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(runTool("xrandr", {"--setmonitor", "LEFT", "1280/340x1024/270+0+0", "screen"}));
        ASSERT_TRUE(
            runTool("xrandr", {"--setmonitor", "RIGHT", "1280/340x1024/270+1280+0", "none"}));
        ASSERT_TRUE(xdotool({"mousemove", "--sync", "1900", "500"}));
    }
    static constexpr host::PixelRect kRight{1280, 0, 2560, 1024};
};

// The dialog opens on the pointer's monitor at its template place within
// it; Change Password, placed from its owner, follows; the message box of
// two passwords that differ is in the middle of that monitor, not of the
// whole screen.
TEST_P(SplitDesktopWindowsTest, TheDialogAndItsBoxesOpenOnThePointersMonitor) {
    startWreck({"/c"});
    const Window dialog = waitForOurWindow("WHOA!");
    ASSERT_NE(dialog, 0u) << "no window titled WHOA!: " << wreckErrors();
    const int dx = kRight.left;
    EXPECT_EQ(placeOf(dialog), kDialog.translated(dx, 0));
    settled(dialog);
    ASSERT_TRUE(click(dx + 250, 313));  // Password Protected
    ASSERT_TRUE(click(dx + 400, 312));  // Set Password...
    const Window change = waitForOurWindow("Change Password");
    ASSERT_NE(change, 0u) << wreckErrors();
    EXPECT_EQ(kRight.intersected(placeOf(change)), placeOf(change));
    settled(change);
    const Window box = mismatchBox(dialog, change, dx);
    ASSERT_NE(box, 0u) << "no message box: " << wreckErrors();
    const host::PixelRect r = placeOf(box);
    EXPECT_EQ(kRight.intersected(r), r);
    EXPECT_NEAR((r.left + r.right) / 2, (kRight.left + kRight.right) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, (kRight.top + kRight.bottom) / 2, 1);
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return ourWindows().size() == 2; })) << wreckErrors();
    sendClose(change);
    ASSERT_TRUE(waitUntil([&] { return ourWindows().size() == 1; })) << wreckErrors();
    sendClose(dialog);
    EXPECT_TRUE(wreck->waitExit(3000ms).has_value()) << wreckErrors();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, SplitDesktopWindowsTest,
                         ::testing::Values(DesktopSetting{false, 1}, DesktopSetting{true, 1}),
                         [](const ::testing::TestParamInfo<DesktopSetting>& info) {
                             return info.param.openbox ? "Openbox" : "NoWindowManager";
                         });

TEST_F(EndToEndTest, DrawsInAWindowItIsGivenUntilSigterm) {
    constexpr uint32_t kBackground = 0x208040;
    const Window window = makeWindow(40, 30, 320, 240, kBackground);
    ASSERT_DOUBLE_EQ(capture(window, 320, 240).share(kBackground), 1.0);
    const Picture corner = capture(root, 40, 30);

    startWreck({"--window-id=" + std::to_string(window)}, {"WRECK_X11_STATS=1"});
    // Chance: the glitches play over the window's picture; how soon they change half is random.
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
