// The lock on X11, in two processes. A small keeper owns what makes the
// screen locked: the keyboard and pointer grabs, the focus, and a black cover
// over every X screen, kept on top and in place whatever other clients do.
// The saver (module, platform, host) runs as its child: it draws into the
// keeper's window and hears the input through the keeper, over a socket pair,
// never from the server. A saver that dies does not unlock; only the saver's
// own end does.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "host/host.h"

namespace host {

// What the saver child is given: an X11 host made with it (X11Options::kept)
// draws on the keeper's screen.
struct KeptScreen {
    int channel = -1;          // the child's end of the keeper's channel
    unsigned long window = 0;  // the keeper's window on the saver's screen
    // That screen as it was before the lock: a pixmap the keeper holds on
    // the server, 0 for none (the saver starts from black).
    unsigned long desktop = 0;
    // The window shows that picture already (as its background), so none of
    // it need be sent; else it is black.
    bool showsDesktop = false;
};

// How a saver child ended. Only an end of the saver's own (the password
// typed, a duration run out) ends the lock with its status; anything else,
// a stop by a signal included, is a death.
struct SaverEnd {
    int status = 0;
    bool own = false;
};

struct KeeperOptions {
    std::string display;  // empty: $DISPLAY
    // The saver's window shows the desktop from the start, not black: for a
    // saver that plays over the desktop instead of clearing the screen.
    bool showDesktop = false;
    // How long to keep trying for the grabs when another client holds one
    // (an open menu does, for a moment).
    int grabRetryMs = 5000;
    // Runs in the child process: the saver on a host made with the screen.
    std::function<SaverEnd(const KeptScreen&)> saver;
    // Asked when a child died: true when the lock must hold (password
    // protection is on), so that a new child starts; false ends the lock.
    std::function<bool()> mustHold;
    // At most this many new children within this many milliseconds; past
    // that the screen stays locked and black until the oldest start is that
    // long ago.
    int restartBurst = 5;
    uint32_t restartWindowMs = 60000;
};

// Locks the display and runs saver children until one ends by itself, or
// SIGTERM or SIGINT ends the lock. Returns the exit status for the program:
// the saver's own, 0 after a stop signal or when another saver already locks
// the display, 1 when the display cannot be locked (nothing is shown then),
// and nonzero when an unprotected saver died.
int runKeeper(const KeeperOptions& options, std::ostream& err);

}  // namespace host
