// The savers' windows: one over each monitor of every X screen, in that
// screen's true-colour visual, from the monitor's part of the desktop; kept
// in place as the covers are, and made again, ended or started anew as
// monitors come, go and change.
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <string>

#include "x11_keeper.h"
#include "x11_monitors.h"

namespace host::x11 {

std::vector<Monitor> Keeper::monitorsOf(int screen) {
    return x11::monitorsOf(display_, screen, [this](Atom atom, const std::string& otherwise) {
        return atomName(atom, otherwise);
    });
}

std::string Keeper::atomName(Atom atom, const std::string& otherwise) {
    // Asked once: the monitors are looked at again every check of the grabs.
    if (atom == None) return otherwise;
    if (const auto known = atomNames_.find(atom); known != atomNames_.end()) return known->second;
    char* name = XGetAtomName(display_, atom);
    const std::string text = name ? name : otherwise;
    if (name) XFree(name);
    atomNames_.emplace(atom, text);
    return text;
}

void Keeper::makeViews() {
    for (std::size_t i = 0; i < views_.size(); ++i) {
        View& view = views_[i];
        if (view.window != None || screens().entries()[i].shows != Shows::Saver) continue;
        view.window = makeViewWindow(view);
        // A view made again (another client destroyed it, or its cover) is
        // black until its saver draws into it.
        view.showsDesktop = false;
    }
}

Window Keeper::makeViewWindow(const View& view) {
    // The saver draws in the visual it can draw in, over its monitor alone.
    const Cover& cover = covers_[static_cast<std::size_t>(view.screen)];
    const ChosenVisual& visual = *cover.visual;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = PixelLayout::of(visual.visual, visual.depth)->fromXrgb(0);
    attributes.border_pixel = attributes.background_pixel;
    attributes.colormap = visual.colormap;
    attributes.event_mask = StructureNotifyMask;
    attributes.cursor = pointerShown_ ? None : invisibleCursor_;
    const Window window = XCreateWindow(
        display_, cover.window, view.rect.left, view.rect.top,
        static_cast<unsigned>(view.rect.width()), static_cast<unsigned>(view.rect.height()), 0,
        visual.depth, InputOutput, visual.visual,
        CWBackPixel | CWBorderPixel | CWColormap | CWEventMask | CWCursor, &attributes);
    if (shapeEvent_ >= 0) XShapeSelectInput(display_, window, ShapeNotifyMask);
    XMapWindow(display_, window);
    return window;
}

void Keeper::keepViews() {
    // After a batch of events: a view another client destroyed, or that went
    // with its cover, is made again, and its saver told.
    for (std::size_t i = 0; i < views_.size(); ++i) {
        if (views_[i].window != None || screens().entries()[i].shows != Shows::Saver) continue;
        if (covers_[static_cast<std::size_t>(views_[i].screen)].window == None) continue;
        views_[i].window = makeViewWindow(views_[i]);
        if (saver(i).channel() >= 0) sendDrawInto(i);
    }
}

void Keeper::followMonitors(int screen) {
    // The monitors of `screen` now, against those the savers show on: a
    // monitor that went ends its saver, one that changed starts its saver
    // again at its new size, and a new one gets a saver of its own. Each
    // view is black from the moment it is made: nothing of the desktop
    // shows meanwhile.
    const Cover& cover = covers_[static_cast<std::size_t>(screen)];
    if (!cover.visual) return;
    std::vector<Monitor> now = Screens::distinct(monitorsOf(screen));
    for (std::size_t i = screens().size(); i-- > 0;) {
        const Monitor had = screens().monitor(i);
        if (had.desktop != screen) continue;
        const auto same = std::find_if(now.begin(), now.end(),
                                       [&](const Monitor& m) { return m.name == had.name; });
        if (same == now.end()) {
            removeMonitor(i);
            if (views_[i].window != None) XDestroyWindow(display_, views_[i].window);
            views_.erase(views_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (same->rect != had.rect) {
            changeMonitor(i, *same, [&] {
                View& view = views_[i];
                if (view.window != None) XDestroyWindow(display_, view.window);
                view.rect = same->rect;
                view.desktop = None;  // the desktop there now is not the one it had
                view.showsDesktop = false;
                view.window = makeViewWindow(view);
                XSync(display_, False);
            });
        }
        now.erase(same);
    }
    for (Monitor& monitor : now) {
        View view{screen, monitor.rect};
        view.window = makeViewWindow(view);
        views_.push_back(view);
        XSync(display_, False);
        addMonitor(std::move(monitor));
    }
}

View* Keeper::viewOf(Window window) {
    for (View& view : views_)
        if (view.window == window) return &view;
    return nullptr;
}

}  // namespace host::x11
