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

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/keys.h"
#include "host/x11/xvfb.h"
#include "x11/x11_host.h"
#include "x11_channel.h"

namespace {

using host::InputEvent;
using host::X11Options;
using host::x11::KeeperMessage;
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
        EXPECT_NE(opened.value, nullptr) << opened.error;
        return std::move(opened.value);
    }
    // A saver under the keeper the test plays: its window over the screen,
    // the desktop it captured, and its end of the channel (keeperEnd).
    std::unique_ptr<host::X11Host> openSaver(bool sharedMemory = true, host::Clock* clock = nullptr,
                                             int scale = 1) {
        if (keeperWindow == None) {
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            attributes.background_pixel = 0;
            keeperWindow = XCreateWindow(client, root, 0, 0, kScreenWidth, kScreenHeight, 0,
                                         CopyFromParent, InputOutput, CopyFromParent,
                                         CWOverrideRedirect | CWBackPixel, &attributes);
            XMapRaised(client, keeperWindow);
            XSync(client, False);
            host::FdPair ends;
            EXPECT_TRUE(host::makeDatagramPair(ends));
            keeperEnd = ends.first.release();
            childEnd = ends.second.release();
        }
        kept = keptScreen(desktopPixmap(), false);
        kept.monitor.scale = scale;
        X11Options options;
        options.kept = &kept;
        options.sharedMemory = sharedMemory;
        options.clock = clock;
        return open(options);
    }

    host::KeptScreen keptScreen(unsigned long desktopPicture, bool showsDesktop) const {
        host::KeptScreen screen;
        screen.channel = childEnd;
        screen.width = kScreenWidth;
        screen.height = kScreenHeight;
        screen.window = keeperWindow;
        screen.desktop = desktopPicture;
        screen.showsDesktop = showsDesktop;
        return screen;
    }

    // The desktop as the keeper keeps it: a pixmap on the server.
    unsigned long desktopPixmap() {
        const int depth = DefaultDepth(client, DefaultScreen(client));
        Pixmap pixmap =
            XCreatePixmap(client, root, kScreenWidth, kScreenHeight, static_cast<unsigned>(depth));
        XImage* image = XCreateImage(client, DefaultVisual(client, DefaultScreen(client)), depth,
                                     ZPixmap, 0, reinterpret_cast<char*>(desktop.pixels()),
                                     kScreenWidth, kScreenHeight, 32, kScreenWidth * 4);
        GC gc = XCreateGC(client, pixmap, 0, nullptr);
        XPutImage(client, pixmap, gc, image, 0, 0, 0, 0, kScreenWidth, kScreenHeight);
        XFreeGC(client, gc);
        image->data = nullptr;
        XDestroyImage(image);
        XSync(client, False);
        return pixmap;
    }

    // What the keeper hands on, as the server gave it.
    void send(KeeperMessage message) {
        ASSERT_TRUE(host::Channel<KeeperMessage>(keeperEnd).send(message));
    }
    void sendKey(KeySym sym, bool down, unsigned state) {
        KeeperMessage key;
        key.kind = KeeperMessage::Key;
        key.code = XKeysymToKeycode(client, sym);
        key.down = down;
        key.state = state;
        send(key);
    }
    void sendPointer(KeeperMessage::Kind kind, int x, int y, unsigned button = 0,
                     bool down = false) {
        KeeperMessage pointer;
        pointer.kind = kind;
        pointer.x = x;
        pointer.y = y;
        pointer.code = button;
        pointer.down = down;
        send(pointer);
    }
    // What the saver asked of the keeper, once it did.
    std::optional<KeeperMessage> askedOfKeeper(host::X11Host& saver) {
        bool closed = false;
        for (int i = 0; i < 50; ++i) {
            if (auto message = host::Channel<KeeperMessage>(keeperEnd).receive(closed))
                return message;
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

TEST_F(X11HostTest, AKeeperWindowThatShowsTheDesktopIsNotSentItAgain) {
    fillFramebuffer(desktop, 0x336699, {0, 0, kScreenWidth, kScreenHeight});
    const unsigned long picture = desktopPixmap();
    // The keeper's window, with the desktop as its background.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = picture;
    keeperWindow =
        XCreateWindow(client, root, 0, 0, kScreenWidth, kScreenHeight, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
    XMapRaised(client, keeperWindow);
    XSync(client, False);
    host::FdPair ends;
    ASSERT_TRUE(host::makeDatagramPair(ends));
    keeperEnd = ends.first.release();
    childEnd = ends.second.release();
    kept = keptScreen(picture, true);
    X11Options options;
    options.kept = &kept;
    auto saver = open(options);
    ASSERT_TRUE(saver);
    host::Framebuffer& fb = saver->framebuffer();
    EXPECT_EQ(fb.row(7)[7], 0x336699u);
    EXPECT_FALSE(fb.dirty());

    // What is not marked is not sent: the window goes on showing its
    // background until the saver draws.
    fb.row(5)[5] = 0xFF0000;
    fb.row(8)[8] = 0x00FF00;
    fb.markDirty({8, 8, 9, 9});
    saver->flush();
    EXPECT_EQ(pixelAt(keeperWindow, 5, 5), 0x336699u);
    EXPECT_EQ(pixelAt(keeperWindow, 8, 8), 0x00FF00u);
    XFreePixmap(client, picture);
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

    // Rectangles far apart go together, and what lies between them but was
    // not marked stays as the window shows it; the next update is not held
    // to those rectangles.
    fb.row(10)[10] = 0x0000FF;
    fb.row(200)[400] = 0x0000FF;
    fb.row(100)[200] = 0xFFFF00;  // between them, never marked
    fb.markDirty({10, 10, 11, 11});
    fb.markDirty({400, 200, 401, 201});
    saver->flush();
    EXPECT_EQ(pixelAt(w, 10, 10), 0x0000FFu);
    EXPECT_EQ(pixelAt(w, 400, 200), 0x0000FFu);
    EXPECT_EQ(pixelAt(w, 200, 100), 0x000080u);
    fb.markDirty({200, 100, 201, 101});
    saver->flush();
    EXPECT_EQ(pixelAt(w, 200, 100), 0xFFFF00u);
}

// At the scale the keeper gives with its monitor (2), the saver's screen is
// the window's halved: the desktop reduced to it (a 2x2 block of two colours
// is their mean), each changed pixel shown as a 2x2 block at twice its
// place, only the changed ones, and the keeper's pointer positions halved.
TEST_P(X11PresentTest, AtScaleTwoEachPixelIsABlockOfTheKeepersWindow) {
    fillFramebuffer(desktop, 0x204060, {0, 0, kScreenWidth, kScreenHeight});
    fillFramebuffer(desktop, 0xFF8000, {20, 40, 60, 80});
    fillFramebuffer(desktop, 0x000000, {100, 100, 101, 102});
    fillFramebuffer(desktop, 0xFFFFFF, {101, 100, 102, 102});
    auto saver = openSaver(GetParam(), nullptr, 2);
    ASSERT_TRUE(saver);
    host::Framebuffer& fb = saver->framebuffer();
    ASSERT_EQ(fb.width(), kScreenWidth / 2);
    ASSERT_EQ(fb.height(), kScreenHeight / 2);
    EXPECT_EQ(fb.row(0)[0], 0x204060u);
    EXPECT_EQ(fb.row(20)[10], 0xFF8000u);
    EXPECT_EQ(fb.row(50)[50], 0x808080u);
    saver->flush();
    Window w = saver->window();
    EXPECT_EQ(pixelAt(w, 20, 40), 0xFF8000u);
    EXPECT_EQ(pixelAt(w, 101, 101), 0x808080u);

    fb.row(60)[70] = 0x00FF00;
    fb.row(61)[71] = 0x0000FF;  // changed, never marked
    fb.markDirty({70, 60, 71, 61});
    saver->flush();
    for (auto [x, y] :
         {std::pair{140, 120}, std::pair{141, 120}, std::pair{140, 121}, std::pair{141, 121}})
        EXPECT_EQ(pixelAt(w, x, y), 0x00FF00u) << x << "," << y;
    EXPECT_EQ(pixelAt(w, 142, 122), 0x204060u);
    EXPECT_EQ(pixelAt(w, 139, 119), 0x204060u);

    sendPointer(KeeperMessage::Motion, 301, 201);
    sendPointer(KeeperMessage::Button, 639, 479, Button1, true);
    auto events = collect(*saver, 2, {Kind::PointerMove, Kind::ButtonDown});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::pair(events[0].x, events[0].y), std::pair(150, 100));
    EXPECT_EQ(std::pair(events[1].x, events[1].y), std::pair(319, 239));
}

// On a clock that moves only as the host waits, the interval is exact.
TEST_F(X11HostTest, UpdatesAreCoalescedToOneEveryTenMilliseconds) {
    host::SteppedClock clock(1000);
    auto saver = openSaver(true, &clock);
    ASSERT_TRUE(saver);
    host::Framebuffer& fb = saver->framebuffer();
    Window w = saver->window();

    fb.row(5)[5] = 0x111111;
    fb.markDirty({5, 5, 6, 6});
    saver->present();  // the last update was the first frame, at open
    XSync(client, False);
    EXPECT_EQ(pixelAt(w, 5, 5), 0x111111u) << "the first update was held back";
    clock.advance(9);
    fb.row(6)[6] = 0x222222;
    fb.markDirty({6, 6, 7, 7});
    saver->present();
    XSync(client, False);
    EXPECT_NE(pixelAt(w, 6, 6), 0x222222u) << "a second update inside 10 ms was sent";
    EXPECT_TRUE(fb.dirty());

    // The wait sends what is left once the interval is over.
    const uint32_t before = saver->now();
    EXPECT_EQ(saver->wait(before + 30), host::WaitResult::Deadline);
    EXPECT_EQ(saver->now(), before + 30);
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
    sendPointer(KeeperMessage::Motion, 200, 150);
    sendPointer(KeeperMessage::Motion, 210, 160);
    sendPointer(KeeperMessage::Button, 210, 160, 3, true);
    sendPointer(KeeperMessage::Button, 210, 160, 3, false);
    // A wheel: not a button here.
    sendPointer(KeeperMessage::Button, 210, 160, 4, true);
    sendPointer(KeeperMessage::Button, 210, 160, 4, false);
    sendPointer(KeeperMessage::Button, 210, 160, 1, true);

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

// A saver on a monitor away from the screen's origin: where the pointer is
// comes from the keeper, in that monitor's pixels, not from the server's
// root coordinates; a warp lands in the keeper's window over the monitor.
TEST_F(X11HostTest, APointerOnAMonitorAwayFromTheOriginIsInThatMonitorsPixels) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    keeperWindow = XCreateWindow(client, root, 300, 200, 200, 150, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(client, keeperWindow);
    XSync(client, False);
    host::FdPair ends;
    ASSERT_TRUE(host::makeDatagramPair(ends));
    keeperEnd = ends.first.release();
    childEnd = ends.second.release();
    kept = keptScreen(0, false);
    kept.width = 200;
    kept.height = 150;
    kept.monitor = {"RIGHT", {300, 200, 500, 350}};
    X11Options options;
    options.kept = &kept;
    auto saver = open(options);
    ASSERT_TRUE(saver);

    XWarpPointer(client, None, root, 0, 0, 0, 0, 450, 300);
    XSync(client, False);
    sendPointer(KeeperMessage::Motion, 150, 100);
    collect(*saver, 1, {Kind::PointerMove});
    int x = 0, y = 0;
    saver->pointerPosition(x, y);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 100);

    saver->warpPointer(20, 30);
    Window r, child;
    int rootX, rootY, winX, winY;
    unsigned mask;
    XQueryPointer(client, root, &r, &child, &rootX, &rootY, &winX, &winY, &mask);
    EXPECT_EQ(rootX, 320);
    EXPECT_EQ(rootY, 230);
    saver->pointerPosition(x, y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 30);
}

// The keeper holds the pointer, so showing or hiding it is the keeper's to do.
TEST_F(X11HostTest, ThePointerIsShownOrHiddenByTheKeeper) {
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    saver->setPointerVisible(false);
    auto hidden = askedOfKeeper(*saver);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->kind, KeeperMessage::PointerShown);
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
    KeeperMessage drawInto;
    drawInto.kind = KeeperMessage::DrawInto;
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
    EXPECT_EQ(saver->stopReason(), host::StopReason::KeeperGone);
}

class X11SignalTest : public X11HostTest, public ::testing::WithParamInterface<int> {};

TEST_P(X11SignalTest, SignalStopsTheRunAndLetsGoOfTheKeepersWindow) {
    auto saver = openSaver();
    ASSERT_TRUE(saver);
    EXPECT_EQ(saver->stopReason(), host::StopReason::Running);
    kill(getpid(), GetParam());
    EXPECT_EQ(saver->wait(std::nullopt), host::WaitResult::Stop);
    EXPECT_EQ(saver->stopReason(), host::StopReason::Signal);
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
    // The picture goes with the first frame, not before.
    EXPECT_EQ(pixelAt(target, 100, 100), 0x808080u);
    saver->flush();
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
    EXPECT_EQ(saver->stopReason(), host::StopReason::WindowGone);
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
    // Nothing shows before the platform's first frame: a saver that clears
    // the screen first must not have the desktop sent ahead of its black.
    EXPECT_EQ(pixelAt(target, 60, 45), 0xFFFFFFu);
    saver->flush();
    EXPECT_EQ(pixelAt(target, 60, 45), 0u);
}

// The root window by hand (--root without XScreenSaver): what is drawn
// shows where no window covers the root, stays under every window, and goes
// with the run, the root's own background back in its place.
TEST_F(X11HostTest, EmbeddedOnTheRootLeavesTheRootAsItWasWhenItEnds) {
    XSetWindowBackground(client, root, 0x204060);
    XClearWindow(client, root);
    Window above = XCreateSimpleWindow(client, root, 10, 10, 100, 80, 0, 0, 0xC0C0C0);
    XMapWindow(client, above);
    XSync(client, False);
    X11Options options;
    options.mode = X11Options::Mode::Embedded;
    auto saver = open(options);
    ASSERT_TRUE(saver);
    host::Framebuffer& fb = saver->framebuffer();
    ASSERT_EQ(fb.width(), kScreenWidth);
    fillFramebuffer(fb, 0xFF00FF, {0, 0, kScreenWidth, kScreenHeight});
    fb.markAllDirty();
    saver->flush();
    EXPECT_EQ(pixelAt(root, 300, 300), 0xFF00FFu);
    EXPECT_EQ(pixelAt(root, 50, 50), 0xC0C0C0u) << "the window above stays above";
    saver.reset();
    XSync(client, False);
    EXPECT_EQ(pixelAt(root, 300, 300), 0x204060u);
    EXPECT_EQ(pixelAt(root, 50, 50), 0xC0C0C0u);
    XDestroyWindow(client, above);
    XSetWindowBackground(client, root, 0);
    XClearWindow(client, root);
    XSync(client, False);
}

// A window named by id that a child of its own covers whole (a program's
// frame, as xwininfo names it) shows nothing drawn on it: that is said.
TEST_F(X11HostTest, EmbeddedSaysWhenTheWindowItIsGivenIsCoveredByAChild) {
    struct Case {
        const char* what;
        int x, y, width, height;
        bool covered;
    } cases[] = {
        {"a child over all of it", 0, 0, 200, 150, true},
        {"a child over all of it and more", -5, -5, 220, 170, true},
        {"a child over part of it", 0, 20, 200, 130, false},
    };
    for (const Case& c : cases) {
        Window frame = XCreateSimpleWindow(client, root, 30, 40, 200, 150, 0, 0, 0x808080);
        Window content =
            XCreateSimpleWindow(client, frame, c.x, c.y, static_cast<unsigned>(c.width),
                                static_cast<unsigned>(c.height), 0, 0, 0xFFFFFF);
        XMapWindow(client, content);
        XMapWindow(client, frame);
        XSync(client, False);
        X11Options options;
        options.mode = X11Options::Mode::Embedded;
        options.windowId = frame;
        ::testing::internal::CaptureStderr();
        auto saver = open(options);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(saver) << c.what;
        EXPECT_EQ(said.find("covered whole by its child") != std::string::npos, c.covered)
            << c.what << ": " << said;
        if (c.covered) {
            EXPECT_NE(said.find("xwininfo -children"), std::string::npos) << said;
        }
        saver.reset();
        XDestroyWindow(client, frame);
        XSync(client, False);
    }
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
    EXPECT_EQ(opened.value, nullptr);
    EXPECT_NE(opened.error.find("no window"), std::string::npos) << opened.error;
}

// Configuration mode: the screen is the X screen, and each surface is an X
// window at its place showing its part of the framebuffer, named from its
// code page 1252 title, framed by us, transient for its owner.
TEST_F(X11HostTest, ConfigurationSurfacesAreWindowsOfTheDesktop) {
    X11Options options;
    options.mode = X11Options::Mode::Configure;
    auto config = open(options);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->framebuffer().width(), kScreenWidth);
    EXPECT_EQ(config->framebuffer().height(), kScreenHeight);
    EXPECT_EQ(config->window(), 0u);
    host::Framebuffer& fb = config->framebuffer();
    fillFramebuffer(fb, 0x102030, {0, 0, kScreenWidth, kScreenHeight});
    fillFramebuffer(fb, 0xC0C0C0, {100, 50, 380, 240});
    fillFramebuffer(fb, 0x0000FF, {300, 200, 400, 260});
    fb.markAllDirty();
    // Top first: the owned one above its owner.
    std::vector<host::Surface> surfaces = {{2, {300, 200, 400, 260}, "Change Password", 1, true},
                                           {1, {100, 50, 380, 240}, "WHOA! \x80\x81\xE9", 0}};
    surfaces[1].icon = {2, 1, 0xFF112233, 0};
    config->showSurfaces(surfaces);
    config->flush();
    const Window dialog = config->surfaceWindow(1), child = config->surfaceWindow(2);
    ASSERT_NE(dialog, 0u);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(config->surfaceWindow(3), 0u);

    auto geometry = [&](Window w) {
        XWindowAttributes a{};
        EXPECT_TRUE(XGetWindowAttributes(client, w, &a));
        Window unused;
        int x = 0, y = 0;
        XTranslateCoordinates(client, w, root, 0, 0, &x, &y, &unused);
        return host::PixelRect{x, y, x + a.width, y + a.height};
    };
    EXPECT_EQ(geometry(dialog), (host::PixelRect{100, 50, 380, 240}));
    EXPECT_EQ(geometry(child), (host::PixelRect{300, 200, 400, 260}));
    // Each shows its own part of the screen.
    EXPECT_EQ(pixelAt(dialog, 5, 5), 0xC0C0C0u);
    EXPECT_EQ(pixelAt(child, 0, 0), 0x0000FFu);

    auto property = [&](Window w, const char* name) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned char> out;
        if (XGetWindowProperty(client, w, XInternAtom(client, name, False), 0, 256, False,
                               AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            data) {
            const std::size_t unit = format == 32 ? sizeof(long) : format / 8;
            out.assign(data, data + items * unit);
            XFree(data);
        }
        return out;
    };
    auto text = [&](Window w, const char* name) {
        auto bytes = property(w, name);
        return std::string(bytes.begin(), bytes.end());
    };
    // The euro and e acute in UTF-8; what code page 1252 leaves undefined,
    // and what Latin-1 lacks, as a question mark.
    EXPECT_EQ(text(dialog, "_NET_WM_NAME"), "WHOA! \xE2\x82\xAC?\xC3\xA9");
    EXPECT_EQ(text(dialog, "WM_NAME"), "WHOA! ??\xE9");
    EXPECT_EQ(text(child, "WM_NAME"), "Change Password");
    EXPECT_EQ(text(dialog, "WM_CLASS"), std::string("wreck\0wreck\0", 12));
    // No frame of the window manager's: we draw the frame.
    auto motif = property(dialog, "_MOTIF_WM_HINTS");
    ASSERT_EQ(motif.size(), 5 * sizeof(long));
    const long* hints = reinterpret_cast<const long*>(motif.data());
    EXPECT_EQ(hints[0] & 2, 2);
    EXPECT_EQ(hints[2], 0);
    Window owner = None;
    EXPECT_TRUE(XGetTransientForHint(client, child, &owner));
    EXPECT_EQ(owner, dialog);
    EXPECT_FALSE(XGetTransientForHint(client, dialog, &owner));
    // The modal one is a dialog, in the modal state.
    auto atoms = [&](Window w, const char* name) {
        auto bytes = property(w, name);
        std::vector<Atom> out(bytes.size() / sizeof(long));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<Atom>(reinterpret_cast<const long*>(bytes.data())[i]);
        return out;
    };
    const Atom dialogType = XInternAtom(client, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const Atom modalState = XInternAtom(client, "_NET_WM_STATE_MODAL", False);
    EXPECT_EQ(atoms(child, "_NET_WM_WINDOW_TYPE"), std::vector<Atom>{dialogType});
    EXPECT_EQ(atoms(child, "_NET_WM_STATE"), std::vector<Atom>{modalState});
    EXPECT_EQ(atoms(dialog, "_NET_WM_WINDOW_TYPE"),
              std::vector<Atom>{XInternAtom(client, "_NET_WM_WINDOW_TYPE_NORMAL", False)});
    EXPECT_TRUE(atoms(dialog, "_NET_WM_STATE").empty());
    // The icon as the window manager takes it: width, height, ARGB.
    auto icon = property(dialog, "_NET_WM_ICON");
    ASSERT_EQ(icon.size(), 4 * sizeof(long));
    const long* words = reinterpret_cast<const long*>(icon.data());
    // Xlib hands back each 32-bit word in a long, sign and all.
    std::vector<uint32_t> argb;
    for (int i = 0; i < 4; ++i) argb.push_back(static_cast<uint32_t>(words[i]));
    EXPECT_EQ(argb, (std::vector<uint32_t>{2, 1, 0xFF112233, 0}));
    EXPECT_TRUE(property(child, "_NET_WM_ICON").empty());
    // Our process, for the window manager to name or end.
    auto pid = property(dialog, "_NET_WM_PID");
    ASSERT_EQ(pid.size(), sizeof(long));
    EXPECT_EQ(*reinterpret_cast<const long*>(pid.data()), static_cast<long>(getpid()));
    // No grabs in this mode.
    EXPECT_EQ(XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(client, CurrentTime);

    // A press on a window is where the platform has that window.
    XTestFakeMotionEvent(client, 0, 110, 60, CurrentTime);
    XTestFakeButtonEvent(client, 1, True, CurrentTime);
    XTestFakeButtonEvent(client, 1, False, CurrentTime);
    XSync(client, False);
    auto presses = collect(*config, 1, {Kind::ButtonDown});
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].x, 110);
    EXPECT_EQ(presses[0].y, 60);
    int px = 0, py = 0;
    config->pointerPosition(px, py);
    EXPECT_EQ(px, 110);
    EXPECT_EQ(py, 60);

    // Keys reach the window with the focus; the focus going from one of ours
    // to another is no loss but names the new one, going elsewhere is a loss,
    // and coming back a gain.
    XSetInputFocus(client, dialog, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(client, XKeysymToKeycode(client, XK_Tab), True, CurrentTime);
    XTestFakeKeyEvent(client, XKeysymToKeycode(client, XK_Tab), False, CurrentTime);
    XSync(client, False);
    auto keys = collect(*config, 1, {Kind::KeyDown});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].virtualKey, 0x09);
    XSetInputFocus(client, child, RevertToParent, CurrentTime);
    XSync(client, False);
    auto moved = collect(*config, 2, {Kind::FocusLost, Kind::FocusGained});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].kind, Kind::FocusGained);
    EXPECT_EQ(moved[0].surface, 2u);
    XSetInputFocus(client, root, RevertToParent, CurrentTime);
    XSync(client, False);
    auto lost = collect(*config, 1, {Kind::FocusLost, Kind::FocusGained});
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].kind, Kind::FocusLost);
    XSetInputFocus(client, dialog, RevertToParent, CurrentTime);
    XSync(client, False);
    auto gained = collect(*config, 1, {Kind::FocusLost, Kind::FocusGained});
    ASSERT_EQ(gained.size(), 1u);
    EXPECT_EQ(gained[0].kind, Kind::FocusGained);
    EXPECT_EQ(gained[0].surface, 1u);

    // The window manager's close, WM_DELETE_WINDOW, names the surface.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = child;
    close.xclient.message_type = XInternAtom(client, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(client, "WM_DELETE_WINDOW", False));
    XSendEvent(client, child, False, NoEventMask, &close);
    XSync(client, False);
    auto closes = collect(*config, 1, {Kind::Close});
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].surface, 2u);

    // A surface that moves takes its window along; one gone takes it away.
    fillFramebuffer(fb, 0x00FF00, {20, 30, 300, 220});
    fb.markDirty({20, 30, 300, 220});
    config->showSurfaces({{1, {20, 30, 300, 220}, "WHOA!", 0}});
    config->flush();
    EXPECT_EQ(geometry(dialog), (host::PixelRect{20, 30, 300, 220}));
    EXPECT_EQ(pixelAt(dialog, 5, 5), 0x00FF00u);
    EXPECT_EQ(text(dialog, "_NET_WM_NAME"), "WHOA!");
    EXPECT_FALSE(windowExists(child));
    config.reset();
    EXPECT_FALSE(windowExists(dialog));
}

