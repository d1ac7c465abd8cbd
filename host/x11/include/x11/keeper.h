// The lock on X11, in two processes. A small keeper owns what makes the
// screen locked: the keyboard and pointer grabs, the focus, and a black cover
// over every X screen, kept on top and in place whatever other clients do.
// The saver (module, platform, host) runs as its child: it draws into the
// keeper's window and hears the input through the keeper, over a socket pair,
// never from the server. A saver that dies does not unlock; only the saver's
// own end does.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "core/keeper.h"

namespace host {

struct X11KeeperOptions : KeeperTerms {
    std::string display;  // empty: $DISPLAY
    // The saver's window shows the desktop from the start, not black: for a
    // saver that plays over the desktop instead of clearing the screen. Only
    // then is the desktop's picture taken: a saver that clears the screen
    // never shows it, and the covers show sooner without (at 3840x2160 the
    // picture keeps the server busy longer than the rest of the start).
    bool showDesktop = false;
    // How long to keep trying for the grabs when another client holds one
    // (an open menu does, for a moment).
    int grabRetryMs = 5000;
    // --scale, for the saver children's screens; unset, the desktop's own.
    std::optional<int> scale;
};

// Locks the display and runs saver children (KeeperLoop::run says what the
// status is).
int runX11Keeper(const X11KeeperOptions& options, std::ostream& err);

}  // namespace host
