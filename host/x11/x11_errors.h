// X protocol errors on the host's own connections are recorded, not fatal:
// Xlib's default handler ends the process, and a window that vanishes under
// us (XScreenSaver closing its window, a bad --window-id) must not do that.
#pragma once

#include <X11/Xlib.h>

namespace host::x11 {

// Registers a connection as the host's for its lifetime: its errors are kept
// for the traps below; errors of any other connection in the process go to the
// handler that was installed before.
class ErrorCapture {
  public:
    explicit ErrorCapture(Display* display);
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

  private:
    Display* display_;
};

// Collects the errors of the requests made while it lives: sync() makes the
// server answer everything sent so far and gives the first error code, 0 when
// none.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    int sync();

  private:
    Display* display_;
    int outer_;  // the code an enclosing trap had collected
};

}  // namespace host::x11
