// The X11 host against a real X server of its own (Xvfb): what the saver
// shows and what it hears, under a keeper the test plays (its window, its
// desktop picture, its end of the channel), and in the other two modes.
// gtest first: Xlib's macros (None, Bool) would rename parts of it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/keys.h"
#include "host/x11/xvfb.h"
#include "x11/x11_host.h"
#include "x11_channel.h"

namespace {

using host::InputEvent;
using host::X11Options;
using host::x11::ChannelMessage;
using Kind = InputEvent::Kind;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

int lastClientError = 0;
int recordClientError(Display*, XErrorEvent* event) {
    lastClientError = event->error_code;
    return 0;
}

// One X server for the whole program; each ctest run of a case gets its own.
class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string display = server_.start(kScreenWidth, kScreenHeight);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("XSCREENSAVER_WINDOW");
        // The tests' own connection provokes errors on purpose (asking after
        // a window that is gone); Xlib's default would end the program.
        XSetErrorHandler(recordClientError);
    }
    void TearDown() override { server_.stop(); }

  private:
    wrecktest::Xvfb server_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class X11HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        client = XOpenDisplay(nullptr);
        ASSERT_NE(client, nullptr);
        root = DefaultRootWindow(client);
        lastClientError = 0;
    }
    void TearDown() override {
        for (int fd : {keeperEnd, childEnd})
            if (fd >= 0) close(fd);
        if (client) XCloseDisplay(client);
    }

    std::unique_ptr<host::X11Host> open(X11Options options) {
        auto opened = host::openX11Host(options);
        EXPECT_NE(opened.host, nullptr) << opened.error;
        return std::move(opened.host);
    }
    // A saver under the keeper the test plays: its window over the screen,
    // the desktop it captured, and its end of the channel (keeperEnd).
    std::unique_ptr<host::X11Host> openSaver(bool sharedMemory = true) {
        if (keeperWindow == None) {
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            attributes.background_pixel = 0;
            keeperWindow = XCreateWindow(client, root, 0, 0, kScreenWidth, kScreenHeight, 0,
                                         CopyFromParent, InputOutput, CopyFromParent,
                                         CWOverrideRedirect | CWBackPixel, &attributes);
            XMapRaised(client, keeperWindow);
            XSync(client, False);
            int ends[2];
            EXPECT_TRUE(host::x11::makeChannel(ends));
            keeperEnd = ends[0];
            childEnd = ends[1];
        }
        kept = {childEnd, keeperWindow, &desktop};
        X11Options options;
        options.kept = &kept;
        options.sharedMemory = sharedMemory;
        return open(options);
    }

    // What the keeper hands on, as the server gave it.
    void send(ChannelMessage message) { ASSERT_TRUE(host::x11::sendMessage(keeperEnd, message)); }
    void sendKey(KeySym sym, bool down, unsigned state) {
        ChannelMessage key;
        key.kind = ChannelMessage::Key;
        key.code = XKeysymToKeycode(client, sym);
        key.down = down;
        key.state = state;
        send(key);
    }
    void sendPointer(ChannelMessage::Kind kind, int x, int y, unsigned button = 0,
                     bool down = false) {
        ChannelMessage pointer;
        pointer.kind = kind;
        pointer.x = x;
        pointer.y = y;
        pointer.code = button;
        pointer.down = down;
        send(pointer);
    }
    // What the saver asked of the keeper, once it did.
    std::optional<ChannelMessage> askedOfKeeper(host::X11Host& saver) {
        bool closed = false;
        for (int i = 0; i < 50; ++i) {
            if (auto message = host::x11::receiveMessage(keeperEnd, closed)) return message;
            saver.wait(saver.now() + 10);
        }
        return std::nullopt;
    }

    void fill(Drawable drawable, unsigned long rgb, int x, int y, int w, int h) {
        GC gc = XCreateGC(client, drawable, 0, nullptr);
        XSetForeground(client, gc, rgb);
        XFillRectangle(client, drawable, gc, x, y, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
        XFreeGC(client, gc);
        XSync(client, False);
    }

    // What the server shows at a point of a drawable, as 0xRRGGBB (Xvfb's
    // screen is 24-bit true colour with the usual masks).
    uint32_t pixelAt(Drawable drawable, int x, int y) {
        XImage* image = XGetImage(client, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xDEADBEEF;
        uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    static void fillFramebuffer(host::Framebuffer& fb, uint32_t rgb, host::PixelRect r) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) fb.row(y)[x] = rgb;
    }

    // Input events until `count` of the wanted kinds arrived or a second
    // passed; the rest are dropped.
    static std::vector<InputEvent> collect(host::X11Host& host, std::size_t count,
                                           std::initializer_list<Kind> kinds) {
        std::vector<InputEvent> events;
        uint32_t until = host.now() + 1000;
        while (events.size() < count && host.wait(until) == host::WaitResult::Event)
            while (auto event = host.nextEvent())
                for (Kind kind : kinds)
                    if (event->kind == kind) events.push_back(*event);
        return events;
    }

    bool windowExists(Window window) {
        XWindowAttributes attributes;
        lastClientError = 0;
        Status found = XGetWindowAttributes(client, window, &attributes);
        XSync(client, False);
        return found && lastClientError == 0;
    }

    Window topmostChild() {
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(client, root, &rootReturn, &parent, &children, &count);
        Window top = count ? children[count - 1] : None;
        if (children) XFree(children);
        return top;
    }

    Display* client = nullptr;
    Window root = None;
    Window keeperWindow = None;
    int keeperEnd = -1, childEnd = -1;
    host::Framebuffer desktop{kScreenWidth, kScreenHeight};
    host::KeptScreen kept;
};

