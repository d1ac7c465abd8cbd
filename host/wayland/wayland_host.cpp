// What the program that makes the Wayland host calls.
#include "wayland/wayland_host.h"

#include "wayland_modes.h"

namespace host {

WaylandOpened openWaylandHost(const WaylandOptions& options) {
    std::string error;
    std::unique_ptr<WaylandHost> made = options.mode == WaylandOptions::Mode::Kept
                                            ? wayland::openKeptMode(options, error)
                                            : wayland::openConfigureMode(options, error);
    if (!made) return {nullptr, error.empty() ? "the Wayland host cannot start" : error};
    return {std::move(made), {}};
}

}  // namespace host
