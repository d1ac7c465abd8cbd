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

#include "host/clock.h"
#include "x11_keeper.h"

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

Keeper::Keeper(const KeeperOptions& options, std::ostream& err)
    : options_(options),
      err_(err),
      saver_(options.mustHold, options.restartBurst, options.restartWindowMs) {}

Keeper::~Keeper() {
    stopSaver();
    release();
    if (previousIOErrorHandler_) XSetIOErrorHandler(previousIOErrorHandler_);
}

int Keeper::run() {
    if (std::string why = lock(); !why.empty()) {
        err_ << "wreck: " << why << '\n';
        release();
        return 1;
    }
    if (anotherSaver_) return 0;
    startSaver();
    loop();
    return status_;
}

std::string Keeper::lock() {
    if (std::string why = connect(); !why.empty()) return why;
    if (!claimMarkers()) {
        // Another saver has the display: we are the second and take nothing.
        anotherSaver_ = true;
        return {};
    }
    // Both grabs before anything shows: a lock that cannot have them ends
    // here, and the screen never changed.
    std::string why;
    if (!grab(options_.grabRetryMs, &why)) return why;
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
    ChannelMessage drawInto;
    drawInto.kind = ChannelMessage::DrawInto;
    drawInto.window = static_cast<uint32_t>(saverCover().window);
    sendMessage(saver_.channel(), drawInto);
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

void Keeper::loop() {
    // What the last poll found readable; only those are read, so that a wake
    // for one thing (the input check, a key) costs no reads that cannot
    // have data. Everything is looked at on the first pass and after a
    // reconnection.
    bool serverReady = true, signalsReady = true, channelReady = true;
    while (!ending_) {
        if (connectionLost_) {
            reconnect();
            serverReady = signalsReady = channelReady = true;
            flushedBefore_ = 0;
        }
        if (ending_) break;
        if (signals_.stopSignal() != 0) {
            // SIGTERM and SIGINT end the lock: how a user, xss-lock or a
            // session manager takes it away.
            stopSaver();
            endLock(0);
            break;
        }
        if (signalsReady) {
            // A child's end writes the wake pipe, so only then is one reaped.
            signals_.drain();
            reapSaver();
            if (ending_) break;
        }
        if (saver_.dueToStart(monotonicMs())) {
            startSaver();
            channelReady = true;
        }
        while (!connectionLost_ &&
               XEventsQueued(display_, serverReady ? QueuedAfterReading : QueuedAlready) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
        if (connectionLost_) continue;
        flushMotion();
        if (channelReady) readChannel();
        if (msUntilDue(monotonicMs()) <= 0) holdInput();
        // XFlush reads what came back too: only when a request waits.
        if (NextRequest(display_) != flushedBefore_) {
            XFlush(display_);
            flushedBefore_ = NextRequest(display_);
        }
        if (connectionLost_ || XEventsQueued(display_, QueuedAlready) > 0) {
            serverReady = false;
            signalsReady = channelReady = false;
            continue;
        }

        pollfd fds[3] = {{ConnectionNumber(display_), POLLIN, 0},
                         {signals_.fd(), POLLIN, 0},
                         {saver_.channel(), POLLIN, 0}};
        const bool withChannel = saver_.channel() >= 0;
        const int ready = poll(fds, withChannel ? 3 : 2, msUntilDue(monotonicMs()));
        if (ready < 0) {
            // Interrupted by a signal: look at everything.
            serverReady = signalsReady = channelReady = true;
            continue;
        }
        serverReady = fds[0].revents != 0;
        signalsReady = fds[1].revents != 0;
        channelReady = withChannel && fds[2].revents != 0;
    }
}

int Keeper::msUntilDue(uint32_t t) const {
    const uint32_t interval = keyboardHeld_ && pointerHeld_ ? kInputCheckMs : kInputLostRetryMs;
    int64_t due = static_cast<int64_t>(interval) - static_cast<int32_t>(t - lastInputCheck_);
    if (const auto restartAt = saver_.restartAt())
        due = std::min<int64_t>(due, static_cast<int32_t>(*restartAt - t));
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
    ChannelMessage message;
    switch (event.type) {
        case KeyPress:
        case KeyRelease:
            message.kind = ChannelMessage::Key;
            message.down = event.type == KeyPress;
            message.code = event.xkey.keycode;
            message.state = event.xkey.state;
            break;
        case ButtonPress:
        case ButtonRelease:
            message.kind = ChannelMessage::Button;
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
            pendingMotion_->kind = ChannelMessage::Motion;
            pendingMotion_->x = event.xmotion.x_root;
            pendingMotion_->y = event.xmotion.y_root;
            return;
        default: return;
    }
    flushMotion();
    sendMessage(saver_.channel(), message);
}

void Keeper::flushMotion() {
    if (pendingMotion_) sendMessage(saver_.channel(), *pendingMotion_);
    pendingMotion_.reset();
}

void Keeper::setPointerShown(bool shown) {
    if (shown == pointerShown_) return;
    pointerShown_ = shown;
    const Cursor cursor = shown ? None : invisibleCursor_;
    for (const Cover& cover : covers_) XDefineCursor(display_, cover.window, cursor);
    if (pointerHeld_) XChangeActivePointerGrab(display_, kPointerEvents, cursor, CurrentTime);
}

void Keeper::startSaver() {
    int ends[2];
    if (!makeChannel(ends)) {
        err_ << "wreck: cannot make the saver's channel: " << std::strerror(errno) << '\n';
        saver_.retryLater();
        return;
    }
    const KeptScreen screen{ends[1], saverCover().window, desktop_, coverShowsDesktop_};
    XSync(display_, False);
    saver_.start(
        ends, [&] { runSaver(screen, ends[0]); }, err_);
}

void Keeper::runSaver(const KeptScreen& screen, int keeperEnd) {
    // The child keeps nothing of the keeper's: not its connection (the saver
    // opens its own; this one is never used again here), not its signals,
    // not its end of the channel.
    close(ConnectionNumber(display_));
    close(keeperEnd);
    signals_.leave();
    XSetIOErrorHandler(previousIOErrorHandler_);
    SaverChild::run([&] { return options_.saver(screen); },
                    [&](int status) {
                        ChannelMessage ended;
                        ended.kind = ChannelMessage::Ended;
                        ended.code = static_cast<uint32_t>(status);
                        sendMessage(screen.channel, ended);
                    });
}

void Keeper::readChannel() {
    if (saver_.channel() < 0) return;
    bool closed = false;
    while (auto message = receiveMessage(saver_.channel(), closed)) {
        if (message->kind == ChannelMessage::PointerShown)
            setPointerShown(message->down != 0);
        else if (message->kind == ChannelMessage::Ended)
            saver_.announced(static_cast<int>(message->code & 0xFF));
    }
    if (closed) saver_.channelClosed();
}

void Keeper::reapSaver() {
    const SaverChild::Reaped reaped = saver_.reap([this] { readChannel(); }, err_);
    if (reaped.kind == SaverChild::Reaped::Kind::Alive) return;
    pendingMotion_.reset();
    if (reaped.kind == SaverChild::Reaped::Kind::LockEnds) {
        endLock(reaped.status);
        return;
    }
    // Nothing of the dead saver stays on the screen, and the next starts
    // from black.
    if (coverShowsDesktop_)
        XSetWindowBackground(display_, saverCover().window,
                             PixelLayout::of(visual_.visual, visual_.depth)->fromXrgb(0));
    coverShowsDesktop_ = false;
    XClearWindow(display_, saverCover().window);
    setPointerShown(false);
}

void Keeper::stopSaver() {
    saver_.stop();
}

void Keeper::endLock(int status) {
    ending_ = true;
    status_ = status;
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
        close(static_cast<int>(number));
}

}  // namespace host::x11

namespace host {

int runKeeper(const KeeperOptions& options, std::ostream& err) {
    x11::Keeper keeper(options, err);
    return keeper.run();
}

}  // namespace host
