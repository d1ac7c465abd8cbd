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

#include "x11_keeper.h"
#include "x11_time.h"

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
// How long a saver told to stop may take before it is killed.
constexpr uint32_t kStopGraceMs = 2000;

// The handlers only note the signal and wake the loop through a pipe.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGCHLD, SIGPIPE};
int wakeFds[2] = {-1, -1};
volatile sig_atomic_t stopSignal = 0;

void onSignal(int signal) {
    const int saved = errno;
    if ((signal == SIGTERM || signal == SIGINT) && stopSignal == 0) stopSignal = signal;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(wakeFds[1], &byte, 1);
    errno = saved;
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

// How a child ended, in words.
std::string describeEnd(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        const char* name = strsignal(signal);
        return "was killed by signal " + std::to_string(signal) +
               (name ? std::string(" (") + name + ")" : "");
    }
    return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
}

}  // namespace

Keeper::Keeper(const KeeperOptions& options, std::ostream& err) : options_(options), err_(err) {
    // SIGPIPE too: a connection the server closes must be an error to Xlib,
    // not the end of the keeper.
    if (pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds[0] = wakeFds[1] = -1;
    stopSignal = 0;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        action.sa_handler = kSignals[i] == SIGPIPE ? SIG_IGN : onSignal;
        sigaction(kSignals[i], &action, &previousActions_[i]);
    }
}

Keeper::~Keeper() {
    stopSaver();
    release();
    if (previousIOErrorHandler_) XSetIOErrorHandler(previousIOErrorHandler_);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &previousActions_[i], nullptr);
    for (int& fd : wakeFds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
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
    sendMessage(channel_, drawInto);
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
    while (!ending_) {
        if (connectionLost_) reconnect();
        if (ending_) break;
        if (stopSignal != 0) {
            // SIGTERM and SIGINT end the lock: how a user, xss-lock or a
            // session manager takes it away.
            stopSaver();
            endLock(0);
            break;
        }
        char drain[64];
        while (read(wakeFds[0], drain, sizeof drain) > 0) {
        }
        reapSaver();
        if (ending_) break;
        const uint32_t t = monotonicMs();
        if (saverPid_ < 0 && restartAt_ && static_cast<int32_t>(t - *restartAt_) >= 0) {
            restartAt_.reset();
            startSaver();
        }
        while (!connectionLost_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
        if (connectionLost_) continue;
        flushMotion();
        readChannel();
        if (msUntilDue(monotonicMs()) <= 0) holdInput();
        XFlush(display_);
        if (connectionLost_ || XEventsQueued(display_, QueuedAlready) > 0) continue;

        pollfd fds[3] = {{ConnectionNumber(display_), POLLIN, 0},
                         {wakeFds[0], POLLIN, 0},
                         {channel_, POLLIN, 0}};
        poll(fds, channel_ >= 0 ? 3 : 2, msUntilDue(monotonicMs()));
    }
}

int Keeper::msUntilDue(uint32_t t) const {
    const uint32_t interval = keyboardHeld_ && pointerHeld_ ? kInputCheckMs : kInputLostRetryMs;
    int64_t due = static_cast<int64_t>(interval) - static_cast<int32_t>(t - lastInputCheck_);
    if (saverPid_ < 0 && restartAt_)
        due = std::min<int64_t>(due, static_cast<int32_t>(*restartAt_ - t));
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
    sendMessage(channel_, message);
}

void Keeper::flushMotion() {
    if (pendingMotion_) sendMessage(channel_, *pendingMotion_);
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
        restartAt_ = monotonicMs() + 1000;
        return;
    }
    const KeptScreen screen{ends[1], saverCover().window, desktop_, coverShowsDesktop_};
    XSync(display_, False);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) runSaver(screen, ends[0]);
    close(ends[1]);
    if (pid < 0) {
        err_ << "wreck: cannot start the saver: " << std::strerror(errno) << '\n';
        close(ends[0]);
        restartAt_ = monotonicMs() + 1000;
        return;
    }
    saverPid_ = pid;
    channel_ = ends[0];
    announced_.reset();
    starts_.push_back(monotonicMs());
}

