// The lock on Wayland, in two processes, as on X11. A small keeper is the
// only client of the compositor: it covers every output with a layer surface
// on the overlay layer, takes the keyboard (and, with a password, all input
// through the input inhibitor), and shows what the saver draws. The saver
// (module, platform, host) runs as its child: a client cannot draw into
// another's surface, so the child draws into memory the keeper shares with it
// (KeptScreen::pixels) and says over a socket pair what changed; the keeper
// hands it the input the same way. A saver that dies does not unlock; only
// the saver's own end does.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "core/keeper.h"

namespace host {

struct WaylandKeeperOptions : KeeperTerms {
    std::string display;  // empty: $WAYLAND_DISPLAY
    // Whether the screen is locked at all (password protection on). A lock
    // needs a compositor that keeps input to us; without protection the
    // saver runs as a plain one, above every window.
    bool protect = false;
    // Whether the saver starts from the desktop's picture (screencopy);
    // otherwise, and where the compositor gives none, it starts from black.
    bool captureDesktop = true;
    // --scale: each pixel of a saver's screen a block of this many of its
    // output's pixels a side; unset, the output's own scale to the nearest
    // whole number (1.5 gives 2).
    std::optional<int> scale;
};

// Covers the outputs and runs saver children (KeeperLoop::run says what the
// status is; 1 also when the compositor cannot be used for it).
int runWaylandKeeper(const WaylandKeeperOptions& options, std::ostream& err);

}  // namespace host
