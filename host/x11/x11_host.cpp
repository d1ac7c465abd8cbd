#include "x11/x11_host.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>

#include "host/keys.h"
#include "x11_errors.h"
#include "x11_image.h"
#include "x11_signals.h"

namespace host {

namespace {

using x11::ErrorCapture;
using x11::ErrorTrap;
using x11::PixelLayout;
using x11::Presenter;
using x11::StopSignals;

using Mode = X11Options::Mode;

// At most one update reaches the server per this many milliseconds: the
// module ticks every 10 ms, and a faster screen would only cost the server.
constexpr uint32_t kPresentIntervalMs = 10;
// How often a running saver makes sure it still holds its grabs.
constexpr uint32_t kGrabCheckMs = 1000;
// Pause between two attempts at a grab another client holds.
constexpr int kGrabRetryPauseMs = 20;

constexpr long kPointerGrabEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

uint32_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The tick count wraps at 2^32 ms, as GetTickCount does.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void pauseMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

const char* grabFailure(int status) {
    switch (status) {
        case AlreadyGrabbed: return "another program holds it";
        case GrabFrozen: return "another program froze it";
        case GrabNotViewable: return "the window is not viewable";
        case GrabInvalidTime: return "the request was out of date";
        default: return "the server refused";
    }
}

std::string hexId(unsigned long id) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%lx", id);
    return buffer;
}

// A visual the framebuffer can be shown in: the screen's default when it is
// true colour, else a 24-bit true-colour one with its own colour map.
struct ChosenVisual {
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = None;
    bool ownColormap = false;
};

std::optional<ChosenVisual> chooseVisual(Display* display, int screen) {
    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    if (PixelLayout::of(visual, depth))
        return ChosenVisual{visual, depth, DefaultColormap(display, screen), false};
    XVisualInfo info{};
    if (!XMatchVisualInfo(display, screen, 24, TrueColor, &info)) return std::nullopt;
    Colormap colormap =
        XCreateColormap(display, RootWindow(display, screen), info.visual, AllocNone);
    return ChosenVisual{info.visual, info.depth, colormap, true};
}

class X11Machine final : public X11Host {
  public:
    X11Machine() = default;
    ~X11Machine() override;

    // Empty on success, else why the display cannot be used.
    std::string open(const X11Options& options);

    Framebuffer& framebuffer() override { return *framebuffer_; }
    uint32_t now() override { return monotonicMs(); }
    WaitResult wait(std::optional<uint32_t> deadline) override;
    std::optional<InputEvent> nextEvent() override;
    void present() override;
    void pointerPosition(int& x, int& y) override;
    void warpPointer(int x, int y) override;
    void setPointerVisible(bool visible) override;
    void beep() override;

    bool previousInstance() const override { return previousInstance_; }
    X11StopReason stopReason() const override { return stopReason_; }
    int stopSignal() const override { return stopSignal_; }
    bool sharedMemory() const override { return presenter_ && presenter_->sharedMemory(); }
    unsigned long window() const override { return presenter_ ? target_ : 0; }
    void flush() override;

  private:
    std::string openSaver(const X11Options& options);
    std::string openConfigure(const X11Options& options);
    std::string openEmbedded(const X11Options& options);
    std::string createWindow(const ChosenVisual& visual, int width, int height, bool saver);
    bool claimSaverSelection();
    bool grabKeyboard(int retryMs, int* status);
    bool grabPointer(int retryMs);
    void keepGrabs();
    void learnModifiers();
    void startPresenting(Visual* visual, int depth, const PixelLayout& layout,
                         bool trySharedMemory);

    void pump();
    void handle(XEvent& event);
    void handleKey(const XKeyEvent& key, bool down);
    void handleButton(const XButtonEvent& button, bool down);
    void queuePointerMove(int x, int y);
    uint8_t modifiersOf(unsigned state) const;
    void clampToScreen(int& x, int& y) const;
    bool checkStop();
    void release();
    void send();
    bool ownsInput() const { return mode_ != Mode::Embedded && !previousInstance_ && !stopped_; }

