// The machine under the platform: a framebuffer, a stream of input events and
// a clock. A host knows pixels, keys and milliseconds; it knows nothing about
// windows or messages.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/events.h"
#include "host/framebuffer.h"

namespace host {

// What a wait ended with.
enum class WaitResult : uint8_t {
    Event,     // an input event is ready: call nextEvent()
    Deadline,  // the deadline passed
    Stop,      // the machine wants the task to end (duration over, signal)
};

class Host {
  public:
    virtual ~Host() = default;

    virtual Framebuffer& framebuffer() = 0;

    // Milliseconds since an arbitrary start, wrapping at 2^32 like the tick
    // count. On a virtual clock it moves only inside wait().
    virtual uint32_t now() = 0;

    // Blocks until an input event is ready, the deadline (a value of now())
    // passes, or the machine wants the task to stop. Without a deadline it
    // waits for an event or a stop only. Presents what is dirty before
    // sleeping.
    virtual WaitResult wait(std::optional<uint32_t> deadline) = 0;

    // As wait(), with a second deadline for something that only changes what
    // the screen shows (a caret's blink). It ends the wait as a deadline
    // does; but a machine on virtual time that has nothing else to come ends
    // the run as idle all the same, so a blinking caret keeps no finished
    // run alive. By default the earlier of the two is an ordinary deadline.
    virtual WaitResult waitWithRedraw(std::optional<uint32_t> deadline, uint32_t redrawAt) {
        if (deadline && static_cast<int32_t>(*deadline - redrawAt) <= 0) return wait(deadline);
        return wait(redrawAt);
    }

    // The next ready input event, if any; never blocks.
    virtual std::optional<InputEvent> nextEvent() = 0;

    // Sends the dirty parts of the framebuffer to whatever shows them.
    virtual void present() = 0;

    // The pointer as the machine sees it; warping it moves the real one.
    virtual void pointerPosition(int& x, int& y) = 0;
    virtual void warpPointer(int x, int y) = 0;
    virtual void setPointerVisible(bool visible) = 0;

    // The monitors the screen spans, in screen pixels, the primary first;
    // empty when the screen is one monitor. Where a dialog opens and where a
    // message box centres follow them.
    virtual std::vector<PixelRect> monitors() const { return {}; }

    // The beep of MessageBeep; a host without sound may ignore it.
    virtual void beep() {}

    // The surfaces that stand now, top first. A machine that shows the whole
    // screen as one picture ignores them.
    virtual void showSurfaces(const std::vector<Surface>& surfaces) { (void)surfaces; }
    // Whether showSurfaces means anything to this machine.
    virtual bool showsSurfaces() const { return false; }

    // Hands the move of a surface, held by the pointer at (x, y) with the left
    // button down, to whatever moves the machine's windows (a window manager),
    // so that it moves as the machine's other windows do. False when nothing
    // does, and the platform moves it itself. Where it goes comes back as
    // InputEvent::Moved, and the button as released.
    virtual bool moveSurface(uint32_t surface, int x, int y) {
        (void)surface, (void)x, (void)y;
        return false;
    }
};

}  // namespace host