void Keeper::runSaver(const KeptScreen& screen, int keeperEnd) {
    // The child keeps nothing of the keeper's: not its connection (the saver
    // opens its own; this one is never used again here), not its signals,
    // not its end of the channel.
    close(ConnectionNumber(display_));
    close(keeperEnd);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &previousActions_[i], nullptr);
    for (int fd : wakeFds) close(fd);
    XSetIOErrorHandler(previousIOErrorHandler_);
    SaverEnd end{70, false};
    try {
        end = options_.saver(screen);
    } catch (...) {
        // Nothing may unwind into the keeper's frames, which live on in this
        // copy of the process: a fault like any other.
        std::abort();
    }
    if (end.own) {
        ChannelMessage ended;
        ended.kind = ChannelMessage::Ended;
        ended.code = static_cast<uint32_t>(end.status);
        sendMessage(screen.channel, ended);
    }
    std::fflush(nullptr);
    std::exit(end.status);
}

void Keeper::readChannel() {
    if (channel_ < 0) return;
    bool closed = false;
    while (auto message = receiveMessage(channel_, closed)) {
        if (message->kind == ChannelMessage::PointerShown)
            setPointerShown(message->down != 0);
        else if (message->kind == ChannelMessage::Ended)
            announced_ = static_cast<int>(message->code & 0xFF);
    }
    if (closed) {
        close(channel_);
        channel_ = -1;
    }
}

void Keeper::reapSaver() {
    if (saverPid_ <= 0) return;
    int status = 0;
    if (waitpid(saverPid_, &status, WNOHANG) != saverPid_) return;
    saverPid_ = -1;
    readChannel();  // what it said last
    if (channel_ >= 0) close(channel_);
    channel_ = -1;
    pendingMotion_.reset();
    if (WIFEXITED(status) && announced_ && *announced_ == WEXITSTATUS(status)) {
        // The saver's own end: the password was typed (or the run was only
        // as long as asked). Only this opens the lock.
        endLock(*announced_);
        return;
    }
    saverDied(status);
}

void Keeper::saverDied(int waitStatus) {
    const std::string how = describeEnd(waitStatus);
    if (!options_.mustHold || !options_.mustHold()) {
        err_ << "wreck: the saver " << how
             << "; no password protects the screen, so the lock ends\n";
        const int code =
            WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
        endLock(code != 0 ? code : 1);
        return;
    }
    const uint32_t t = monotonicMs();
    while (!starts_.empty() && t - starts_.front() >= options_.restartWindowMs) starts_.pop_front();
    if (static_cast<int>(starts_.size()) >= options_.restartBurst) {
        restartAt_ = starts_.front() + options_.restartWindowMs;
        err_ << "wreck: the saver " << how << ", " << starts_.size() << " times in "
             << options_.restartWindowMs / 1000
             << " s; the screen stays locked, and the saver starts "
             << "again in " << (*restartAt_ - t + 999) / 1000 << " s\n";
    } else {
        restartAt_ = t;
        err_ << "wreck: the saver " << how
             << "; the screen stays locked, and the saver starts again\n";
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
    if (saverPid_ <= 0) return;
    kill(saverPid_, SIGTERM);
    const uint32_t start = monotonicMs();
    int status = 0;
    while (waitpid(saverPid_, &status, WNOHANG) != saverPid_) {
        if (monotonicMs() - start >= kStopGraceMs) {
            kill(saverPid_, SIGKILL);
            waitpid(saverPid_, &status, 0);
            break;
        }
        pauseMs(10);
    }
    saverPid_ = -1;
    if (channel_ >= 0) close(channel_);
    channel_ = -1;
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
