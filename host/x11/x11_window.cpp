// The window we make ourselves, in configuration mode (the saver's is the
// keeper's), and the empty cursor shown while the module hides the pointer.
#include <X11/Xutil.h>

#include "x11_modes.h"

namespace host::x11 {

std::string X11ConfigureMode::createWindow(const ChosenVisual& visual, int width, int height) {
    XSetWindowAttributes attributes{};
    const unsigned long mask = CWBorderPixel | CWColormap | CWEventMask | CWBackPixel;
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    attributes.colormap = visual.colormap;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | FocusChangeMask |
                            StructureNotifyMask;
    ErrorTrap trap(display_);
    window_ = XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, visual.depth, InputOutput,
                            visual.visual, mask, &attributes);
    if (trap.sync() != 0 || window_ == None) {
        window_ = None;
        return "cannot create a window";
    }
    target_ = window_;

    // The cursor we show when the module hides it: one transparent pixel.
    Pixmap empty = XCreatePixmap(display_, window_, 1, 1, 1);
    GC gc = XCreateGC(display_, empty, 0, nullptr);
    XSetForeground(display_, gc, 0);
    XFillRectangle(display_, empty, gc, 0, 0, 1, 1);
    XFreeGC(display_, gc);
    XColor black{};
    invisibleCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display_, empty);
    return {};
}

}  // namespace host::x11
