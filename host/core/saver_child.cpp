#include "core/saver_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>

#include "host/clock.h"

namespace host {

namespace {

// How long a saver told to stop may take before it is killed.
constexpr uint32_t kStopGraceMs = 2000;
// A child that could not start is tried again after this long.
constexpr uint32_t kRetryMs = 1000;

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

SaverChild::SaverChild(std::function<bool()> mustHold, int restartBurst, uint32_t restartWindowMs,
                       uint32_t silenceMs)
    : mustHold_(std::move(mustHold)),
      restartBurst_(restartBurst),
      restartWindowMs_(restartWindowMs),
      silenceMs_(silenceMs) {}

SaverChild::~SaverChild() {
    stop();
}

void SaverChild::start(FdPair ends, const std::function<void()>& inChild, std::ostream& err) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        inChild();
        std::_Exit(70);  // inChild never returns
    }
    ends.second.reset();
    if (pid < 0) {
        err << "wreck: cannot start the saver: " << std::strerror(errno) << '\n';
        retryLater();
        return;
    }
    pid_ = pid;
    channel_ = std::move(ends.first);
    announced_.reset();
    hung_ = false;
    heardAt_ = monotonicMs();
    starts_.push_back(heardAt_);
}

void SaverChild::retryLater() {
    restartAt_ = monotonicMs() + kRetryMs;
}

void SaverChild::run(const std::function<SaverEnd()>& saver,
                     const std::function<void(int status)>& announce) {
    SaverEnd end{70, false};
    try {
        end = saver();
    } catch (...) {
        // Nothing may unwind into the keeper's frames, which live on in this
        // copy of the process: a fault like any other.
        std::abort();
    }
    if (end.own) announce(end.status);
    std::fflush(nullptr);
    std::exit(end.status);
}

void SaverChild::channelClosed() {
    channel_.reset();
}

std::optional<uint32_t> SaverChild::hungAt() const {
    if (!running() || silenceMs_ == 0 || hung_) return std::nullopt;
    return heardAt_ + silenceMs_;
}

bool SaverChild::killIfHung(uint32_t now, std::ostream& err) {
    const auto at = hungAt();
    if (!at || static_cast<int32_t>(now - *at) < 0) return false;
    // Its loop sends a heartbeat every second whatever it draws: this long
    // without a word, it is stopped or caught in a loop, and the keys typed
    // meanwhile reach no one. Killed, it is reaped as any dead child.
    err << "wreck: the saver sent nothing for " << (now - heardAt_) / 1000
        << " s and is taken for hung; it is killed\n";
    kill(pid_, SIGKILL);
    hung_ = true;
    return true;
}

SaverChild::Reaped SaverChild::reap(const std::function<void()>& lastWords, std::ostream& err) {
    if (pid_ <= 0) return {};
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return {};
    pid_ = -1;
    lastWords();
    channelClosed();
    if (WIFEXITED(status) && announced_ && *announced_ == WEXITSTATUS(status)) {
        // The saver's own end: the password was typed (or the run was only
        // as long as asked). Only this opens the lock.
        return {Reaped::Kind::LockEnds, *announced_};
    }
    return died(status, err);
}

SaverChild::Reaped SaverChild::died(int waitStatus, std::ostream& err) {
    const std::string how = hung_ && WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGKILL
                                ? std::string("hung and was killed")
                                : describeEnd(waitStatus);
    if (!mustHold_ || !mustHold_()) {
        err << "wreck: " << name() << ' ' << how
            << "; no password protects the screen, so the lock ends\n";
        const int code =
            WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
        return {Reaped::Kind::LockEnds, code != 0 ? code : 1};
    }
    const uint32_t t = monotonicMs();
    while (!starts_.empty() && t - starts_.front() >= restartWindowMs_) starts_.pop_front();
    if (static_cast<int>(starts_.size()) >= restartBurst_) {
        restartAt_ = starts_.front() + restartWindowMs_;
        err << "wreck: " << name() << ' ' << how << ", " << starts_.size() << " times in "
            << restartWindowMs_ / 1000
            << " s; the screen stays locked, and the saver starts again in "
            << (*restartAt_ - t + 999) / 1000 << " s\n";
    } else {
        restartAt_ = t;
        err << "wreck: " << name() << ' ' << how
            << "; the screen stays locked, and the saver starts again\n";
    }
    return {Reaped::Kind::Restarting, 0};
}

bool SaverChild::dueToStart(uint32_t now) {
    if (running() || !restartAt_ || static_cast<int32_t>(now - *restartAt_) < 0) return false;
    restartAt_.reset();
    return true;
}

std::optional<uint32_t> SaverChild::restartAt() const {
    if (running()) return std::nullopt;
    return restartAt_;
}

void SaverChild::askToStop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
}

void SaverChild::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const uint32_t start = monotonicMs();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
        if (monotonicMs() - start >= kStopGraceMs) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        pauseMs(10);
    }
    pid_ = -1;
    channelClosed();
}

}  // namespace host