    Mode mode_ = Mode::Saver;
    std::optional<StopSignals> signals_;
    Display* display_ = nullptr;
    std::optional<ErrorCapture> errors_;
    int screen_ = 0;
    Window root_ = None;
    Window window_ = None;  // the window we made, if any
    Window target_ = None;  // the window the framebuffer is shown in
    ChosenVisual visual_;
    std::unique_ptr<Framebuffer> framebuffer_;
    std::unique_ptr<Presenter> presenter_;
    Cursor invisibleCursor_ = None;
    bool pointerVisible_ = true;
    bool keyboardGrabbed_ = false;
    bool pointerGrabbed_ = false;
    uint32_t lastGrabCheck_ = 0;
    bool wantRaise_ = false;
    std::optional<uint32_t> lastSend_;
    std::deque<InputEvent> events_;
    Atom wmProtocols_ = None;
    Atom wmDeleteWindow_ = None;
    Atom saverSelection_ = None;
    unsigned altMask_ = Mod1Mask;
    unsigned numLockMask_ = 0;
    bool previousInstance_ = false;
    bool stopped_ = false;
    X11StopReason stopReason_ = X11StopReason::Running;
    int stopSignal_ = 0;
    // Where the pointer is for a host that does not own the real one.
    int virtualX_ = 0, virtualY_ = 0;
    // What went to the server, reported at the end when WRECK_X11_STATS is
    // set: an update is one send of everything dirty.
    uint32_t openedAt_ = 0;
    uint64_t updatesSent_ = 0, rectanglesSent_ = 0, pixelBytesSent_ = 0;
    bool sentThroughSharedMemory_ = false;
};

X11Machine::~X11Machine() {
    if (const char* stats = std::getenv("WRECK_X11_STATS"); stats && *stats)
        std::fprintf(stderr,
                     "wreck: x11 sent %llu updates, %llu rectangles, %llu pixel bytes in %u ms "
                     "through %s\n",
                     static_cast<unsigned long long>(updatesSent_),
                     static_cast<unsigned long long>(rectanglesSent_),
                     static_cast<unsigned long long>(pixelBytesSent_), now() - openedAt_,
                     sentThroughSharedMemory_ ? "shared memory" : "XPutImage");
    release();
    presenter_.reset();
    if (display_) {
        if (invisibleCursor_ != None) XFreeCursor(display_, invisibleCursor_);
        if (visual_.ownColormap) XFreeColormap(display_, visual_.colormap);
        XCloseDisplay(display_);
    }
    // Errors that arrive while the connection closes are still ours.
    errors_.reset();
}

std::string X11Machine::open(const X11Options& options) {
    mode_ = options.mode;
    openedAt_ = now();
    signals_.emplace();
    const char* name = options.display.empty() ? nullptr : options.display.c_str();
    display_ = XOpenDisplay(name);
    if (!display_) return std::string("cannot open display \"") + XDisplayName(name) + "\"";
    errors_.emplace(display_);
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    wmDeleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);

    switch (mode_) {
        case Mode::Saver: return openSaver(options);
        case Mode::Configure: return openConfigure(options);
        case Mode::Embedded: return openEmbedded(options);
    }
    return "unknown mode";
}

std::string X11Machine::createWindow(const ChosenVisual& visual, int width, int height,
                                     bool saver) {
    XSetWindowAttributes attributes{};
    unsigned long mask = CWBorderPixel | CWColormap | CWEventMask;
    attributes.border_pixel = 0;
    attributes.colormap = visual.colormap;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | FocusChangeMask |
                            StructureNotifyMask;
    if (saver) {
        // No background: until the first update the window shows what was
        // under it, the very desktop the framebuffer starts with.
        mask |= CWOverrideRedirect | CWBackPixmap;
        attributes.override_redirect = True;
        attributes.background_pixmap = None;
        attributes.event_mask |= VisibilityChangeMask;
    } else {
        mask |= CWBackPixel;
        attributes.background_pixel = 0;
    }
    ErrorTrap trap(display_);
    window_ = XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, visual.depth, InputOutput,
                            visual.visual, mask, &attributes);
    if (trap.sync() != 0 || window_ == None) {
        window_ = None;
        return "cannot create a window";
    }
    target_ = window_;

    // The cursor we show when the module hides it: one transparent pixel.
    Pixmap empty = XCreatePixmap(display_, window_, 1, 1, 1);
    GC gc = XCreateGC(display_, empty, 0, nullptr);
    XSetForeground(display_, gc, 0);
    XFillRectangle(display_, empty, gc, 0, 0, 1, 1);
    XFreeGC(display_, gc);
    XColor black{};
    invisibleCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display_, empty);
    return {};
}

