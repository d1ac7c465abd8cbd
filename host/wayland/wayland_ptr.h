// A Wayland object that is ours to destroy: a unique_ptr whose deleter is the
// object's destroy (or release) request, so that an object goes with whoever
// holds it, and in the order its holders are declared.
#pragma once

#include <memory>

struct wl_buffer;
struct wl_callback;
struct wl_cursor_theme;
struct wl_keyboard;
struct wl_pointer;
struct wl_subsurface;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_toplevel_decoration_v1;
struct zwlr_input_inhibitor_v1;
struct zwlr_layer_surface_v1;
struct zwlr_screencopy_frame_v1;
struct wp_viewport;

namespace host::wayland {

// The protocol headers' requests are static inline functions, which no
// template argument may name: one overload each here, defined where those
// headers are included (wayland_ptr.cpp).
struct WaylandDestroy {
    void operator()(wl_buffer* object) const;
    void operator()(wl_callback* object) const;
    void operator()(wl_cursor_theme* object) const;
    void operator()(wl_keyboard* object) const;  // released, as the seat's devices are
    void operator()(wl_pointer* object) const;   // likewise
    void operator()(wl_surface* object) const;
    void operator()(wl_subsurface* object) const;
    void operator()(xdg_surface* object) const;
    void operator()(xdg_toplevel* object) const;
    void operator()(zxdg_toplevel_decoration_v1* object) const;
    void operator()(zwlr_input_inhibitor_v1* object) const;
    void operator()(zwlr_layer_surface_v1* object) const;
    void operator()(zwlr_screencopy_frame_v1* object) const;
    void operator()(wp_viewport* object) const;
};

template <typename T>
using WaylandPtr = std::unique_ptr<T, WaylandDestroy>;

}  // namespace host::wayland
