#include "core/keeper_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace host {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGCHLD, SIGPIPE};
int wakeFds[2] = {-1, -1};
volatile sig_atomic_t noted = 0;

void onSignal(int signal) {
    const int saved = errno;
    if ((signal == SIGTERM || signal == SIGINT) && noted == 0) noted = signal;
    const char byte = 1;
    // The pipe is non-blocking: when it is full the wake-up is already there.
    [[maybe_unused]] ssize_t written = write(wakeFds[1], &byte, 1);
    errno = saved;
}

void closePipe() {
    for (int& fd : wakeFds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

}  // namespace

KeeperSignals::KeeperSignals() {
    static_assert(std::size(kSignals) == sizeof previous_ / sizeof previous_[0]);
    if (pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds[0] = wakeFds[1] = -1;
    noted = 0;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        action.sa_handler = kSignals[i] == SIGPIPE ? SIG_IGN : onSignal;
        sigaction(kSignals[i], &action, &previous_[i]);
    }
}

KeeperSignals::~KeeperSignals() {
    leave();
}

int KeeperSignals::fd() const {
    return wakeFds[0];
}

void KeeperSignals::drain() {
    char buffer[64];
    if (wakeFds[0] >= 0)
        while (read(wakeFds[0], buffer, sizeof buffer) > 0) {
        }
}

int KeeperSignals::stopSignal() const {
    return noted;
}

void KeeperSignals::leave() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &previous_[i], nullptr);
    closePipe();
}

}  // namespace host
