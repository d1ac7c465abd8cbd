// The connection and the loop: opening the display for a mode, waiting on it,
// on the stop signals and on the keeper's channel, handing each X event to the
// part that cares for it, and letting go of everything when the run ends.
#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/scale.h"
#include "x11_machine.h"
#include "x11_scale.h"

namespace host::x11 {

std::string hexId(unsigned long id) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%lx", id);
    return buffer;
}

X11Machine::~X11Machine() {
    shutDown();
    presenter_.reset();
    framebuffer_ = nullptr;
    shared_.reset();
    if (display_) {
        if (visual_.ownColormap) XFreeColormap(display_, visual_.colormap);
        XCloseDisplay(display_);
    }
    // Errors that arrive while the connection closes are still ours.
    errors_.reset();
}

void X11Machine::shutDown() {
    if (!reported_) reportWhatWasSent();
    reported_ = true;
    release();
}

std::string X11Machine::open(const X11Options& options) {
    if (options.clock) clock_ = options.clock;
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
    // The keeper chose its saver's scale with the screen it gave.
    scale_ = options.kept ? std::clamp(options.kept->monitor.scale, kMinScale, kMaxScale)
                          : desktopScale(display_, options.scale);

    return openMode(options);
}

WaitResult X11Machine::wait(std::optional<uint32_t> deadline) {
    const WaitResult result = waitUnsettled(deadline);
    settle();
    return result;
}

WaitResult X11Machine::waitUnsettled(std::optional<uint32_t> deadline) {
    for (;;) {
        if (checkStop()) return WaitResult::Stop;
        // On every pass, also one that returns at once: a saver behind its
        // ticks still keeps it.
        const int modeDue = tendMode();
        presentDue();
        // The completion is read now, in the wake that sent: a wake of its
        // own would be one more with nothing to do.
        settle();
        takeQueued();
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
        // An update held back wakes us only when nothing else will before
        // long: a deadline that comes first sends it on the way back in.
        if (framebuffer_->dirty() && lastSend_) {
            const int64_t due = msUntilSendDue(t);
            if (timeout < 0 || timeout > due + static_cast<int64_t>(kPresentIntervalMs))
                atMost(due);
        }
        // Requests made since the last flush (the update just sent) go now.
        // XFlush reads what came back too: only when there is something to
        // send, so that a wake with nothing to do makes no call but the poll.
        if (NextRequest(display_) != flushedBefore_) {
            XFlush(display_);
            flushedBefore_ = NextRequest(display_);
            if (XEventsQueued(display_, QueuedAlready) > 0) continue;
        }
        // The mode's own due time is real time, whatever the clock.
        int realTimeout = clock_->realWaitMs(timeout);
        const bool modeFirst = modeDue >= 0 && (realTimeout < 0 || modeDue < realTimeout);
        if (modeFirst) realTimeout = modeDue;
        pollfd fds[3];
        const int ready = waitReady(fds, realTimeout);
        if (ready == 0 && timeout > 0 && !modeFirst) clock_->waited(timeout);
        lastLook_ = now();
        if (ready > 0)
            readReady(fds, ready);
        else if (ready < 0 && errno != EINTR)
            pauseMs(1);  // should not happen; never spin
    }
}

std::optional<InputEvent> X11Machine::nextEvent() {
    if (events_.empty()) {
        if (stopped_) return std::nullopt;
        takeQueued();
        // A task that runs without waiting still hears its input, looked for
        // now and then rather than at every message it takes.
        if (events_.empty() && display_ && now() - lastLook_ >= kLookEveryMs) {
            pollfd fds[3];
            const int count = watched(fds);
            const int ready = poll(fds, static_cast<nfds_t>(count), 0);
            lastLook_ = now();
            if (ready > 0) readReady(fds, count);
        }
        if (events_.empty()) return std::nullopt;
    }
    InputEvent event = events_.front();
    events_.pop_front();
    return event;
}

int X11Machine::watched(pollfd* fds) const {
    int count = 0;
    fds[count++] = {ConnectionNumber(display_), POLLIN, 0};
    if (signals_->fd() >= 0) fds[count++] = {signals_->fd(), POLLIN, 0};
    if (const int fd = modeDescriptor(); fd >= 0) fds[count++] = {fd, POLLIN, 0};
    return count;
}

int X11Machine::waitReady(pollfd* ready, int timeout) {
    pollfd fds[3];
    const int count = watched(fds);
    if (!epoll_) epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
    bool same = static_cast<bool>(epoll_);
    for (int i = 0; i < 3 && same; ++i) same = registered_[i] == (i < count ? fds[i].fd : -1);
    if (epoll_ && !same) {
        // The set changed (the channel closed): made again.
        for (int fd : registered_)
            if (fd >= 0) epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        std::fill(std::begin(registered_), std::end(registered_), -1);
        for (int i = 0; i < count; ++i) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fds[i].fd;
            if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fds[i].fd, &event) != 0) {
                epoll_.reset();
                break;
            }
            registered_[i] = fds[i].fd;
        }
    }
    if (!epoll_) {
        const int found = poll(fds, static_cast<nfds_t>(count), timeout);
        int n = 0;
        for (int i = 0; i < count && found > 0; ++i)
            if (fds[i].revents != 0) ready[n++] = fds[i];
        return found < 0 ? found : n;
    }
    epoll_event events[3];
    const int found = epoll_wait(epoll_.get(), events, 3, timeout);
    for (int i = 0; i < found; ++i) {
        ready[i].fd = events[i].data.fd;
        ready[i].events = POLLIN;
        // Hang-ups and errors read as readable: the read finds out.
        ready[i].revents = POLLIN;
    }
    return found;
}

void X11Machine::readReady(const pollfd* fds, int count) {
    for (int i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == ConnectionNumber(display_)) {
            // One read of what the server sent; a closed connection is
            // Xlib's to report.
            XEventsQueued(display_, QueuedAfterReading);
            takeQueued();
        } else if (fds[i].fd == signals_->fd()) {
            signals_->take();
        } else if (fds[i].fd == modeDescriptor()) {
            readModeDescriptor();
        }
    }
}

void X11Machine::takeQueued() {
    if (!display_) return;
    while (XEventsQueued(display_, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
    eventsTaken();
}

void X11Machine::handle(XEvent& event) {
    if (presenter_ && presenter_->completed(event)) return;
    if (event.type == Expose)
        markExposed(event.xexpose);
    else if (!handleModeEvent(event))
        translateInput(event);
}

void X11Machine::beep() {
    if (!ownsInput()) return;
    XBell(display_, 0);
    XFlush(display_);
}

bool X11Machine::checkStop() {
    if (stopped_) return true;
    if (int signal = signals_->pending(); signal != 0) {
        stopReason_ = StopReason::Signal;
        stopSignal_ = signal;
    }
    if (stopReason_ == StopReason::Running) return false;
    release();
    return true;
}

void X11Machine::release() {
    if (stopped_ || !display_) {
        stopped_ = true;
        return;
    }
    stopped_ = true;
    releaseMode();
    XSync(display_, False);
    // Nothing typed survives the run: events not yet taken are dropped.
    events_.clear();
}

}  // namespace host::x11
