#include <algorithm>

#include "host/host.h"

namespace host {

namespace {

// Beyond this many separate rectangles a presenter gains nothing from sending
// them one by one.
constexpr std::size_t kMaxDirtyRects = 32;

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

long long area(const PixelRect& r) { return static_cast<long long>(r.width()) * r.height(); }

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
        PixelRect all = dirty_.front();
        for (const auto& r : dirty_) all = unite(all, r);
        dirty_.assign(1, all);
    }
}

std::vector<PixelRect> Framebuffer::takeDirty() {
    std::vector<PixelRect> out;
    out.swap(dirty_);
    return out;
}

PixelRect Framebuffer::dirtyBounds() const {
    if (dirty_.empty()) return {};
    PixelRect all = dirty_.front();
    for (const auto& r : dirty_) all = unite(all, r);
    return all;
}

}  // namespace host
