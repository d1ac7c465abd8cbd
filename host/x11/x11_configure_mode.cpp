// Configuration mode: the emulated screen is the X screen, and each surface
// the platform shows is a window of the desktop's at the surface's place,
// showing that part of the framebuffer. The platform draws the frames, so
// the window manager is asked for none; it still places, stacks and focuses
// the windows as it does the user's others.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "core/scale.h"
#include "core/text.h"
#include "x11_modes.h"
#include "x11_monitors.h"

namespace host::x11 {

namespace {

// The same in Latin-1 (WM_NAME): what 1252 adds to it becomes '?'.
std::string latin1FromCodePage1252(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xA0) c = '?';
    return out;
}

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status. Only
// the decorations are given, and they are none.
constexpr long kMotifHintsDecorations = 2;

}  // namespace

X11ConfigureMode::~X11ConfigureMode() {
    shutDown();
    if (display_ && invisibleCursor_ != None) XFreeCursor(display_, invisibleCursor_);
}

std::string X11ConfigureMode::openMode(const X11Options& options) {
    // GetSystemMetrics and the centring of dialogs see the user's screen.
    const int width = std::clamp(DisplayWidth(display_, screen_), 1, 32767);
    const int height = std::clamp(DisplayHeight(display_, screen_), 1, 32767);
    auto chosen = chooseVisual(display_, screen_);
    if (!chosen) return "the screen has no true-colour visual";
    visual_ = *chosen;
    const PixelLayout layout = *PixelLayout::of(visual_.visual, visual_.depth);
    makeFramebuffer(visual_.visual, visual_.depth, layout, width, height, options.sharedMemory);
    virtualX_ = framebuffer_->width() / 2;
    virtualY_ = framebuffer_->height() / 2;
    // A window never mapped: the group leader of the surfaces' windows, and
    // what the presenter's graphics context is made for.
    if (std::string error = createWindow(visual_, 1, 1); !error.empty()) return error;
    XClassHint classHint{const_cast<char*>("wreck"), const_cast<char*>("wreck")};
    XSetClassHint(display_, window_, &classHint);

    learnModifiers();
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    startPresenting(visual_.visual, visual_.depth, layout, options.sharedMemory);
    XSync(display_, False);
    return {};
}

std::vector<PixelRect> X11ConfigureMode::monitors() const {
    std::vector<PixelRect> rects;
    if (!display_) return rects;
    // Their names are not needed: each would cost a round trip.
    auto unnamed = [](Atom, const std::string& otherwise) { return otherwise; };
    for (const Monitor& monitor : Screens::distinct(monitorsOf(display_, screen_, unnamed)))
        rects.push_back(monitor.rect);
    return rects;
}

Window X11ConfigureMode::createSurfaceWindow(const Surface& surface) {
    XSetWindowAttributes attributes{};
    // No background: the window shows nothing of its own before the first
    // update, which follows at once.
    unsigned long mask = CWBorderPixel | CWColormap | CWEventMask | CWBackPixmap;
    attributes.border_pixel = 0;
    attributes.colormap = visual_.colormap;
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | FocusChangeMask |
                            StructureNotifyMask;
    const PixelRect r = scaledUp(surface.rect, scale_);
    ErrorTrap trap(display_);
    Window window = XCreateWindow(display_, root_, r.left, r.top, static_cast<unsigned>(r.width()),
                                  static_cast<unsigned>(r.height()), 0, visual_.depth, InputOutput,
                                  visual_.visual, mask, &attributes);
    if (trap.sync() != 0 || window == None) return None;

    XClassHint classHint{const_cast<char*>("wreck"), const_cast<char*>("wreck")};
    XSetClassHint(display_, window, &classHint);
    long pid = getpid();
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XSetWMProtocols(display_, window, &wmDeleteWindow_, 1);
    long motif[5] = {kMotifHintsDecorations, 0, 0, 0, 0};
    Atom motifAtom = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display_, window, motifAtom, motifAtom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    if (surface.owner != 0)
        if (Window owner = surfaceWindow(surface.owner); owner != None)
            XSetTransientForHint(display_, window, owner);
    describeSurfaceWindow(window, surface, false);
    if (!pointerVisible_) XDefineCursor(display_, window, invisibleCursor_);
    XMapWindow(display_, window);
    return window;
}

