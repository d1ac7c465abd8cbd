// The keeper's life: taking the display (grabs first, so that a lock that
// cannot be had shows nothing), holding the keyboard, the pointer and the
// focus, handing input on to the saver child, and starting a new child when
// one dies. Keeping the screens covered is in x11_keeper_cover.cpp.
#include <X11/XKBlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ostream>

#include "core/channel.h"
#include "core/fd.h"
#include "host/clock.h"
#include "x11_keeper.h"
#include "x11_scale.h"

namespace host::x11 {

namespace {

// What the pointer grab listens to.
constexpr long kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
// Pause between two attempts at a grab another client holds.
constexpr int kGrabRetryPauseMs = 20;
// How often the keeper makes sure it still holds the grabs and the focus: the
// focus events tell at once when a grab ends, this is for what they may not
// tell; and how often it tries again while one is lost.
constexpr uint32_t kInputCheckMs = 250;
constexpr uint32_t kInputLostRetryMs = 20;

const char* grabFailure(int status) {
    switch (status) {
        case AlreadyGrabbed: return "another program holds it";
        case GrabFrozen: return "another program froze it";
        case GrabNotViewable: return "the window is not viewable";
        case GrabInvalidTime: return "the request was out of date";
        default: return "the server refused";
    }
}

}  // namespace

Keeper::Keeper(const X11KeeperOptions& options, std::ostream& err)
    : KeeperLoop(options, err), options_(options) {}

Keeper::~Keeper() {
    stopSaver();
    release();
    if (previousIOErrorHandler_) XSetIOErrorHandler(previousIOErrorHandler_);
}

Keeper::Taken Keeper::lock() {
    if (std::string why = connect(); !why.empty()) return {Taken::Kind::Failed, why};
    if (!claimMarkers()) return {Taken::Kind::AnotherHolds, {}};
    // Both grabs before anything shows: a lock that cannot have them ends
    // here, and the screen never changed.
    std::string why;
    if (!grab(options_.grabRetryMs, &why)) return {Taken::Kind::Failed, why};
    captureDesktop();
    takeScreens();
    releaseSleepLock();
    return {};
}

std::string Keeper::connect() {
    const char* name = options_.display.empty() ? nullptr : options_.display.c_str();
    display_ = XOpenDisplay(name);
    if (!display_) return std::string("cannot open display \"") + XDisplayName(name) + "\"";
    errors_.emplace(display_);
    // A connection the server closes (XKillClient, or the grab:break_actions
    // key that kills the grabbing client) is not the end of the keeper: it
    // connects again and locks again.
    XSetIOErrorExitHandler(
        display_,
        [](Display*, void* keeper) { static_cast<Keeper*>(keeper)->connectionLost_ = true; }, this);
    // Xlib's own handler would end the process before the one above is asked.
    XIOErrorHandler before = XSetIOErrorHandler([](Display*) { return 0; });
    if (!previousIOErrorHandler_) previousIOErrorHandler_ = before;
    saverScreen_ = DefaultScreen(display_);
    auto visual = chooseVisual(display_, saverScreen_);
    if (!visual)
        return "the screen has no true-colour visual for the saver (depth " +
               std::to_string(DefaultDepth(display_, saverScreen_)) + ")";
    visual_ = *visual;

    // The empty cursor shown while the saver hides the pointer.
    const Window root = RootWindow(display_, saverScreen_);
    Pixmap empty = XCreatePixmap(display_, root, 1, 1, 1);
    GC gc = XCreateGC(display_, empty, 0, nullptr);
    XFillRectangle(display_, empty, gc, 0, 0, 1, 1);
    XFreeGC(display_, gc);
    XColor black{};
    invisibleCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display_, empty);
    makeCovers();
    return {};
}

void Keeper::takeScreens() {
    // Repeated keys come as presses without releases, as the saver expects.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    useOverlays();
    showCovers();
    lastInputCheck_ = monotonicMs();
}

void Keeper::reconnect() {
    // All that was ours went with the connection: the windows, the grabs,
    // the overlays, the desktop's picture. The saver child stays; one that
    // starts after this starts from black.
    XCloseDisplay(display_);
    desktop_ = None;
    coverShowsDesktop_ = false;
    display_ = nullptr;
    errors_.reset();
    covers_.clear();
    keyboardHeld_ = pointerHeld_ = false;
    connectionLost_ = false;
    const uint32_t start = monotonicMs();
    std::string why;
    while (!(why = connect()).empty()) {
        if (display_) XCloseDisplay(display_);
        display_ = nullptr;
        errors_.reset();
        covers_.clear();
        if (monotonicMs() - start >= static_cast<uint32_t>(options_.grabRetryMs)) {
            err_ << "wreck: the server closed the lock's connection, and " << why << '\n';
            stopSaver();
            endLock(1);
            return;
        }
        pauseMs(kGrabRetryPauseMs);
    }
    for (const Cover& cover : covers_)
        XSetSelectionOwner(display_, cover.marker, cover.window, CurrentTime);
    // Another client may have taken a grab meanwhile: the loop keeps trying,
    // with the focus on our window.
    grab(0, nullptr);
    takeScreens();
    sendDrawInto();
    err_ << "wreck: the server closed the lock's connection; the screen is locked again\n";
}

