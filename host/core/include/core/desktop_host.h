// What the desktop machines (X11, Wayland) add to the host interface for the
// program that makes them: why a run stopped.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace host {

// Why wait() returned Stop.
enum class StopReason : uint8_t {
    Running,       // not stopped
    Signal,        // SIGTERM or SIGINT: see stopSignal()
    WindowGone,    // the window we drew on was destroyed (X11, embedded mode)
    KeeperGone,    // the keeper's channel closed (kept mode)
    Disconnected,  // the display closed the connection (Wayland, configuration mode)
};

class DesktopHost : public Host {
  public:
    virtual StopReason stopReason() const = 0;
    // The signal that stopped the run, 0 when none did.
    virtual int stopSignal() const = 0;
};

}  // namespace host