void X11ConfigureMode::describeSurfaceWindow(Window window, const Surface& surface, bool moved) {
    // A disabled window (the owner of a modal dialog) is not to be given the
    // focus, as Windows gives it none.
    XWMHints* hints = XAllocWMHints();
    if (hints) {
        hints->flags = InputHint | StateHint | WindowGroupHint;
        hints->input = surface.disabled ? False : True;
        hints->initial_state = NormalState;
        hints->window_group = window_;
        XSetWMHints(display_, window, hints);
        XFree(hints);
    }
    // A modal window is a dialog to the window manager, kept above its owner.
    Atom type = XInternAtom(
        display_, surface.modal ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL",
        False);
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    setModalState(window, surface.modal);
    const Atom iconAtom = XInternAtom(display_, "_NET_WM_ICON", False);
    if (surface.icon.size() >= 2 &&
        surface.icon.size() == 2 + std::size_t(surface.icon[0]) * surface.icon[1]) {
        // Format 32 is an array of longs to Xlib, whatever their width.
        std::vector<long> words(surface.icon.begin(), surface.icon.end());
        XChangeProperty(display_, window, iconAtom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(words.data()),
                        static_cast<int>(words.size()));
    } else {
        XDeleteProperty(display_, window, iconAtom);
    }
    const std::string latin1 = latin1FromCodePage1252(surface.title);
    XStoreName(display_, window, latin1.c_str());
    const std::string utf8 = utf8FromCodePage1252(surface.title);
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    // The platform's window has one size, and its place is the platform's:
    // both in whole emulated pixels.
    const PixelRect rect = scaledUp(surface.rect, scale_);
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = USPosition | PPosition | PMinSize | PMaxSize | PBaseSize;
        size->x = rect.left;
        size->y = rect.top;
        size->min_width = size->max_width = size->base_width = rect.width();
        size->min_height = size->max_height = size->base_height = rect.height();
        XSetWMNormalHints(display_, window, size);
        XFree(size);
    }
    if (moved)
        XMoveResizeWindow(display_, window, rect.left, rect.top,
                          static_cast<unsigned>(rect.width()),
                          static_cast<unsigned>(rect.height()));
}

void X11ConfigureMode::setModalState(Window window, bool modal) {
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    Atom modalAtom = XInternAtom(display_, "_NET_WM_STATE_MODAL", False);
    // Before the window is mapped the property is the request; after, the
    // window manager owns it and hears a change as a message.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsUnmapped) {
        if (modal)
            XChangeProperty(display_, window, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&modalAtom), 1);
        else
            XDeleteProperty(display_, window, state);
        return;
    }
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = state;
    message.xclient.format = 32;
    message.xclient.data.l[0] = modal ? 1 : 0;  // _NET_WM_STATE_ADD, _REMOVE
    message.xclient.data.l[1] = static_cast<long>(modalAtom);
    message.xclient.data.l[3] = 1;  // from a normal application
    XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &message);
}