// A surface moved by someone else (a window manager) is told as Moved; a move
// by the pointer is handed to a window manager that says it does them, and
// without one the platform keeps it.
TEST_F(X11HostTest, ConfigurationMovesGoThroughTheWindowManager) {
    X11Options options;
    options.mode = X11Options::Mode::Configure;
    auto config = open(options);
    ASSERT_TRUE(config);
    config->showSurfaces({{7, {100, 50, 300, 200}, "WHOA!", 0}});
    config->flush();
    const Window w = config->surfaceWindow(7);
    ASSERT_NE(w, 0u);

    XMoveWindow(client, w, 140, 90);
    XSync(client, False);
    auto moved = collect(*config, 1, {Kind::Moved});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].surface, 7u);
    EXPECT_EQ(moved[0].x, 140);
    EXPECT_EQ(moved[0].y, 90);
    // The platform taking the new place moves nothing again.
    config->showSurfaces({{7, {140, 90, 340, 240}, "WHOA!", 0}});
    config->flush();
    EXPECT_TRUE(collect(*config, 1, {Kind::Moved}).empty());

    EXPECT_FALSE(config->moveSurface(7, 150, 95)) << "no window manager moves windows";

    // A window manager in name only: it says it moves windows, and hears the
    // request on the root window.
    const Atom supported = XInternAtom(client, "_NET_SUPPORTED", False);
    const Atom moveResize = XInternAtom(client, "_NET_WM_MOVERESIZE", False);
    long list[] = {static_cast<long>(XInternAtom(client, "_NET_WM_NAME", False)),
                   static_cast<long>(moveResize)};
    XChangeProperty(client, root, supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list), 2);
    XSelectInput(client, root, SubstructureNotifyMask);
    XSync(client, False);
    EXPECT_TRUE(config->moveSurface(7, 150, 95));
    auto released = collect(*config, 1, {Kind::ButtonUp});
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].button, host::Button::Left);
    XEvent event{};
    bool heard = false;
    for (int i = 0; i < 100 && !heard; ++i) {
        while (XCheckTypedWindowEvent(client, w, ClientMessage, &event))
            heard = heard || event.xclient.message_type == moveResize;
        if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XSelectInput(client, root, NoEventMask);
    XDeleteProperty(client, root, supported);
    XSync(client, False);
    ASSERT_TRUE(heard);
    EXPECT_EQ(event.xclient.data.l[0], 150);
    EXPECT_EQ(event.xclient.data.l[1], 95);
    EXPECT_EQ(event.xclient.data.l[2], 8);  // a move
    EXPECT_EQ(event.xclient.data.l[3], 1);  // by the first button
}