void X11Machine::startPresenting(Visual* visual, int depth, const PixelLayout& layout,
                                 bool trySharedMemory) {
    presenter_ = std::make_unique<Presenter>(display_, target_, visual, depth, layout,
                                             *framebuffer_, trySharedMemory);
    sentThroughSharedMemory_ = presenter_->sharedMemory();
}

std::string X11Machine::openSaver(const X11Options& options) {
    int width = DisplayWidth(display_, screen_), height = DisplayHeight(display_, screen_);
    framebuffer_ = std::make_unique<Framebuffer>(width, height);
    virtualX_ = width / 2;
    virtualY_ = height / 2;
    auto chosen = chooseVisual(display_, screen_);
    if (!chosen) return "the screen has no true-colour visual";
    visual_ = *chosen;
    if (std::string error = createWindow(visual_, width, height, true); !error.empty())
        return error;

    if (!claimSaverSelection()) {
        // Another saver shows this screen: we are the second instance and
        // must neither grab nor show anything.
        previousInstance_ = true;
        XDestroyWindow(display_, window_);
        window_ = target_ = None;
        XSync(display_, False);
        return {};
    }

    // The desktop as it is now is the screen's first content; the window is
    // not mapped yet, so it is not in the picture.
    Visual* rootVisual = DefaultVisual(display_, screen_);
    if (auto rootLayout = PixelLayout::of(rootVisual, DefaultDepth(display_, screen_)))
        captureDrawable(display_, root_, *rootLayout, *framebuffer_);
    framebuffer_->markAllDirty();

    // A locker that cannot see the keyboard cannot be unlocked: no keyboard
    // grab, no saver. Without the pointer grab it still runs, and tries for
    // it again while running.
    int status = 0;
    if (!grabKeyboard(options.grabRetryMs, &status)) {
        XDestroyWindow(display_, window_);
        window_ = target_ = None;
        XSync(display_, False);
        return std::string("cannot grab the keyboard: ") + grabFailure(status);
    }
    grabPointer(options.grabRetryMs);
    lastGrabCheck_ = now();

    // Windows mapped by others after us are noticed, so that we go back on top.
    XSelectInput(display_, root_, SubstructureNotifyMask);
    learnModifiers();
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    XMapRaised(display_, window_);
    startPresenting(visual_.visual, visual_.depth, *PixelLayout::of(visual_.visual, visual_.depth),
                    options.sharedMemory);
    flush();
    return {};
}

bool X11Machine::claimSaverSelection() {
    std::string name = "_WRECK_SAVER_" + std::to_string(screen_);
    saverSelection_ = XInternAtom(display_, name.c_str(), False);
    // Looking and taking under a server grab: two savers started at the same
    // moment cannot both find the selection free.
    XGrabServer(display_);
    bool free = XGetSelectionOwner(display_, saverSelection_) == None;
    if (free) XSetSelectionOwner(display_, saverSelection_, window_, CurrentTime);
    XUngrabServer(display_);
    bool ours = free && XGetSelectionOwner(display_, saverSelection_) == window_;
    return ours;
}

bool X11Machine::grabKeyboard(int retryMs, int* status) {
    uint32_t start = now();
    for (;;) {
        int result =
            XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status) *status = result;
        if (result == GrabSuccess) return keyboardGrabbed_ = true;
        if (static_cast<int32_t>(now() - start) >= retryMs) return keyboardGrabbed_ = false;
        pauseMs(kGrabRetryPauseMs);
    }
}

bool X11Machine::grabPointer(int retryMs) {
    uint32_t start = now();
    Cursor cursor = pointerVisible_ ? None : invisibleCursor_;
    for (;;) {
        int result = XGrabPointer(display_, root_, False, kPointerGrabEvents, GrabModeAsync,
                                  GrabModeAsync, None, cursor, CurrentTime);
        if (result == GrabSuccess) return pointerGrabbed_ = true;
        if (static_cast<int32_t>(now() - start) >= retryMs) return pointerGrabbed_ = false;
        pauseMs(kGrabRetryPauseMs);
    }
}

