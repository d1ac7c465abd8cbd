// What every signal handler of the machines and keepers shares: a pipe that
// a handler writes a byte into, so that the loop's poll wakes and sees the
// signal at once, and the installing and putting back of handlers.
#pragma once

#include <csignal>
#include <cstddef>
#include <span>

namespace host {

// A non-blocking, close-on-exec pipe. Its members are plain data so that a
// handler can use a static one.
struct WakePipe {
    int fds[2] = {-1, -1};

    // False when the system has no pipe to give (the loop then wakes only by
    // its timeouts, and the signal is still noted).
    bool open();
    // In a signal handler: when the pipe is full the wake-up is already
    // there. Keeps errno.
    void wake() const noexcept;
    // Empties it, so that poll does not keep waking.
    void drain() const;
    void close();
    int readEnd() const { return fds[0]; }
};

// Installs `handler` (or SIG_IGN for the signals `ignored` names) for each
// of `signals`, keeping what was there in `previous` (as many).
void installHandlers(std::span<const int> signals, void (*handler)(int), int flags,
                     struct sigaction* previous, int ignored = 0);
// Puts back what installHandlers kept.
void restoreHandlers(std::span<const int> signals, const struct sigaction* previous);

}  // namespace host
