#include "core/signal_wake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/fd.h"

namespace host {

bool WakePipe::open() {
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) return true;
    fds[0] = fds[1] = -1;
    return false;
}

void WakePipe::wake() const noexcept {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(fds[1], &byte, 1);
    errno = saved;
}

void WakePipe::drain() const {
    char buffer[64];
    if (fds[0] >= 0)
        while (read(fds[0], buffer, sizeof buffer) > 0) {
        }
}

void WakePipe::close() {
    for (int& fd : fds) Fd(std::exchange(fd, -1)).reset();
}

void installHandlers(std::span<const int> signals, void (*handler)(int), int flags,
                     struct sigaction* previous, int ignored) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    for (std::size_t i = 0; i < signals.size(); ++i) {
        action.sa_handler = signals[i] == ignored ? SIG_IGN : handler;
        sigaction(signals[i], &action, &previous[i]);
    }
}

void restoreHandlers(std::span<const int> signals, const struct sigaction* previous) {
    for (std::size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &previous[i], nullptr);
}

}  // namespace host