void X11ConfigureMode::showSurfaces(const std::vector<Surface>& surfaces) {
    if (stopped_ || !display_) return;
    std::vector<SurfaceWindow> next;
    next.reserve(surfaces.size());
    for (const Surface& surface : surfaces) next.push_back({surface, None});
    // Those that stay keep their windows; those gone lose theirs.
    for (SurfaceWindow& old : surfaces_) {
        auto stays = std::find_if(next.begin(), next.end(), [&](const SurfaceWindow& n) {
            return n.surface.id == old.surface.id;
        });
        if (stays == next.end()) {
            if (focusedSurface_ == old.window) focusedSurface_ = None;
            XDestroyWindow(display_, old.window);
            continue;
        }
        stays->window = old.window;
        stays->placed = old.placed;
        if (stays->surface.rect != old.surface.rect || stays->surface.title != old.surface.title ||
            stays->surface.modal != old.surface.modal ||
            stays->surface.disabled != old.surface.disabled ||
            stays->surface.icon != old.surface.icon) {
            // A move the window manager made is where the window already is
            // (to the X pixel that starts its emulated one).
            const bool move = scaledUp(stays->surface.rect, scale_) != old.placed;
            describeSurfaceWindow(old.window, stays->surface, move);
            stays->placed = scaledUp(stays->surface.rect, scale_);
            framebuffer_->markDirty(stays->surface.rect);
        }
    }
    const auto activeOf = [](const std::vector<SurfaceWindow>& list) -> uint32_t {
        for (const SurfaceWindow& s : list)
            if (s.surface.active) return s.surface.id;
        return 0;
    };
    const uint32_t wasActive = activeOf(surfaces_);
    surfaces_ = std::move(next);
    // New ones bottom first, so that an owner has its window before what it
    // owns, and the topmost is mapped last, on top.
    for (auto it = surfaces_.rbegin(); it != surfaces_.rend(); ++it) {
        if (it->window != None) continue;
        it->window = createSurfaceWindow(it->surface);
        it->placed = scaledUp(it->surface.rect, scale_);
        framebuffer_->markDirty(it->surface.rect);
    }
    // The window the platform made active asks for the focus, once.
    for (const SurfaceWindow& s : surfaces_)
        if (s.surface.active && s.surface.id != wasActive && s.window != None &&
            s.window != focusedSurface_)
            requestFocus(s);
    XFlush(display_);
}

unsigned long X11ConfigureMode::surfaceWindow(uint32_t surface) const {
    for (const SurfaceWindow& s : surfaces_)
        if (s.surface.id == surface) return s.window;
    return None;
}

const X11ConfigureMode::SurfaceWindow* X11ConfigureMode::surfaceOf(Window window) const {
    if (window == None) return nullptr;
    for (const SurfaceWindow& s : surfaces_)
        if (s.window == window) return &s;
    return nullptr;
}

std::vector<Presenter::Placement> X11ConfigureMode::placements() const {
    std::vector<Presenter::Placement> out;
    out.reserve(surfaces_.size());
    for (const SurfaceWindow& s : surfaces_)
        if (s.window != None) out.push_back({s.window, s.surface.rect});
    return out;
}

void X11ConfigureMode::noticeSurfaceMoved(const XConfigureEvent& configure) {
    auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                           [&](const SurfaceWindow& s) { return s.window == configure.window; });
    if (it == surfaces_.end() || stopped_) return;
    // Under a window manager's frame the event's place is in the frame; the
    // place on the screen is asked for.
    Window child = None;
    int x = 0, y = 0;
    if (!XTranslateCoordinates(display_, it->window, root_, 0, 0, &x, &y, &child)) return;
    if (x == it->placed.left && y == it->placed.top) return;
    it->placed = {x, y, x + it->placed.width(), y + it->placed.height()};
    // The platform hears the move in whole emulated pixels.
    if (toMachine(x) == it->surface.rect.left && toMachine(y) == it->surface.rect.top) return;
    InputEvent moved;
    moved.kind = InputEvent::Kind::Moved;
    moved.surface = it->surface.id;
    moved.x = toMachine(x);
    moved.y = toMachine(y);
    events_.push_back(moved);
}