void X11Machine::keepGrabs() {
    // Grabbing again what we hold is harmless and answers whether we still
    // hold it; one attempt each, the loop comes back.
    bool hadKeyboard = keyboardGrabbed_;
    grabKeyboard(0, nullptr);
    if (hadKeyboard != keyboardGrabbed_) {
        InputEvent event;
        event.kind = keyboardGrabbed_ ? InputEvent::Kind::FocusGained : InputEvent::Kind::FocusLost;
        events_.push_back(event);
    }
    grabPointer(0);
    lastGrabCheck_ = now();
}

void X11Machine::learnModifiers() {
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (!map) return;
    unsigned alt = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code == 0) continue;
            KeySym sym = XkbKeycodeToKeysym(display_, code, 0, 0);
            if (sym == XK_Alt_L || sym == XK_Alt_R) alt |= 1u << modifier;
            if (sym == XK_Num_Lock) numLockMask_ |= 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    if (alt != 0) altMask_ = alt;
}

std::string X11Machine::openConfigure(const X11Options& options) {
    int width = std::clamp(options.width, 1, 32767), height = std::clamp(options.height, 1, 32767);
    framebuffer_ = std::make_unique<Framebuffer>(width, height);
    virtualX_ = width / 2;
    virtualY_ = height / 2;
    auto chosen = chooseVisual(display_, screen_);
    if (!chosen) return "the screen has no true-colour visual";
    visual_ = *chosen;
    if (std::string error = createWindow(visual_, width, height, false); !error.empty())
        return error;

    static const char kTitle[] = "WHOA!";
    XStoreName(display_, window_, kTitle);
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kTitle), sizeof kTitle - 1);
    XClassHint classHint{const_cast<char*>("wreck"), const_cast<char*>("Wreck")};
    XSetClassHint(display_, window_, &classHint);
    // The emulated screen has one size: the window manager may not resize it.
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = PMinSize | PMaxSize | PBaseSize;
        size->min_width = size->max_width = size->base_width = width;
        size->min_height = size->max_height = size->base_height = height;
        XSetWMNormalHints(display_, window_, size);
        XFree(size);
    }
    XWMHints* hints = XAllocWMHints();
    if (hints) {
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
        XSetWMHints(display_, window_, hints);
        XFree(hints);
    }
    long pid = getpid();
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XSetWMProtocols(display_, window_, &wmDeleteWindow_, 1);

    learnModifiers();
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    XMapWindow(display_, window_);
    framebuffer_->markAllDirty();
    startPresenting(visual_.visual, visual_.depth, *PixelLayout::of(visual_.visual, visual_.depth),
                    options.sharedMemory);
    flush();
    return {};
}

