// The modes of the Wayland host, each its own machine: what openWaylandHost
// chooses between.
#pragma once

#include "wayland/wayland_host.h"

namespace host::wayland {

// wayland_kept_mode.cpp: the saver child's host, in the keeper's memory.
Made<WaylandHost> openKeptMode(const WaylandOptions& options);

// wayland_configure_mode.cpp: the platform's surfaces as xdg_toplevels
// (wayland_desktop_windows.cpp), the seat's input on them.
Made<WaylandHost> openConfigureMode(const WaylandOptions& options);

}  // namespace host::wayland
