#include "core/keeper.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <utility>

#include "core/channel.h"
#include "core/fd.h"
#include "host/clock.h"

namespace host {

KeeperLoop::KeeperLoop(const KeeperTerms& terms, std::ostream& err)
    : terms_(terms),
      err_(err),
      saver_(terms.mustHold, terms.restartBurst, terms.restartWindowMs, terms.silenceMs) {}

int KeeperLoop::run() {
    // A lock that runs out of descriptors on the way shows a black screen
    // with no saver and no way in: what it needs is had first, or nothing
    // shows.
    if (signals_.fd() < 0 || !canOpenDescriptors(terms_.descriptors)) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        err_ << "wreck: too few file descriptors for the lock (ulimit -n " << limit.rlim_cur
             << "; it needs " << terms_.descriptors
             << " more than are open); the screen is not locked\n";
        return 1;
    }
    const Taken taken = lock();
    if (taken.kind == Taken::Kind::Failed) {
        err_ << "wreck: " << taken.why << '\n';
        release();
        return 1;
    }
    // Another saver has the display: we are the second and take nothing.
    if (taken.kind == Taken::Kind::AnotherHolds) return 0;
    startSaver();
    loop();
    return status_;
}

void KeeperLoop::loop() {
    // What the last wait found readable: the wake pipe only says a child
    // ended when a signal came, and the channel has words only when it was
    // readable, so a wake for one thing costs no reads of the others.
    // Everything is looked at on the first pass.
    bool signalsReady = true, channelReady = true;
    while (!ending_) {
        if (signals_.stopSignal() != 0) {
            // SIGTERM and SIGINT end the lock: how a user, xss-lock, swayidle
            // or a session manager takes it away.
            stopSaver();
            endLock(0);
            break;
        }
        if (signalsReady) {
            signals_.drain();
            reapSaver();
            if (ending_) break;
        }
        if (saver_.dueToStart(monotonicMs())) {
            startSaver();
            channelReady = true;
        }
        const bool more = turn(channelReady);
        if (ending_) break;
        if (more) {
            signalsReady = channelReady = false;
            continue;
        }

        const uint32_t now = monotonicMs();
        int timeout = msUntilDue(now);
        for (const auto at : {saver_.restartAt(), saver_.hungAt()}) {
            if (!at) continue;
            const int ms = std::max(0, static_cast<int32_t>(*at - now));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        pollfd extra[2] = {{signals_.fd(), POLLIN, 0}, {saver_.channel(), POLLIN, 0}};
        const std::size_t count = saver_.channel() >= 0 ? 2 : 1;
        if (!wait(timeout, std::span(extra, count))) {
            // The display is gone, and with it the session: nothing is left
            // to lock.
            stopSaver();
            endLock(1);
            break;
        }
        signalsReady = extra[0].revents != 0;
        channelReady = count == 2 && extra[1].revents != 0;
        // The child's silence is judged only after a wait that would have
        // heard it: a keeper kept busy (reconnecting, say) finds what was
        // sent meanwhile waiting on the channel.
        if (channelReady)
            saver_.heard(monotonicMs());
        else
            saver_.killIfHung(monotonicMs(), err_);
    }
}

void KeeperLoop::startSaver() {
    FdPair ends;
    if (!makeDatagramPair(ends)) {
        err_ << "wreck: cannot make the saver's channel: " << std::strerror(errno) << '\n';
        saver_.retryLater();
        return;
    }
    KeptScreen screen;
    screen.channel = ends.second.get();
    if (!prepareScreen(screen)) {
        saver_.retryLater();
        return;
    }
    const int keeperEnd = ends.first.get();
    saver_.start(
        std::move(ends), [&] { runChild(screen, keeperEnd); }, err_);
}

void KeeperLoop::runChild(const KeptScreen& screen, int keeperEnd) {
    // The child keeps nothing of the keeper's: not its connection (the saver
    // opens its own where it needs one), not its signals, not its end of the
    // channel.
    closeInChild(keeperEnd);
    KeptScreen own = screen;
    leaveInChild(own);
    signals_.leave();
    SaverChild::run([&] { return terms_.saver(own); },
                    [&](int status) { announceEnd(own.channel, status); });
}

void KeeperLoop::reapSaver() {
    const SaverChild::Reaped reaped = saver_.reap([this] { readChannel(); }, err_);
    switch (reaped.kind) {
        case SaverChild::Reaped::Kind::Alive: return;
        case SaverChild::Reaped::Kind::LockEnds: endLock(reaped.status); return;
        case SaverChild::Reaped::Kind::Restarting: childDied(); return;
    }
}

void KeeperLoop::endLock(int status) {
    ending_ = true;
    status_ = status;
}

}  // namespace host
