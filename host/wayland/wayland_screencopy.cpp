#include "wayland_screencopy.h"

#include <wayland-client.h>

#include <wlr-screencopy-unstable-v1-client-protocol.h>
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/clock.h"
#include "wayland_connection.h"
#include "wayland_ptr.h"
#include "wayland_shm.h"

namespace host::wayland {

namespace {

struct Copy {
    bool offered = false;  // a wl_shm buffer kind was named
    uint32_t format = 0;
    int width = 0, height = 0, stride = 0;
    bool described = false;  // buffer_done, or the buffer event before version 3
    bool yInverted = false;
    bool ready = false;
    bool failed = false;
};

void frameBuffer(void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t width,
                 uint32_t height, uint32_t stride) {
    auto* copy = static_cast<Copy*>(data);
    copy->offered = true;
    copy->format = format;
    copy->width = static_cast<int>(width);
    copy->height = static_cast<int>(height);
    copy->stride = static_cast<int>(stride);
    // Before version 3 there is no buffer_done: this is the one kind.
    if (zwlr_screencopy_frame_v1_get_version(frame) < 3) copy->described = true;
}

void frameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<Copy*>(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}

void frameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Copy*>(data)->ready = true;
}

void frameFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Copy*>(data)->failed = true;
}

void frameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}

void frameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}

void frameBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Copy*>(data)->described = true;
}

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    frameBuffer, frameFlags, frameReady, frameFailed, frameDamage, frameDmabuf, frameBufferDone};

// Dispatches until `done` holds, the connection breaks or the time is up.
template <typename Done>
bool dispatchUntil(Connection& connection, uint32_t until, Done done) {
    while (!done()) {
        const int32_t left = static_cast<int32_t>(until - monotonicMs());
        if (left <= 0 || !connection.dispatch(left)) return false;
    }
    return true;
}

// Where a pixel of the picture as the output shows it lies in the copy, which
// is in the output's own pixels: buffer x = cx + xx*x + xy*y, buffer y =
// cy + yx*x + yy*y, for a picture of width w and height h.
struct Placement {
    int cx, xx, xy, cy, yx, yy;
};

Placement placement(int transform, int w, int h) {
    switch (transform) {
        case WL_OUTPUT_TRANSFORM_90: return {0, 0, 1, w - 1, -1, 0};
        case WL_OUTPUT_TRANSFORM_180: return {w - 1, -1, 0, h - 1, 0, -1};
        case WL_OUTPUT_TRANSFORM_270: return {h - 1, 0, -1, 0, 1, 0};
        case WL_OUTPUT_TRANSFORM_FLIPPED: return {w - 1, -1, 0, 0, 0, 1};
        case WL_OUTPUT_TRANSFORM_FLIPPED_90: return {0, 0, 1, 0, 1, 0};
        case WL_OUTPUT_TRANSFORM_FLIPPED_180: return {0, 1, 0, h - 1, 0, -1};
        case WL_OUTPUT_TRANSFORM_FLIPPED_270: return {h - 1, 0, -1, w - 1, -1, 0};
        default: return {0, 1, 0, 0, 0, 1};
    }
}

bool turned(int transform) {
    return transform == WL_OUTPUT_TRANSFORM_90 || transform == WL_OUTPUT_TRANSFORM_270 ||
           transform == WL_OUTPUT_TRANSFORM_FLIPPED_90 ||
           transform == WL_OUTPUT_TRANSFORM_FLIPPED_270;
}