// The platform's active window asks for the focus; a disabled one given it
// anyway (the owner of a modal dialog) hands it to the active one.
TEST_F(X11HostTest, TheActiveSurfaceHasTheFocus) {
    X11Options options;
    options.mode = X11Options::Mode::Configure;
    auto config = open(options);
    ASSERT_TRUE(config);
    auto focused = [&] {
        Window w = None;
        int revert = 0;
        XGetInputFocus(client, &w, &revert);
        return w;
    };
    host::Surface dialog{1, {100, 50, 380, 240}, "WHOA!", 0};
    dialog.active = true;
    config->showSurfaces({dialog});
    config->flush();
    EXPECT_EQ(focused(), config->surfaceWindow(1));
    host::Surface change{2, {150, 100, 300, 200}, "Change Password", 1, true};
    change.active = true;
    dialog.active = false;
    dialog.disabled = true;
    config->showSurfaces({change, dialog});
    config->flush();
    EXPECT_EQ(focused(), config->surfaceWindow(2));
    XWMHints* hints = XGetWMHints(client, config->surfaceWindow(1));
    ASSERT_NE(hints, nullptr);
    EXPECT_FALSE(hints->input);
    XFree(hints);

    XSetInputFocus(client, config->surfaceWindow(1), RevertToParent, CurrentTime);
    XSync(client, False);
    collect(*config, 1, {Kind::FocusGained});
    config->flush();
    EXPECT_EQ(focused(), config->surfaceWindow(2));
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
