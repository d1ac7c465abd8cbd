// The connection to the compositor: the display, the globals we use, bound
// at the versions we speak, and the outputs as the compositor describes them.
// Every mode of the host and the keeper start here.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_subcompositor;
struct wl_shm;
struct wl_seat;
struct wl_output;
struct zwlr_layer_shell_v1;
struct zwlr_input_inhibit_manager_v1;
struct zwlr_screencopy_manager_v1;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
struct ext_session_lock_manager_v1;
struct wp_viewporter;

namespace host::wayland {

class Connection;

// One output (monitor) and what the compositor said of it.
struct Output {
    wl_output* output = nullptr;
    uint32_t name = 0;          // the registry's name of the global
    int x = 0, y = 0;           // in the compositor's space
    int width = 0, height = 0;  // the current mode, in pixels
    int scale = 1;
    // wl_output.transform: how the compositor turns and flips what it
    // shows to draw it into the output's pixels.
    int transform = 0;
    std::string label;  // wl_output.name (version 4), else empty
    bool done = false;  // the first description is complete
    Connection* connection = nullptr;
};

class Connection {
  public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects (an empty name means $WAYLAND_DISPLAY, else "wayland-0"),
    // binds the globals and waits for the outputs' descriptions. Empty on
    // success, else why the display cannot be used.
    std::string open(const std::string& name);

    wl_display* display() const { return display_; }
    int fd() const;

    // The globals, null where the compositor offers none.
    wl_compositor* compositor = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    zwlr_input_inhibit_manager_v1* inputInhibitor = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    ext_session_lock_manager_v1* sessionLock = nullptr;
    wp_viewporter* viewporter = nullptr;
    // What the seat has (wl_seat.capabilities), and who hears of changes.
    uint32_t seatCapabilities = 0;
    std::function<void(uint32_t)> seatChanged;
    // wl_shm formats offered beyond the two every compositor has.
    std::vector<uint32_t> shmFormats;

    const std::vector<std::unique_ptr<Output>>& outputs() const { return outputs_; }
    // Told of an output once its first description is complete, and of one
    // about to go (the Output is freed after the call).
    std::function<void(Output&)> outputAdded;
    std::function<void(Output&)> outputRemoved;

    // One round trip; false once the connection is broken.
    bool roundtrip();
    // Sends what is queued; false once the connection is broken.
    bool flush();
    // Dispatches what is queued, waits up to timeoutMs (-1: for ever) for
    // the compositor or one of `extra`, reads and dispatches what came.
    // False once the connection is broken; `extra`'s revents say what else
    // woke it.
    bool dispatch(int timeoutMs, std::span<pollfd> extra = {});
    // Why the connection broke, in words for the user; empty while it holds.
    std::string error() const;
    bool broken() const;

    // The registry listener's.
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);

  private:
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace host::wayland
