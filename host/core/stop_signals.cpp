#include "core/stop_signals.h"

#include <csignal>
#include <iterator>

#include "core/signal_wake.h"

namespace host {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

int users = 0;
WakePipe wakePipe;
volatile sig_atomic_t noted = 0;
struct sigaction previous[std::size(kStopSignals)];

void onStopSignal(int signal) {
    if (noted == 0) noted = signal;
    wakePipe.wake();
    // A handler the program installed before us hears of it too (the default
    // action, ending the process, is exactly what we replace).
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        const struct sigaction& before = previous[i];
        if (kStopSignals[i] == signal && !(before.sa_flags & SA_SIGINFO) &&
            before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
            before.sa_handler(signal);
    }
}

}  // namespace

StopSignals::StopSignals() {
    if (users++ > 0) return;
    noted = 0;
    wakePipe.open();
    installHandlers(kStopSignals, onStopSignal, SA_RESTART, previous);
}

StopSignals::~StopSignals() {
    if (--users > 0) return;
    restoreHandlers(kStopSignals, previous);
    wakePipe.close();
    noted = 0;
}

int StopSignals::fd() const {
    return wakePipe.readEnd();
}

int StopSignals::take() {
    wakePipe.drain();
    return noted;
}

int StopSignals::pending() const {
    return noted;
}

}  // namespace host
