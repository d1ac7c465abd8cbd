// Embedded mode: drawing on a window another program owns (XScreenSaver's,
// by --root or --window-id). We take its size, its visual and the picture of
// the desktop it may carry, watch only its exposures and its end, and leave
// its input alone.
#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>

#include "x11_modes.h"

namespace host::x11 {

namespace {

// A shown child of `window` that covers all of it, which hides whatever is
// drawn on the window itself; None when there is none.
Window coveringChild(Display* display, Window window, int width, int height) {
    ErrorTrap trap(display);  // a child may go while we look
    Window rootReturn = None, parent = None, *children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (XQueryTree(display, window, &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == None; ++i) {
            XWindowAttributes child{};
            if (!XGetWindowAttributes(display, children[i], &child)) continue;
            const int outside = 2 * child.border_width;
            if (child.map_state == IsViewable && child.c_class == InputOutput && child.x <= 0 &&
                child.y <= 0 && child.x + child.width + outside >= width &&
                child.y + child.height + outside >= height)
                found = children[i];
        }
    }
    if (children) XFree(children);
    trap.sync();
    return found;
}

}  // namespace

std::string X11EmbeddedMode::openMode(const X11Options& options) {
    Window target = root_;
    if (options.windowId) {
        target = *options.windowId;
    } else if (const char* named = std::getenv("XSCREENSAVER_WINDOW"); named && *named) {
        auto id = parseWindowId(named);
        if (!id) return std::string("XSCREENSAVER_WINDOW is not a window id: ") + named;
        target = *id;
    }
    XWindowAttributes attributes{};
    {
        ErrorTrap trap(display_);
        Status found = XGetWindowAttributes(display_, target, &attributes);
        if (trap.sync() != 0 || !found) return "there is no window " + hexId(target);
    }
    if (attributes.c_class == InputOnly) return "window " + hexId(target) + " cannot be drawn on";
    auto layout = PixelLayout::of(attributes.visual, attributes.depth);
    if (!layout) return "window " + hexId(target) + " is not true colour";
    if (options.windowId)
        if (Window child = coveringChild(display_, target, attributes.width, attributes.height))
            std::fprintf(stderr,
                         "wreck: window %s is covered whole by its child %s, so nothing drawn "
                         "on it shows; name the window that shows the program's content "
                         "(xwininfo -children -id %s lists them)\n",
                         hexId(target).c_str(), hexId(child).c_str(), hexId(target).c_str());
    target_ = target;
    if (target == root_) {
        // The root by hand: drawn on, it would keep the glitches once we are
        // gone. A window of our own in its place, under every other, shows
        // the same, and the server puts the root's background back when it
        // goes, however the run ends.
        XSetWindowAttributes own{};
        own.override_redirect = True;
        own.background_pixmap = None;
        ErrorTrap trap(display_);
        own_ =
            XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), 0, attributes.depth,
                          InputOutput, attributes.visual, CWOverrideRedirect | CWBackPixmap, &own);
        if (own_ != None) {
            XLowerWindow(display_, own_);
            XMapWindow(display_, own_);
        }
        if (trap.sync() != 0 || own_ == None) {
            own_ = None;
            return "cannot draw on the root window";
        }
        target_ = own_;
    }
    makeFramebuffer(attributes.visual, attributes.depth, *layout, attributes.width,
                    attributes.height, options.sharedMemory);
    virtualX_ = framebuffer_->width() / 2;
    virtualY_ = framebuffer_->height() / 2;
    {
        // Exposures to repaint, and the end of the window: nothing else, since
        // the program that owns the window owns its input.
        ErrorTrap trap(display_);
        XSelectInput(display_, target_, ExposureMask | StructureNotifyMask);
        if (trap.sync() != 0) return "cannot watch window " + hexId(target);
    }

    // XScreenSaver 6 leaves a picture of the desktop on its window as a pixmap;
    // without one the screen starts black.
    Atom screenshot = XInternAtom(display_, "_SCREENSAVER_SCREENSHOT", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    {
        ErrorTrap trap(display_);
        if (XGetWindowProperty(display_, target, screenshot, 0, 1, False, XA_PIXMAP, &type, &format,
                               &items, &after, &data) == Success &&
            type == XA_PIXMAP && format == 32 && items == 1 && data) {
            Pixmap pixmap = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
            captureDesktop(pixmap, *layout, attributes.visual);
        }
        if (data) XFree(data);
        trap.sync();
    }
    framebuffer_->markAllDirty();
    shown_.showingFramebuffer();
    // Nothing is sent yet: the first frame goes with the platform's first
    // wait, after the saver has had its chance to clear the screen, so that
    // a saver that clears it never shows the desktop first.
    startPresenting(attributes.visual, attributes.depth, *layout, options.sharedMemory);
    return {};
}

void X11EmbeddedMode::releaseMode() {
    // Another's window is only let go of; one of our own goes.
    presenter_.reset();
    if (own_ != None) XDestroyWindow(display_, own_);
    own_ = None;
}

bool X11EmbeddedMode::handleModeEvent(XEvent& event) {
    if (event.type != DestroyNotify) return false;
    // The embedding program took its window away: its way of ending us.
    if (event.xdestroywindow.window == target_ && stopReason_ == StopReason::Running)
        stopReason_ = StopReason::WindowGone;
    return true;
}

}  // namespace host::x11
