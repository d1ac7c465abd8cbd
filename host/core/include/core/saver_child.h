// The saver child as a keeper runs it: started in a process of its own,
// heard when it says how it will end, reaped, started again within bounds
// while the screen must stay locked, and stopped. What is drawn and how
// input reaches it is the keeper's; the life of the child is the same for
// every desktop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include "core/fd.h"

namespace host {

// How a saver child ended. Only an end of the saver's own (the password
// typed, a duration run out) ends the lock with its status; anything else,
// a stop by a signal included, is a death.
struct SaverEnd {
    int status = 0;
    bool own = false;
};

class SaverChild {
  public:
    // What a reaped child leaves the lock to do.
    struct Reaped {
        enum class Kind : uint8_t {
            Alive,       // it still runs
            LockEnds,    // with `status`: its own end, or nothing holds the lock
            Restarting,  // the screen stays locked; a new child starts when due
        };
        Kind kind = Kind::Alive;
        int status = 0;
    };

    // `mustHold` says whether a child that died leaves the screen locked; at
    // most `restartBurst` starts within `restartWindowMs`, past that the next
    // waits until the oldest start is that long ago. A child that says
    // nothing for `silenceMs` is taken for hung (0: never).
    SaverChild(std::function<bool()> mustHold, int restartBurst, uint32_t restartWindowMs,
               uint32_t silenceMs = 0);
    ~SaverChild();
    SaverChild(const SaverChild&) = delete;
    SaverChild& operator=(const SaverChild&) = delete;

    // Forks the child over the two ends of a channel made for it: `inChild`
    // runs in the child with `ends.second` its end and never returns; the
    // keeper keeps `ends.first`. On failure it says so and tries again a
    // second later.
    void start(FdPair ends, const std::function<void()>& inChild, std::ostream& err);
    // A child that could not even be prepared is tried again a second later.
    void retryLater();

    // In the child: runs the saver, `announce`s an own end with its status
    // to the keeper, and exits with the status.
    [[noreturn]] static void run(const std::function<SaverEnd()>& saver,
                                 const std::function<void(int status)>& announce);

    bool running() const { return pid_ > 0; }
    // The keeper's end of the channel, -1 when there is none.
    int channel() const { return channel_.get(); }
    // The child said it ends with this status.
    void announced(int status) { announced_ = status; }
    // The child closed its end.
    void channelClosed();

    // The child said something over its channel (a frame, a heartbeat,
    // anything): it is alive.
    void heard(uint32_t now) { heardAt_ = now; }
    // When the running child will have been silent too long, if it runs.
    std::optional<uint32_t> hungAt() const;
    // Kills a child silent too long (SIGKILL: a stopped one too), saying
    // so; it is reaped, and started again, as a crash. True when it did.
    bool killIfHung(uint32_t now, std::ostream& err);

    // Collects a child that ended, if it did: `lastWords` reads what it said
    // last; then its own end or a death, and what the lock does about it.
    Reaped reap(const std::function<void()>& lastWords, std::ostream& err);

    // True once, when a new child is due to start now.
    bool dueToStart(uint32_t now);
    // When the next child starts, while none runs and one is to.
    std::optional<uint32_t> restartAt() const;

    // Asks the child to end, and kills it when it takes too long.
    void stop();
    // Asks the child to end and does not wait: several children told so
    // one after another end together, and stop() collects each.
    void askToStop();

    // How the messages name it: "the saver" alone, or "the saver on DP-1"
    // where there are several.
    void setWhere(std::string monitor) { where_ = std::move(monitor); }

  private:
    Reaped died(int waitStatus, std::ostream& err);
    std::string name() const { return where_.empty() ? "the saver" : "the saver on " + where_; }

    std::function<bool()> mustHold_;
    int restartBurst_;
    uint32_t restartWindowMs_;
    uint32_t silenceMs_;

    pid_t pid_ = -1;
    Fd channel_;
    std::optional<int> announced_;  // the status it said it ends with
    std::deque<uint32_t> starts_;   // within the restart window
    std::optional<uint32_t> restartAt_;
    std::string where_;
    uint32_t heardAt_ = 0;  // when the running child last said anything
    bool hung_ = false;     // it was killed for it
};

}  // namespace host
