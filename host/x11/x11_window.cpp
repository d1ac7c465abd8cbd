// The window we make ourselves, in saver and in configuration mode: a visual
// the framebuffer can be shown in, the window, and the empty cursor shown
// while the module hides the pointer.
#include <X11/Xutil.h>

#include "x11_machine.h"

namespace host::x11 {

std::optional<ChosenVisual> chooseVisual(Display* display, int screen) {
    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    if (PixelLayout::of(visual, depth))
        return ChosenVisual{visual, depth, DefaultColormap(display, screen), false};
    XVisualInfo info{};
    if (!XMatchVisualInfo(display, screen, 24, TrueColor, &info)) return std::nullopt;
    Colormap colormap =
        XCreateColormap(display, RootWindow(display, screen), info.visual, AllocNone);
    return ChosenVisual{info.visual, info.depth, colormap, true};
}

std::string X11Machine::createWindow(const ChosenVisual& visual, int width, int height,
                                     bool saver) {
    XSetWindowAttributes attributes{};
    unsigned long mask = CWBorderPixel | CWColormap | CWEventMask;
    attributes.border_pixel = 0;
    attributes.colormap = visual.colormap;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | FocusChangeMask |
                            StructureNotifyMask;
    if (saver) {
        // No background: until the first update the window shows what was
        // under it, the very desktop the framebuffer starts with.
        mask |= CWOverrideRedirect | CWBackPixmap;
        attributes.override_redirect = True;
        attributes.background_pixmap = None;
        attributes.event_mask |= VisibilityChangeMask;
    } else {
        mask |= CWBackPixel;
        attributes.background_pixel = 0;
    }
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