std::string X11Machine::openEmbedded(const X11Options& options) {
    Window target = root_;
    if (options.windowId) {
        target = *options.windowId;
    } else if (const char* named = std::getenv("XSCREENSAVER_WINDOW"); named && *named) {
        auto id = parseWindowId(named);
        if (!id) return std::string("XSCREENSAVER_WINDOW is not a window id: ") + named;
        target = *id;
    }
    XWindowAttributes attributes{};
    {
        ErrorTrap trap(display_);
        Status found = XGetWindowAttributes(display_, target, &attributes);
        if (trap.sync() != 0 || !found) return "there is no window " + hexId(target);
    }
    if (attributes.c_class == InputOnly) return "window " + hexId(target) + " cannot be drawn on";
    auto layout = PixelLayout::of(attributes.visual, attributes.depth);
    if (!layout) return "window " + hexId(target) + " is not true colour";
    target_ = target;
    framebuffer_ = std::make_unique<Framebuffer>(attributes.width, attributes.height);
    virtualX_ = framebuffer_->width() / 2;
    virtualY_ = framebuffer_->height() / 2;
    {
        // Exposures to repaint, and the end of the window: nothing else, since
        // the program that owns the window owns its input.
        ErrorTrap trap(display_);
        XSelectInput(display_, target_, ExposureMask | StructureNotifyMask);
        if (trap.sync() != 0) return "cannot watch window " + hexId(target);
    }

    // XScreenSaver 6 leaves a picture of the desktop on its window as a pixmap;
    // without one the screen starts black.
    Atom screenshot = XInternAtom(display_, "_SCREENSAVER_SCREENSHOT", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    {
        ErrorTrap trap(display_);
        if (XGetWindowProperty(display_, target_, screenshot, 0, 1, False, XA_PIXMAP, &type,
                               &format, &items, &after, &data) == Success &&
            type == XA_PIXMAP && format == 32 && items == 1 && data) {
            Pixmap pixmap = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
            captureDrawable(display_, pixmap, *layout, *framebuffer_);
        }
        if (data) XFree(data);
        trap.sync();
    }
    framebuffer_->markAllDirty();
    startPresenting(attributes.visual, attributes.depth, *layout, options.sharedMemory);
    flush();
    return {};
}

void X11Machine::send() {
    std::vector<PixelRect> rects = framebuffer_->takeDirty();
    if (presenter_ && !rects.empty()) {
        presenter_->send(rects);
        ++updatesSent_;
        rectanglesSent_ += rects.size();
        for (const PixelRect& rect : rects)
            pixelBytesSent_ += static_cast<uint64_t>(rect.width()) * rect.height() * 4;
    }
    lastSend_ = now();
}

void X11Machine::present() {
    if (!framebuffer_->dirty()) return;
    if (lastSend_ && now() - *lastSend_ < kPresentIntervalMs) return;  // wait() sends it
    send();
}

void X11Machine::flush() {
    if (framebuffer_->dirty()) send();
    if (display_) XSync(display_, False);
}

WaitResult X11Machine::wait(std::optional<uint32_t> deadline) {
    for (;;) {
        if (checkStop()) return WaitResult::Stop;
        present();
        pump();
        if (checkStop()) return WaitResult::Stop;
        if (!events_.empty()) return WaitResult::Event;

        uint32_t t = now();
        int timeout = -1;
        auto atMost = [&timeout](int64_t ms) {
            int bounded = static_cast<int>(std::clamp<int64_t>(ms, 0, 1 << 30));
            timeout = timeout < 0 ? bounded : std::min(timeout, bounded);
        };
        if (deadline) {
            int32_t left = static_cast<int32_t>(*deadline - t);
            if (left <= 0) return WaitResult::Deadline;
            atMost(left);
        }
        if (framebuffer_->dirty() && lastSend_)
            atMost(static_cast<int64_t>(kPresentIntervalMs) - static_cast<int32_t>(t - *lastSend_));
        if (mode_ == Mode::Saver && ownsInput())
            atMost(static_cast<int64_t>(kGrabCheckMs) - static_cast<int32_t>(t - lastGrabCheck_));

        // Events Xlib has already read (while syncing, say) would not wake the
        // poll below.
        if (XEventsQueued(display_, QueuedAfterFlush) > 0) continue;
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {signals_->fd(), POLLIN, 0}};
        int count = signals_->fd() >= 0 ? 2 : 1;
        int ready = poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) pauseMs(1);  // should not happen; never spin
    }
}

std::optional<InputEvent> X11Machine::nextEvent() {
    if (events_.empty()) {
        if (stopped_) return std::nullopt;
        pump();
        if (events_.empty()) return std::nullopt;
    }
    InputEvent event = events_.front();
    events_.pop_front();
    return event;
}

void X11Machine::pump() {
    if (!display_) return;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
    if (wantRaise_ && window_ != None && !stopped_) XRaiseWindow(display_, window_);
    wantRaise_ = false;
    if (mode_ == Mode::Saver && ownsInput() && now() - lastGrabCheck_ >= kGrabCheckMs) keepGrabs();
}