// The copy as the output shows it, into `into` (its top-left part where the
// sizes differ). False for a format we do not read.
bool placeCopy(const Copy& copy, const char* pixels, int transform, Framebuffer& into) {
    const bool sideways = turned(transform);
    const int width = sideways ? copy.height : copy.width;
    const int height = sideways ? copy.width : copy.height;
    const Placement at = placement(transform, width, height);
    // A copy upside down is one more flip of its rows.
    const std::ptrdiff_t stride = copy.stride;
    const std::ptrdiff_t rowStep = copy.yInverted ? -stride : stride;
    const char* origin = copy.yInverted ? pixels + (copy.height - 1) * stride : pixels;
    const std::ptrdiff_t step = at.xx * 4 + at.yx * rowStep;
    const int rows = std::min(height, into.height());
    const int columns = std::min(width, into.width());
    std::vector<uint32_t> gathered(step == 4 ? 0 : static_cast<std::size_t>(columns));
    for (int y = 0; y < rows; ++y) {
        const char* from =
            origin + (at.cx + at.xy * y) * std::ptrdiff_t{4} + (at.cy + at.yy * y) * rowStep;
        const uint32_t* row = reinterpret_cast<const uint32_t*>(from);
        if (step != 4) {
            for (int x = 0; x < columns; ++x)
                std::memcpy(&gathered[static_cast<std::size_t>(x)], from + x * step, 4);
            row = gathered.data();
        }
        if (!convertRow(copy.format, row, into.row(y), columns)) return false;
    }
    return true;
}

}  // namespace

bool convertRow(uint32_t format, const uint32_t* from, uint32_t* to, int count) {
    switch (format) {
        case WL_SHM_FORMAT_XRGB8888:
        case WL_SHM_FORMAT_ARGB8888:
            for (int i = 0; i < count; ++i) to[i] = from[i] & 0x00FFFFFFu;
            return true;
        case WL_SHM_FORMAT_XBGR8888:
        case WL_SHM_FORMAT_ABGR8888:
            for (int i = 0; i < count; ++i) {
                const uint32_t p = from[i];
                to[i] = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
            }
            return true;
        default: return false;
    }
}

std::string captureOutput(Connection& connection, const Output& output, Framebuffer& into,
                          int timeoutMs) {
    if (!connection.screencopy) return "the compositor offers no screencopy";
    std::string why;
    const uint32_t until = monotonicMs() + static_cast<uint32_t>(timeoutMs);
    Copy copy;
    WaylandPtr<zwlr_screencopy_frame_v1> frame(
        zwlr_screencopy_manager_v1_capture_output(connection.screencopy, 0, output.output));
    zwlr_screencopy_frame_v1_add_listener(frame.get(), &kFrameListener, &copy);
    bool done = dispatchUntil(connection, until, [&] { return copy.described || copy.failed; });
    std::unique_ptr<SharedMemory> memory;
    WaylandPtr<wl_buffer> buffer;
    if (done && !copy.failed && copy.offered && copy.width > 0 && copy.height > 0 &&
        copy.stride >= copy.width * 4) {
        const std::size_t size = static_cast<std::size_t>(copy.stride) * copy.height;
        Made<SharedMemory> made = SharedMemory::create(size);
        memory = std::move(made.value);
        if (!memory) why = made.error;
        if (memory) {
            wl_shm_pool* pool =
                wl_shm_create_pool(connection.shm, memory->fd(), static_cast<int32_t>(size));
            buffer.reset(wl_shm_pool_create_buffer(pool, 0, copy.width, copy.height, copy.stride,
                                                   copy.format));
            wl_shm_pool_destroy(pool);
            zwlr_screencopy_frame_v1_copy(frame.get(), buffer.get());
            done = dispatchUntil(connection, until, [&] { return copy.ready || copy.failed; });
        }
    }
    bool copied = false;
    if (!done) {
        why = connection.broken() ? connection.error() : "the compositor took too long to copy";
    } else if (copy.failed || !copy.offered) {
        why = "the compositor would not copy the output";
    } else if (copy.ready) {
        copied = placeCopy(copy, static_cast<const char*>(memory->data()), output.transform, into);
        if (!copied) why = "the compositor copies the output in a format we do not read";
    }
    buffer.reset();
    frame.reset();
    connection.flush();
    if (!copied && why.empty()) why = "the compositor gave no copy";
    return copied ? std::string() : why;
}

}  // namespace host::wayland
