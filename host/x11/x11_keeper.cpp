// The keeper's life: taking the display (grabs first, so that a lock that
// cannot be had shows nothing), holding the keyboard, the pointer and the
// focus, handing input on to the saver child, and starting a new child when
// one dies. Holding the input is in x11_keeper_input.cpp, the covers in
// x11_keeper_cover.cpp, the savers' windows over the monitors in
// x11_keeper_views.cpp.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>

#include "core/channel.h"
#include "core/fd.h"
#include "host/clock.h"
#include "x11_keeper.h"
#include "x11_scale.h"

namespace host::x11 {

namespace {

// How often the keeper makes sure it still holds the grabs and the focus: the
// focus events tell at once when a grab ends, this is for what they may not
// tell; and how often it tries again while one is lost.
constexpr uint32_t kInputCheckMs = 250;
constexpr uint32_t kInputLostRetryMs = 20;

// After the server closed the lock's connection: how soon it is asked
// again, in the first second, and after.
constexpr uint32_t kQuickReconnectMs = 1000;
constexpr uint32_t kReconnectMs = 500;

// Whether a server listens at a display's name: its socket takes a
// connection, whether or not it then refuses it (as one with no client
// slot left does). A name of another form is taken as a live server.
bool serverAnswers(const std::string& name) {
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) return true;
    const char* digits = name.c_str() + colon + 1;
    char* end = nullptr;
    const long number = std::strtol(digits, &end, 10);
    if (end == digits || number < 0 || number > 65535 - 6000) return true;
    std::string host = name.substr(0, colon);
    if (host.rfind("unix/", 0) == 0) host.clear();
    if (host.rfind("tcp/", 0) == 0) host.erase(0, 4);
    if (host.empty() || host == "unix" || host[0] == '/') {
        // Local: the abstract socket first, then the one in the file
        // system, as Xlib tries them; a path name is its own socket.
        const bool named = !host.empty() && host[0] == '/';
        const std::string path = named ? host : "/tmp/.X11-unix/X" + std::to_string(number);
        for (const bool abstract : {true, false}) {
            if (abstract && named) continue;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (path.size() + 1 >= sizeof address.sun_path) return true;
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
            const auto length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
            Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (!socket) return true;
            if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0)
                return true;
        }
        return false;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + number);
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
    bool answers = false;
    for (addrinfo* a = found; a && !answers; a = a->ai_next) {
        Fd socket(
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!socket) continue;
        if (::connect(socket.get(), a->ai_addr, a->ai_addrlen) == 0) {
            answers = true;
        } else if (errno == EINPROGRESS) {
            pollfd ready{socket.get(), POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            answers = poll(&ready, 1, 1000) == 1 &&
                      getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                      error == 0;
        }
    }
    freeaddrinfo(found);
    return answers;
}

// Standard error goes nowhere while one lives (when the descriptors for it
// can be had).
class QuietStandardError {
  public:
    QuietStandardError() : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
        Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!saved_ || !null || dup2(null.get(), STDERR_FILENO) < 0) saved_.reset();
    }
    ~QuietStandardError() {
        if (saved_) dup2(saved_.get(), STDERR_FILENO);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    Fd saved_;
};

}  // namespace

Keeper::Keeper(const X11KeeperOptions& options, std::ostream& err)
    : KeeperLoop(options, err), options_(options) {}

Keeper::~Keeper() {
    stopSavers();
    release();
    if (previousIOErrorHandler_) XSetIOErrorHandler(previousIOErrorHandler_);
}

Keeper::Taken Keeper::lock() {
    if (std::string why = connect(); !why.empty()) return {Taken::Kind::Failed, why};
    if (!claimMarkers()) {
        // Another client owns a marker. Any client may, so it is a hint, not
        // a proof: we stand down only for a screen truly held, whose grabs
        // cannot be had and whose marker a live keeper answers for; any
        // other screen we lock.
        if (!grab(0, nullptr) && anotherKeeperHolds()) {
            err_ << "wreck: another wreck already covers this display\n";
            return {Taken::Kind::AnotherHolds, {}};
        }
        for (const Cover& cover : covers_)
            XSetSelectionOwner(display_, cover.marker, cover.window, CurrentTime);
    }
    // Both grabs before anything shows: a lock that cannot have them ends
    // here, and the screen never changed.
    std::string why;
    if (!grab(options_.grabRetryMs, &why)) return {Taken::Kind::Failed, why};
    if (options_.showDesktop) captureDesktop();
    takeScreens();
    releaseSleepLock();
    return {};
}

