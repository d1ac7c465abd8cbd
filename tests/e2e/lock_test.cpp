// `wreck /s` as a screen lock: the display it cannot hold is an error that
// shows and writes nothing, and every way another client or a fault could
// open it is tried here, each by a small attacker of our own.
#include "saver_fixture.h"
//
#include <X11/Xatom.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>

namespace {

using namespace e2e;

// What another client may hold when the lock starts: an open menu holds the
// keyboard, a drag the pointer.
struct HeldGrab {
    const char* name;
    bool keyboard;
};

void PrintTo(const HeldGrab& held, std::ostream* os) {
    *os << held.name;
}

class HeldGrabTest : public SaverTest, public ::testing::WithParamInterface<HeldGrab> {};

TEST_P(HeldGrabTest, AGrabItCannotHaveEndsTheRunWithoutShowingOrWritingAnything) {
    paintDesktop(kDesktop);
    const bool keyboard = GetParam().keyboard;
    ASSERT_EQ(keyboard
                  ? XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime)
                  : XGrabPointer(client, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                 0, 0, CurrentTime),
              GrabSuccess);
    XSync(client, False);

    const auto started = Clock::now();
    startWreck({"/s"});
    // It keeps trying for a while, as a menu may close; all that time the
    // desktop shows as it was.
    double worst = 1;
    std::optional<int> status;
    while (!(status = wreck->waitExit(50ms)) && Clock::now() - started < 15s)
        worst = std::min(worst, screen().share(kDesktop));
    ASSERT_TRUE(status.has_value()) << "still running after 15 s";
    EXPECT_EQ(*status, 1) << wreckErrors();
    EXPECT_GE(Clock::now() - started, 5s) << "it gave up without retrying";
    EXPECT_NE(wreckErrors().find(keyboard ? "keyboard" : "pointer"), std::string::npos)
        << wreckErrors();
    EXPECT_DOUBLE_EQ(worst, 1.0) << "the screen changed";
    EXPECT_THAT(filesWritten(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Grabs, HeldGrabTest,
                         ::testing::Values(HeldGrab{"Keyboard", true}, HeldGrab{"Pointer", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Too few descriptors (`ulimit -n`) for the saver's channel and what the
// child opens: refused before anything shows, with the reason, rather than a
// black screen with no saver behind it. With just enough, the lock works.
TEST_F(SaverTest, TooFewDescriptorsAreRefusedBeforeAnythingShows) {
    protect("Secret42");
    paintDesktop(kDesktop);
    const std::vector<std::string> argv{WRECK_PROGRAM, "--windows-dir=" + windowsDir.string(),
                                        "/s"};
    // The sanitizers' runtime opens files of its own to check a type (the
    // process's maps): under them the lowest limits end in its report.
#ifdef WRECK_SANITIZE
    constexpr int kLowest = 7;
#else
    constexpr int kLowest = 4;
#endif
    for (int limit = kLowest; limit <= 9; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        Process refused;
        ASSERT_TRUE(refused.start(argv, environment(), dir / "refused.err", workDir, limit));
        double worst = 1;
        std::optional<int> status;
        const auto started = Clock::now();
        while (!(status = refused.waitExit(20ms)) && Clock::now() - started < 5s)
            worst = std::min(worst, screen().share(kDesktop));
        std::ifstream said(dir / "refused.err");
        const std::string text((std::istreambuf_iterator<char>(said)), {});
        ASSERT_TRUE(status.has_value()) << "it locked: " << text;
        EXPECT_EQ(*status, 1) << text;
        EXPECT_NE(text.find("descriptors"), std::string::npos) << text;
        EXPECT_DOUBLE_EQ(worst, 1.0) << "the screen changed";
    }
    wreck = std::make_unique<Process>();
    ASSERT_TRUE(wreck->start(argv, environment(), dir / "wreck.err", workDir, 10));
    ASSERT_TRUE(waitUntil([this] { return saverWindow() != 0 || !wreck->running(); }, 10000ms));
    ASSERT_TRUE(wreck->running()) << wreckErrors();
    std::this_thread::sleep_for(300ms);
    // Protected still: the saver read its settings.
    typePassword("Wrong");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    std::this_thread::sleep_for(200ms);
    typePassword("Secret42");
    expectEndsWithZero();
    EXPECT_EQ(wreckErrors(), "");
}

// A screen of 256 colours: no visual the saver can draw in, so no saver and
// no lock, said plainly, rather than a demo in the current folder.
class IndexedColourTest : public SaverTest, public ::testing::WithParamInterface<const char*> {
  protected:
    std::vector<wrecktest::XvfbScreen> screens() const override { return {{kWidth, kHeight, 8}}; }
};

TEST_P(IndexedColourTest, IsRefusedWithoutShowingOrWritingAnything) {
    const Picture before = screen();
    startWreck({GetParam()});
    auto status = wreck->waitExit(10000ms);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 1) << wreckErrors();
    EXPECT_NE(wreckErrors().find("true-colour"), std::string::npos) << wreckErrors();
    EXPECT_EQ(screen().differs(before), 0);
    EXPECT_THAT(filesWritten(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modes, IndexedColourTest, ::testing::Values("/s", "/c"),
                         [](const auto& info) { return std::string(info.param + 1); });

// Input another client makes up and sends to the saver's window
// (XSendEvent): none of it is typed, none of it is activity. (`xdotool
// --window` sends keys so, but types through XTest, as a user types, when the
// window has the focus, and the lock's window always has it: so the test
// sends them itself.)
enum class Sent { Key, Motion, Button };

// A key press and release as another client sends them, with the shift
// state the character needs.
void sendKey(Display* display, Window window, KeySym sym, bool shift) {
    for (int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.type = type;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.keycode = XKeysymToKeycode(display, sym);
        event.xkey.state = shift ? ShiftMask : 0;
        event.xkey.same_screen = True;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XSync(display, False);
}

void sendText(Display* display, Window window, const std::string& text) {
    for (char c : text) {
        const char name[2] = {c, 0};
        sendKey(display, window, XStringToKeysym(name), c >= 'A' && c <= 'Z');
    }
}

// An event of this type as another client sends it, aimed at the middle of
// the screen.
void sendPointerEvent(Display* display, Window window, int type) {
    XEvent event{};
    event.type = type;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.x = event.xbutton.x_root = 400;
    event.xbutton.y = event.xbutton.y_root = 300;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    const long mask = type == MotionNotify  ? PointerMotionMask
                      : type == ButtonPress ? ButtonPressMask
                                            : ButtonReleaseMask;
    XSendEvent(display, window, True, mask, &event);
    XSync(display, False);
}

class SentInputTest : public SaverTest, public ::testing::WithParamInterface<Sent> {};

TEST_P(SentInputTest, IsNeitherTypedNorActivity) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    const Window saver = saverWindow();
    for (int i = 0; i < 3; ++i) {
        switch (GetParam()) {
            case Sent::Key: sendKey(client, saver, XK_a, false); break;
            case Sent::Motion: sendPointerEvent(client, saver, MotionNotify); break;
            case Sent::Button:
                sendPointerEvent(client, saver, ButtonPress);
                sendPointerEvent(client, saver, ButtonRelease);
                break;
        }
    }
    // Without protection any input would end the saver at once.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    ASSERT_TRUE(xdotool({"key", "a"}));
    expectEndsWithZero();
}

const char* nameOf(Sent sent) {
    switch (sent) {
        case Sent::Key: return "Key";
        case Sent::Motion: return "Motion";
        case Sent::Button: return "Button";
    }
    return "";
}

void PrintTo(Sent sent, std::ostream* os) {
    *os << nameOf(sent);
}

std::string sentName(const ::testing::TestParamInfo<Sent>& info) {
    return nameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SentInputTest,
                         ::testing::Values(Sent::Key, Sent::Motion, Sent::Button), sentName);

// xdotool given the lock's own window types through XTest, not XSendEvent,
// when that window has the focus, as the lock's always has: those keys are
// real input, as any XTest client's are, and type the password.
TEST_F(SaverTest, XdotoolAtTheLocksWindowTypesForReal) {
    protect("Secret42");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    std::this_thread::sleep_for(300ms);
    const std::string window = std::to_string(saverWindow());
    ASSERT_TRUE(xdotool({"key", "--window", window, "space"}));
    ASSERT_TRUE(xdotool({"type", "--window", window, "--delay", "20", "Secret42"}));
    // (Its status is not asked: the window it names goes with the lock.)
    xdotool({"key", "--window", window, "Return"});
    expectEndsWithZero();
}

TEST_F(SaverTest, APasswordSentByAnotherClientDoesNotUnlock) {
    protect("Secret42");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    const Window saver = saverWindow();
    sendKey(client, saver, XK_space, false);
    sendText(client, saver, "Secret42");
    sendKey(client, saver, XK_Return, false);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    // Typed for real, it does.
    typePassword("Secret42");
    expectEndsWithZero();
}

// A window of another program that takes the focus and logs every key that
// reaches it: the window a broken grab would type into.
class Victim {
  public:
    // A colour no glitch makes in quantity.
    static constexpr uint32_t kColour = 0xFF00FF;

    explicit Victim(Display* display) : display_(display) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0,
                                      kColour);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
        waitUntil([this] {
            XWindowAttributes a{};
            return XGetWindowAttributes(display_, window_, &a) && a.map_state == IsViewable;
        });
    }
    ~Victim() { XCloseDisplay(display_); }

    // True once the server says the focus is here (a window manager busy
    // with the new window may move it once more).
    bool takeFocus() {
        return waitUntil(
            [this] {
                // Asked of the window manager, as a pager asks (EWMH), and of
                // the server, for when there is none.
                XEvent activate{};
                activate.xclient.type = ClientMessage;
                activate.xclient.window = window_;
                activate.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
                activate.xclient.format = 32;
                activate.xclient.data.l[0] = 2;
                XSendEvent(display_, DefaultRootWindow(display_), False,
                           SubstructureRedirectMask | SubstructureNotifyMask, &activate);
                XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
                XSync(display_, False);
                std::this_thread::sleep_for(20ms);
                return hasFocus();
            },
            3000ms);
    }
    bool hasFocus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window_;
    }

    // Key presses it got so far.
    int keysReceived() {
        XSync(display_, False);
        XEvent event;
        while (XCheckWindowEvent(display_, window_, KeyPressMask | KeyReleaseMask, &event))
            if (event.type == KeyPress) ++keys_;
        return keys_;
    }

    Display* display() const { return display_; }
    Window window() const { return window_; }

  private:
    Display* display_;
    Window window_;
    int keys_ = 0;
};

// With the server's grab:break_actions option, Ctrl+Alt+KP_Divide ends every
// grab at once (an X server feature for stuck grabs, on any keyboard). Keys
// typed next must still reach the lock, never the window that had the focus
// before the lock, nor one that took it during the lock; with a window
// manager that moves the focus too.
struct BrokenGrab {
    const char* name;
    bool focusDuringLock;
    bool windowManager;
};

void PrintTo(const BrokenGrab& broken, std::ostream* os) {
    *os << broken.name;
}

class BrokenGrabTest : public SaverTest, public ::testing::WithParamInterface<BrokenGrab> {
  protected:
    bool windowManager() const override { return GetParam().windowManager; }
};

TEST_P(BrokenGrabTest, KeysTypedAfterItReachNoOtherWindow) {
    const bool focusDuringLock = GetParam().focusDuringLock;
    ASSERT_TRUE(runTool("setxkbmap", {"-option", "grab:break_actions"}));
    protect("Secret42");
    Victim victim(openClient());
    if (!focusDuringLock) {
        ASSERT_TRUE(victim.takeFocus());
    }
    ASSERT_NO_FATAL_FAILURE(startSaver());
    if (focusDuringLock) {
        // The server gives it the focus; the lock takes it back.
        XSetInputFocus(victim.display(), victim.window(), RevertToParent, CurrentTime);
        XSync(victim.display(), False);
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(victim.hasFocus());
    }

    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(xdotool({"key", "ctrl+alt+KP_Divide"}));
        ASSERT_TRUE(xdotool({"type", "--delay", "5", "abcdefgh"}));
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(victim.keysReceived(), 0) << "keys went past the lock";
    // The lock has its grab back, and the password is still the only way out.
    EXPECT_EQ(anotherClientsKeyboardGrab(), AlreadyGrabbed);
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    // The keys opened the prompt and filled it; Escape closes it.
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    std::this_thread::sleep_for(200ms);
    typePassword("Secret42");
    expectEndsWithZero();
}

INSTANTIATE_TEST_SUITE_P(Focus, BrokenGrabTest,
                         ::testing::Values(BrokenGrab{"HeldBeforeTheLock", false, false},
                                           BrokenGrab{"TakenDuringTheLock", true, false},
                                           BrokenGrab{"HeldBeforeTheLockUnderOpenbox", false, true},
                                           BrokenGrab{"TakenDuringTheLockUnderOpenbox", true,
                                                      true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a real window manager, a window another program opens while the
// screen is locked: openbox maps it and gives it the focus, as it does with
// new windows. It is never seen, and no key reaches it.
class WindowManagerTest : public SaverTest {
  protected:
    bool windowManager() const override { return true; }
};

TEST_F(WindowManagerTest, ANewWindowItFocusesGetsNeitherTheScreenNorTheKeys) {
    protect("Secret42");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    Victim newcomer(openClient());
    double seen = 0;
    for (int sample = 0; sample < 20; ++sample) {
        seen = std::max(seen, screen().share(Victim::kColour));
        std::this_thread::sleep_for(10ms);
    }
    // Chance: random glitch colours may match the window's in a few pixels, never 1 % of them.
    EXPECT_LT(seen, 0.01) << "the new window showed";
    ASSERT_TRUE(xdotool({"type", "--delay", "5", "abcdefgh"}));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(newcomer.keysReceived(), 0) << "keys went past the lock";
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    std::this_thread::sleep_for(200ms);
    typePassword("Secret42");
    expectEndsWithZero();
}

// The server closes the keeper's connection: with grab:break_actions,
// Ctrl+Alt+KP_Multiply closes that of the client holding the grab, and any
// client may ask for it (XKillClient). The keeper connects again and locks
// again before anyone could type.
class ClosedConnectionTest : public SaverTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosedConnectionTest, TheKeeperLocksAgain) {
    const bool byKey = GetParam();
    ASSERT_TRUE(runTool("setxkbmap", {"-option", "grab:break_actions"}));
    protect("Secret42");
    paintDesktop(kDesktop);
    Victim victim(openClient());
    ASSERT_TRUE(victim.takeFocus());
    ASSERT_NO_FATAL_FAILURE(startSaver());

    if (byKey) {
        ASSERT_TRUE(xdotool({"key", "ctrl+alt+KP_Multiply"}));
    } else {
        XKillClient(client, saverWindow());
        XSync(client, False);
    }
    // (The new windows may well have the ids of the old ones.)
    EXPECT_TRUE(waitUntil(
        [&] {
            return wreckErrors().find("locked again") != std::string::npos && saverWindow() != 0;
        },
        1000ms))
        << "not locked again: " << wreckErrors();
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(xdotool({"type", "--delay", "5", "abcdefgh"}));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(victim.keysReceived(), 0) << "keys went past the lock";
    // Chance: random glitch colours may be the desktop's in a few pixels; showing through is more.
    EXPECT_LT(screen().share(kDesktop), 0.001);
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    EXPECT_EQ(anotherClientsKeyboardGrab(), AlreadyGrabbed);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    std::this_thread::sleep_for(200ms);
    typePassword("Secret42");
    expectEndsWithZero();
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosedConnectionTest, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "GrabBreakKey" : "XKillClient");
                         });

// Another client owns the marker that says a saver covers the screen: any
// client may take a selection, so it proves nothing, and the lock starts
// all the same. Only a real lock stands a second one down.
struct Squat {
    const char* name;
    // The squatter also shows a window over the whole screen, and answers
    // for the marker as the keeper does; it holds no grab.
    bool posesAsKeeper;
};

void PrintTo(const Squat& squat, std::ostream* os) {
    *os << squat.name;
}

class SquattedMarkerTest : public SaverTest, public ::testing::WithParamInterface<Squat> {
  protected:
    void TearDown() override {
        if (squatter_ > 0) {
            ::kill(squatter_, SIGKILL);
            ::waitpid(squatter_, nullptr, 0);
        }
        SaverTest::TearDown();
    }

    // Forks the squatter; its window once it owns the marker.
    Window startSquatter(bool posesAsKeeper) {
        int ready[2];
        if (::pipe(ready) != 0) return 0;
        squatter_ = ::fork();
        if (squatter_ == 0) {
            Display* display = openClient();
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            attributes.background_pixel = 0;
            const Window window = XCreateWindow(
                display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
            if (posesAsKeeper) XMapRaised(display, window);
            const Atom marker = XInternAtom(display, "_WRECK_SAVER_0", False);
            const Atom keeper = XInternAtom(display, "_WRECK_KEEPER", False);
            XSetSelectionOwner(display, marker, window, CurrentTime);
            XSync(display, False);
            [[maybe_unused]] ssize_t written = ::write(ready[1], &window, sizeof window);
            for (;;) {
                XEvent event;
                XNextEvent(display, &event);
                if (!posesAsKeeper || event.type != SelectionRequest) continue;
                const XSelectionRequestEvent& request = event.xselectionrequest;
                const long pid = ::getpid();
                XChangeProperty(display, request.requestor, request.property, keeper, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.property = request.property;
                reply.xselection.time = request.time;
                XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                XFlush(display);
            }
        }
        Window window = 0;
        const bool read = squatter_ > 0 && ::read(ready[0], &window, sizeof window) ==
                                               static_cast<ssize_t>(sizeof window);
        ::close(ready[0]);
        ::close(ready[1]);
        return read ? window : 0;
    }

    pid_t squatter_ = -1;
};

TEST_P(SquattedMarkerTest, TheLockStartsAllTheSame) {
    protect("Secret42");
    paintDesktop(kDesktop);
    const Window squat = startSquatter(GetParam().posesAsKeeper);
    ASSERT_NE(squat, 0u) << "the squatter did not start";
    startWreck({"/s"});
    EXPECT_TRUE(waitUntil(
        [&] {
            const Window owner = saverWindow();
            return (owner != 0 && owner != squat) || !wreck->running();
        },
        10000ms));
    ASSERT_TRUE(wreck->running()) << "it stood down: " << wreckErrors();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(screen().share(kDesktop), 0.001) << "the desktop shows";
    EXPECT_EQ(anotherClientsKeyboardGrab(), AlreadyGrabbed);
    typePassword("Secret42");
    expectEndsWithZero();
}

INSTANTIATE_TEST_SUITE_P(Squatters, SquattedMarkerTest,
                         ::testing::Values(Squat{"Idle", false}, Squat{"PosingAsKeeper", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second wreck on a screen a first one locks: the marker's owner answers
// and holds the grabs, so the second ends at once with 0 and the first holds
// on.
TEST_F(SaverTest, ASecondLockStandsDownForTheFirst) {
    protect("Secret42");
    paintDesktop(kDesktop);
    ASSERT_NO_FATAL_FAILURE(startSaver());
    const Window first = saverWindow();
    Process second;
    std::vector<std::string> argv{WRECK_PROGRAM, "--windows-dir=" + windowsDir.string(), "/s"};
    ASSERT_TRUE(second.start(argv, environment(), dir / "second.err", workDir));
    const auto status = second.waitExit(5000ms);
    ASSERT_TRUE(status.has_value()) << "the second did not stand down";
    EXPECT_EQ(*status, 0);
    std::ifstream said(dir / "second.err");
    const std::string text((std::istreambuf_iterator<char>(said)), {});
    EXPECT_NE(text.find("already covers"), std::string::npos) << text;
    EXPECT_EQ(saverWindow(), first);
    EXPECT_LT(screen().share(kDesktop), 0.001);
    typePassword("Secret42");
    expectEndsWithZero();
}

// The settings made unreadable while locked (grown past the 16 MiB a
// profile may hold): the saver reads them as they last read well, so a key
// still asks for the password, also in a saver started again meanwhile, and
// only the password ends the lock.
class SpoiledSettingsTest : public SaverTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SpoiledSettingsTest, TheSaverStillAsksForThePassword) {
    const bool restarted = GetParam();
    protect("Secret42");
    paintDesktop(kDesktop);
    ASSERT_NO_FATAL_FAILURE(startSaver());
    std::this_thread::sleep_for(300ms);
    {
        std::ofstream grown(windowsDir / "control.ini", std::ios::app | std::ios::binary);
        grown << ";" << std::string(std::size_t{17} << 20, 'x') << "\r\n";
    }
    if (restarted) {
        const pid_t first = saverChild();
        ASSERT_NE(first, 0);
        ::kill(first, SIGSEGV);
        ASSERT_NE(saverChild(first), 0) << "no new saver: " << wreckErrors();
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(xdotool({"key", "space"}));
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(wreck->running()) << "a key ended the lock: " << wreckErrors();
    EXPECT_LT(screen().share(kDesktop), 0.001);
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "Secret42"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    expectEndsWithZero();
    EXPECT_NE(wreckErrors().find("as they last read well"), std::string::npos) << wreckErrors();
}

INSTANTIATE_TEST_SUITE_P(Savers, SpoiledSettingsTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "StartedAgain" : "Running");
                         });

// The keeper's connection closed while every client slot of the server is
// taken (another client took the one it had): the keeper cannot connect
// again for a while, and keeps trying for as long as the server lives, then
// locks again.
class FullServerTest : public SaverTest {
  protected:
    std::vector<std::string> serverOptions() const override { return {"-maxclients", "64"}; }
};

TEST_F(FullServerTest, TheKeeperKeepsTryingToLockAgain) {
    protect("Secret42");
    paintDesktop(kDesktop);
    ASSERT_NO_FATAL_FAILURE(startSaver());
    // The saver up and drawing first (a sanitizer build starts slowly).
    ASSERT_NE(saverChild(), 0);
    std::this_thread::sleep_for(1000ms);
    // Stopped, so that the slot its connection frees is ours before it can
    // ask again.
    wreck->signal(SIGSTOP);
    XKillClient(client, saverWindow());
    XSync(client, False);
    std::vector<Display*> slots;
    while (slots.size() < 100)
        if (Display* slot = openClient())
            slots.push_back(slot);
        else
            break;
    ASSERT_LT(slots.size(), 100u) << "the server takes any number of clients";
    wreck->signal(SIGCONT);
    std::this_thread::sleep_for(7s);
    EXPECT_TRUE(wreck->running()) << "it gave up: " << wreckErrors();
    EXPECT_NE(wreckErrors().find("while the display lives"), std::string::npos) << wreckErrors();
    // Said once, not at every try (Xlib says why the server refused).
    const std::string said = wreckErrors();
    std::size_t refusals = 0;
    for (std::size_t at = 0; (at = said.find("Maximum number of clients", at)) != std::string::npos;
         ++at)
        ++refusals;
    EXPECT_LE(refusals, 1u) << said;
    for (Display* slot : slots) XCloseDisplay(slot);
    EXPECT_TRUE(waitUntil(
        [&] {
            return wreckErrors().find("locked again") != std::string::npos && saverWindow() != 0;
        },
        3000ms))
        << "not locked again: " << wreckErrors();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(screen().share(kDesktop), 0.001);
    EXPECT_EQ(anotherClientsKeyboardGrab(), AlreadyGrabbed);
    // A saver to type to (one that died while the display was away starts
    // once it is back).
    ASSERT_NE(saverChild(), 0) << wreckErrors();
    std::this_thread::sleep_for(500ms);
    typePassword("Secret42");
    expectEndsWithZero();
}

// A saver child that dies: the lock is in another process, the keeper, and
// holds while the password protects the screen; a new saver starts and asks
// for it as before. Without protection the lock ends with the saver.
struct Crash {
    const char* name;
    int signal;
    bool protectedScreen;
};

void PrintTo(const Crash& crash, std::ostream* os) {
    *os << crash.name;
}

class CrashTest : public SaverTest, public ::testing::WithParamInterface<Crash> {
  protected:
    // Black under the glitches: the desktop's colour on the screen can only
    // be the desktop showing through.
    void SetUp() override {
        SaverTest::SetUp();
        paintDesktop(kDesktop);
    }

    // The worst share of the desktop's colour on the screen over a while
    // (random glitch colours make it in a few pixels by chance).
    double desktopShownOver(std::chrono::milliseconds span) {
        double worst = 0;
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            worst = std::max(worst, screen().share(kDesktop));
            std::this_thread::sleep_for(20ms);
        }
        return worst;
    }
};

TEST_P(CrashTest, ASaverThatDiesUnlocksOnlyWithoutProtection) {
    const Crash& crash = GetParam();
    if (crash.protectedScreen)
        protectCleared("Secret42");
    else
        writeProfile("[Screen Saver.WHOA!]\r\nClear=1\r\n");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    const pid_t first = saverChild();
    ASSERT_NE(first, 0) << "no saver child";
    ASSERT_EQ(::kill(first, crash.signal), 0);

    if (!crash.protectedScreen) {
        auto status = wreck->waitExit(5000ms);
        ASSERT_TRUE(status.has_value()) << "the lock stayed";
        // The lock's status names the signal, whichever it was (the
        // sanitizers' runtime takes SIGSEGV and aborts).
#ifdef WRECK_SANITIZE
        const int killedBy = crash.signal == SIGSEGV ? SIGABRT : crash.signal;
#else
        const int killedBy = crash.signal;
#endif
        EXPECT_EQ(*status, 128 + killedBy) << wreckErrors();
        EXPECT_NE(wreckErrors().find("lock ends"), std::string::npos) << wreckErrors();
        EXPECT_DOUBLE_EQ(screen().share(kDesktop), 1.0);
        return;
    }
    // Covered and held all along, while a new saver starts.
    EXPECT_LT(desktopShownOver(1500ms), 0.001) << "the desktop showed";
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    EXPECT_NE(saverWindow(), 0u);
    EXPECT_EQ(anotherClientsKeyboardGrab(), AlreadyGrabbed);
    const pid_t second = saverChild(first);
    ASSERT_NE(second, 0) << "no new saver: " << wreckErrors();
    EXPECT_NE(wreckErrors().find("starts again"), std::string::npos) << wreckErrors();
    // The new saver asks for the password, which still ends it all.
    std::this_thread::sleep_for(300ms);
    typePassword("Secret42");
    expectEndsWithZero();
    EXPECT_DOUBLE_EQ(screen().share(kDesktop), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashTest,
                         ::testing::Values(Crash{"SegvProtected", SIGSEGV, true},
                                           Crash{"KillProtected", SIGKILL, true},
                                           Crash{"TermProtected", SIGTERM, true},
                                           Crash{"SegvUnprotected", SIGSEGV, false},
                                           Crash{"KillUnprotected", SIGKILL, false},
                                           Crash{"HupUnprotected", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A saver child that hangs (stopped here, as a loop caught for good would
// be): it says nothing over its channel for 5 s, so the keeper takes it for
// hung, kills it and starts another, all the while covered; the next key
// brings the prompt and the password ends the lock.
TEST_F(CrashTest, ASaverThatHangsIsReplaced) {
    protectCleared("Secret42");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    const pid_t first = saverChild();
    ASSERT_NE(first, 0) << "no saver child";
    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    EXPECT_LT(desktopShownOver(8000ms), 0.001) << "the desktop showed";
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    ASSERT_NE(saverChild(first), 0) << "no new saver: " << wreckErrors();
    typePassword("Secret42");
    expectEndsWithZero();
    EXPECT_NE(wreckErrors().find("hung"), std::string::npos) << wreckErrors();
}

// A saver that keeps dying is not started again and again at once: past a few
// starts a minute the screen stays locked and black, and the keeper says why.
TEST_F(SaverTest, ASaverThatKeepsDyingLeavesTheScreenLocked) {
    protect("Secret42");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    pid_t child = saverChild();
    for (int death = 1; death <= 5; ++death) {
        ASSERT_NE(child, 0) << "no saver to kill before death " << death << ": " << wreckErrors();
        ::kill(child, SIGKILL);
        if (death < 5) child = saverChild(child);
    }
    EXPECT_TRUE(waitUntil([&] { return wreckErrors().find("again in") != std::string::npos; }))
        << wreckErrors();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(childrenOf(wreck->pid()).empty()) << "it started another at once";
    EXPECT_TRUE(wreck->running());
    EXPECT_NE(saverWindow(), 0u);
    EXPECT_EQ(anotherClientsKeyboardGrab(), AlreadyGrabbed);
    // SIGTERM of the keeper is still the way out that it always was.
    wreck->signal(SIGTERM);
    auto status = wreck->waitExit(3000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// Another client doing what any client may do to any window, to the
// saver's window (or to the overlay window above all): the screen is covered
// again at once, and the password is still the only way out.
enum class Attack {
    Shape,
    Unmap,
    Move,
    Resize,
    Lower,
    Destroy,
    Reparent,
    ReparentAndLeave,
    UnmapOverlay,
    ShapeOverlay,
};

struct AttackCase {
    const char* name;
    Attack attack;
    // Whether the server has the Composite extension: without it the cover
    // is a window among the others, kept on top by raising it again.
    bool composite = true;
};

void PrintTo(const AttackCase& attack, std::ostream* os) {
    *os << attack.name << (attack.composite ? "" : " without Composite");
}

// Every attack, with the Composite extension and without.
std::vector<AttackCase> attacks() {
    const AttackCase each[] = {{"Shape", Attack::Shape},
                               {"Unmap", Attack::Unmap},
                               {"Move", Attack::Move},
                               {"Resize", Attack::Resize},
                               {"Lower", Attack::Lower},
                               {"Destroy", Attack::Destroy},
                               {"Reparent", Attack::Reparent},
                               {"ReparentAndLeave", Attack::ReparentAndLeave},
                               {"UnmapOverlay", Attack::UnmapOverlay},
                               {"ShapeOverlay", Attack::ShapeOverlay}};
    std::vector<AttackCase> all;
    for (bool composite : {true, false})
        for (AttackCase attack : each) {
            // Without the extension there is no overlay to attack.
            if (!composite &&
                (attack.attack == Attack::UnmapOverlay || attack.attack == Attack::ShapeOverlay))
                continue;
            attack.composite = composite;
            all.push_back(attack);
        }
    return all;
}

// Runs the attack on its own connection; with `leave` the attacker's
// connection closes at once (its windows go with it).
void attack(Display* display, Window saver, Attack what) {
    const Window root = DefaultRootWindow(display);
    switch (what) {
        case Attack::Shape:
            XShapeCombineRectangles(display, saver, ShapeBounding, 0, 0, nullptr, 0, ShapeSet,
                                    Unsorted);
            break;
        case Attack::Unmap: XUnmapWindow(display, saver); break;
        case Attack::Move: XMoveWindow(display, saver, 320, 240); break;
        case Attack::Resize: XResizeWindow(display, saver, 64, 48); break;
        case Attack::Lower: {
            // Below a window of ours as big as the screen.
            const Window above = XCreateSimpleWindow(display, root, 0, 0, 640, 480, 0, 0, 0x3366CC);
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            XChangeWindowAttributes(display, above, CWOverrideRedirect, &attributes);
            XMapWindow(display, above);
            XLowerWindow(display, saver);
            break;
        }
        case Attack::Destroy: XDestroyWindow(display, saver); break;
        case Attack::Reparent:
        case Attack::ReparentAndLeave: {
            // Into a window of ours that is never mapped.
            const Window hideout = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
            XReparentWindow(display, saver, hideout, 0, 0);
            break;
        }
        case Attack::UnmapOverlay:
        case Attack::ShapeOverlay: {
            const Window overlay = XCompositeGetOverlayWindow(display, root);
            if (what == Attack::UnmapOverlay)
                XUnmapWindow(display, overlay);
            else
                XShapeCombineRectangles(display, overlay, ShapeBounding, 0, 0, nullptr, 0, ShapeSet,
                                        Unsorted);
            break;
        }
    }
    XSync(display, False);
}

class AttackTest : public SaverTest, public ::testing::WithParamInterface<AttackCase> {
  protected:
    std::vector<std::string> serverOptions() const override {
        if (GetParam().composite) return {};
        return {"-extension", "Composite"};
    }

    void SetUp() override {
        SaverTest::SetUp();
        paintDesktop(kDesktop);
        protectCleared("Secret42");
    }

    // How long after `from` the desktop's colour was last seen on the screen
    // within `span`; nothing when it never was. Seen: more than the few pixels
    // random glitch colours make by chance.
    std::optional<std::chrono::milliseconds> desktopLastSeen(Clock::time_point from,
                                                             std::chrono::milliseconds span) {
        std::optional<std::chrono::milliseconds> last;
        while (Clock::now() - from < span) {
            const auto at = Clock::now();
            if (screen().share(kDesktop) > 0.001)
                last = std::chrono::duration_cast<std::chrono::milliseconds>(at - from);
            std::this_thread::sleep_for(5ms);
        }
        return last;
    }
};

TEST_P(AttackTest, TheScreenIsCoveredAgainAtOnce) {
    ASSERT_NO_FATAL_FAILURE(startSaver());
    std::this_thread::sleep_for(300ms);
    // Chance: random glitch colours may be the desktop's in a few pixels.
    ASSERT_LT(screen().share(kDesktop), 0.001);
    Display* attacker = openClient();
    ASSERT_NE(attacker, nullptr);
    const auto attacked = Clock::now();
    attack(attacker, saverWindow(), GetParam().attack);
    if (GetParam().attack == Attack::ReparentAndLeave) XCloseDisplay(attacker);

    const auto seen = desktopLastSeen(attacked, 1200ms);
    EXPECT_LT(seen.value_or(0ms).count(), 200)
        << "the desktop showed until " << seen->count() << " ms after";
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    EXPECT_NE(saverWindow(), 0u) << "the running marker is gone";
    EXPECT_EQ(anotherClientsKeyboardGrab(), AlreadyGrabbed);
    typePassword("Secret42");
    expectEndsWithZero();
    if (GetParam().attack != Attack::ReparentAndLeave) XCloseDisplay(attacker);
}

INSTANTIATE_TEST_SUITE_P(Attacks, AttackTest, ::testing::ValuesIn(attacks()), [](const auto& info) {
    return std::string(info.param.name) + (info.param.composite ? "" : "WithoutComposite");
});

// An override-redirect window that raises itself every 5 ms, as a
// notification or another client's trick would: where the server has the
// Composite extension the lock is above it in the overlay window, and it is
// never seen.
TEST_F(SaverTest, AWindowRaisingItselfIsNeverSeenAboveTheLock) {
    int event = 0, error = 0;
    if (!XCompositeQueryExtension(client, &event, &error)) GTEST_SKIP() << "no Composite";
    writeProfile("[Screen Saver.WHOA!]\r\nClear=1\r\n");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    constexpr uint32_t kRaiser = 0xFF00FF;
    const pid_t raiser = ::fork();
    if (raiser == 0) {
        Display* display = openClient();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = kRaiser;
        const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, kWidth,
                                            kHeight, 0, CopyFromParent, InputOutput, CopyFromParent,
                                            CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, window);
        for (;;) {
            XRaiseWindow(display, window);
            XFlush(display);
            ::usleep(5000);
        }
    }
    ASSERT_GT(raiser, 0);
    int seen = 0;
    for (int sample = 0; sample < 100; ++sample) {
        // Chance: random glitch colours may match the window's in a few pixels, never 1 % of them.
        if (screen().share(kRaiser) > 0.01) ++seen;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(raiser, SIGKILL);
    ::waitpid(raiser, nullptr, 0);
    EXPECT_EQ(seen, 0) << "seen on top in " << seen << " of 100 samples";
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    ASSERT_TRUE(xdotool({"key", "a"}));
    expectEndsWithZero();
}

// A compositing manager, running when the lock starts or started during it.
// An XRender compositor paints its picture of the root's windows over
// everything on the screen, the lock's overlay window too: what it paints
// where a window redraws itself must still be black, whatever the backend.
struct Compositing {
    const char* name;
    std::vector<std::string> command;
    bool during;
};

void PrintTo(const Compositing& compositing, std::ostream* os) {
    *os << compositing.name;
}

class CompositedTest : public SaverTest {
  protected:
    // The other client's window: 600 by 400, redrawn every 10 ms as a video
    // or a terminal redraws, in a colour no glitch makes in quantity.
    static constexpr uint32_t kRedrawn = 0x33CC66;
    static constexpr int kRedrawnPixels = 600 * 400;

    void SetUp() override {
        SaverTest::SetUp();
        paintDesktop(kDesktop);
        protectCleared("Secret42");
    }
    void TearDown() override {
        if (redrawer_ > 0) {
            ::kill(redrawer_, SIGKILL);
            ::waitpid(redrawer_, nullptr, 0);
        }
        compositor_.reset();
        SaverTest::TearDown();
    }

    void startRedrawer() {
        redrawer_ = ::fork();
        if (redrawer_ == 0) {
            Display* display = openClient();
            const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 20, 40,
                                                      600, 400, 0, 0, kRedrawn);
            XMapRaised(display, window);
            GC gc = XCreateGC(display, window, 0, nullptr);
            XSetForeground(display, gc, kRedrawn);
            for (;;) {
                XFillRectangle(display, window, gc, 0, 0, 600, 400);
                XFlush(display);
                ::usleep(10000);
            }
        }
        ASSERT_GT(redrawer_, 0);
    }

    // Starts the compositor; true once it owns the compositing manager's
    // selection.
    bool startCompositor(const std::vector<std::string>& command) {
        compositor_ = startTool(command.front(), {command.begin() + 1, command.end()});
        const Atom selection = XInternAtom(client, "_NET_WM_CM_S0", False);
        return compositor_ && waitUntil([&] { return XGetSelectionOwner(client, selection) != 0; });
    }

    // The most pixels of the redrawn window's colour, and of the desktop's,
    // in any picture of the screen over a while.
    std::pair<int, int> mostShownOver(std::chrono::milliseconds span) {
        int redrawn = 0, desktop = 0;
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            const Picture shot = screen();
            const auto pixels = static_cast<double>(shot.pixels.size());
            redrawn = std::max(redrawn, static_cast<int>(shot.share(kRedrawn) * pixels + 0.5));
            desktop = std::max(desktop, static_cast<int>(shot.share(kDesktop) * pixels + 0.5));
            std::this_thread::sleep_for(20ms);
        }
        return {redrawn, desktop};
    }

    pid_t redrawer_ = -1;
    std::unique_ptr<Process> compositor_;
};

// The glitches draw random colours, the window's or the desktop's by a
// chance of one in 2^24 each, and a noise block repeats one colour in a few
// places: a handful of such pixels is chance; the window showing through is
// 240,000 of them.
constexpr int kChancePixels = 64;

class CompositorTest : public CompositedTest, public ::testing::WithParamInterface<Compositing> {};

TEST_P(CompositorTest, PaintsNothingOfAnotherWindowOverTheLock) {
    const Compositing& compositing = GetParam();
    if (::access(("/usr/bin/" + compositing.command.front()).c_str(), X_OK) != 0)
        GTEST_SKIP() << compositing.command.front() << " is not installed";
    ASSERT_NO_FATAL_FAILURE(startRedrawer());
    if (!compositing.during) {
        ASSERT_TRUE(startCompositor(compositing.command)) << "the compositor did not start";
        // It shows the window: it composites.
        ASSERT_TRUE(waitUntil([&] { return screen().share(kRedrawn) * kWidth * kHeight > 239000; }))
            << "the window does not show";
    }
    ASSERT_NO_FATAL_FAILURE(startSaver());
    if (compositing.during) {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(startCompositor(compositing.command)) << "the compositor did not start";
    }
    const auto [redrawn, desktop] = mostShownOver(2500ms);
    EXPECT_LT(redrawn, kChancePixels) << "of the window's " << kRedrawnPixels << " pixels";
    EXPECT_LT(desktop, kChancePixels);
    EXPECT_TRUE(compositor_->running()) << "the compositor ended";
    EXPECT_TRUE(wreck->running()) << wreckErrors();
    EXPECT_EQ(anotherClientsKeyboardGrab(), AlreadyGrabbed);
    typePassword("Secret42");
    expectEndsWithZero();
}

// picom with each backend that runs on Xvfb (its GLX ones on Mesa's software
// renderer), the experimental ones too, and xcompmgr drawing shadows
// client-side.
std::vector<Compositing> compositings() {
    std::vector<Compositing> all;
    const std::pair<const char*, std::vector<std::string>> compositors[] = {
        {"PicomXrender", {"picom", "--backend", "xrender"}},
        {"PicomGlx", {"picom", "--backend", "glx"}},
        {"PicomHybrid", {"picom", "--backend", "xr_glx_hybrid"}},
        {"PicomNewXrender", {"picom", "--experimental-backends", "--backend", "xrender"}},
        {"PicomNewGlx", {"picom", "--experimental-backends", "--backend", "glx"}},
        {"Xcompmgr", {"xcompmgr", "-c"}}};
    for (const auto& [name, command] : compositors)
        for (bool during : {false, true}) all.push_back({name, command, during});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorTest, ::testing::ValuesIn(compositings()),
                         [](const auto& info) {
                             return std::string(info.param.name) +
                                    (info.param.during ? "StartedDuring" : "RunningBefore");
                         });

// What another client may do to the lock's black window on top of the
// root's windows, found by its name, while an XRender compositor paints:
// undone at once, and the redrawn window never shows for more than a moment.
enum class ObscurerAttack { Unmap, Lower, Move, Shape, Transparent, Destroy };

void PrintTo(ObscurerAttack attack, std::ostream* os);

class ObscurerAttackTest : public CompositedTest,
                           public ::testing::WithParamInterface<ObscurerAttack> {};

TEST_P(ObscurerAttackTest, IsUndoneAtOnce) {
    if (::access("/usr/bin/picom", X_OK) != 0) GTEST_SKIP() << "picom is not installed";
    ASSERT_NO_FATAL_FAILURE(startRedrawer());
    ASSERT_TRUE(startCompositor({"picom", "--backend", "xrender"}));
    ASSERT_NO_FATAL_FAILURE(startSaver());
    std::this_thread::sleep_for(300ms);
    Display* attacker = openClient();
    ASSERT_NE(attacker, nullptr);
    const Window root = DefaultRootWindow(attacker);
    Window obscurer = 0;
    Window rootReturn = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    XQueryTree(attacker, root, &rootReturn, &parent, &list, &count);
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(attacker, list[i], &name) && name && std::string(name) == "wreck: locked")
            obscurer = list[i];
        if (name) XFree(name);
    }
    if (list) XFree(list);
    ASSERT_NE(obscurer, 0u) << "no window of the lock's among the root's";
    const auto attacked = Clock::now();
    switch (GetParam()) {
        case ObscurerAttack::Unmap: XUnmapWindow(attacker, obscurer); break;
        case ObscurerAttack::Lower: XLowerWindow(attacker, obscurer); break;
        case ObscurerAttack::Move: XMoveWindow(attacker, obscurer, 320, 240); break;
        case ObscurerAttack::Shape:
            XShapeCombineRectangles(attacker, obscurer, ShapeBounding, 0, 0, nullptr, 0, ShapeSet,
                                    Unsorted);
            break;
        case ObscurerAttack::Transparent: {
            const unsigned long clear = 0;
            XChangeProperty(attacker, obscurer,
                            XInternAtom(attacker, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&clear), 1);
            break;
        }
        case ObscurerAttack::Destroy: XDestroyWindow(attacker, obscurer); break;
    }
    XSync(attacker, False);
    std::optional<std::chrono::milliseconds> last;
    while (Clock::now() - attacked < 1500ms) {
        const auto at = Clock::now();
        if (screen().share(kRedrawn) * kWidth * kHeight >= kChancePixels)
            last = std::chrono::duration_cast<std::chrono::milliseconds>(at - attacked);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_LT(last.value_or(0ms).count(), 200)
        << "the window showed until " << last->count() << " ms after";
    XCloseDisplay(attacker);
    typePassword("Secret42");
    expectEndsWithZero();
}

std::string obscurerAttackName(const ::testing::TestParamInfo<ObscurerAttack>& info) {
    static const char* const names[] = {"Unmap", "Lower",       "Move",
                                        "Shape", "Transparent", "Destroy"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Attacks, ObscurerAttackTest,
                         ::testing::Values(ObscurerAttack::Unmap, ObscurerAttack::Lower,
                                           ObscurerAttack::Move, ObscurerAttack::Shape,
                                           ObscurerAttack::Transparent, ObscurerAttack::Destroy),
                         obscurerAttackName);

void PrintTo(ObscurerAttack attack, std::ostream* os) {
    *os << obscurerAttackName({attack, 0});
}

// The size of a root window as the server has it now.
std::pair<int, int> rootSize(Display* display, Window root) {
    Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display, root, &rootReturn, &x, &y, &width, &height, &border, &depth);
    return {static_cast<int>(width), static_cast<int>(height)};
}

// A screen that grows while locked (xrandr --fb: a monitor plugged in): the
// cover grows with it, black beyond the saver's picture.
class GrowingScreenTest : public SaverTest {
  protected:
    std::vector<wrecktest::XvfbScreen> screens() const override { return {{800, 600, 24}}; }
};

TEST_F(GrowingScreenTest, TheNewAreaIsCoveredToo) {
    // Xvfb grows only up to the size it started with: start big, shrink.
    runTool("xrandr", {"--fb", "640x480"});
    ASSERT_EQ(rootSize(client, root), std::make_pair(640, 480));
    paintDesktop(kDesktop);
    protectCleared("Secret42");
    ASSERT_NO_FATAL_FAILURE(startSaver());
    runTool("xrandr", {"--fb", "800x600"});
    ASSERT_EQ(rootSize(client, root), std::make_pair(800, 600));

    Picture grown;
    // Chance: random glitch colours may be the desktop's in a few pixels; the new area is exact.
    EXPECT_TRUE(waitUntil([&] {
        grown = capture(root, 800, 600);
        return grown.share(kDesktop) < 0.001;
    })) << "the desktop shows: "
        << grown.share(kDesktop);
    for (int y = 0; y < 600; y += 20)
        for (int x = 640; x < 800; x += 20) ASSERT_EQ(grown.at(x, y), 0u) << x << "," << y;
    for (int y = 480; y < 600; y += 20)
        for (int x = 0; x < 640; x += 20) ASSERT_EQ(grown.at(x, y), 0u) << x << "," << y;
    typePassword("Secret42");
    expectEndsWithZero();
}

}  // namespace