bool X11ConfigureMode::windowManagerMoves() {
    // _NET_SUPPORTED on the root window lists what the running window
    // manager does; asked each time, as one may start or stop meanwhile.
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom moveResize = XInternAtom(display_, "_NET_WM_MOVERESIZE", False);
    bool found = false;
    if (XGetWindowProperty(display_, root_, XInternAtom(display_, "_NET_SUPPORTED", False), 0, 4096,
                           False, XA_ATOM, &type, &format, &items, &after, &data) == Success &&
        data) {
        const long* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items && !found; ++i)
            found = static_cast<Atom>(atoms[i]) == moveResize;
        XFree(data);
    }
    return found;
}

bool X11ConfigureMode::moveSurface(uint32_t surface, int x, int y) {
    if (!ownsInput()) return false;
    const Window window = surfaceWindow(surface);
    if (window == None || !windowManagerMoves()) return false;
    // The press's own grab would keep the pointer from the window manager.
    XUngrabPointer(display_, CurrentTime);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display_, "_NET_WM_MOVERESIZE", False);
    message.xclient.format = 32;
    // Where the press is on the screen, as the window manager sees it.
    const SurfaceWindow* s = surfaceOf(window);
    message.xclient.data.l[0] = s->placed.left + toScreen(x - s->surface.rect.left);
    message.xclient.data.l[1] = s->placed.top + toScreen(y - s->surface.rect.top);
    message.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
    message.xclient.data.l[3] = Button1;
    message.xclient.data.l[4] = 1;  // from a normal application
    XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &message);
    XFlush(display_);
    queueMoveRelease(events_, x, y);
    return true;
}

void X11ConfigureMode::requestFocus(const SurfaceWindow& surface) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Window manager = None;
    if (XGetWindowProperty(display_, root_,
                           XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
        data) {
        if (items == 1) manager = static_cast<Window>(*reinterpret_cast<const long*>(data));
        XFree(data);
    }
    if (manager == None) {
        // No window manager to ask: the focus is ours to set, and the window
        // comes up as one given it would.
        XRaiseWindow(display_, surface.window);
        ErrorTrap trap(display_);
        XSetInputFocus(display_, surface.window, RevertToParent, CurrentTime);
        trap.sync();
        return;
    }
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = surface.window;
    message.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = 1;  // from a normal application
    message.xclient.data.l[1] = CurrentTime;
    message.xclient.data.l[2] = static_cast<long>(focusedSurface_);
    XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &message);
}

void X11ConfigureMode::reportFocusChange() {
    const SurfaceWindow* s = surfaceOf(focusedSurface_);
    std::optional<uint32_t> focused;
    if (focusedSurface_ != None) focused = s ? s->surface.id : 0;
    const std::optional<InputEvent> event = focus_.take(focused);
    if (!event) return;
    // One that takes no input sends it on to the one that does.
    if (s && s->surface.disabled)
        for (const SurfaceWindow& other : surfaces_)
            if (other.surface.active && &other != s) requestFocus(other);
    events_.push_back(*event);
}

bool X11ConfigureMode::handleModeEvent(XEvent& event) {
    if (event.type == ConfigureNotify) {
        noticeSurfaceMoved(event.xconfigure);
        return true;
    }
    return event.type == DestroyNotify;
}

void X11ConfigureMode::eventsTaken() {
    if (ownsInput()) reportFocusChange();
}

void X11ConfigureMode::releaseMode() {
    // Our windows go, and with the last the presenter's resources on them.
    for (const SurfaceWindow& s : surfaces_) XDestroyWindow(display_, s.window);
    surfaces_.clear();
    presenter_.reset();
    if (window_ != None) XDestroyWindow(display_, window_);
    window_ = None;
}

void X11ConfigureMode::showPointer(bool visible) {
    if (window_ == None) return;
    Cursor cursor = visible ? None : invisibleCursor_;
    XDefineCursor(display_, window_, cursor);
    for (const SurfaceWindow& s : surfaces_) XDefineCursor(display_, s.window, cursor);
    XFlush(display_);
}

void X11ConfigureMode::sendRects(const std::vector<PixelRect>& rects) {
    presenter_->send(rects, placements());
}

}  // namespace host::x11
