#include "core/keeper_signals.h"

#include <iterator>

#include "core/signal_wake.h"

namespace host {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGCHLD, SIGPIPE};
WakePipe wakePipe;
volatile sig_atomic_t noted = 0;

void onSignal(int signal) {
    if ((signal == SIGTERM || signal == SIGINT) && noted == 0) noted = signal;
    wakePipe.wake();
}

}  // namespace

KeeperSignals::KeeperSignals() {
    static_assert(std::size(kSignals) == sizeof previous_ / sizeof previous_[0]);
    wakePipe.open();
    noted = 0;
    installHandlers(kSignals, onSignal, SA_RESTART | SA_NOCLDSTOP, previous_, SIGPIPE);
}

KeeperSignals::~KeeperSignals() {
    leave();
}

int KeeperSignals::fd() const {
    return wakePipe.readEnd();
}

void KeeperSignals::drain() {
    wakePipe.drain();
}

int KeeperSignals::stopSignal() const {
    return noted;
}

void KeeperSignals::leave() {
    restoreHandlers(kSignals, previous_);
    wakePipe.close();
}

}  // namespace host
