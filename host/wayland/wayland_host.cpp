// What the program that makes the Wayland host calls.
#include "wayland/wayland_host.h"

#include "wayland_modes.h"

namespace host {

Made<WaylandHost> openWaylandHost(const WaylandOptions& options) {
    return options.mode == WaylandOptions::Mode::Kept ? wayland::openKeptMode(options)
                                                      : wayland::openConfigureMode(options);
}

}  // namespace host
