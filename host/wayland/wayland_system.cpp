#include "wayland_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <iterator>

namespace host::wayland {

uint32_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT};
int users = 0;
int pipeFds[2] = {-1, -1};
volatile sig_atomic_t noted = 0;
struct sigaction previous[std::size(kStopSignals)];

void onStopSignal(int signal) {
    const int saved = errno;
    if (noted == 0) noted = signal;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(pipeFds[1], &byte, 1);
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

}  // namespace host::wayland
