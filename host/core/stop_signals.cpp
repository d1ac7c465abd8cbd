#include "core/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

namespace host {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

int users = 0;
int pipeFds[2] = {-1, -1};
volatile sig_atomic_t noted = 0;
struct sigaction previous[std::size(kStopSignals)];

void onStopSignal(int signal) {
    int saved = errno;
    if (noted == 0) noted = signal;
    char byte = 1;
    // The pipe is non-blocking: when it is full the wake-up is already there.
    [[maybe_unused]] ssize_t written = write(pipeFds[1], &byte, 1);
    // A handler the program installed before us hears of it too (the default
    // action, ending the process, is exactly what we replace).
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        const struct sigaction& before = previous[i];
        if (kStopSignals[i] == signal && !(before.sa_flags & SA_SIGINFO) &&
            before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
            before.sa_handler(signal);
    }
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    if (users++ > 0) return;
    noted = 0;
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) pipeFds[0] = pipeFds[1] = -1;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &action, &previous[i]);
}

StopSignals::~StopSignals() {
    if (--users > 0) return;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &previous[i], nullptr);
    for (int& fd : pipeFds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    noted = 0;
}

int StopSignals::fd() const {
    return pipeFds[0];
}

int StopSignals::take() {
    char buffer[64];
    if (pipeFds[0] >= 0)
        while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
        }
    return noted;
}

int StopSignals::pending() const {
    return noted;
}

}  // namespace host
