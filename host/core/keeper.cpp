#include "core/keeper.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <utility>

#include "core/channel.h"
#include "core/fd.h"
#include "host/clock.h"

namespace host {

KeeperLoop::KeeperLoop(const KeeperTerms& terms, std::ostream& err) : terms_(terms), err_(err) {}

int KeeperLoop::run() {
    // A lock that runs out of descriptors on the way shows a black screen
    // with no saver and no way in: what it needs is had first, or nothing
    // shows.
    if (signals_.fd() < 0 || !canOpenDescriptors(terms_.descriptors)) {
        err_ << "wreck: " << tooFewDescriptors(terms_.descriptors) << '\n';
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
    makeChildren();
    for (std::size_t i = 0; i < savers_.size(); ++i)
        if (screens_.entries()[i].shows == Shows::Saver) startSaver(i);
    loop();
    return status_;
}

void KeeperLoop::makeChildren() {
    savers_.clear();
    for (const Screens::Entry& entry : screens_.entries()) {
        savers_.push_back(std::make_unique<SaverChild>(terms_.mustHold, terms_.restartBurst,
                                                       terms_.restartWindowMs, terms_.silenceMs));
        // One monitor's saver is the saver; of several, the messages say
        // which.
        if (screens_.size() > 1) savers_.back()->setWhere(entry.monitor.name);
    }
    channelReady_.assign(savers_.size(), 1);
    // Where lock() found the pointer, else the first monitor.
    if (!pointerOn_ || *pointerOn_ >= savers_.size()) pointerOn_ = firstShowing();
    asking_.reset();
}

void KeeperLoop::loop() {
    // What the last wait found readable: the wake pipe only says a child
    // ended when a signal came, and a channel has words only when it was
    // readable, so a wake for one thing costs no reads of the others.
    // Everything is looked at on the first pass.
    bool signalsReady = true;
    std::vector<pollfd> extra;
    std::vector<std::size_t> extraChild;  // whose channel each of extra[1...] is
    while (!ending_) {
        if (signals_.stopSignal() != 0) {
            // SIGTERM and SIGINT end the lock: how a user, xss-lock, swayidle
            // or a session manager takes it away.
            stopSavers();
            endLock(0);
            break;
        }
        if (signalsReady) {
            signals_.drain();
            reapSavers();
            if (ending_) break;
        }
        const uint32_t started = monotonicMs();
        for (std::size_t i = 0; i < savers_.size(); ++i)
            if (savers_[i]->dueToStart(started)) startSaver(i);
        const bool more = turn();
        if (ending_) break;
        std::fill(channelReady_.begin(), channelReady_.end(), 0);
        if (more) {
            signalsReady = false;
            continue;
        }

        const uint32_t now = monotonicMs();
        int timeout = msUntilDue(now);
        for (const auto& saver : savers_)
            for (const auto at : {saver->restartAt(), saver->hungAt()}) {
                if (!at) continue;
                const int ms = std::max(0, static_cast<int32_t>(*at - now));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        extra.assign(1, {signals_.fd(), POLLIN, 0});
        extraChild.clear();
        for (std::size_t i = 0; i < savers_.size(); ++i)
            if (savers_[i]->channel() >= 0) {
                extra.push_back({savers_[i]->channel(), POLLIN, 0});
                extraChild.push_back(i);
            }
        const uint32_t layout = layoutChanges_;
        if (!wait(timeout, std::span(extra))) {
            // The display is gone, and with it the session: nothing is left
            // to lock.
            stopSavers();
            endLock(1);
            break;
        }
        signalsReady = extra[0].revents != 0;
        if (layout != layoutChanges_) {
            std::fill(channelReady_.begin(), channelReady_.end(), 1);
            continue;
        }
        // A child's silence is judged only after a wait that would have
        // heard it: a keeper kept busy (reconnecting, say) finds what was
        // sent meanwhile waiting on the channel.
        const uint32_t after = monotonicMs();
        for (std::size_t k = 0; k < extraChild.size(); ++k) {
            SaverChild& saver = *savers_[extraChild[k]];
            if (extra[k + 1].revents != 0) {
                channelReady_[extraChild[k]] = 1;
                saver.heard(after);
            } else {
                saver.killIfHung(after, err_);
            }
        }
    }
}

void KeeperLoop::startSaver(std::size_t child) {
    SaverChild& saver = *savers_[child];
    FdPair ends;
    if (!makeDatagramPair(ends)) {
        err_ << "wreck: cannot make the saver's channel: " << std::strerror(errno) << '\n';
        saver.retryLater();
        return;
    }
    KeptScreen screen;
    screen.channel = ends.second.get();
    screen.monitor = screens_.monitor(child);
    if (!prepareScreen(child, screen)) {
        saver.retryLater();
        return;
    }
    const int keeperEnd = ends.first.get();
    saver.start(
        std::move(ends), [&] { runChild(screen, keeperEnd); }, err_);
    channelReady_[child] = 1;
}

void KeeperLoop::stopSavers() {
    // All are told first, so that they end together, not one after another.
    for (const auto& saver : savers_) saver->askToStop();
    for (const auto& saver : savers_) saver->stop();
}

void KeeperLoop::readReadyChannels() {
    for (std::size_t i = 0; i < savers_.size() && !ending_; ++i)
        if (channelReady_[i] && savers_[i]->channel() >= 0) readChannel(i);
}

void KeeperLoop::runChild(const KeptScreen& screen, int keeperEnd) {
    // The child keeps nothing of the keeper's: not its connection (the saver
    // opens its own where it needs one), not its signals, not its end of the
    // channel, nor the channels of the other children.
    closeInChild(keeperEnd);
    for (const auto& saver : savers_)
        if (saver->channel() >= 0) closeInChild(saver->channel());
    KeptScreen own = screen;
    leaveInChild(own);
    signals_.leave();
    SaverChild::run([&] { return terms_.saver(own); },
                    [&](int status) { announceEnd(own.channel, status); });
}

void KeeperLoop::reapSavers() {
    for (std::size_t i = 0; i < savers_.size(); ++i) {
        const SaverChild::Reaped reaped = savers_[i]->reap([this, i] { readChannel(i); }, err_);
        switch (reaped.kind) {
            case SaverChild::Reaped::Kind::Alive: break;
            case SaverChild::Reaped::Kind::LockEnds:
                // One lock: the password typed on one monitor opens them all.
                stopSavers();
                endLock(reaped.status);
                return;
            case SaverChild::Reaped::Kind::Restarting:
                if (asking_ == i) asking_.reset();
                childDied(i);
                break;
        }
    }
}

std::size_t KeeperLoop::addMonitor(Monitor monitor) {
    ++layoutChanges_;
    const std::string name = monitor.name;
    screens_.add(std::move(monitor));
    savers_.push_back(std::make_unique<SaverChild>(terms_.mustHold, terms_.restartBurst,
                                                   terms_.restartWindowMs, terms_.silenceMs));
    channelReady_.push_back(1);
    for (std::size_t i = 0; i < savers_.size(); ++i)
        savers_[i]->setWhere(savers_.size() > 1 ? screens_.monitor(i).name : std::string());
    const std::size_t child = savers_.size() - 1;
    if (!pointerOn_) pointerOn_ = child;
    startSaver(child);
    return child;
}

void KeeperLoop::removeMonitor(std::size_t child) {
    if (child >= savers_.size()) return;
    ++layoutChanges_;
    const bool hadPrompt = asking_ == child;
    savers_[child]->stop();
    savers_.erase(savers_.begin() + static_cast<std::ptrdiff_t>(child));
    channelReady_.erase(channelReady_.begin() + static_cast<std::ptrdiff_t>(child));
    screens_.remove(child);
    auto shift = [child](std::optional<std::size_t>& index) {
        if (!index) return;
        if (*index == child)
            index.reset();
        else if (*index > child)
            --*index;
    };
    shift(asking_);
    shift(pointerOn_);
    if (!pointerOn_) pointerOn_ = firstShowing();
    if (savers_.size() == 1) savers_[0]->setWhere({});
    // The prompt had no monitor left to show on: it comes up on the one
    // that has the keys now.
    if (hadPrompt && pointerOn_ && savers_[*pointerOn_]->running()) nudge(*pointerOn_);
}

void KeeperLoop::changeMonitor(std::size_t child, Monitor monitor,
                               const std::function<void()>& remake) {
    if (child >= savers_.size()) return;
    ++layoutChanges_;
    if (asking_ == child) asking_.reset();
    savers_[child]->stop();
    screens_.change(child, std::move(monitor));
    remake();
    if (screens_.entries()[child].shows == Shows::Saver) startSaver(child);
}

void KeeperLoop::endLock(int status) {
    ending_ = true;
    status_ = status;
}

std::optional<std::size_t> KeeperLoop::firstShowing() const {
    for (std::size_t i = 0; i < screens_.size(); ++i)
        if (screens_.entries()[i].shows == Shows::Saver) return i;
    return std::nullopt;
}

std::optional<KeeperLoop::Aim> KeeperLoop::pointerAt(int desktop, int x, int y) {
    if (const auto under = screens_.at(desktop, x, y)) pointerOn_ = under;
    const std::optional<std::size_t> child = asking_ ? asking_ : pointerOn_;
    if (!child || *child >= screens_.size()) return std::nullopt;
    const Monitor& monitor = screens_.monitor(*child);
    const PixelRect& rect = monitor.rect;
    Aim aim{*child, x - rect.left, y - rect.top};
    // Off its monitor (the pointer went on while the prompt asks, or lies in
    // a gap), the point stays at the edge of the child's screen.
    if (monitor.desktop != desktop) {
        aim.x = rect.width() / 2;
        aim.y = rect.height() / 2;
    }
    aim.x = std::clamp(aim.x, 0, std::max(0, rect.width() - 1));
    aim.y = std::clamp(aim.y, 0, std::max(0, rect.height() - 1));
    return aim;
}

std::optional<std::size_t> KeeperLoop::keysTo() const {
    return asking_ ? asking_ : pointerOn_;
}

void KeeperLoop::setAsking(std::size_t child, bool asking) {
    if (asking)
        asking_ = child;
    else if (asking_ == child)
        asking_.reset();
}

}  // namespace host