void X11Machine::handle(XEvent& event) {
    switch (event.type) {
        case Expose:
            if (event.xexpose.window == target_) {
                const XExposeEvent& e = event.xexpose;
                framebuffer_->markDirty({e.x, e.y, e.x + e.width, e.y + e.height});
            }
            break;
        case VisibilityNotify:
            if (event.xvisibility.window == window_ &&
                event.xvisibility.state != VisibilityUnobscured)
                wantRaise_ = true;
            break;
        case MapNotify:
            // Someone else's window appeared: in saver mode it may be above us.
            if (mode_ == Mode::Saver && event.xmap.window != window_) wantRaise_ = true;
            break;
        case UnmapNotify:
            // Any client may unmap any window; a saver that holds the keyboard
            // must not leave the desktop showing.
            if (mode_ == Mode::Saver && event.xunmap.window == window_ && !stopped_) {
                XMapRaised(display_, window_);
                framebuffer_->markAllDirty();
            }
            break;
        case ConfigureNotify:
            if (mode_ == Mode::Saver && event.xconfigure.window == window_ && !stopped_) {
                const XConfigureEvent& e = event.xconfigure;
                if (e.x != 0 || e.y != 0 || e.width != framebuffer_->width() ||
                    e.height != framebuffer_->height())
                    XMoveResizeWindow(display_, window_, 0, 0,
                                      static_cast<unsigned>(framebuffer_->width()),
                                      static_cast<unsigned>(framebuffer_->height()));
            }
            break;
        case DestroyNotify:
            if (mode_ == Mode::Embedded && event.xdestroywindow.window == target_ &&
                stopReason_ == X11StopReason::Running)
                stopReason_ = X11StopReason::WindowGone;
            break;
        case KeyPress:
        case KeyRelease:
            if (ownsInput()) handleKey(event.xkey, event.type == KeyPress);
            break;
        case ButtonPress:
        case ButtonRelease:
            if (ownsInput()) handleButton(event.xbutton, event.type == ButtonPress);
            break;
        case MotionNotify:
            if (ownsInput()) {
                bool onRoot = mode_ == Mode::Saver;
                queuePointerMove(onRoot ? event.xmotion.x_root : event.xmotion.x,
                                 onRoot ? event.xmotion.y_root : event.xmotion.y);
            }
            break;
        case FocusIn:
        case FocusOut:
            // In saver mode the keyboard grab is what counts (see keepGrabs); in
            // configuration mode the window manager's focus is the activation.
            if (mode_ == Mode::Configure && ownsInput() && event.xfocus.window == window_ &&
                (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) &&
                event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer) {
                InputEvent focus;
                focus.kind = event.type == FocusIn ? InputEvent::Kind::FocusGained
                                                   : InputEvent::Kind::FocusLost;
                events_.push_back(focus);
            }
            break;
        case ClientMessage:
            if (mode_ == Mode::Configure && event.xclient.window == window_ &&
                event.xclient.message_type == wmProtocols_ && event.xclient.format == 32 &&
                static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow_) {
                InputEvent close;
                close.kind = InputEvent::Kind::Close;
                events_.push_back(close);
            }
            break;
        case SelectionRequest: {
            // Our selection only marks the running saver; it converts to nothing.
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display_;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.property = None;
            reply.xselection.time = request.time;
            XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
            break;
        }
        case MappingNotify:
            if (event.xmapping.request == MappingKeyboard ||
                event.xmapping.request == MappingModifier) {
                XRefreshKeyboardMapping(&event.xmapping);
                learnModifiers();
            }
            break;
        default: break;
    }
}

uint8_t X11Machine::modifiersOf(unsigned state) const {
    uint8_t modifiers = 0;
    if (state & ShiftMask) modifiers |= kShift;
    if (state & ControlMask) modifiers |= kControl;
    if (state & altMask_) modifiers |= kAlt;
    return modifiers;
}

void X11Machine::handleKey(const XKeyEvent& key, bool down) {
    // The shared table works on the key's unshifted keysym plus the modifiers,
    // the way the headless host names keys; only the keypad under Num Lock
    // takes its second level, the digits.
    int group = XkbGroupForCoreState(key.state);
    KeySym sym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), group, 0);
    if (numLockMask_ && (key.state & numLockMask_)) {
        KeySym second = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), group, 1);
        if (IsKeypadKey(second)) sym = second;
    }
    if (sym == NoSymbol) return;
    uint8_t modifiers = modifiersOf(key.state);
    InputEvent event = keyEvent(down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp,
                                static_cast<uint32_t>(sym), modifiers);
    // A key with neither a virtual key nor a character (a media key) means
    // nothing to the platform.
    if (event.virtualKey == 0 && event.character == 0) return;
    // Caps Lock turns the case of letters, and only of letters.
    KeySym lower = sym, upper = sym;
    XConvertCase(sym, &lower, &upper);
    if ((key.state & LockMask) && lower != upper && event.character != 0)
        event.character = characterFromKeysym(static_cast<uint32_t>(sym),
                                              static_cast<uint8_t>(modifiers ^ kShift));
    events_.push_back(event);
}

