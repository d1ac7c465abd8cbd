// What the program that makes the Wayland host calls.
#include "wayland/wayland_host.h"

#include "wayland_modes.h"

namespace host {

Made<WaylandHost> openWaylandHost(const WaylandOptions& options) {
    std::string error;
    std::unique_ptr<WaylandHost> made = options.mode == WaylandOptions::Mode::Kept
                                            ? wayland::openKeptMode(options, error)
                                            : wayland::openConfigureMode(options, error);
    if (!made)
        return Made<WaylandHost>::failed(error.empty() ? "the Wayland host cannot start" : error);
    return made;
}

}  // namespace host