TEST_F(X11HostTest, KeptSaverStartsWithTheDesktopItIsGivenInTheKeepersWindow) {
    fillFramebuffer(desktop, 0x204060, {0, 0, kScreenWidth, kScreenHeight});
    fillFramebuffer(desktop, 0xFF8000, {10, 20, 60, 50});
    auto saver = openSaver();
    ASSERT_TRUE(saver);

    host::Framebuffer& fb = saver->framebuffer();
    ASSERT_EQ(fb.width(), kScreenWidth);
    ASSERT_EQ(fb.height(), kScreenHeight);
    EXPECT_EQ(fb.row(0)[0], 0x204060u);
    EXPECT_EQ(fb.row(20)[10], 0xFF8000u);
    EXPECT_EQ(fb.row(49)[59], 0xFF8000u);
    EXPECT_EQ(fb.row(50)[60], 0x204060u);
    // Sent with the first frame, not before: that frame may black it out.
    EXPECT_EQ(pixelAt(keeperWindow, 15, 25), 0u);
    saver->flush();
    EXPECT_EQ(saver->window(), keeperWindow);
    EXPECT_EQ(pixelAt(keeperWindow, 15, 25), 0xFF8000u);
    EXPECT_EQ(pixelAt(keeperWindow, 300, 300), 0x204060u);

    // The grabs are the keeper's: the saver takes none, and makes no window.
    EXPECT_EQ(XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(client, CurrentTime);
    EXPECT_EQ(topmostChild(), keeperWindow);
}

class X11PresentTest : public X11HostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(X11PresentTest, OnlyDirtyRectanglesReachTheServer) {
    fillFramebuffer(desktop, 0x000080, {0, 0, kScreenWidth, kScreenHeight});
    auto saver = openSaver(GetParam());
    ASSERT_TRUE(saver);
    EXPECT_EQ(saver->sharedMemory(), GetParam());
    host::Framebuffer& fb = saver->framebuffer();
    saver->flush();  // the whole first frame

    fillFramebuffer(fb, 0x00FF00, {100, 100, 140, 130});
    fb.markDirty({100, 100, 140, 130});
    fb.row(300)[300] = 0xFF0000;  // changed, never marked
    saver->flush();
    Window w = saver->window();
    EXPECT_EQ(pixelAt(w, 100, 100), 0x00FF00u);
    EXPECT_EQ(pixelAt(w, 139, 129), 0x00FF00u);
    EXPECT_EQ(pixelAt(w, 140, 130), 0x000080u);
    EXPECT_EQ(pixelAt(w, 300, 300), 0x000080u);

    fb.markDirty({300, 300, 301, 301});
    saver->flush();
    EXPECT_EQ(pixelAt(w, 300, 300), 0xFF0000u);
}

TEST_F(X11HostTest, UpdatesAreCoalescedToOneEveryTenMilliseconds) {
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    host::Framebuffer& fb = saver->framebuffer();
    Window w = saver->window();

    fb.row(5)[5] = 0x111111;
    fb.markDirty({5, 5, 6, 6});
    uint32_t first = saver->now();
    saver->present();  // the last update was the first frame, at open
    fb.row(6)[6] = 0x222222;
    fb.markDirty({6, 6, 7, 7});
    saver->present();
    bool soon = saver->now() - first < 5;
    XSync(client, False);
    if (soon) {
        EXPECT_NE(pixelAt(w, 6, 6), 0x222222u) << "a second update inside 10 ms was sent";
    }

    // The wait sends what is left once the interval is over.
    saver->wait(saver->now() + 30);
    EXPECT_EQ(pixelAt(w, 6, 6), 0x222222u);
    EXPECT_FALSE(fb.dirty());
}

struct KeyCase {
    const char* name;
    KeySym key;
    std::vector<KeySym> held;
    uint8_t modifiers;
    uint16_t virtualKey;
    uint8_t character;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class X11KeyTest : public X11HostTest, public ::testing::WithParamInterface<KeyCase> {};

// The modifier state bit of a held key, as the server reports it.
unsigned stateOf(KeySym held) {
    switch (held) {
        case XK_Shift_L: return ShiftMask;
        case XK_Control_L: return ControlMask;
        case XK_Alt_L: return Mod1Mask;
        case XK_Caps_Lock: return LockMask;
        default: return 0;
    }
}

TEST_P(X11KeyTest, KeyArrivesThroughTheSharedTable) {
    const KeyCase& c = GetParam();
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    unsigned state = 0;
    for (KeySym sym : c.held) {
        sendKey(sym, true, state);
        state |= stateOf(sym);
    }
    sendKey(c.key, true, state);
    sendKey(c.key, false, state);
    for (KeySym sym : c.held) {
        state &= ~stateOf(sym);
        sendKey(sym, false, state | stateOf(sym));
    }

    std::vector<InputEvent> keys;
    for (const InputEvent& e : collect(*saver, 2 + 2 * c.held.size(), {Kind::KeyDown, Kind::KeyUp}))
        if (e.virtualKey == c.virtualKey) keys.push_back(e);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].kind, Kind::KeyDown);
    EXPECT_EQ(keys[0].character, c.character);
    EXPECT_EQ(keys[0].modifiers, c.modifiers);
    EXPECT_EQ(keys[1].kind, Kind::KeyUp);
    // Both machines deliver the same event for the same key.
    InputEvent same = host::keyEvent(Kind::KeyDown, static_cast<uint32_t>(c.key), c.modifiers);
    EXPECT_EQ(keys[0].virtualKey, same.virtualKey);
    EXPECT_EQ(keys[0].character, same.character);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, X11KeyTest,
    ::testing::Values(KeyCase{"a", XK_a, {}, 0, 0x41, 'a'},
                      KeyCase{"ShiftA", XK_a, {XK_Shift_L}, host::kShift, 0x41, 'A'},
                      KeyCase{"ShiftOne", XK_1, {XK_Shift_L}, host::kShift, 0x31, '!'},
                      KeyCase{"ControlC", XK_c, {XK_Control_L}, host::kControl, 0x43, 0x03},
                      KeyCase{"AltF4", XK_F4, {XK_Alt_L}, host::kAlt, 0x73, 0},
                      KeyCase{"Escape", XK_Escape, {}, 0, 0x1B, 0x1B},
                      KeyCase{"Return", XK_Return, {}, 0, 0x0D, 0x0D}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11HostTest, CapsLockTurnsTheCaseOfLettersOnly) {
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    for (KeySym sym : {XK_a, XK_1}) {
        sendKey(sym, true, LockMask);
        sendKey(sym, false, LockMask);
    }
    std::string typed;
    for (const InputEvent& e : collect(*saver, 2, {Kind::KeyDown}))
        if (e.character) typed += static_cast<char>(e.character);
    EXPECT_EQ(typed, "A1");
}

TEST_F(X11HostTest, PointerMovesButtonsAndWarps) {
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    sendPointer(ChannelMessage::Motion, 200, 150);
    sendPointer(ChannelMessage::Motion, 210, 160);
    sendPointer(ChannelMessage::Button, 210, 160, 3, true);
    sendPointer(ChannelMessage::Button, 210, 160, 3, false);
    // A wheel: not a button here.
    sendPointer(ChannelMessage::Button, 210, 160, 4, true);
    sendPointer(ChannelMessage::Button, 210, 160, 4, false);
    sendPointer(ChannelMessage::Button, 210, 160, 1, true);

    auto events = collect(*saver, 4, {Kind::PointerMove, Kind::ButtonDown, Kind::ButtonUp});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, Kind::PointerMove);  // the two moves are one
    EXPECT_EQ(events[0].x, 210);
    EXPECT_EQ(events[0].y, 160);
    EXPECT_EQ(events[1].kind, Kind::ButtonDown);
    EXPECT_EQ(events[1].button, host::Button::Right);
    EXPECT_EQ(events[1].x, 210);
    EXPECT_EQ(events[2].kind, Kind::ButtonUp);
    EXPECT_EQ(events[3].kind, Kind::ButtonDown);
    EXPECT_EQ(events[3].button, host::Button::Left);

    // Warping moves the real pointer, and stays on the screen.
    saver->warpPointer(kScreenWidth + 5, 10);
    Window r, child;
    int rootX, rootY, winX, winY;
    unsigned mask;
    XQueryPointer(client, root, &r, &child, &rootX, &rootY, &winX, &winY, &mask);
    EXPECT_EQ(rootX, kScreenWidth - 1);
    EXPECT_EQ(rootY, 10);
    int x = 0, y = 0;
    saver->pointerPosition(x, y);
    EXPECT_EQ(x, kScreenWidth - 1);
    EXPECT_EQ(y, 10);
}

