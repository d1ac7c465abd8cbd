// The real machine on a Wayland compositor. The saver runs under a keeper
// (wayland/wayland_keeper.h), which alone talks to the compositor: it covers
// every output with layer surfaces, holds the input and shows the frames the
// saver child draws; the child's host (kept mode) has no connection of its
// own. Configuration mode is a client of the compositor like any other, each
// surface of the platform an xdg_toplevel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/desktop_host.h"
#include "core/keeper.h"
#include "core/made.h"
#include "host/clock.h"

namespace host {

struct WaylandOptions {
    enum class Mode : uint8_t {
        // Full screen under a keeper: drawing into the memory the keeper
        // shows, from the desktop it captured, with input only from its
        // channel.
        Kept,
        // Each surface the platform shows is an xdg_toplevel of ours.
        Configure,
    };
    Mode mode = Mode::Kept;

    // The display to connect to; empty means $WAYLAND_DISPLAY.
    std::string display;

    // Kept mode: what the keeper gave the saver child.
    const KeptScreen* kept = nullptr;

    // The clock the host reads; null for the system's.
    Clock* clock = nullptr;

    // Configuration mode: each pixel of the screen a block of this many of
    // the output's pixels a side; unset, the output's own scale.
    std::optional<int> scale;
};

// The Wayland machine adds nothing to a desktop's host.
using WaylandHost = DesktopHost;

// Makes the Wayland host for a mode. Fails when the compositor cannot be
// reached or lacks what the mode needs.
Made<WaylandHost> openWaylandHost(const WaylandOptions& options);

}  // namespace host
