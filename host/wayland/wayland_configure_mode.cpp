// Configuration mode: the platform's surfaces as xdg_toplevels. The platform
// draws each window's frame itself, so server-side decorations are declined
// where the compositor offers the choice; a window has one size (its minimum
// and maximum), which is also what makes a tiling compositor float it.
#include "wayland_configure_mode.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "host/text.h"
#include "wayland_connection.h"
#include "wayland_keyboard.h"
#include "wayland_modes.h"
#include "wayland_system.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace host::wayland {

namespace {

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

PixelRect offset(const PixelRect& r, int dx, int dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

PixelRect bounds(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Past this many rectangles a list of damage is its bounding box: the
// compositor merges them anyway, and a window of a dialog's size is cheap to
// send whole.
constexpr std::size_t kMaxRects = 16;

void addRect(std::vector<PixelRect>& rects, const PixelRect& r) {
    if (r.empty()) return;
    if (rects.size() < kMaxRects) {
        rects.push_back(r);
        return;
    }
    PixelRect all = r;
    for (const PixelRect& each : rects) all = bounds(all, each);
    rects.assign(1, all);
}

}  // namespace

// One wl_shm buffer of a window's size. The compositor reads it until it
// releases it; meanwhile another is filled.
struct DesktopWindows::Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;
    // What changed in the framebuffer since this buffer was last filled, in
    // the window's pixels.
    std::vector<PixelRect> stale;

    ~Buffer() {
        if (buffer) wl_buffer_destroy(buffer);
        if (pixels) munmap(pixels, bytes);
    }
};

struct DesktopWindows::Window {
    DesktopWindows* windows = nullptr;
    Surface surface;
    wl_surface* wlSurface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    bool configured = false;        // the first configure came and was acked
    wl_callback* frame = nullptr;   // the frame callback of the last commit
    std::vector<PixelRect> unsent;  // damage not yet committed
    std::vector<std::unique_ptr<Buffer>> buffers;

