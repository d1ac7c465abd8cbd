#include "stop_signals.h"

#include <csignal>
#include <iterator>

namespace wreck {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;

// The signals whose default action ends the process, and which a program
// may catch: each of them ends a run as SIGTERM does, so that nothing it was
// writing is left behind. (SIGKILL cannot be caught; the temporary files of
// a run killed so are removed by the next run that writes the same file.)
constexpr int kAlsoEnding[] = {SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE,
                               SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

void onStopSignal(int signal) {
    // The first one names the stop.
    if (gStopSignal == 0) gStopSignal = signal;
}

// The machines listen for SIGTERM and SIGINT: the others are passed on as
// SIGTERM, once the stop carries their own number.
void onOtherEndingSignal(int signal) {
    onStopSignal(signal);
    std::raise(SIGTERM);
}

}  // namespace

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = onOtherEndingSignal;
    for (int signal : kAlsoEnding) {
        // One that whoever started us ignores (nohup, a shell's trap '' HUP)
        // stays ignored.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    // A write past the file size limit fails with EFBIG instead, which the
    // writer reports as it reports a full disk (a recording stops the run).
    std::signal(SIGXFSZ, SIG_IGN);
}

int stopSignal() {
    return gStopSignal;
}

}  // namespace wreck