void X11Machine::handleButton(const XButtonEvent& button, bool down) {
    InputEvent event;
    event.kind = down ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp;
    switch (button.button) {
        case Button1: event.button = Button::Left; break;
        case Button2: event.button = Button::Middle; break;
        case Button3: event.button = Button::Right; break;
        default: return;  // wheel and extra buttons: a mouse of 1992 had none
    }
    event.modifiers = modifiersOf(button.state);
    bool onRoot = mode_ == Mode::Saver;
    event.x = onRoot ? button.x_root : button.x;
    event.y = onRoot ? button.y_root : button.y;
    clampToScreen(event.x, event.y);
    events_.push_back(event);
}

void X11Machine::queuePointerMove(int x, int y) {
    clampToScreen(x, y);
    // Only where the pointer went matters: a run of moves is one move.
    if (!events_.empty() && events_.back().kind == InputEvent::Kind::PointerMove) {
        events_.back().x = x;
        events_.back().y = y;
        return;
    }
    InputEvent event;
    event.kind = InputEvent::Kind::PointerMove;
    event.x = x;
    event.y = y;
    events_.push_back(event);
}

void X11Machine::clampToScreen(int& x, int& y) const {
    x = std::clamp(x, 0, framebuffer_->width() - 1);
    y = std::clamp(y, 0, framebuffer_->height() - 1);
}

void X11Machine::pointerPosition(int& x, int& y) {
    if (ownsInput()) {
        Window rootReturn, child;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        Window relative = mode_ == Mode::Saver ? root_ : window_;
        if (XQueryPointer(display_, relative, &rootReturn, &child, &rootX, &rootY, &winX, &winY,
                          &mask)) {
            x = mode_ == Mode::Saver ? rootX : winX;
            y = mode_ == Mode::Saver ? rootY : winY;
            clampToScreen(x, y);
            return;
        }
    }
    x = virtualX_;
    y = virtualY_;
}

void X11Machine::warpPointer(int x, int y) {
    clampToScreen(x, y);
    if (ownsInput()) {
        XWarpPointer(display_, None, mode_ == Mode::Saver ? root_ : window_, 0, 0, 0, 0, x, y);
        // Once this returns the pointer is there, for every client to see.
        XSync(display_, False);
    }
    virtualX_ = x;
    virtualY_ = y;
}

void X11Machine::setPointerVisible(bool visible) {
    // The platform asks on every WM_SETCURSOR, that is on every move.
    if (visible == pointerVisible_) return;
    pointerVisible_ = visible;
    if (!ownsInput() || window_ == None) return;
    Cursor cursor = visible ? None : invisibleCursor_;
    XDefineCursor(display_, window_, cursor);
    if (pointerGrabbed_)
        XChangeActivePointerGrab(display_, kPointerGrabEvents, cursor, CurrentTime);
    XFlush(display_);
}

void X11Machine::beep() {
    if (!ownsInput()) return;
    XBell(display_, 0);
    XFlush(display_);
}

bool X11Machine::checkStop() {
    if (stopped_) return true;
    if (int signal = signals_->take(); signal != 0) {
        stopReason_ = X11StopReason::Signal;
        stopSignal_ = signal;
    }
    if (stopReason_ == X11StopReason::Running) return false;
    release();
    return true;
}

void X11Machine::release() {
    if (stopped_ || !display_) {
        stopped_ = true;
        return;
    }
    stopped_ = true;
    if (keyboardGrabbed_) XUngrabKeyboard(display_, CurrentTime);
    if (pointerGrabbed_) XUngrabPointer(display_, CurrentTime);
    keyboardGrabbed_ = pointerGrabbed_ = false;
    if (stopReason_ == X11StopReason::WindowGone) presenter_.reset();
    if (window_ != None) {
        presenter_.reset();
        XDestroyWindow(display_, window_);
        window_ = None;
    }
    XSync(display_, False);
    // Nothing typed survives the run: events not yet taken are dropped.
    events_.clear();
}

}  // namespace

X11Opened openX11Host(const X11Options& options) {
    auto machine = std::make_unique<X11Machine>();
    if (std::string error = machine->open(options); !error.empty()) return {nullptr, error};
    return {std::move(machine), {}};
}

std::optional<unsigned long> parseWindowId(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    if (value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<unsigned long>(value);
}

}  // namespace host