    ~Window() {
        // The objects that name the surface go before it.
        if (frame) wl_callback_destroy(frame);
        buffers.clear();
        if (decoration) zxdg_toplevel_decoration_v1_destroy(decoration);
        if (toplevel) xdg_toplevel_destroy(toplevel);
        if (xdgSurface) xdg_surface_destroy(xdgSurface);
        if (wlSurface) wl_surface_destroy(wlSurface);
    }
};

struct DesktopWindows::Listeners {
    static const xdg_surface_listener surface;
    static const xdg_toplevel_listener toplevel;
    static const wl_callback_listener frame;
    static const wl_buffer_listener buffer;
};

const xdg_surface_listener DesktopWindows::Listeners::surface = {
    .configure =
        [](void* data, xdg_surface* surface, uint32_t serial) {
            auto* w = static_cast<Window*>(data);
            xdg_surface_ack_configure(surface, serial);
            if (w->configured) return;
            w->configured = true;
            w->windows->damage(*w, w->surface.rect);
            w->windows->sendIfDue(*w);
        },
};

const xdg_toplevel_listener DesktopWindows::Listeners::toplevel = {
    // The size the compositor suggests is not taken: the platform's window
    // has one size.
    .configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
    .close =
        [](void* data, xdg_toplevel*) {
            auto* w = static_cast<Window*>(data);
            InputEvent close;
            close.kind = InputEvent::Kind::Close;
            close.surface = w->surface.id;
            w->windows->events_.push_back(close);
        },
    .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_callback_listener DesktopWindows::Listeners::frame = {
    .done =
        [](void* data, wl_callback* callback, uint32_t) {
            auto* w = static_cast<Window*>(data);
            wl_callback_destroy(callback);
            w->frame = nullptr;
            w->windows->sendIfDue(*w);
        },
};

const wl_buffer_listener DesktopWindows::Listeners::buffer = {
    .release = [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; },
};

DesktopWindows::DesktopWindows(const DesktopGlobals& globals, Framebuffer& framebuffer,
                               std::deque<InputEvent>& events)
    : globals_(globals), framebuffer_(framebuffer), events_(events) {
    pointerX_ = framebuffer.width() / 2;
    pointerY_ = framebuffer.height() / 2;
    // The arrow over our windows: the user's cursor theme, else the one
    // libwayland-cursor carries.
    if (globals_.shm) cursorTheme_ = wl_cursor_theme_load(nullptr, 24, globals_.shm);
    if (cursorTheme_ && globals_.compositor)
        cursorSurface_ = wl_compositor_create_surface(globals_.compositor);
    if (cursorSurface_) {
        wl_cursor* arrow = wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr");
        if (!arrow) arrow = wl_cursor_theme_get_cursor(cursorTheme_, "default");
        wl_buffer* image = arrow && arrow->image_count > 0
                               ? wl_cursor_image_get_buffer(arrow->images[0])
                               : nullptr;
        if (image) {
            cursorHotX_ = static_cast<int>(arrow->images[0]->hotspot_x);
            cursorHotY_ = static_cast<int>(arrow->images[0]->hotspot_y);
            wl_surface_attach(cursorSurface_, image, 0, 0);
            wl_surface_damage_buffer(cursorSurface_, 0, 0, INT32_MAX, INT32_MAX);
            wl_surface_commit(cursorSurface_);
        } else {
            wl_surface_destroy(cursorSurface_);
            cursorSurface_ = nullptr;
        }
    }
}

DesktopWindows::~DesktopWindows() {
    windows_.clear();
    if (cursorSurface_) wl_surface_destroy(cursorSurface_);
    if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
}

DesktopWindows::Window* DesktopWindows::windowOf(wl_surface* surface) const {
    if (!surface) return nullptr;
    for (const auto& w : windows_)
        if (w && w->wlSurface == surface) return w.get();
    return nullptr;
}

DesktopWindows::Window* DesktopWindows::windowOf(uint32_t id) const {
    for (const auto& w : windows_)
        if (w && w->surface.id == id) return w.get();
    return nullptr;
}

xdg_toplevel* DesktopWindows::toplevelOf(uint32_t surface) const {
    const Window* w = windowOf(surface);
    return w ? w->toplevel : nullptr;
}

std::unique_ptr<DesktopWindows::Window> DesktopWindows::create(const Surface& surface) {
    auto w = std::make_unique<Window>();
    w->windows = this;
    w->surface = surface;
    w->wlSurface = wl_compositor_create_surface(globals_.compositor);
    w->xdgSurface = xdg_wm_base_get_xdg_surface(globals_.wmBase, w->wlSurface);
    xdg_surface_add_listener(w->xdgSurface, &Listeners::surface, w.get());
    w->toplevel = xdg_surface_get_toplevel(w->xdgSurface);
    xdg_toplevel_add_listener(w->toplevel, &Listeners::toplevel, w.get());
    xdg_toplevel_set_app_id(w->toplevel, "wreck");
    // Declined before the first commit, as the protocol wants it: the frame
    // the platform draws is the window's only one.
    if (globals_.decorations) {
        w->decoration =
            zxdg_decoration_manager_v1_get_toplevel_decoration(globals_.decorations, w->toplevel);
        zxdg_toplevel_decoration_v1_set_mode(w->decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    }
    describe(*w, Surface{});
    resize(*w);
    // The first commit has no buffer: the compositor answers with the
    // configure after which one may be attached.
    wl_surface_commit(w->wlSurface);
    return w;
}

void DesktopWindows::describe(Window& w, const Surface& before) {
    if (w.surface.title != before.title || !before.id) {
        const std::string title = utf8FromCodePage1252(w.surface.title);
        xdg_toplevel_set_title(w.toplevel, title.c_str());
    }
    if (w.surface.owner != before.owner || !before.id) {
        Window* owner = w.surface.owner ? windowOf(w.surface.owner) : nullptr;
        xdg_toplevel_set_parent(w.toplevel, owner && owner != &w ? owner->toplevel : nullptr);
    }
}

void DesktopWindows::resize(Window& w) {
    const int width = w.surface.rect.width(), height = w.surface.rect.height();
    xdg_toplevel_set_min_size(w.toplevel, width, height);
    xdg_toplevel_set_max_size(w.toplevel, width, height);
    xdg_surface_set_window_geometry(w.xdgSurface, 0, 0, width, height);
    // Buffers of the old size are of no more use; the whole window is sent
    // again in new ones.
    w.buffers.clear();
    w.unsent.clear();
    damage(w, w.surface.rect);
}

void DesktopWindows::show(const std::vector<Surface>& surfaces) {
    std::vector<std::unique_ptr<Window>> next(surfaces.size());
    // Those that stay keep their windows; those gone lose theirs.
    for (auto& old : windows_) {
        auto stays = std::find_if(surfaces.begin(), surfaces.end(),
                                  [&](const Surface& s) { return s.id == old->surface.id; });
        if (stays == surfaces.end()) {
            if (focused_ == old.get()) focused_ = nullptr;
            if (pointerWindow_ == old.get()) pointerWindow_ = nullptr;
            old.reset();
            continue;
        }
        next[static_cast<std::size_t>(stays - surfaces.begin())] = std::move(old);
    }
    windows_ = std::move(next);
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        auto& w = windows_[i];
        if (!w) continue;
        const Surface before = w->surface;
        w->surface = surfaces[i];
        describe(*w, before);
        if (w->surface.rect.width() != before.rect.width() ||
            w->surface.rect.height() != before.rect.height()) {
            resize(*w);
        } else if (w->surface.rect != before.rect) {
            // The compositor keeps the window where it is; what it shows is
            // the framebuffer at the platform's new place.
            damage(*w, w->surface.rect);
        }
    }
    // New ones bottom first, so that an owner has its toplevel before what
    // it owns, and the topmost comes last, on top.
    for (std::size_t i = surfaces.size(); i-- > 0;)
        if (!windows_[i]) windows_[i] = create(surfaces[i]);
    for (auto& w : windows_) sendIfDue(*w);
}

void DesktopWindows::damage(Window& w, PixelRect rect) {
    const PixelRect mine = intersect(rect, w.surface.rect);
    if (mine.empty()) return;
    const PixelRect local = offset(mine, -w.surface.rect.left, -w.surface.rect.top);
    addRect(w.unsent, local);
    for (auto& b : w.buffers) addRect(b->stale, local);
}

void DesktopWindows::present() {
    if (framebuffer_.dirty())
        for (const PixelRect& r : framebuffer_.takeDirty())
            for (auto& w : windows_) damage(*w, r);
    for (auto& w : windows_) sendIfDue(*w);
}

void DesktopWindows::dispatched() {
    for (auto& w : windows_) sendIfDue(*w);
    // Moving the focus from one of our windows to another is a leave and an
    // enter in one batch: only where it came to is told.
    if (!focusChanged_) return;
    focusChanged_ = false;
    const bool focused = focused_ != nullptr;
    const uint32_t id = focused ? focused_->surface.id : 0;
    if (focused == focusReported_ && (!focused || id == focusTold_)) return;
    focusReported_ = focused;
    focusTold_ = id;
    InputEvent event;
    event.kind = focused ? InputEvent::Kind::FocusGained : InputEvent::Kind::FocusLost;
    event.surface = id;
    events_.push_back(event);
}

DesktopWindows::Buffer* DesktopWindows::freeBuffer(Window& w) {
    for (auto& b : w.buffers)
        if (!b->busy) return b.get();
    // Two are enough for a compositor that keeps one while the other is
    // filled; a third covers one that holds on a little longer.
    if (w.buffers.size() >= 3) return nullptr;
    const int width = w.surface.rect.width(), height = w.surface.rect.height();
    if (width <= 0 || height <= 0) return nullptr;
    auto b = std::make_unique<Buffer>();
    b->width = width;
    b->height = height;
    b->bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    const int fd = memfd_create("wreck-window", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(b->bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* pixels = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    b->pixels = static_cast<uint32_t*>(pixels);
    wl_shm_pool* pool = wl_shm_create_pool(globals_.shm, fd, static_cast<int32_t>(b->bytes));
    b->buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(b->buffer, &Listeners::buffer, b.get());
    b->stale.assign(1, PixelRect{0, 0, width, height});
    w.buffers.push_back(std::move(b));
    return w.buffers.back().get();
}

void DesktopWindows::sendIfDue(Window& w) {
    // No faster than the compositor shows frames: the next waits for the
    // callback of the last.
    if (!w.configured || w.frame || w.unsent.empty()) return;
    Buffer* b = freeBuffer(w);
    if (!b) return;  // the release of one brings us back
    // What the window shows off the screen's edge is black.
    const PixelRect& at = w.surface.rect;
    for (const PixelRect& stale : b->stale) {
        for (int y = stale.top; y < stale.bottom; ++y) {
            uint32_t* out = b->pixels + static_cast<std::size_t>(y) * b->width;
            const int screenY = at.top + y;
            if (screenY < 0 || screenY >= framebuffer_.height()) {
                std::fill(out + stale.left, out + stale.right, 0u);
                continue;
            }
            const uint32_t* in = framebuffer_.row(screenY);
            for (int x = stale.left; x < stale.right; ++x) {
                const int screenX = at.left + x;
                out[x] = screenX >= 0 && screenX < framebuffer_.width() ? in[screenX] : 0u;
            }
        }
    }
    b->stale.clear();
    wl_surface_attach(w.wlSurface, b->buffer, 0, 0);
    for (const PixelRect& r : w.unsent)
        wl_surface_damage_buffer(w.wlSurface, r.left, r.top, r.width(), r.height());
    w.unsent.clear();
    w.frame = wl_surface_frame(w.wlSurface);
    wl_callback_add_listener(w.frame, &Listeners::frame, &w);
    wl_surface_commit(w.wlSurface);
    b->busy = true;
}

bool DesktopWindows::move(uint32_t surface, int x, int y) {
    Window* w = windowOf(surface);
    // The compositor wants the serial of the press that holds the button,
    // on the window it moves.
    if (!w || !globals_.seat || !leftHeld_ || pointerWindow_ != w) return false;
    xdg_toplevel_move(w->toplevel, globals_.seat, pressSerial_);
    // The release goes to the compositor now: the platform hears it here.
    leftHeld_ = false;
    InputEvent release;
    release.kind = InputEvent::Kind::ButtonUp;
    release.button = Button::Left;
    release.x = x;
    release.y = y;
    events_.push_back(release);
    return true;
}

void DesktopWindows::pointerEntered(wl_pointer* pointer, wl_surface* surface, uint32_t serial,
                                    wl_fixed_t x, wl_fixed_t y) {
    pointer_ = pointer;
    enterSerial_ = serial;
    pointerWindow_ = windowOf(surface);
    if (!pointerWindow_) return;
    applyCursor();
    pointerMoved(x, y);
}

void DesktopWindows::pointerLeft(wl_surface* surface) {
    // A surface already destroyed comes as null: whatever it was, the
    // pointer is on none of ours now.
    if (!surface || windowOf(surface) == pointerWindow_) pointerWindow_ = nullptr;
    leftHeld_ = false;
}

void DesktopWindows::pointerMoved(wl_fixed_t x, wl_fixed_t y) {
    if (!pointerWindow_) return;
    // Where the platform has the window, wherever the compositor put it: the
    // press lands on what the platform drew there.
    pointerX_ = std::clamp(pointerWindow_->surface.rect.left + wl_fixed_to_int(x), 0,
                           framebuffer_.width() - 1);
    pointerY_ = std::clamp(pointerWindow_->surface.rect.top + wl_fixed_to_int(y), 0,
                           framebuffer_.height() - 1);
    queuePointerMove();
}

void DesktopWindows::queuePointerMove() {
    // Only where the pointer went matters: a run of moves is one move.
    if (!events_.empty() && events_.back().kind == InputEvent::Kind::PointerMove) {
        events_.back().x = pointerX_;
        events_.back().y = pointerY_;
        return;
    }
    InputEvent event;
    event.kind = InputEvent::Kind::PointerMove;
    event.x = pointerX_;
    event.y = pointerY_;
    events_.push_back(event);
}

void DesktopWindows::pointerButton(uint32_t serial, uint32_t button, bool down, uint8_t modifiers) {
    if (!pointerWindow_) return;
    InputEvent event;
    event.kind = down ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp;
    switch (button) {
        case BTN_LEFT: event.button = Button::Left; break;
        case BTN_MIDDLE: event.button = Button::Middle; break;
        case BTN_RIGHT: event.button = Button::Right; break;
        default: return;  // a mouse of 1992 had three
    }
    if (event.button == Button::Left) {
        leftHeld_ = down;
        if (down) pressSerial_ = serial;
    }
    event.modifiers = modifiers;
    event.x = pointerX_;
    event.y = pointerY_;
    events_.push_back(event);
}

void DesktopWindows::keyboardEntered(wl_surface* surface) {
    if (Window* w = windowOf(surface)) {
        focused_ = w;
        focusChanged_ = true;
    }
}

void DesktopWindows::keyboardLeft(wl_surface* surface) {
    if (!surface || windowOf(surface) == focused_) {
        focused_ = nullptr;
        focusChanged_ = true;
    }
}

void DesktopWindows::warpPointer(int x, int y) {
    pointerX_ = std::clamp(x, 0, framebuffer_.width() - 1);
    pointerY_ = std::clamp(y, 0, framebuffer_.height() - 1);
}

void DesktopWindows::setPointerVisible(bool visible) {
    if (visible == pointerVisible_) return;
    pointerVisible_ = visible;
    if (pointerWindow_) applyCursor();
}

void DesktopWindows::applyCursor() {
    if (!pointer_) return;
    // Without an arrow of our own the compositor's stays.
    if (!pointerVisible_)
        wl_pointer_set_cursor(pointer_, enterSerial_, nullptr, 0, 0);
    else if (cursorSurface_)
        wl_pointer_set_cursor(pointer_, enterSerial_, cursorSurface_, cursorHotX_, cursorHotY_);
}

namespace {

// The screen the platform sees when the compositor describes no output.
constexpr int kFallbackWidth = 640, kFallbackHeight = 480;

// The machine of configuration mode: a client of the compositor like any
// other, its seat's input on our windows as the platform's events.
class ConfigureMachine final : public WaylandHost {
  public:
    ~ConfigureMachine() override {
        // The windows and the seat's devices go before the connection.
        windows_.reset();
        if (keyboard_) wl_keyboard_release(keyboard_);
        if (pointer_) wl_pointer_release(pointer_);
    }

    std::string open(const WaylandOptions& options) {
        if (std::string error = connection_.open(options.display); !error.empty()) return error;
        if (!connection_.wmBase)
            return "the Wayland compositor offers no xdg_wm_base for the dialog's windows";
        // GetSystemMetrics and the centring of dialogs see the first output,
        // as a compositor centres a floating window on it.
        int width = kFallbackWidth, height = kFallbackHeight;
        for (const auto& output : connection_.outputs())
            if (output->done && output->width > 0 && output->height > 0) {
                const int scale = std::max(output->scale, 1);
                width = std::clamp(output->width / scale, 1, 32767);
                height = std::clamp(output->height / scale, 1, 32767);
                break;
            }
        framebuffer_ = std::make_unique<Framebuffer>(width, height);
        DesktopGlobals globals;
        globals.compositor = connection_.compositor;
        globals.shm = connection_.shm;
        globals.wmBase = connection_.wmBase;
        globals.decorations = connection_.decorations;
        globals.seat = connection_.seat;
        windows_ = std::make_unique<DesktopWindows>(globals, *framebuffer_, events_);
        connection_.seatChanged = [this](uint32_t capabilities) { seatCapabilities(capabilities); };
        if (connection_.seat) seatCapabilities(connection_.seatCapabilities);
        if (!connection_.flush()) return connection_.error();
        return {};
    }

    Framebuffer& framebuffer() override { return *framebuffer_; }
    uint32_t now() override { return monotonicMs(); }
    WaylandStopReason stopReason() const override { return stopReason_; }
    int stopSignal() const override { return stopSignal_; }

    WaitResult wait(std::optional<uint32_t> deadline) override {
        for (;;) {
            if (checkStop()) return WaitResult::Stop;
            present();
            if (!events_.empty()) return WaitResult::Event;
            int timeout = -1;
            if (deadline) {
                const int32_t left = static_cast<int32_t>(*deadline - now());
                if (left <= 0) return WaitResult::Deadline;
                timeout = left;
            }
            pollfd stop{signals_.fd(), POLLIN, 0};
            if (!pump(timeout, &stop)) return WaitResult::Stop;
        }
    }

    std::optional<InputEvent> nextEvent() override {
        if (events_.empty() && !checkStop()) pump(0, nullptr);
        if (events_.empty()) return std::nullopt;
        InputEvent event = events_.front();
        events_.pop_front();
        return event;
    }

    void present() override {
        if (!windows_ || stopReason_ != WaylandStopReason::Running) return;
        windows_->present();
        connection_.flush();
    }

    void pointerPosition(int& x, int& y) override { windows_->pointerPosition(x, y); }
    void warpPointer(int x, int y) override { windows_->warpPointer(x, y); }
    void setPointerVisible(bool visible) override {
        windows_->setPointerVisible(visible);
        connection_.flush();
    }

    void showSurfaces(const std::vector<Surface>& surfaces) override {
        if (stopReason_ != WaylandStopReason::Running) return;
        windows_->show(surfaces);
        connection_.flush();
    }
    bool showsSurfaces() const override { return true; }
    bool moveSurface(uint32_t surface, int x, int y) override {
        if (stopReason_ != WaylandStopReason::Running || !windows_->move(surface, x, y))
            return false;
        connection_.flush();
        return true;
    }

  private:
    // Reads and handles what the compositor sent, waiting up to timeoutMs;
    // false once it is gone.
    bool pump(int timeoutMs, pollfd* extra) {
        std::span<pollfd> extras;
        if (extra) extras = {extra, 1};
        if (!connection_.dispatch(timeoutMs, extras)) {
            if (stopReason_ == WaylandStopReason::Running)
                stopReason_ = WaylandStopReason::Disconnected;
            return false;
        }
        windows_->dispatched();
        return true;
    }

    bool checkStop() {
        if (stopReason_ != WaylandStopReason::Running) return true;
        if (const int signal = signals_.take(); signal != 0) {
            stopReason_ = WaylandStopReason::Signal;
            stopSignal_ = signal;
            return true;
        }
        if (connection_.broken()) {
            stopReason_ = WaylandStopReason::Disconnected;
            return true;
        }
        return false;
    }

    void seatCapabilities(uint32_t capabilities);
    static const wl_keyboard_listener kKeyboardListener;
    static const wl_pointer_listener kPointerListener;

    Connection connection_;
    StopSignals signals_;
    std::unique_ptr<Framebuffer> framebuffer_;
    std::deque<InputEvent> events_;
    std::unique_ptr<DesktopWindows> windows_;
    Keyboard keys_;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    WaylandStopReason stopReason_ = WaylandStopReason::Running;
    int stopSignal_ = 0;
};

ConfigureMachine& machineOf(void* data) {
    return *static_cast<ConfigureMachine*>(data);
}

}  // namespace

const wl_keyboard_listener ConfigureMachine::kKeyboardListener = {
    .keymap =
        [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
            void* text = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0
                             ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                             : MAP_FAILED;
            close(fd);
            if (text == MAP_FAILED) return;
            // A keymap that cannot be read leaves the one before.
            machineOf(data).keys_.setKeymap(std::string_view(static_cast<const char*>(text), size));
            munmap(text, size);
        },
    .enter = [](void* data, wl_keyboard*, uint32_t, wl_surface* surface,
                wl_array*) { machineOf(data).windows_->keyboardEntered(surface); },
    .leave = [](void* data, wl_keyboard*, uint32_t,
                wl_surface* surface) { machineOf(data).windows_->keyboardLeft(surface); },
    .key =
        [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
            ConfigureMachine& m = machineOf(data);
            if (auto event = m.keys_.key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED))
                m.events_.push_back(*event);
        },
    .modifiers =
        [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
           uint32_t locked, uint32_t group) {
            machineOf(data).keys_.setModifiers(depressed, latched, locked, group);
        },
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_pointer_listener ConfigureMachine::kPointerListener = {
    .enter =
        [](void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t x,
           wl_fixed_t y) {
            machineOf(data).windows_->pointerEntered(pointer, surface, serial, x, y);
        },
    .leave = [](void* data, wl_pointer*, uint32_t,
                wl_surface* surface) { machineOf(data).windows_->pointerLeft(surface); },
    .motion = [](void* data, wl_pointer*, uint32_t, wl_fixed_t x,
                 wl_fixed_t y) { machineOf(data).windows_->pointerMoved(x, y); },
    .button =
        [](void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
            ConfigureMachine& m = machineOf(data);
            m.windows_->pointerButton(serial, button, state == WL_POINTER_BUTTON_STATE_PRESSED,
                                      m.keys_.modifiers());
        },
    .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
};

void ConfigureMachine::seatCapabilities(uint32_t capabilities) {
    // Devices come and go (a virtual keyboard for each wtype): the seat's
    // objects follow them.
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(connection_.seat);
        wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
    } else if (!keyboard && keyboard_) {
        wl_keyboard_release(keyboard_);
        keyboard_ = nullptr;
    }
    if (pointer && !pointer_) {
        pointer_ = wl_seat_get_pointer(connection_.seat);
        wl_pointer_add_listener(pointer_, &kPointerListener, this);
    } else if (!pointer && pointer_) {
        wl_pointer_release(pointer_);
        pointer_ = nullptr;
        windows_->pointerLeft(nullptr);
    }
}

std::unique_ptr<WaylandHost> openConfigureMode(const WaylandOptions& options, std::string& error) {
    auto machine = std::make_unique<ConfigureMachine>();
    if (error = machine->open(options); !error.empty()) return nullptr;
    return machine;
}

}  // namespace host::wayland
