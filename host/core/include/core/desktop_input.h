// What both desktop hosts' configuration modes do alike with the input the
// window system gives them: the platform hears the focus once a batch of
// events is done, a run of pointer moves as one, and the release of a press
// that a window manager's move took over.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "host/host.h"

namespace host {

// The keyboard focus among a task's windows, as the platform is told of it.
// Moving the focus from one of our windows to another is a focus out and a
// focus in in one batch: only where it came to is told.
class FocusReport {
  public:
    // A focus event came: the next take() looks where the focus is.
    void changed() { changed_ = true; }
    // After a batch of the display's events, with the surface that has the
    // focus now (none: none of ours has it). The event the platform is to
    // hear, or nothing when the focus is where it was last told.
    std::optional<InputEvent> take(std::optional<uint32_t> focused);

  private:
    bool changed_ = false;
    // The platform starts active, as the task's first window is.
    bool reported_ = true;
    uint32_t told_ = 0;  // the surface it last heard had the focus
};

// The pointer went to (x, y) on the screen: a move, or the move already last
// in `events` goes there instead. Only where the pointer went matters.
void queuePointerMove(std::deque<InputEvent>& events, int x, int y);

// A window manager (a compositor) took the left button's press over to move
// a window: it keeps the release, so the platform hears it now, at (x, y).
void queueMoveRelease(std::deque<InputEvent>& events, int x, int y);

}  // namespace host
