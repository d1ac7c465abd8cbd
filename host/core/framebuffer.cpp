#include <algorithm>

#include "host/host.h"

namespace host {

namespace {

// Beyond this many separate rectangles, dirt is kept per tile of this side.
// The bounding box of them all would be the whole screen as soon as a step
// scatters pixels about, and sending the whole screen for a few hundred
// pixels costs the presenter and the server more than a hundred small
// updates do; tiles keep the work near what changed, at a bounded count.
constexpr std::size_t kMaxDirtyRects = 32;
constexpr int kDirtyTile = 64;

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

long long area(const PixelRect& r) {
    return static_cast<long long>(r.width()) * r.height();
}

int tileColumns(int width) {
    return (width + kDirtyTile - 1) / kDirtyTile;
}
int tileRows(int height) {
    return (height + kDirtyTile - 1) / kDirtyTile;
}

}  // namespace

Framebuffer::Framebuffer(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(static_cast<std::size_t>(width_) * height_, 0) {}

void Framebuffer::markDirty(PixelRect rect) {
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, width_);
    rect.bottom = std::min(rect.bottom, height_);
    if (rect.empty()) return;
    if (!dirtyTiles_.empty()) {
        markTiles(rect);
        return;
    }
    // Merge with a rectangle it overlaps or touches when the union wastes
    // little; a screen saver marks the same areas over and over.
    for (auto& known : dirty_) {
        PixelRect merged = unite(known, rect);
        if (area(merged) <= area(known) + area(rect) + area(merged) / 4) {
            known = merged;
            return;
        }
    }
    dirty_.push_back(rect);
    if (dirty_.size() > kMaxDirtyRects) {
        dirtyTiles_.assign(static_cast<std::size_t>(tileColumns(width_)) * tileRows(height_), 0);
        for (const auto& r : dirty_) markTiles(r);
        dirty_.clear();
    }
}

void Framebuffer::markTiles(const PixelRect& rect) {
    const int columns = tileColumns(width_);
    for (int row = rect.top / kDirtyTile; row <= (rect.bottom - 1) / kDirtyTile; ++row) {
        uint8_t* flags = dirtyTiles_.data() + static_cast<std::size_t>(row) * columns;
        std::fill(flags + rect.left / kDirtyTile, flags + (rect.right - 1) / kDirtyTile + 1, 1);
    }
}

std::vector<PixelRect> Framebuffer::takeDirty() {
    std::vector<PixelRect> out;
    if (dirtyTiles_.empty()) {
        out.swap(dirty_);
        return out;
    }
    // Each row's runs of dirty tiles; a run with the same ends as one that
    // stops where this row starts grows that one downwards.
    const int columns = tileColumns(width_), rows = tileRows(height_);
    for (int row = 0; row < rows; ++row) {
        const uint8_t* flags = dirtyTiles_.data() + static_cast<std::size_t>(row) * columns;
        for (int column = 0; column < columns;) {
            if (!flags[column]) {
                ++column;
                continue;
            }
            int end = column;
            while (end < columns && flags[end]) ++end;
            const PixelRect run{column * kDirtyTile, row * kDirtyTile,
                                std::min(end * kDirtyTile, width_),
                                std::min((row + 1) * kDirtyTile, height_)};
            auto above = std::find_if(out.begin(), out.end(), [&](const PixelRect& r) {
                return r.left == run.left && r.right == run.right && r.bottom == run.top;
            });
            if (above != out.end())
                above->bottom = run.bottom;
            else
                out.push_back(run);
            column = end;
        }
    }
    dirtyTiles_.clear();
    return out;
}

PixelRect Framebuffer::dirtyBounds() const {
    std::vector<PixelRect> rects = dirty_;
    if (!dirtyTiles_.empty()) {
        const int columns = tileColumns(width_);
        for (std::size_t i = 0; i < dirtyTiles_.size(); ++i) {
            if (!dirtyTiles_[i]) continue;
            const int x = static_cast<int>(i % columns) * kDirtyTile;
            const int y = static_cast<int>(i / columns) * kDirtyTile;
            rects.push_back(
                {x, y, std::min(x + kDirtyTile, width_), std::min(y + kDirtyTile, height_)});
        }
    }
    if (rects.empty()) return {};
    PixelRect all = rects.front();
    for (const auto& r : rects) all = unite(all, r);
    return all;
}

}  // namespace host