bool Keeper::grab(int retryMs, std::string* why) {
    const Window root = RootWindow(display_, saverScreen_);
    const Cursor cursor = pointerShown_ ? None : invisibleCursor_;
    const uint32_t start = monotonicMs();
    int keyboard = GrabSuccess, pointer = GrabSuccess;
    for (;;) {
        if (!keyboardHeld_) {
            keyboard =
                XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            keyboardHeld_ = keyboard == GrabSuccess;
        }
        if (!pointerHeld_) {
            pointer = XGrabPointer(display_, root, False, kPointerEvents, GrabModeAsync,
                                   GrabModeAsync, None, cursor, CurrentTime);
            pointerHeld_ = pointer == GrabSuccess;
        }
        if (keyboardHeld_ && pointerHeld_) return true;
        if (static_cast<int32_t>(monotonicMs() - start) >= retryMs) break;
        pauseMs(kGrabRetryPauseMs);
    }
    if (why)
        *why = std::string("cannot grab the ") + (keyboardHeld_ ? "pointer" : "keyboard") +
               " within " + std::to_string(retryMs) +
               " ms: " + grabFailure(keyboardHeld_ ? pointer : keyboard);
    return false;
}

bool Keeper::turn(bool channelReady) {
    if (connectionLost_) {
        reconnect();
        if (ending()) return false;
        serverReady_ = channelReady = true;
        flushedBefore_ = 0;
    }
    while (!connectionLost_ &&
           XEventsQueued(display_, serverReady_ ? QueuedAfterReading : QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
    if (connectionLost_) return true;
    flushMotion();
    if (channelReady) readChannel();
    if (msUntilDue(monotonicMs()) <= 0) holdInput();
    // XFlush reads what came back too: only when a request waits.
    if (NextRequest(display_) != flushedBefore_) {
        XFlush(display_);
        flushedBefore_ = NextRequest(display_);
    }
    serverReady_ = false;
    return connectionLost_ || XEventsQueued(display_, QueuedAlready) > 0;
}

bool Keeper::wait(int timeoutMs, std::span<pollfd> extra) {
    pollfd fds[3] = {{ConnectionNumber(display_), POLLIN, 0}};
    std::copy(extra.begin(), extra.end(), fds + 1);
    const int ready = poll(fds, static_cast<nfds_t>(1 + extra.size()), timeoutMs);
    // Interrupted by a signal: look at everything.
    for (std::size_t i = 0; i < extra.size(); ++i)
        extra[i].revents = ready < 0 ? POLLIN : fds[i + 1].revents;
    serverReady_ = ready < 0 || fds[0].revents != 0;
    return true;
}

int Keeper::msUntilDue(uint32_t t) const {
    const uint32_t interval = keyboardHeld_ && pointerHeld_ ? kInputCheckMs : kInputLostRetryMs;
    const int64_t due = static_cast<int64_t>(interval) - static_cast<int32_t>(t - lastInputCheck_);
    return static_cast<int>(std::clamp<int64_t>(due, 0, kInputCheckMs));
}

void Keeper::handle(XEvent& event) {
    // Anything another client made up (XSendEvent) is not the server's word:
    // no key typed, no move, no change to undo.
    if (event.xany.send_event) return;
    switch (event.type) {
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify: forward(event); break;
        case FocusIn:
        case FocusOut: noticeFocus(event); break;
        case SelectionClear:
            // Another client took a screen's marker: it is ours while we lock.
            for (Cover& cover : covers_)
                if (cover.marker == event.xselectionclear.selection)
                    XSetSelectionOwner(display_, cover.marker, cover.window, CurrentTime);
            break;
        case SelectionRequest: {
            // The marker converts to nothing.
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
        default: keepCovers(event); break;
    }
}

void Keeper::holdInput() {
    // Grabbing again what we hold is harmless and answers whether we still
    // hold it; the focus is asked.
    keyboardHeld_ = pointerHeld_ = false;
    grab(0, nullptr);
    lastInputCheck_ = monotonicMs();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus != saverCover().window)
        XSetInputFocus(display_, saverCover().window, RevertToParent, CurrentTime);
}

void Keeper::noticeFocus(const XEvent& event) {
    // A grab that ends (NotifyUngrab: grab:break_actions, say) or that
    // another client takes (NotifyGrab), and the focus leaving our window:
    // taken back now. Meanwhile the focus on our window keeps keys ours.
    const XFocusChangeEvent& focus = event.xfocus;
    const bool grabChanged = focus.mode == NotifyUngrab || focus.mode == NotifyGrab;
    const bool focusLeft = event.type == FocusOut && focus.window == saverCover().window &&
                           focus.detail != NotifyInferior && focus.detail != NotifyPointer;
    if (grabChanged || focusLeft) holdInput();
}

void Keeper::forward(const XEvent& event) {
    KeeperMessage message;
    switch (event.type) {
        case KeyPress:
        case KeyRelease:
            message.kind = KeeperMessage::Key;
            message.down = event.type == KeyPress;
            message.code = event.xkey.keycode;
            message.state = event.xkey.state;
            break;
        case ButtonPress:
        case ButtonRelease:
            message.kind = KeeperMessage::Button;
            message.down = event.type == ButtonPress;
            message.code = event.xbutton.button;
            message.state = event.xbutton.state;
            message.x = event.xbutton.x_root;
            message.y = event.xbutton.y_root;
            break;
        case MotionNotify:
            // Moves on another screen mean nothing on the saver's.
            if (event.xmotion.root != saverCover().root) return;
            pendingMotion_.emplace();
            pendingMotion_->kind = KeeperMessage::Motion;
            pendingMotion_->x = event.xmotion.x_root;
            pendingMotion_->y = event.xmotion.y_root;
            return;
        default: return;
    }
    flushMotion();
    Channel<KeeperMessage>(saver().channel()).send(message);
}

void Keeper::flushMotion() {
    if (pendingMotion_) Channel<KeeperMessage>(saver().channel()).send(*pendingMotion_);
    pendingMotion_.reset();
}

void Keeper::setPointerShown(bool shown) {
    if (shown == pointerShown_) return;
    pointerShown_ = shown;
    const Cursor cursor = shown ? None : invisibleCursor_;
    for (const Cover& cover : covers_) XDefineCursor(display_, cover.window, cursor);
    if (pointerHeld_) XChangeActivePointerGrab(display_, kPointerEvents, cursor, CurrentTime);
}

bool Keeper::prepareScreen(KeptScreen& screen) {
    const Cover& cover = saverCover();
    screen.monitor = *screens_.saverMonitor();
    screen.width = cover.width;
    screen.height = cover.height;
    screen.window = cover.window;
    screen.desktop = desktop_;
    screen.showsDesktop = coverShowsDesktop_;
    screen.monitor.scale = desktopScale(display_, options_.scale);
    XSync(display_, False);
    return true;
}

void Keeper::leaveInChild(KeptScreen&) {
    // The saver opens a connection of its own; this one is never used again
    // here.
    closeInChild(ConnectionNumber(display_));
    XSetIOErrorHandler(previousIOErrorHandler_);
}

void Keeper::announceEnd(int channel, int status) {
    KeeperMessage ended;
    ended.kind = KeeperMessage::Ended;
    ended.code = static_cast<uint32_t>(status);
    Channel<KeeperMessage>(channel).send(ended);
}

void Keeper::readChannel() {
    if (saver().channel() < 0) return;
    bool closed = false;
    while (auto message = Channel<KeeperMessage>(saver().channel()).receive(closed)) {
        if (message->kind == KeeperMessage::PointerShown)
            setPointerShown(message->down != 0);
        else if (message->kind == KeeperMessage::Ended)
            saver().announced(static_cast<int>(message->code & 0xFF));
    }
    if (closed) saver().channelClosed();
}

void Keeper::childDied() {
    pendingMotion_.reset();
    // Nothing of the dead saver stays on the screen, and the next starts
    // from black.
    if (coverShowsDesktop_)
        XSetWindowBackground(display_, saverCover().window,
                             PixelLayout::of(visual_.visual, visual_.depth)->fromXrgb(0));
    coverShowsDesktop_ = false;
    XClearWindow(display_, saverCover().window);
    setPointerShown(false);
}

void Keeper::sendDrawInto() {
    KeeperMessage drawInto;
    drawInto.kind = KeeperMessage::DrawInto;
    drawInto.window = static_cast<uint32_t>(saverCover().window);
    Channel<KeeperMessage>(saver().channel()).send(drawInto);
}

void Keeper::release() {
    if (!display_) return;
    if (connectionLost_) {
        XCloseDisplay(display_);
        display_ = nullptr;
        errors_.reset();
        return;
    }
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
    for (Cover& cover : covers_) {
        if (cover.window != None) XDestroyWindow(display_, cover.window);
        cover.window = None;
    }
    XSync(display_, False);
    if (invisibleCursor_ != None) XFreeCursor(display_, invisibleCursor_);
    if (visual_.ownColormap) XFreeColormap(display_, visual_.colormap);
    XCloseDisplay(display_);
    display_ = nullptr;
    // Errors that arrive while the connection closes are still ours.
    errors_.reset();
}

void Keeper::releaseSleepLock() {
    // xss-lock --transfer-sleep-lock hands us the lock that holds off
    // suspend until the screen is locked; closing it says we are.
    const char* fd = std::getenv("XSS_SLEEP_LOCK_FD");
    if (!fd || !*fd) return;
    char* end = nullptr;
    const long number = std::strtol(fd, &end, 10);
    if (*end == '\0' && number > 2 && number < 1024 &&
        fcntl(static_cast<int>(number), F_GETFD) != -1)
        Fd(static_cast<int>(number)).reset();
}

}  // namespace host::x11

namespace host {

int runX11Keeper(const X11KeeperOptions& options, std::ostream& err) {
    x11::Keeper keeper(options, err);
    return keeper.run();
}

}  // namespace host
