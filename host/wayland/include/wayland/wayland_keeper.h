// The lock on Wayland, in two processes, as on X11. A small keeper is the
// only client of the compositor: it covers every output with a layer surface
// on the overlay layer, takes the keyboard (and, with a password, all input
// through the input inhibitor), and shows what the saver draws. The saver
// (module, platform, host) runs as its child: a client cannot draw into
// another's surface, so the child draws into memory the keeper shares with it
// and says over a socket pair what changed; the keeper hands it the input the
// same way. A saver that dies does not unlock; only the saver's own end does.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace host {

// What the saver child is given: a Wayland host made with it
// (WaylandOptions::kept) draws on the keeper's screen.
struct WaylandKeptScreen {
    int channel = -1;  // the child's end of the keeper's channel
    // Memory of width * height XRGB pixels, rows `width` apart, holding the
    // desktop as it was before the lock: what the child draws goes here.
    int pixels = -1;
    int width = 0;
    int height = 0;
};

// How a saver child ended: only an end of the saver's own ends the lock
// with its status; anything else is a death.
struct WaylandSaverEnd {
    int status = 0;
    bool own = false;
};

struct WaylandKeeperOptions {
    std::string display;  // empty: $WAYLAND_DISPLAY
    // Whether the screen is locked at all (password protection on). A lock
    // needs a compositor that keeps input to us; without protection the
    // saver runs as a plain one, above every window.
    bool protect = false;
    // Whether the saver starts from the desktop's picture (screencopy);
    // otherwise, and where the compositor gives none, it starts from black.
    bool captureDesktop = true;
    // Runs in the child process: the saver on a host made with the screen.
    std::function<WaylandSaverEnd(const WaylandKeptScreen&)> saver;
    // Asked when a child died: true when the lock must hold, so that a new
    // child starts; false ends the lock.
    std::function<bool()> mustHold;
    // At most this many new children within this many milliseconds; past
    // that the screen stays locked and black until the oldest start is that
    // long ago.
    int restartBurst = 5;
    uint32_t restartWindowMs = 60000;
};

// Covers the outputs and runs saver children until one ends by itself, or
// SIGTERM or SIGINT ends it. Returns the exit status for the program: the
// saver's own, 0 after a stop signal, 1 when the compositor cannot be used
// for it (nothing is shown then), and nonzero when an unprotected saver died.
int runWaylandKeeper(const WaylandKeeperOptions& options, std::ostream& err);

}  // namespace host
