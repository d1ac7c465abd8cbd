// The covers: one layer surface on the overlay layer over every output,
// anchored to all its edges, over every other surface's exclusive zone, with
// the keyboard exclusively. Each output shows the frames of its own saver
// child, each no sooner than the compositor's frame callback for the last.
// An output that comes while we run is covered too, black until its new
// saver's first frame; one that goes ends its saver; one that changes size
// starts its saver again at the new size.
#include <wayland-client.h>

#include <viewporter-client-protocol.h>
#include <wlr-input-inhibitor-unstable-v1-client-protocol.h>
#include <wlr-layer-shell-unstable-v1-client-protocol.h>
#include <algorithm>
#include <cstring>

#include "core/channel.h"
#include "core/damage.h"
#include "wayland_keeper_impl.h"

namespace host::wayland {

namespace {

const zwlr_layer_surface_v1_listener kLayerListener = {
    [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height) {
        auto* cover = static_cast<Cover*>(data);
        cover->keeper->configured(*cover, serial, width, height);
    },
    [](void* data, zwlr_layer_surface_v1*) {
        auto* cover = static_cast<Cover*>(data);
        cover->keeper->coverClosed(*cover);
    }};

const wl_callback_listener kFrameListener = {[](void* data, wl_callback*, uint32_t) {
    auto* cover = static_cast<Cover*>(data);
    cover->keeper->frameDone(*cover);
}};

// The edges: black pixels stretched this far, which is more than any
// output turned or grown; they reach back over the cover's edge by the
// width a filtering compositor may blend with nothing at theirs.
constexpr int kEdgePixels = 256;
constexpr int kEdgeReach = 16384;
constexpr int kEdgeOverlap = kEdgeReach / kEdgePixels;

// Past the cap of a list of damage, a buffer lacks the bounding box of what
// it lacks.
void addLacking(std::vector<PixelRect>& lacking, const std::vector<PixelRect>& more) {
    lacking.insert(lacking.end(), more.begin(), more.end());
    capDamage(lacking);
}

}  // namespace

std::string Keeper::makeCovers() {
    for (const auto& output : connection_.outputs())
        if (output->done) coverOutput(*output);
    // Their first configure gives their sizes.
    for (int i = 0; i < 10; ++i) {
        const bool all = std::all_of(covers_.begin(), covers_.end(),
                                     [](const auto& c) { return c->configured || c->closed; });
        if (all) break;
        if (!connection_.roundtrip()) return connection_.error();
    }
    return {};
}

void Keeper::coverOutput(Output& output) {
    auto cover = std::make_unique<Cover>();
    cover->keeper = this;
    cover->output = &output;
    cover->surface.reset(wl_compositor_create_surface(connection_.compositor));
    cover->layer.reset(zwlr_layer_shell_v1_get_layer_surface(
        connection_.layerShell, cover->surface.get(), output.output,
        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "wreck"));
    zwlr_layer_surface_v1* layer = cover->layer.get();
    zwlr_layer_surface_v1_add_listener(layer, &kLayerListener, cover.get());
    zwlr_layer_surface_v1_set_anchor(
        layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(layer, 0, 0);
    // -1: over the panels' reserved zones too.
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    wl_surface_commit(cover->surface.get());
    covers_.push_back(std::move(cover));
}

void Keeper::makeEdges(Cover& cover) {
    // They need a viewport to be larger than their buffers; without one the
    // cover alone must do.
    if (!connection_.subcompositor || !connection_.viewporter) return;
    for (Cover::Edge& edge : cover.edges) {
        Made<ShmBuffer> buffer = ShmBuffer::create(connection_.shm, kEdgePixels, kEdgePixels);
        if (!buffer) return;
        std::fill(buffer.value->pixels(),
                  buffer.value->pixels() + static_cast<std::size_t>(kEdgePixels) * kEdgePixels, 0u);
        edge.surface.reset(wl_compositor_create_surface(connection_.compositor));
        wl_surface* surface = edge.surface.get();
        edge.place.reset(wl_subcompositor_get_subsurface(connection_.subcompositor, surface,
                                                         cover.surface.get()));
        wl_subsurface_place_below(edge.place.get(), cover.surface.get());
        edge.viewport.reset(wp_viewporter_get_viewport(connection_.viewporter, surface));
        wp_viewport_set_destination(edge.viewport.get(), kEdgeReach, kEdgeReach);
        wl_region* none = wl_compositor_create_region(connection_.compositor);
        wl_surface_set_input_region(surface, none);
        wl_region_destroy(none);
        wl_surface_attach(surface, buffer.value->buffer(), 0, 0);
        buffer.value->markAttached();
        wl_surface_damage_buffer(surface, 0, 0, kEdgePixels, kEdgePixels);
        // Synchronized sub-surfaces: this shows with the cover's commit.
        wl_surface_commit(surface);
        edge.buffer = std::move(buffer.value);
    }
    placeEdges(cover);
}

void Keeper::placeEdges(Cover& cover) {
    // In the cover's coordinates, taking effect with its next commit.
    if (Cover::Edge& right = cover.edges[0]; right.place)
        wl_subsurface_set_position(right.place.get(), cover.width - kEdgeOverlap, 0);
    if (Cover::Edge& bottom = cover.edges[1]; bottom.place)
        wl_subsurface_set_position(bottom.place.get(), 0, cover.height - kEdgeOverlap);
}

void Keeper::uncoverOutput(Output& output) {
    for (auto& cover : covers_)
        if (cover->output == &output) coverClosed(*cover);
}

void Keeper::configured(Cover& cover, uint32_t serial, uint32_t width, uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(cover.layer.get(), serial);
    // Anchored to all edges it is given the output's size; a compositor that
    // leaves it to us gets the output's.
    const int outputScale = std::max(cover.output->scale, 1);
    const int wasWidth = cover.width, wasHeight = cover.height, wasScale = cover.scale;
    cover.width = width ? static_cast<int>(width) : cover.output->width / outputScale;
    cover.height = height ? static_cast<int>(height) : cover.output->height / outputScale;
    placeBuffers(cover);
    placeEdges(cover);
    const bool resized =
        cover.width != wasWidth || cover.height != wasHeight || cover.scale != wasScale;
    const bool first = !cover.configured;
    cover.configured = true;
    // Before the covers show, the lock's start shows them all at once.
    if (!shown_) return;
    if (first) {
        // One that comes after the start shows black at once, and gets a
        // saver of its own.
        showFirst(cover);
        if (!locked_) return;
        saverCovers_.push_back(&cover);
        addMonitor(monitorOf(cover));
        return;
    }
    if (!locked_ && resized) {
        // Its output changed size while the lock is taken: black at the new
        // size, and its saver, yet to start, starts at that size.
        blackOut(cover);
        return;
    }
    const auto child = childOf(&cover);
    if (locked_ && child &&
        (resized || cover.machineWidth() != cover.shownWidth ||
         cover.machineHeight() != cover.shownHeight)) {
        // Its output changed size: black at the new size at once, and its
        // saver starts again at that size, from black (the desktop it had
        // is of the old size).
        blackOut(cover);
        changeMonitor(*child, monitorOf(cover), [&] { cover.desktop.reset(); });
        return;
    }
    wl_surface_commit(cover.surface.get());
}

void Keeper::coverClosed(Cover& cover) {
    if (cover.closed) return;
    cover.closed = true;
    // Its saver goes with it; while the lock ends, every saver is stopped
    // already (while it is taken, there are none yet).
    if (const auto child = childOf(&cover)) {
        if (locked_) removeMonitor(*child);
        saverCovers_.erase(saverCovers_.begin() + static_cast<std::ptrdiff_t>(*child));
    }
    cover.shown.reset();
    cover.desktop.reset();
    // What names the surface goes before it.
    cover.frame.reset();
    cover.viewport.reset();
    cover.layer.reset();
    for (Cover::Edge& edge : cover.edges) {
        edge.viewport.reset();
        edge.place.reset();
        edge.surface.reset();
        edge.buffer.reset();
    }
    cover.surface.reset();
    for (auto& buffer : cover.buffers) buffer.reset();
    if (pointerCover_ == &cover) pointerCover_ = nullptr;
    // Its output is gone: the Output it named will be freed.
    cover.output = nullptr;
}

void Keeper::placeBuffers(Cover& cover) {
    const Output& output = *cover.output;
    const int outputScale = std::max(output.scale, 1);
    // The mode is the output's unturned: a turned output's lies on its side.
    int modeWidth = output.width, modeHeight = output.height;
    if (cover.width != cover.height && (modeWidth > modeHeight) != (cover.width > cover.height))
        std::swap(modeWidth, modeHeight);
    // An integer scale is what wl_output.scale says; a fractional one
    // (wl_output.scale is then rounded up) shows in the mode being other
    // than the logical size times it.
    const bool whole =
        modeWidth <= 0 || modeHeight <= 0 ||
        (modeWidth == cover.width * outputScale && modeHeight == cover.height * outputScale);
    double own = outputScale;
    if (whole || !connection_.viewporter) {
        // Without a viewporter a fractional output resamples what we show:
        // the nearest we can do is its rounded scale.
        cover.pixelWidth = cover.width * outputScale;
        cover.pixelHeight = cover.height * outputScale;
        cover.bufferScale = outputScale;
        cover.viewport.reset();
        if (!whole) own = static_cast<double>(modeWidth) / cover.width;
    } else {
        cover.pixelWidth = modeWidth;
        cover.pixelHeight = modeHeight;
        cover.bufferScale = 1;
        if (!cover.viewport)
            cover.viewport.reset(
                wp_viewporter_get_viewport(connection_.viewporter, cover.surface.get()));
        wp_viewport_set_destination(cover.viewport.get(), cover.width, cover.height);
        own = static_cast<double>(modeWidth) / cover.width;
    }
    wl_surface_set_buffer_scale(cover.surface.get(), cover.bufferScale);
    ScaleHints hints;
    hints.option = options_.scale;
    hints.monitorScale = own;
    cover.scale = chooseScale(hints);
}

bool Keeper::ensureBuffers(Cover& cover) {
    const int width = cover.bufferWidth(), height = cover.bufferHeight();
    for (auto& buffer : cover.buffers) {
        if (buffer && buffer->width() == width && buffer->height() == height) continue;
        Made<ShmBuffer> made = ShmBuffer::create(connection_.shm, width, height);
        if (!made) {
            err_ << "wreck: " << made.error << '\n';
            return false;
        }
        buffer = std::move(made.value);
    }
    return true;
}

std::optional<std::size_t> Keeper::childOf(const Cover* cover) const {
    for (std::size_t i = 0; i < saverCovers_.size(); ++i)
        if (saverCovers_[i] == cover) return i;
    return std::nullopt;
}

Cover* Keeper::coverOf(wl_surface* surface) {
    for (auto& cover : covers_)
        if (!cover->closed && cover->surface.get() == surface) return cover.get();
    return nullptr;
}

void Keeper::showFirst(Cover& cover) {
    if (cover.closed || !cover.configured || !ensureBuffers(cover)) return;
    ShmBuffer& buffer = *cover.buffers[0];
    // An output shows its desktop until its saver draws; one without a
    // picture of that size (one that came during the lock) is black.
    const bool saver = cover.desktop && cover.desktop->width() == cover.machineWidth() &&
                       cover.desktop->height() == cover.machineHeight();
    // What the blocks leave over at the right and the bottom stays black.
    std::fill(buffer.pixels(),
              buffer.pixels() + static_cast<std::size_t>(buffer.width()) * buffer.height(), 0u);
    const PixelRect whole{0, 0, cover.machineWidth(), cover.machineHeight()};
    if (saver)
        upscaleRect(cover.desktop->pixels(), static_cast<std::size_t>(cover.desktop->width()),
                    buffer.pixels(), static_cast<std::size_t>(buffer.width()), whole, cover.scale);
    // The other buffer lacks everything until it is drawn whole; a black
    // one lacks everything of the saver's, should it come to show it.
    cover.lacking[1].assign(1, whole);
    if (saver)
        cover.lacking[0].clear();
    else
        cover.lacking[0].assign(1, whole);
    cover.showsOther = !saver;
    // The compositor may show a sub-surface of a layer surface that has no
    // buffer yet: the edges come with the cover's first, and not before the
    // desktop has been taken.
    if (!cover.edges[0].surface) makeEdges(cover);
    wl_surface_attach(cover.surface.get(), buffer.buffer(), 0, 0);
    buffer.markAttached();
    wl_surface_damage_buffer(cover.surface.get(), 0, 0, buffer.width(), buffer.height());
    wl_surface_commit(cover.surface.get());
}

void Keeper::showFrames() {
    for (std::size_t i = 0; i < saverCovers_.size(); ++i) showFrame(i);
}

void Keeper::showFrame(std::size_t child) {
    Cover* cover = saverCovers_[child];
    if (cover->blackPending) blackOut(*cover);
    if (!cover->commitAsked || cover->blackPending) return;
    if (!cover->shown || !ensureBuffers(*cover) || cover->shownWidth != cover->machineWidth() ||
        cover->shownHeight != cover->machineHeight()) {
        // Nowhere to show it (its output is gone, or changed size and its
        // saver starts again): the child goes on drawing all the same.
        cover->damage.clear();
        cover->commitAsked = false;
        KeeperMessage shown;
        shown.kind = KeeperMessage::FrameShown;
        Channel<KeeperMessage>(saver(child).channel()).send(shown);
        return;
    }
    if (cover->frame) return;  // the compositor has not shown the last one yet
    int free = -1;
    for (int i = 0; i < 2; ++i)
        if (!cover->buffers[i]->busy()) {
            free = i;
            break;
        }
    if (free < 0) return;  // both held: the release brings us back here
    ShmBuffer& buffer = *cover->buffers[free];
    // Copy what this buffer lacks and what is new, each pixel of the saver's
    // a block of the output's, then show it with the new damage only: the
    // compositor has the rest from the last buffer. Both lists are in the
    // saver's pixels.
    std::vector<PixelRect>& lacking = cover->lacking[free];
    const std::vector<PixelRect>& damage = cover->damage;
    lacking.insert(lacking.end(), damage.begin(), damage.end());
    const auto* from = static_cast<const uint32_t*>(cover->shown->data());
    for (const PixelRect& r : lacking)
        upscaleRect(from, static_cast<std::size_t>(cover->machineWidth()), buffer.pixels(),
                    static_cast<std::size_t>(buffer.width()), r, cover->scale);
    lacking.clear();
    addLacking(cover->lacking[1 - free], damage);
    wl_surface_attach(cover->surface.get(), buffer.buffer(), 0, 0);
    buffer.markAttached();
    // What shows now is the saver's last frame, except after black: then
    // all of the new one differs from it.
    if (cover->showsOther)
        wl_surface_damage_buffer(cover->surface.get(), 0, 0, buffer.width(), buffer.height());
    else
        for (const PixelRect& r : damage) {
            const PixelRect on = scaledUp(r, cover->scale);
            wl_surface_damage_buffer(cover->surface.get(), on.left, on.top, on.width(),
                                     on.height());
        }
    cover->showsOther = false;
    cover->frame.reset(wl_surface_frame(cover->surface.get()));
    wl_callback_add_listener(cover->frame.get(), &kFrameListener, cover);
    wl_surface_commit(cover->surface.get());
    cover->damage.clear();
    cover->commitAsked = false;
    KeeperMessage shown;
    shown.kind = KeeperMessage::FrameShown;
    Channel<KeeperMessage>(saver(child).channel()).send(shown);
}

void Keeper::frameDone(Cover& cover) {
    cover.frame.reset();
}

void Keeper::blackOut(Cover& coverOut) {
    // Until a buffer is free the compositor still shows the dead saver's
    // last frame; the loop comes back here once one is released.
    Cover* cover = &coverOut;
    cover->blackPending = true;
    if (cover->closed || !ensureBuffers(*cover)) {
        cover->blackPending = false;
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (cover->buffers[i]->busy()) continue;
        ShmBuffer& buffer = *cover->buffers[i];
        std::fill(buffer.pixels(),
                  buffer.pixels() + static_cast<std::size_t>(buffer.width()) * buffer.height(), 0u);
        // The next child starts from the desktop: both buffers lack what
        // differs from black, which is everything.
        const PixelRect whole{0, 0, cover->machineWidth(), cover->machineHeight()};
        cover->lacking[i].assign(1, whole);
        cover->lacking[1 - i].assign(1, whole);
        cover->showsOther = true;
        wl_surface_attach(cover->surface.get(), buffer.buffer(), 0, 0);
        buffer.markAttached();
        wl_surface_damage_buffer(cover->surface.get(), 0, 0, buffer.width(), buffer.height());
        wl_surface_commit(cover->surface.get());
        connection_.flush();
        cover->blackPending = false;
        return;
    }
}

void Keeper::release() {
    locked_ = false;
    // Nothing is covered any more, whatever comes.
    connection_.outputAdded = nullptr;
    connection_.outputRemoved = nullptr;
    releaseSeat();
    for (auto& cover : covers_) coverClosed(*cover);
    covers_.clear();
    inhibitor_.reset();
    connection_.flush();
}

}  // namespace host::wayland
