// The connection: the registry's globals bound at the versions whose events we
// handle, and the outputs' descriptions.
#include "wayland_connection.h"

#include <wayland-client.h>

#include <ext-session-lock-v1-client-protocol.h>
#include <viewporter-client-protocol.h>
#include <wlr-input-inhibitor-unstable-v1-client-protocol.h>
#include <wlr-layer-shell-unstable-v1-client-protocol.h>
#include <wlr-screencopy-unstable-v1-client-protocol.h>
#include <xdg-decoration-unstable-v1-client-protocol.h>
#include <xdg-shell-client-protocol.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host::wayland {

namespace {

// The highest version of each global whose events we handle.
constexpr uint32_t kCompositorVersion = 4;  // wl_surface.damage_buffer
constexpr uint32_t kSeatVersion = 5;        // wl_pointer.frame and the axis events
constexpr uint32_t kOutputVersion = 4;      // wl_output.name and description
constexpr uint32_t kLayerShellVersion = 4;
constexpr uint32_t kScreencopyVersion = 3;
constexpr uint32_t kWmBaseVersion = 2;

template <typename T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered,
        uint32_t highest) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, highest)));
}

void outputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t transform) {
    static_cast<Output*>(data)->transform = transform;
}

void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto* output = static_cast<Output*>(data);
    output->width = width;
    output->height = height;
}

void outputDone(void* data, wl_output*) {
    auto* output = static_cast<Output*>(data);
    const bool first = !output->done;
    output->done = true;
    // The first complete description is the output's arrival.
    if (first && output->connection->outputAdded) output->connection->outputAdded(*output);
}

void outputScale(void* data, wl_output*, int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
}

void outputName(void* data, wl_output*, const char* name) {
    static_cast<Output*>(data)->label = name ? name : "";
}

void outputDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone,
                                            outputScale,    outputName, outputDescription};

void shmFormat(void* data, wl_shm*, uint32_t format) {
    auto* formats = static_cast<std::vector<uint32_t>*>(data);
    if (std::find(formats->begin(), formats->end(), format) == formats->end())
        formats->push_back(format);
}

const wl_shm_listener kShmListener = {shmFormat};

void wmBasePing(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener kWmBaseListener = {wmBasePing};

void seatCapabilities(void* data, wl_seat*, uint32_t capabilities) {
    auto* connection = static_cast<Connection*>(data);
    connection->seatCapabilities = capabilities;
    if (connection->seatChanged) connection->seatChanged(capabilities);
}

void seatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {seatCapabilities, seatName};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        Connection::global(data, registry, name, interface, version);
    },
    [](void* data, wl_registry* registry, uint32_t name) {
        Connection::globalRemove(data, registry, name);
    }};

}  // namespace

Connection::~Connection() {
    if (!display_) return;
    for (auto& output : outputs_) {
        if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output->output);
        else
            wl_output_destroy(output->output);
    }
    if (seat) {
        if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(seat);
        else
            wl_seat_destroy(seat);
    }
    if (layerShell) {
        if (zwlr_layer_shell_v1_get_version(layerShell) >=
            ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(layerShell);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell));
    }
    if (inputInhibitor) zwlr_input_inhibit_manager_v1_destroy(inputInhibitor);
    if (screencopy) zwlr_screencopy_manager_v1_destroy(screencopy);
    if (wmBase) xdg_wm_base_destroy(wmBase);
    if (decorations) zxdg_decoration_manager_v1_destroy(decorations);
    if (sessionLock) ext_session_lock_manager_v1_destroy(sessionLock);
    if (viewporter) wp_viewporter_destroy(viewporter);
    if (subcompositor) wl_subcompositor_destroy(subcompositor);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

