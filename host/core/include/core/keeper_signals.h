// A keeper's signals: SIGTERM and SIGINT ask the lock to end, SIGCHLD says a
// saver child ended. The handlers only note the stop and wake the keeper's
// loop through a pipe. SIGPIPE is ignored: a connection the display server
// closes must be an error the keeper sees, not its end.
#pragma once

#include <csignal>

namespace host {

// One keeper a process: the handlers are installed while it lives.
class KeeperSignals {
  public:
    KeeperSignals();
    ~KeeperSignals();
    KeeperSignals(const KeeperSignals&) = delete;
    KeeperSignals& operator=(const KeeperSignals&) = delete;

    // The read end of the pipe: readable once a signal arrived.
    int fd() const;
    // Empties the pipe, so that the loop's poll does not keep waking.
    void drain();
    // SIGTERM or SIGINT once one arrived (the first), else 0.
    int stopSignal() const;
    // In a saver child: the handlers as they were before the keeper, and
    // none of its pipe.
    void leave();

  private:
    struct sigaction previous_[4] = {};
};

}  // namespace host