// The keeper holds the pointer, so showing or hiding it is the keeper's to do.
TEST_F(X11HostTest, ThePointerIsShownOrHiddenByTheKeeper) {
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    saver->setPointerVisible(false);
    auto hidden = askedOfKeeper(*saver);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->kind, ChannelMessage::PointerShown);
    EXPECT_EQ(hidden->down, 0u);
    saver->setPointerVisible(true);
    auto shown = askedOfKeeper(*saver);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->down, 1u);
}

// Input is the keeper's to hand on: what reaches the keeper's window from
// the server or from another client is not the saver's.
TEST_F(X11HostTest, InputComesOnlyThroughTheKeeper) {
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    XSetInputFocus(client, keeperWindow, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(client, XKeysymToKeycode(client, XK_a), True, CurrentTime);
    XTestFakeKeyEvent(client, XKeysymToKeycode(client, XK_a), False, CurrentTime);
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.window = keeperWindow;
    key.xkey.keycode = XKeysymToKeycode(client, XK_b);
    XSendEvent(client, keeperWindow, True, KeyPressMask, &key);
    XSync(client, False);
    EXPECT_TRUE(collect(*saver, 1, {Kind::KeyDown, Kind::KeyUp}).empty());
}

TEST_F(X11HostTest, AWindowOfTheKeeperThatGoesIsReplacedByTheOneItGives) {
    fillFramebuffer(desktop, 0x336699, {0, 0, kScreenWidth, kScreenHeight});
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    XDestroyWindow(client, keeperWindow);
    XSync(client, False);
    saver->wait(saver->now() + 50);
    EXPECT_EQ(saver->window(), 0u) << "it still draws into a window that is gone";
    // Drawing goes on into the framebuffer meanwhile; nothing breaks.
    host::Framebuffer& fb = saver->framebuffer();
    fillFramebuffer(fb, 0x00FF00, {0, 0, 10, 10});
    fb.markDirty({0, 0, 10, 10});
    saver->flush();

    keeperWindow = XCreateSimpleWindow(client, root, 0, 0, kScreenWidth, kScreenHeight, 0, 0, 0);
    XMapRaised(client, keeperWindow);
    XSync(client, False);
    ChannelMessage drawInto;
    drawInto.kind = ChannelMessage::DrawInto;
    drawInto.window = static_cast<uint32_t>(keeperWindow);
    send(drawInto);
    saver->wait(saver->now() + 50);
    EXPECT_EQ(saver->window(), keeperWindow);
    // All of the screen is sent to the new window.
    EXPECT_EQ(pixelAt(keeperWindow, 5, 5), 0x00FF00u);
    EXPECT_EQ(pixelAt(keeperWindow, 300, 300), 0x336699u);
}

TEST_F(X11HostTest, TheKeeperGoingEndsTheRun) {
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    close(keeperEnd);
    keeperEnd = -1;
    EXPECT_EQ(saver->wait(saver->now() + 1000), host::WaitResult::Stop);
    EXPECT_EQ(saver->stopReason(), host::X11StopReason::KeeperGone);
}

class X11SignalTest : public X11HostTest, public ::testing::WithParamInterface<int> {};

TEST_P(X11SignalTest, SignalStopsTheRunAndLetsGoOfTheKeepersWindow) {
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    EXPECT_EQ(saver->stopReason(), host::X11StopReason::Running);
    kill(getpid(), GetParam());
    EXPECT_EQ(saver->wait(std::nullopt), host::WaitResult::Stop);
    EXPECT_EQ(saver->stopReason(), host::X11StopReason::Signal);
    EXPECT_EQ(saver->stopSignal(), GetParam());
    // Let go of at once, not when the program gets round to ending; the
    // window is the keeper's and stays.
    EXPECT_EQ(saver->window(), 0u);
    EXPECT_TRUE(windowExists(keeperWindow));
    EXPECT_EQ(saver->wait(saver->now() + 10), host::WaitResult::Stop);
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, X11SignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

volatile sig_atomic_t programHandlerCalls = 0;
void programHandler(int) {
    programHandlerCalls = programHandlerCalls + 1;
}

TEST_F(X11HostTest, ProgramsOwnSignalHandlerStillHearsAndIsPutBack) {
    struct sigaction action {
    }, before{};
    action.sa_handler = programHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &before);
    programHandlerCalls = 0;
    {
        auto saver = openSaver();
        ASSERT_TRUE(saver);
        kill(getpid(), SIGTERM);
        EXPECT_EQ(saver->wait(std::nullopt), host::WaitResult::Stop);
        EXPECT_EQ(programHandlerCalls, 1);
    }
    kill(getpid(), SIGTERM);
    EXPECT_EQ(programHandlerCalls, 2);
    sigaction(SIGTERM, &before, nullptr);
}

TEST_F(X11HostTest, EmbeddedDrawsIntoAnotherProgramsWindow) {
    Window target = XCreateSimpleWindow(client, root, 30, 40, 200, 150, 0, 0, 0x808080);
    XMapWindow(client, target);
    // The desktop picture XScreenSaver leaves on its window.
    Pixmap screenshot = XCreatePixmap(client, target, 200, 150, 24);
    fill(screenshot, 0x336699, 0, 0, 200, 150);
    fill(screenshot, 0xFFFF00, 0, 0, 20, 10);
    XChangeProperty(client, target, XInternAtom(client, "_SCREENSAVER_SCREENSHOT", False),
                    XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&screenshot),
                    1);
    XSync(client, False);

    X11Options options;
    options.mode = X11Options::Mode::Embedded;
    options.windowId = target;
    auto saver = open(options);
    ASSERT_TRUE(saver);
    host::Framebuffer& fb = saver->framebuffer();
    ASSERT_EQ(fb.width(), 200);
    ASSERT_EQ(fb.height(), 150);
    EXPECT_EQ(fb.row(0)[0], 0xFFFF00u);
    EXPECT_EQ(fb.row(100)[100], 0x336699u);
    EXPECT_EQ(saver->window(), target);
    EXPECT_EQ(pixelAt(target, 100, 100), 0x336699u);

    fillFramebuffer(fb, 0xFF00FF, {50, 50, 60, 60});
    fb.markDirty({50, 50, 60, 60});
    saver->flush();
    EXPECT_EQ(pixelAt(target, 55, 55), 0xFF00FFu);

    // XScreenSaver owns input: nothing is grabbed, the cursor is left alone.
    EXPECT_EQ(XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(client, CurrentTime);

    XDestroyWindow(client, target);
    XFreePixmap(client, screenshot);
    XSync(client, False);
    EXPECT_EQ(saver->wait(saver->now() + 1000), host::WaitResult::Stop);
    EXPECT_EQ(saver->stopReason(), host::X11StopReason::WindowGone);
}

TEST_F(X11HostTest, EmbeddedFindsXScreenSaversWindowAndStartsBlackWithoutAScreenshot) {
    Window target = XCreateSimpleWindow(client, root, 0, 0, 120, 90, 0, 0, 0xFFFFFF);
    XMapWindow(client, target);
    XSync(client, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", target);
    setenv("XSCREENSAVER_WINDOW", id, 1);
    X11Options options;
    options.mode = X11Options::Mode::Embedded;
    auto saver = open(options);
    unsetenv("XSCREENSAVER_WINDOW");
    ASSERT_TRUE(saver);
    EXPECT_EQ(saver->window(), target);
    EXPECT_EQ(saver->framebuffer().width(), 120);
    EXPECT_EQ(saver->framebuffer().row(45)[60], 0u);
    EXPECT_EQ(pixelAt(target, 60, 45), 0u);
}

// A window of the 32-bit visual a compositor offers: our words are not its
// pixels until the alpha bits are set, so the pixels are staged, not sent
// straight from the framebuffer.
TEST_P(X11PresentTest, EmbeddedInAWindowWithAlphaShowsOpaquePixels) {
    XVisualInfo info;
    if (!XMatchVisualInfo(client, DefaultScreen(client), 32, TrueColor, &info))
        GTEST_SKIP() << "no 32-bit visual";
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(client, root, info.visual, AllocNone);
    attributes.border_pixel = 0;
    Window target = XCreateWindow(client, root, 0, 0, 64, 48, 0, 32, InputOutput, info.visual,
                                  CWColormap | CWBorderPixel, &attributes);
    XMapWindow(client, target);
    XSync(client, False);

    X11Options options;
    options.mode = X11Options::Mode::Embedded;
    options.windowId = target;
    options.sharedMemory = GetParam();
    auto saver = open(options);
    ASSERT_TRUE(saver);
    EXPECT_EQ(saver->sharedMemory(), GetParam());
    host::Framebuffer& fb = saver->framebuffer();
    fillFramebuffer(fb, 0x123456, {10, 10, 20, 20});
    fb.markDirty({10, 10, 20, 20});
    saver->flush();
    XImage* image = XGetImage(client, target, 15, 15, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(XGetPixel(image, 0, 0)), 0xFF123456u);
    XDestroyImage(image);
    saver.reset();
    XDestroyWindow(client, target);
    XFreeColormap(client, attributes.colormap);
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryOrNot, X11PresentTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "PutImage"; });

TEST_F(X11HostTest, EmbeddedWithoutSuchWindowFails) {
    Window gone = XCreateSimpleWindow(client, root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(client, gone);
    XSync(client, False);
    X11Options options;
    options.mode = X11Options::Mode::Embedded;
    options.windowId = gone;
    auto opened = host::openX11Host(options);
    EXPECT_EQ(opened.host, nullptr);
    EXPECT_NE(opened.error.find("no window"), std::string::npos) << opened.error;
}

TEST_F(X11HostTest, ConfigurationWindowIsManagedAndClosable) {
    X11Options options;
    options.mode = X11Options::Mode::Configure;
    options.title = "Setup!";
    options.width = 320;
    options.height = 200;
    auto config = open(options);
    ASSERT_TRUE(config);
    Window w = config->window();
    EXPECT_EQ(config->framebuffer().width(), 320);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(client, w, &attributes));
    EXPECT_FALSE(attributes.override_redirect);
    EXPECT_EQ(attributes.width, 320);
    EXPECT_EQ(attributes.height, 200);
    // The caller's title, under the old name and the window managers' new one.
    char* title = nullptr;
    ASSERT_TRUE(XFetchName(client, w, &title));
    EXPECT_STREQ(title, "Setup!");
    XFree(title);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* name = nullptr;
    ASSERT_EQ(XGetWindowProperty(client, w, XInternAtom(client, "_NET_WM_NAME", False), 0, 64,
                                 False, XInternAtom(client, "UTF8_STRING", False), &type, &format,
                                 &items, &after, &name),
              Success);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name), items), "Setup!");
    XFree(name);
    // No grabs in this mode.
    EXPECT_EQ(XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(client, CurrentTime);

    // Keys reach the window that has the focus; losing it is told.
    XSetInputFocus(client, w, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(client, XKeysymToKeycode(client, XK_Tab), True, CurrentTime);
    XSync(client, False);
    auto keys = collect(*config, 1, {Kind::KeyDown});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].virtualKey, 0x09);
    XTestFakeKeyEvent(client, XKeysymToKeycode(client, XK_Tab), False, CurrentTime);
    XSetInputFocus(client, root, RevertToParent, CurrentTime);
    XSync(client, False);
    EXPECT_EQ(collect(*config, 1, {Kind::FocusLost}).size(), 1u);

    // The window manager's close button sends WM_DELETE_WINDOW.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = w;
    close.xclient.message_type = XInternAtom(client, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(client, "WM_DELETE_WINDOW", False));
    XSendEvent(client, w, False, NoEventMask, &close);
    XSync(client, False);
    EXPECT_EQ(collect(*config, 1, {Kind::Close}).size(), 1u);
}

TEST_F(X11HostTest, WaitEndsAtTheDeadline) {
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    uint32_t start = saver->now();
    EXPECT_EQ(saver->wait(start + 30), host::WaitResult::Deadline);
    EXPECT_GE(saver->now() - start, 30u);
    EXPECT_EQ(saver->wait(start), host::WaitResult::Deadline);  // already passed
}

TEST(X11WindowIdTest, ParsesDecimalAndHexOnly) {
    struct Case {
        const char* text;
        std::optional<unsigned long> id;
    };
    const Case cases[] = {
        {"123", 123},
        {"0x1A", 26},
        {"0X1a", 26},
        {"4294967295", 4294967295ul},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"0x", std::nullopt},
        {"12ab", std::nullopt},
        {"-5", std::nullopt},
        {" 5", std::nullopt},
        {"4294967296", std::nullopt},
        {"0x1g", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(host::parseWindowId(c.text), c.id) << c.text;
}

}  // namespace