std::string Connection::open(const std::string& name) {
    const char* socket = name.empty() ? nullptr : name.c_str();
    display_ = wl_display_connect(socket);
    if (!display_) {
        const char* shown = socket ? socket : std::getenv("WAYLAND_DISPLAY");
        return std::string("cannot connect to the Wayland display \"") +
               (shown && *shown ? shown : "wayland-0") + "\": " + std::strerror(errno);
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // The globals, then what binding them brought: the outputs' modes, the
    // shm formats.
    if (!roundtrip() || !roundtrip()) return error();
    if (!compositor) return "the Wayland compositor offers no wl_compositor";
    if (wl_compositor_get_version(compositor) < kCompositorVersion)
        return "the Wayland compositor's wl_compositor is older than version 4";
    if (!shm) return "the Wayland compositor offers no wl_shm";
    return {};
}

void Connection::global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                        uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    const std::string_view is = interface;
    if (is == wl_compositor_interface.name) {
        self->compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version,
                                               kCompositorVersion);
    } else if (is == wl_shm_interface.name) {
        self->shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
        wl_shm_add_listener(self->shm, &kShmListener, &self->shmFormats);
    } else if (is == wl_seat_interface.name && !self->seat) {
        // One seat is the user's; a second (rare) is not ours to watch.
        self->seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, kSeatVersion);
        wl_seat_add_listener(self->seat, &kSeatListener, self);
    } else if (is == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->name = name;
        output->connection = self;
        output->output =
            bind<wl_output>(registry, name, &wl_output_interface, version, kOutputVersion);
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        self->outputs_.push_back(std::move(output));
    } else if (is == zwlr_layer_shell_v1_interface.name) {
        self->layerShell = bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface,
                                                     version, kLayerShellVersion);
    } else if (is == zwlr_input_inhibit_manager_v1_interface.name) {
        self->inputInhibitor = bind<zwlr_input_inhibit_manager_v1>(
            registry, name, &zwlr_input_inhibit_manager_v1_interface, version, 1);
    } else if (is == zwlr_screencopy_manager_v1_interface.name) {
        self->screencopy = bind<zwlr_screencopy_manager_v1>(
            registry, name, &zwlr_screencopy_manager_v1_interface, version, kScreencopyVersion);
    } else if (is == xdg_wm_base_interface.name) {
        self->wmBase =
            bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, kWmBaseVersion);
        xdg_wm_base_add_listener(self->wmBase, &kWmBaseListener, nullptr);
    } else if (is == zxdg_decoration_manager_v1_interface.name) {
        self->decorations = bind<zxdg_decoration_manager_v1>(
            registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (is == ext_session_lock_manager_v1_interface.name) {
        self->sessionLock = bind<ext_session_lock_manager_v1>(
            registry, name, &ext_session_lock_manager_v1_interface, version, 1);
    } else if (is == wl_subcompositor_interface.name) {
        self->subcompositor =
            bind<wl_subcompositor>(registry, name, &wl_subcompositor_interface, version, 1);
    } else if (is == wp_viewporter_interface.name) {
        self->viewporter =
            bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
    }
}

void Connection::globalRemove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<Connection*>(data);
    auto it = std::find_if(self->outputs_.begin(), self->outputs_.end(),
                           [name](const auto& output) { return output->name == name; });
    if (it == self->outputs_.end()) return;
    if ((*it)->done && self->outputRemoved) self->outputRemoved(**it);
    if (wl_output_get_version((*it)->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release((*it)->output);
    else
        wl_output_destroy((*it)->output);
    self->outputs_.erase(it);
}

int Connection::fd() const {
    return display_ ? wl_display_get_fd(display_) : -1;
}

bool Connection::roundtrip() {
    return display_ && wl_display_roundtrip(display_) >= 0;
}

bool Connection::flush() {
    if (!display_) return false;
    // A full socket (EAGAIN) is no break: what is left goes with the next flush.
    return wl_display_flush(display_) >= 0 || errno == EAGAIN;
}

bool Connection::dispatch(int timeoutMs, std::span<pollfd> extra) {
    if (!display_) return false;
    // The reading protocol of libwayland: events already queued first, then
    // a read prepared before the wait so that no event is lost between.
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) return false;
    if (!flush()) {
        wl_display_cancel_read(display_);
        return false;
    }
    std::vector<pollfd> fds;
    fds.reserve(extra.size() + 1);
    fds.push_back({wl_display_get_fd(display_), POLLIN, 0});
    fds.insert(fds.end(), extra.begin(), extra.end());
    int ready;
    do {
        ready = poll(fds.data(), fds.size(), timeoutMs);
    } while (ready < 0 && errno == EINTR && timeoutMs < 0);
    for (std::size_t i = 0; i < extra.size(); ++i) extra[i].revents = fds[i + 1].revents;
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(display_) < 0) return false;
    } else {
        wl_display_cancel_read(display_);
    }
    return wl_display_dispatch_pending(display_) >= 0;
}

bool Connection::broken() const {
    return !display_ || wl_display_get_error(display_) != 0;
}

std::string Connection::error() const {
    if (!display_) return "no connection to the Wayland display";
    const int code = wl_display_get_error(display_);
    if (code == 0) return {};
    if (code == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t error = wl_display_get_protocol_error(display_, &interface, &id);
        return std::string("the Wayland compositor reported protocol error ") +
               std::to_string(error) + " on " + (interface ? interface->name : "an object");
    }
    return std::string("the connection to the Wayland display broke: ") + std::strerror(code);
}

}  // namespace host::wayland
