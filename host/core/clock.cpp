#include "host/clock.h"

#include <cerrno>
#include <ctime>

namespace host {

uint32_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The tick count wraps at 2^32 ms, as GetTickCount does.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void pauseMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

Clock& systemClock() {
    class System final : public Clock {
      public:
        uint32_t now() override { return monotonicMs(); }
    };
    static System clock;
    return clock;
}

}  // namespace host