std::string Keeper::connect() {
    const char* name = options_.display.empty() ? nullptr : options_.display.c_str();
    {
        // Xlib writes the server's refusal on standard error itself, at
        // every try: while we keep trying, once was enough.
        std::optional<QuietStandardError> quiet;
        if (toldRetrying_) quiet.emplace();
        display_ = XOpenDisplay(name);
    }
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
    if (!chooseVisual(display_, saverScreen_))
        return "the screen has no true-colour visual for the saver (depth " +
               std::to_string(DefaultDepth(display_, saverScreen_)) + ")";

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
    // The keys go to the saver of the monitor the pointer is on from the
    // start, not only once it moves.
    Window root = None, child = None;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned int state = 0;
    XQueryPointer(display_, saverCover().root, &root, &child, &x, &y, &windowX, &windowY, &state);
    if (root != None) pointerAt(desktopOf(root), x, y);
}

void Keeper::dropConnection() {
    // All that was ours went with the connection: the windows, the grabs,
    // the overlays, the desktop's picture. The saver child stays; one that
    // starts after this starts from black.
    if (display_) XCloseDisplay(display_);
    for (View& view : views_) {
        view.window = view.desktop = None;
        view.showsDesktop = false;
    }
    display_ = nullptr;
    errors_.reset();
    covers_.clear();
    invisibleCursor_ = None;
    keyboardHeld_ = pointerHeld_ = false;
    connectionLost_ = false;
    pendingMotion_.reset();
}

void Keeper::reconnect() {
    const uint32_t now = monotonicMs();
    if (const std::string why = connect(); !why.empty()) {
        dropConnection();
        // A server that still takes connections is there (it may refuse
        // ours while its client slots are full): we keep trying as long as
        // it lives, more slowly after the first second. One that is gone
        // took the session with it.
        if (!serverAnswers(
                XDisplayName(options_.display.empty() ? nullptr : options_.display.c_str()))) {
            err_ << "wreck: the server closed the lock's connection, and " << why
                 << "; the display is gone\n";
            stopSavers();
            endLock(1);
            return;
        }
        if (!toldRetrying_)
            err_ << "wreck: the server closed the lock's connection, and " << why
                 << "; trying again while the display lives\n";
        toldRetrying_ = true;
        reconnectAt_ = now + (now - lostAt_ < kQuickReconnectMs ? kGrabRetryPauseMs : kReconnectMs);
        return;
    }
    toldRetrying_ = false;
    for (const Cover& cover : covers_)
        XSetSelectionOwner(display_, cover.marker, cover.window, CurrentTime);
    // Another client may have taken a grab meanwhile: the loop keeps trying,
    // with the focus on our window.
    grab(0, nullptr);
    takeScreens();
    sendDrawInto();
    err_ << "wreck: the server closed the lock's connection; the screen is locked again\n";
}

