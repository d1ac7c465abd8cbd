// A saver child's sign of life to its keeper. The keeper takes a child that
// has said nothing over its channel (no frame, no heartbeat) for
// kSilenceMs for hung, and kills it as a crash; a kept mode's wait loop sends
// a heartbeat every kHeartbeatMs, so that a saver whose picture does not
// change is never taken for hung.
#pragma once

#include <cstdint>

#include "host/clock.h"

namespace host {

constexpr uint32_t kHeartbeatMs = 1000;
constexpr uint32_t kSilenceMs = 5000;

class Heartbeat {
  public:
    // Sends one with `send` when one is due now; then the real milliseconds
    // until the next is due.
    template <typename Send>
    int tend(Send&& send) {
        const uint32_t now = monotonicMs();
        if (!sent_ || now - last_ >= kHeartbeatMs) {
            send();
            sent_ = true;
            last_ = now;
        }
        return static_cast<int>(kHeartbeatMs - (now - last_));
    }

  private:
    bool sent_ = false;
    uint32_t last_ = 0;
};

}  // namespace host
