// The screen as USER sees it: its bounds, bits saved under windows and put
// back, the desktop's picture, and the regions of HRGN arguments. (The
// display DCs are in dc.cpp, the brush fills in blt.cpp.)
#include <algorithm>

#include "gdi/display.h"
#include "gdi_state.h"

namespace win16::gdi {

Rect screenBounds() {
    return screenSurface().bounds();
}

void SavedBits::save(const Rect& screenRect) {
    Surface& screen = screenSurface();
    rect_ = screenRect.intersected(screen.bounds());
    pixels_.clear();
    if (rect_.empty()) return;
    pixels_.reserve(std::size_t(rect_.width()) * rect_.height());
    for (int y = rect_.top; y < rect_.bottom; ++y)
        pixels_.insert(pixels_.end(), screen.row(y) + rect_.left, screen.row(y) + rect_.right);
}

void SavedBits::restore(const Region& screenRegion) const {
    if (pixels_.empty()) return;
    Surface& screen = screenSurface();
    for (const Rect& wanted : screenRegion.rects()) {
        // rect_ lies within the screen: what it covers can be written.
        const Rect piece = wanted.intersected(rect_);
        if (piece.empty()) continue;
        const uint32_t* from = pixels_.data() + std::size_t(piece.top - rect_.top) * rect_.width() +
                               (piece.left - rect_.left);
        for (int y = piece.top; y < piece.bottom; ++y, from += rect_.width())
            std::copy_n(from, piece.width(), screen.row(y) + piece.left);
        screen.markDirty(piece);
    }
}

void paintScreenPicture(std::span<const uint32_t> picture, int width, const Region& screenRegion) {
    Surface& screen = screenSurface();
    if (width <= 0) return;
    const int height = int(picture.size() / std::size_t(width));
    const Rect painted = screen.bounds().intersected({0, 0, width, height});
    for (const Rect& wanted : screenRegion.rects()) {
        const Rect r = wanted.intersected(painted);
        if (r.empty()) continue;
        for (int y = r.top; y < r.bottom; ++y)
            std::copy_n(picture.data() + std::size_t(y) * width + r.left, r.width(),
                        screen.row(y) + r.left);
        screen.markDirty(r);
    }
}

Region regionOf(HRGN region) {
    const auto* found = object<RegionObject>(region.value());
    return found ? found->region : Region{};
}

}  // namespace win16::gdi