bool Keeper::turn() {
    bool channelsAll = false;
    if (connectionLost_) {
        dropConnection();
        lostAt_ = reconnectAt_ = monotonicMs();
    }
    if (!display_) {
        // Away from the display the loop still runs: the child is heard
        // and reaped, a stop signal ends the lock.
        if (static_cast<int32_t>(monotonicMs() - reconnectAt_) >= 0) reconnect();
        if (ending()) return false;
        if (!display_) {
            readReadyChannels();
            return false;
        }
        serverReady_ = channelsAll = true;
        flushedBefore_ = 0;
    }
    while (!connectionLost_ &&
           XEventsQueued(display_, serverReady_ ? QueuedAfterReading : QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
    if (connectionLost_) return true;
    keepViews();
    flushMotion();
    if (channelsAll)
        for (std::size_t i = 0; i < childCount(); ++i) readChannel(i);
    else
        readReadyChannels();
    if (msUntilDue(monotonicMs()) <= 0) {
        holdInput();
        // The server tells of outputs and modes that change, not of
        // monitors set or deleted (xrandr --setmonitor): they are looked at
        // with the grabs.
        for (int screen = 0; screen < static_cast<int>(covers_.size()) && !ending(); ++screen)
            followMonitors(screen);
    }
    // XFlush reads what came back too: only when a request waits.
    if (NextRequest(display_) != flushedBefore_) {
        XFlush(display_);
        flushedBefore_ = NextRequest(display_);
    }
    serverReady_ = false;
    return connectionLost_ || XEventsQueued(display_, QueuedAlready) > 0;
}

bool Keeper::wait(int timeoutMs, std::span<pollfd> extra) {
    if (!display_) {
        if (poll(extra.data(), static_cast<nfds_t>(extra.size()), timeoutMs) < 0)
            for (pollfd& fd : extra) fd.revents = POLLIN;
        return true;
    }
    std::vector<pollfd> fds(1 + extra.size());
    fds[0] = {ConnectionNumber(display_), POLLIN, 0};
    std::copy(extra.begin(), extra.end(), fds.begin() + 1);
    const int ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
    // Interrupted by a signal: look at everything.
    for (std::size_t i = 0; i < extra.size(); ++i)
        extra[i].revents = ready < 0 ? POLLIN : fds[i + 1].revents;
    serverReady_ = ready < 0 || fds[0].revents != 0;
    return true;
}

int Keeper::msUntilDue(uint32_t t) const {
    if (!display_) return std::max(0, static_cast<int32_t>(reconnectAt_ - t));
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
            // The marker converts only to the keeper's answer, to a second
            // wreck that asks whether the screen is held: our process id.
            const XSelectionRequestEvent& request = event.xselectionrequest;
            const bool keeperAsked = request.target == keeperAtom_ && request.property != None &&
                                     coverOf(request.owner) != nullptr;
            if (keeperAsked) {
                const long pid = static_cast<long>(getpid());
                XChangeProperty(display_, request.requestor, request.property, keeperAtom_, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
            }
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display_;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.property = keeperAsked ? request.property : None;
            reply.xselection.time = request.time;
            XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
            break;
        }
        default: keepCovers(event); break;
    }
}

bool Keeper::prepareScreen(std::size_t child, KeptScreen& screen) {
    // No window to draw in while the display is away: the start is tried
    // again a second later.
    if (!display_) return false;
    const View& view = views_[child];
    if (view.window == None) {
        err_ << "wreck: no window over " << screen.monitor.name << " for its saver\n";
        return false;
    }
    screen.width = view.rect.width();
    screen.height = view.rect.height();
    screen.window = view.window;
    screen.desktop = view.desktop;
    screen.showsDesktop = view.showsDesktop;
    screen.monitor.scale = desktopScale(display_, options_.scale);
    XSync(display_, False);
    return true;
}

void Keeper::leaveInChild(KeptScreen&) {
    // The saver opens a connection of its own; this one is never used again
    // here.
    if (display_) closeInChild(ConnectionNumber(display_));
    XSetIOErrorHandler(previousIOErrorHandler_);
}

void Keeper::announceEnd(int channel, int status) {
    KeeperMessage ended;
    ended.kind = KeeperMessage::Ended;
    ended.code = static_cast<uint32_t>(status);
    Channel<KeeperMessage>(channel).send(ended);
}

void Keeper::readChannel(std::size_t child) {
    if (saver(child).channel() < 0) return;
    bool closed = false;
    while (auto message = Channel<KeeperMessage>(saver(child).channel()).receive(closed)) {
        if (message->kind == KeeperMessage::PointerShown) {
            // A saver shows the pointer to ask for the password: it has the
            // input while it asks.
            setAsking(child, message->down != 0);
            setPointerShown(asking().has_value());
        } else if (message->kind == KeeperMessage::Ended) {
            saver(child).announced(static_cast<int>(message->code & 0xFF));
        }
    }
    if (closed) saver(child).channelClosed();
}

void Keeper::childDied(std::size_t child) {
    if (pendingMotionTo_ == child) pendingMotion_.reset();
    // Nothing of the dead saver stays on its monitor: its window is black
    // until the next one draws (the windows made again after a lost
    // connection are black already).
    View& view = views_[child];
    if (!display_) {
        view.showsDesktop = false;
        pointerShown_ = asking().has_value();
        return;
    }
    if (view.window == None) return;
    if (view.showsDesktop) {
        const ChosenVisual& visual = *covers_[static_cast<std::size_t>(view.screen)].visual;
        XSetWindowBackground(display_, view.window,
                             PixelLayout::of(visual.visual, visual.depth)->fromXrgb(0));
    }
    view.showsDesktop = false;
    XClearWindow(display_, view.window);
    setPointerShown(asking().has_value());
}

void Keeper::sendDrawInto(std::size_t child) {
    KeeperMessage drawInto;
    drawInto.kind = KeeperMessage::DrawInto;
    drawInto.window = static_cast<uint32_t>(views_[child].window);
    Channel<KeeperMessage>(saver(child).channel()).send(drawInto);
}

void Keeper::sendDrawInto() {
    for (std::size_t i = 0; i < childCount(); ++i)
        if (saver(i).channel() >= 0) sendDrawInto(i);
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
        if (cover.obscurer != None) XDestroyWindow(display_, cover.obscurer);
        cover.window = cover.obscurer = None;
    }
    XSync(display_, False);
    if (invisibleCursor_ != None) XFreeCursor(display_, invisibleCursor_);
    for (const Cover& cover : covers_)
        if (cover.visual && cover.visual->ownColormap)
            XFreeColormap(display_, cover.visual->colormap);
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
