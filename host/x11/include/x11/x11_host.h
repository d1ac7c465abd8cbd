// The real machine: an X11 display. The emulated screen is shown in an X
// window, X key and pointer events become input events, and the clock is the
// system's monotonic clock. The platform above sees only host::Host; what is
// special about X (the one-saver-per-display check, why a start failed, why
// the run stopped) is here for the program that makes the host.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace host {

struct X11Options {
    enum class Mode : uint8_t {
        // Full screen over the real desktop: the desktop is captured as the
        // first screen content, keyboard and pointer are grabbed, and the
        // window stays on top. One saver per screen of a display.
        Saver,
        // The emulated screen is the X screen, and each surface the platform
        // shows is a window of the desktop's, managed by the window manager
        // but framed by the platform; closing one is an InputEvent::Close
        // naming it.
        Configure,
        // Drawing on a window that another program owns (XScreenSaver): no
        // grabs, no cursor changes, no input of our own.
        Embedded,
    };
    Mode mode = Mode::Saver;

    // The display to open; empty means $DISPLAY.
    std::string display;

    // Embedded mode: the window to draw on. Unset means the window that
    // $XSCREENSAVER_WINDOW names, else the root window.
    std::optional<unsigned long> windowId;

    // Send updates through MIT-SHM when the server offers it (and the
    // connection is local); otherwise, or when false, through XPutImage.
    bool sharedMemory = true;

    // How long to keep trying for the keyboard and pointer grabs when another
    // client holds them; each grab gets this much time.
    int grabRetryMs = 1000;
};

// Why wait() returned Stop.
enum class X11StopReason : uint8_t {
    Running,     // not stopped
    Signal,      // SIGTERM or SIGINT: see stopSignal()
    WindowGone,  // the window we drew on was destroyed (embedded mode)
};

class X11Host : public Host {
  public:
    // Saver mode only: another saver already runs on this display's screen
    // (another client owns the selection that marks it). Such a host shows
    // nothing and grabs nothing; the program's module should end at once.
    virtual bool anotherSaverRunning() const = 0;

    virtual X11StopReason stopReason() const = 0;
    // The signal that stopped the run, 0 when none did.
    virtual int stopSignal() const = 0;

    // True when updates go through shared memory.
    virtual bool sharedMemory() const = 0;

    // The X window that shows the framebuffer (0 when none does, as in
    // configuration mode).
    virtual unsigned long window() const = 0;
    // Configuration mode: the X window of a surface, 0 for none.
    virtual unsigned long surfaceWindow(uint32_t surface) const = 0;

    // Sends everything dirty now, ignoring the coalescing of present(), and
    // returns once the server has it.
    virtual void flush() = 0;
};

struct X11Opened {
    std::unique_ptr<X11Host> host;  // null when the display cannot be used
    std::string error;              // why, in words for the user, when host is null
};

// Makes the X11 host for a mode. Fails when the display cannot be opened, the
// window to draw on does not exist, the screen has no true-colour visual, or,
// in saver mode, the keyboard cannot be grabbed.
X11Opened openX11Host(const X11Options& options);

// A window id as --window-id gives it: decimal, or hexadecimal after "0x".
// Zero, junk and values beyond 32 bits (an X id has 29) are rejected.
std::optional<unsigned long> parseWindowId(std::string_view text);

}  // namespace host
