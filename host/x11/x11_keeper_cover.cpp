// The keeper's covers: a black window over every X screen, inside the
// composite overlay window where the server has one (so that no window, not
// even an override-redirect one that raises itself, gets above it), and put
// back at once whatever another client does to it: shaped, moved, resized,
// lowered, unmapped, reparented or destroyed, or the screen resized under it.
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <algorithm>
#include <string>

#include "host/clock.h"
#include "x11_keeper.h"
#include "x11_monitors.h"

namespace host::x11 {

namespace {

// How long a second wreck waits for the marker's owner to answer.
constexpr uint32_t kKeeperAnswerMs = 2000;

}  // namespace

void Keeper::makeCovers() {
    int shapeError = 0;
    if (!XShapeQueryExtension(display_, &shapeEvent_, &shapeError)) shapeEvent_ = -1;
    opacityAtom_ = XInternAtom(display_, "_NET_WM_WINDOW_OPACITY", False);
    keeperAtom_ = XInternAtom(display_, "_WRECK_KEEPER", False);
    int randrError = 0;
    if (!XRRQueryExtension(display_, &randrEvent_, &randrError)) randrEvent_ = -1;
    // The monitors are found once; a connection made again covers the
    // same ones, so that the children drawing on them go on.
    const bool first = screens().empty();
    std::vector<Monitor> monitors;
    for (int screen = 0; screen < ScreenCount(display_); ++screen) {
        Cover cover;
        cover.screen = screen;
        cover.visual = chooseVisual(display_, screen);
        cover.root = cover.parent = RootWindow(display_, screen);
        cover.width = DisplayWidth(display_, screen);
        cover.height = DisplayHeight(display_, screen);
        const std::string marker = "_WRECK_SAVER_" + std::to_string(screen);
        cover.marker = XInternAtom(display_, marker.c_str(), False);
        cover.window = makeCoverWindow(cover);
        // What others do beside our window, the root's own size, and on the
        // focus's screen the focus events that tell a grab has ended.
        XSelectInput(display_, cover.root,
                     SubstructureNotifyMask | StructureNotifyMask |
                         (screen == saverScreen_ ? FocusChangeMask : 0));
        // Monitors that come, go or change while we lock.
        if (randrEvent_ >= 0)
            XRRSelectInput(
                display_, cover.root,
                RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        covers_.push_back(cover);
        if (first)
            for (Monitor& monitor : monitorsOf(screen)) monitors.push_back(std::move(monitor));
    }
    if (first) {
        screens().lay(Screens::distinct(std::move(monitors)));
        // A screen with no true-colour visual has no saver to show.
        for (std::size_t i = 0; i < screens().size(); ++i)
            if (!covers_[static_cast<std::size_t>(screens().monitor(i).desktop)].visual)
                screens().showBlack(i);
        views_.clear();
        for (const Screens::Entry& entry : screens().entries())
            views_.push_back({entry.monitor.desktop, entry.monitor.rect});
    }
    makeViews();
}

Window Keeper::makeCoverWindow(const Cover& cover) {
    // Black, in the screen's own visual: the savers draw in windows of
    // their own inside it.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, cover.screen);
    attributes.border_pixel = attributes.background_pixel;
    attributes.event_mask = kCoverEvents;
    attributes.cursor = pointerShown_ ? None : invisibleCursor_;
    const Window window = XCreateWindow(
        display_, cover.parent, 0, 0, static_cast<unsigned>(cover.width),
        static_cast<unsigned>(cover.height), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask | CWCursor, &attributes);
    if (shapeEvent_ >= 0) XShapeSelectInput(display_, window, ShapeNotifyMask);
    XClassHint hint{const_cast<char*>("wreck"), const_cast<char*>("Wreck")};
    XSetClassHint(display_, window, &hint);
    XStoreName(display_, window, "wreck: locked");
    return window;
}

bool Keeper::claimMarkers() {
    // Looking and taking under a server grab: two savers started at the same
    // moment cannot both find the display free.
    XGrabServer(display_);
    bool free = true;
    for (const Cover& cover : covers_)
        if (XGetSelectionOwner(display_, cover.marker) != None) free = false;
    if (free)
        for (const Cover& cover : covers_)
            XSetSelectionOwner(display_, cover.marker, cover.window, CurrentTime);
    XUngrabServer(display_);
    if (!free) return false;
    for (const Cover& cover : covers_)
        if (XGetSelectionOwner(display_, cover.marker) != cover.window) return false;
    return true;
}

bool Keeper::anotherKeeperHolds() {
    // The marker's owner must be a cover as ours is, viewable over the whole
    // screen, and answer for it as a keeper does within a while: a client
    // that only took the selection, or left, or hangs, holds nothing.
    const Cover& ours = saverCover();
    const Window owner = XGetSelectionOwner(display_, ours.marker);
    if (owner == None || coverOf(owner)) return false;
    {
        ErrorTrap trap(display_);
        XWindowAttributes attributes{};
        const Status found = XGetWindowAttributes(display_, owner, &attributes);
        if (trap.sync() != 0 || !found || attributes.map_state != IsViewable ||
            attributes.width < ours.width || attributes.height < ours.height)
            return false;
    }
    XConvertSelection(display_, ours.marker, keeperAtom_, keeperAtom_, ours.window, CurrentTime);
    XFlush(display_);
    const uint32_t until = monotonicMs() + kKeeperAnswerMs;
    XEvent reply{};
    while (!XCheckTypedWindowEvent(display_, ours.window, SelectionNotify, &reply)) {
        const int32_t left = static_cast<int32_t>(until - monotonicMs());
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, left);
        XEventsQueued(display_, QueuedAfterReading);
    }
    if (reply.xselection.property == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool answered =
        XGetWindowProperty(display_, ours.window, keeperAtom_, 0, 1, True, keeperAtom_, &type,
                           &format, &count, &after, &data) == Success &&
        type == keeperAtom_ && format == 32 && count == 1;
    if (data) XFree(data);
    return answered;
}

void Keeper::captureDesktop() {
    // Each saver's first picture, its monitor's part of the desktop, taken
    // before anything of ours shows (for a saver that plays over the
    // desktop: one that clears the screen starts from black). It stays on the server, as a pixmap:
    // the keeper holds no pixels, and each saver child has the server write
    // it into its own memory.
    for (View& view : views_) {
        const int screen = view.screen;
        const Cover& cover = covers_[static_cast<std::size_t>(screen)];
        if (!cover.visual || view.window == None ||
            !PixelLayout::of(DefaultVisual(display_, screen), DefaultDepth(display_, screen)))
            continue;
        ErrorTrap trap(display_);
        const Pixmap picture =
            XCreatePixmap(display_, cover.root, static_cast<unsigned>(view.rect.width()),
                          static_cast<unsigned>(view.rect.height()),
                          static_cast<unsigned>(DefaultDepth(display_, screen)));
        XGCValues values{};
        values.subwindow_mode = IncludeInferiors;
        values.graphics_exposures = False;
        GC gc = XCreateGC(display_, picture, GCSubwindowMode | GCGraphicsExposures, &values);
        XCopyArea(display_, cover.root, picture, gc, view.rect.left, view.rect.top,
                  static_cast<unsigned>(view.rect.width()),
                  static_cast<unsigned>(view.rect.height()), 0, 0);
        XFreeGC(display_, gc);
        if (trap.sync() != 0) {
            XFreePixmap(display_, picture);
            continue;
        }
        view.desktop = picture;
        // The saver starts from it: the view shows it from the moment it is
        // mapped, so nothing black shows first and the saver need not send
        // it back; only where the view's visual is the picture's.
        if (cover.visual->depth == DefaultDepth(display_, screen) &&
            cover.visual->visual == DefaultVisual(display_, screen)) {
            XSetWindowBackgroundPixmap(display_, view.window, view.desktop);
            view.showsDesktop = true;
        }
    }
}

void Keeper::useOverlays() {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XCompositeQueryExtension(display_, &event, &error) ||
        !XCompositeQueryVersion(display_, &major, &minor) || (major == 0 && minor < 3))
        return;
    for (Cover& cover : covers_) {
        cover.overlay = XCompositeGetOverlayWindow(display_, cover.root);
        if (cover.overlay == None) continue;
        // A compositor may have shaped or unmapped it; only its input shape is
        // its business.
        XSelectInput(display_, cover.overlay, StructureNotifyMask | SubstructureNotifyMask);
        if (shapeEvent_ >= 0) {
            XShapeSelectInput(display_, cover.overlay, ShapeNotifyMask);
            unshape(cover.overlay, true);
        }
        XMapRaised(display_, cover.overlay);
        cover.parent = cover.overlay;
        XReparentWindow(display_, cover.window, cover.overlay, 0, 0);
        cover.obscurer = makeObscurer(cover);
    }
}

Window Keeper::makeObscurer(const Cover& cover) {
    // A compositor paints the picture it makes of the root's children onto
    // the overlay window, or onto the root, with IncludeInferiors: over our
    // cover too, which is in the overlay (XRender compositors do so: picom's
    // xrender backend, xcompmgr -c). Whatever it paints where another
    // window changed is that window, unless a window of ours is on top of
    // the root's children: then it paints this one, black. Without a
    // compositor the overlay hides it.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, cover.screen);
    attributes.border_pixel = attributes.background_pixel;
    attributes.event_mask = StructureNotifyMask | PropertyChangeMask;
    const Window window = XCreateWindow(
        display_, cover.root, 0, 0, static_cast<unsigned>(cover.width),
        static_cast<unsigned>(cover.height), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if (shapeEvent_ >= 0) XShapeSelectInput(display_, window, ShapeNotifyMask);
    XClassHint hint{const_cast<char*>("wreck"), const_cast<char*>("Wreck")};
    XSetClassHint(display_, window, &hint);
    XStoreName(display_, window, "wreck: locked");
    return window;
}

void Keeper::showCovers() {
    // The obscurers first: a compositor that paints before it has heard of
    // one paints the windows under it, and until the covers show that is
    // only the desktop as it was.
    bool obscured = false;
    for (const Cover& cover : covers_)
        if (cover.obscurer != None) {
            XMapRaised(display_, cover.obscurer);
            obscured = true;
        }
    if (obscured) XSync(display_, False);
    for (const Cover& cover : covers_) XMapRaised(display_, cover.window);
    // The focus too: when a grab ends, keys go to the focus.
    XSetInputFocus(display_, saverCover().window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void Keeper::keepCovers(const XEvent& event) {
    if (keepObscurer(event)) return;
    if (shapeEvent_ >= 0 && event.type == shapeEvent_ + ShapeNotify) {
        const auto& shape = reinterpret_cast<const XShapeEvent&>(event);
        // Unshaped is what we make it: that event is our own.
        if (!shape.shaped) return;
        if (coverOf(shape.window) || viewOf(shape.window)) unshape(shape.window, false);
        for (const Cover& cover : covers_)
            if (shape.window == cover.overlay && shape.kind == ShapeBounding)
                unshape(cover.overlay, true);
        return;
    }
    if (randrEvent_ >= 0 && (event.type == randrEvent_ + RRScreenChangeNotify ||
                             event.type == randrEvent_ + RRNotify)) {
        XRRUpdateConfiguration(const_cast<XEvent*>(&event));
        const Window root = event.type == randrEvent_ + RRScreenChangeNotify
                                ? reinterpret_cast<const XRRScreenChangeNotifyEvent&>(event).root
                                : reinterpret_cast<const XRRNotifyEvent&>(event).window;
        if (const int screen = desktopOf(root); screen >= 0) followMonitors(screen);
        return;
    }
    switch (event.type) {
        case DestroyNotify:
            if (Cover* cover = coverOf(event.xdestroywindow.window)) replaceCover(*cover);
            if (View* view = viewOf(event.xdestroywindow.window)) view->window = None;
            break;
        case UnmapNotify:
            if (View* view = viewOf(event.xunmap.window)) XMapWindow(display_, view->window);
            if (Cover* cover = coverOf(event.xunmap.window)) {
                XMapRaised(display_, cover->window);
                if (cover->screen == saverScreen_)
                    XSetInputFocus(display_, cover->window, RevertToParent, CurrentTime);
            }
            for (const Cover& cover : covers_)
                if (event.xunmap.window == cover.overlay) XMapRaised(display_, cover.overlay);
            break;
        case ReparentNotify:
            if (View* view = viewOf(event.xreparent.window)) {
                const Window parent = covers_[static_cast<std::size_t>(view->screen)].window;
                if (event.xreparent.parent != parent) {
                    XReparentWindow(display_, view->window, parent, view->rect.left,
                                    view->rect.top);
                    XMapWindow(display_, view->window);
                }
            }
            if (Cover* cover = coverOf(event.xreparent.window);
                cover && event.xreparent.parent != cover->parent) {
                XReparentWindow(display_, cover->window, cover->parent, 0, 0);
                XMapRaised(display_, cover->window);
                if (cover->screen == saverScreen_)
                    XSetInputFocus(display_, cover->window, RevertToParent, CurrentTime);
            }
            break;
        case ConfigureNotify: {
            const XConfigureEvent& change = event.xconfigure;
            if (const View* view = viewOf(change.window)) {
                if (change.x != view->rect.left || change.y != view->rect.top ||
                    change.width != view->rect.width() || change.height != view->rect.height() ||
                    change.border_width != 0) {
                    XSetWindowBorderWidth(display_, view->window, 0);
                    XMoveResizeWindow(display_, view->window, view->rect.left, view->rect.top,
                                      static_cast<unsigned>(view->rect.width()),
                                      static_cast<unsigned>(view->rect.height()));
                }
                break;
            }
            for (Cover& cover : covers_) {
                if (change.window == cover.root) {
                    // The screen grew or shrank (RandR): the cover follows it;
                    // beyond the saver's picture it stays black.
                    cover.width = change.width;
                    cover.height = change.height;
                    XMoveResizeWindow(display_, cover.window, 0, 0,
                                      static_cast<unsigned>(cover.width),
                                      static_cast<unsigned>(cover.height));
                    if (cover.overlay != None)
                        XResizeWindow(display_, cover.overlay, static_cast<unsigned>(cover.width),
                                      static_cast<unsigned>(cover.height));
                    if (cover.obscurer != None)
                        XResizeWindow(display_, cover.obscurer, static_cast<unsigned>(cover.width),
                                      static_cast<unsigned>(cover.height));
                } else if (change.window == cover.window) {
                    if (change.x != 0 || change.y != 0 || change.width != cover.width ||
                        change.height != cover.height || change.border_width != 0) {
                        XSetWindowBorderWidth(display_, cover.window, 0);
                        XMoveResizeWindow(display_, cover.window, 0, 0,
                                          static_cast<unsigned>(cover.width),
                                          static_cast<unsigned>(cover.height));
                    }
                } else if (change.event == cover.parent) {
                    // Another window moved or restacked beside ours.
                    XRaiseWindow(display_, cover.window);
                }
            }
            break;
        }
        case MapNotify:
            for (const Cover& cover : covers_)
                if (event.xmap.event == cover.parent && event.xmap.window != cover.window)
                    XRaiseWindow(display_, cover.window);
            break;
        case VisibilityNotify:
            if (event.xvisibility.state != VisibilityUnobscured)
                if (Cover* cover = coverOf(event.xvisibility.window))
                    XRaiseWindow(display_, cover->window);
            break;
        default: break;
    }
}

bool Keeper::keepObscurer(const XEvent& event) {
    // What others do to it is undone as for the cover: it stays black, whole,
    // on top of the root's children, and opaque to the compositor.
    if (shapeEvent_ >= 0 && event.type == shapeEvent_ + ShapeNotify) {
        const auto& shape = reinterpret_cast<const XShapeEvent&>(event);
        if (!obscurerOf(shape.window)) return false;
        if (shape.shaped) unshape(shape.window, false);
        return true;
    }
    switch (event.type) {
        case DestroyNotify:
            if (Cover* cover = obscurerOf(event.xdestroywindow.window)) {
                cover->obscurer = makeObscurer(*cover);
                XMapRaised(display_, cover->obscurer);
                return true;
            }
            return false;
        case UnmapNotify:
            if (Cover* cover = obscurerOf(event.xunmap.window)) {
                // A new window rather than the same one mapped again: a
                // compositor that meets the unmap and the map of one window
                // in quick succession may be left taking it for unmapped,
                // while a new window is one it has to start painting.
                const Window unmapped = cover->obscurer;
                cover->obscurer = makeObscurer(*cover);
                XMapRaised(display_, cover->obscurer);
                XDestroyWindow(display_, unmapped);
                return true;
            }
            return false;
        case ReparentNotify:
            if (Cover* cover = obscurerOf(event.xreparent.window)) {
                if (event.xreparent.parent != cover->root) {
                    XReparentWindow(display_, cover->obscurer, cover->root, 0, 0);
                    XMapRaised(display_, cover->obscurer);
                }
                return true;
            }
            return false;
        case ConfigureNotify: {
            const XConfigureEvent& change = event.xconfigure;
            if (Cover* cover = obscurerOf(change.window)) {
                if (change.x != 0 || change.y != 0 || change.width != cover->width ||
                    change.height != cover->height || change.border_width != 0) {
                    XSetWindowBorderWidth(display_, cover->obscurer, 0);
                    XMoveResizeWindow(display_, cover->obscurer, 0, 0,
                                      static_cast<unsigned>(cover->width),
                                      static_cast<unsigned>(cover->height));
                }
                // Restacked: by our own raise, or lowered by another client.
                // Its visibility tells nothing where a compositor redirects
                // it, so the root is asked.
                if (!obscurerOnTop(*cover)) XRaiseWindow(display_, cover->obscurer);
                return true;
            }
            // Another of the root's children moved, was restacked or grew
            // (the root itself is the cover's business).
            for (Cover& cover : covers_)
                if (cover.obscurer != None && change.event == cover.root &&
                    change.window != cover.root)
                    XRaiseWindow(display_, cover.obscurer);
            return false;
        }
        case MapNotify:
            for (Cover& cover : covers_)
                if (cover.obscurer != None && event.xmap.event == cover.root &&
                    event.xmap.window != cover.obscurer)
                    XRaiseWindow(display_, cover.obscurer);
            return false;
        case PropertyNotify:
            // A compositor draws a window as transparent as this says.
            if (Cover* cover = obscurerOf(event.xproperty.window)) {
                if (event.xproperty.state == PropertyNewValue &&
                    event.xproperty.atom == opacityAtom_)
                    XDeleteProperty(display_, cover->obscurer, opacityAtom_);
                return true;
            }
            return false;
        default: return false;
    }
}

void Keeper::replaceCover(Cover& cover) {
    {
        ErrorTrap trap(display_);
        cover.window = makeCoverWindow(cover);
        if (trap.sync() != 0) {
            // Its parent went with it (the overlay window): take the overlay
            // again, or cover from the root.
            cover.overlay =
                cover.overlay != None ? XCompositeGetOverlayWindow(display_, cover.root) : None;
            cover.parent = cover.overlay != None ? cover.overlay : cover.root;
            if (cover.overlay != None) XMapRaised(display_, cover.overlay);
            cover.window = makeCoverWindow(cover);
        }
    }
    // Its views went with it: they are made again after this batch of
    // events (keepViews), in the new cover.
    for (View& view : views_)
        if (view.screen == cover.screen) view.window = None;
    XMapRaised(display_, cover.window);
    XSetSelectionOwner(display_, cover.marker, cover.window, CurrentTime);
    if (cover.screen != saverScreen_) return;
    XSetInputFocus(display_, cover.window, RevertToParent, CurrentTime);
    holdInput();
}

void Keeper::unshape(Window window, bool boundingOnly) {
    XShapeCombineMask(display_, window, ShapeBounding, 0, 0, None, ShapeSet);
    if (boundingOnly) return;
    XShapeCombineMask(display_, window, ShapeClip, 0, 0, None, ShapeSet);
    XShapeCombineMask(display_, window, ShapeInput, 0, 0, None, ShapeSet);
}

bool Keeper::obscurerOnTop(const Cover& cover) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, cover.root, &root, &parent, &children, &count)) return false;
    bool top = false;
    for (unsigned i = count; i-- > 0;) {
        if (children[i] == cover.overlay) continue;
        top = children[i] == cover.obscurer;
        break;
    }
    if (children) XFree(children);
    return top;
}

Cover* Keeper::obscurerOf(Window window) {
    for (Cover& cover : covers_)
        if (cover.obscurer != None && cover.obscurer == window) return &cover;
    return nullptr;
}

Cover* Keeper::coverOf(Window window) {
    for (Cover& cover : covers_)
        if (cover.window == window) return &cover;
    return nullptr;
}

}  // namespace host::x11
