// The screen as USER sees it: its bounds, pictures of it kept and put back,
// and the regions of HRGN arguments. (The display DCs are in dc.cpp, the
// brush fills in blt.cpp.)
#include <algorithm>

#include "gdi/display.h"
#include "gdi_state.h"

namespace win16::gdi {

namespace {

// Whether the screen shows `picture` over `r`, which the picture covers.
bool screenShows(const Surface& screen, const FrozenPixels& picture, const Rect& r) {
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* kept = picture.at(r.left, y);
        if (!std::equal(kept, kept + r.width(), screen.row(y) + r.left)) return false;
    }
    return true;
}

// Whether the screen is one colour over `r`, not empty.
bool screenIsOneColour(const Surface& screen, const Rect& r, uint32_t& pixel) {
    pixel = screen.row(r.top)[r.left];
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* line = screen.row(y) + r.left;
        if (std::find_if(line, line + r.width(), [&](uint32_t p) { return p != pixel; }) !=
            line + r.width())
            return false;
    }
    return true;
}

}  // namespace

Rect screenBounds() {
    return screenSurface().bounds();
}

std::shared_ptr<const FrozenPixels> frozenScreen(const Rect& rect, bool mayCopy) {
    GdiState& s = state();
    const Surface& screen = s.screen;
    auto& held = s.pictures;
    std::erase_if(held, [](const auto& p) { return p.expired(); });
    // A picture that is still what the screen shows: the usual case is the
    // desktop's, under a window shown (or a capture made) before anything
    // drew over it.
    for (const auto& weak : held) {
        auto picture = weak.lock();
        if (picture->rect.contains(rect) && screenShows(screen, *picture, rect)) return picture;
    }
    uint32_t pixel = 0;
    std::shared_ptr<FrozenPixels> made;
    if (screenIsOneColour(screen, rect, pixel)) {
        made = std::make_shared<FrozenPixels>(
            FrozenPixels{rect, 0, std::vector<uint32_t>(std::size_t(rect.width()), pixel)});
    } else if (mayCopy) {
        made = std::make_shared<FrozenPixels>(FrozenPixels{rect, rect.width(), {}});
        made->pixels.reserve(std::size_t(rect.width()) * rect.height());
        for (int y = rect.top; y < rect.bottom; ++y)
            made->pixels.insert(made->pixels.end(), screen.row(y) + rect.left,
                                screen.row(y) + rect.right);
    } else {
        return nullptr;
    }
    held.push_back(made);
    return made;
}

ScreenPicture ScreenPicture::take(const Rect& screenRect) {
    ScreenPicture taken;
    taken.rect_ = screenRect.intersected(screenBounds());
    if (!taken.rect_.empty()) taken.pixels_ = frozenScreen(taken.rect_, true);
    return taken;
}

void ScreenPicture::paint(const Region& screenRegion) const {
    if (!pixels_) return;
    Surface& screen = screenSurface();
    ScreenWrites writes(screen);
    for (const Rect& wanted : screenRegion.rects()) {
        // rect_ lies within the screen: what it covers can be written.
        const Rect piece = wanted.intersected(rect_);
        if (piece.empty()) continue;
        for (int y = piece.top; y < piece.bottom; ++y)
            writes.row(y, piece.left, piece.width(), pixels_->at(piece.left, y),
                       screen.row(y) + piece.left, [&](int from, int count) {
                           std::copy_n(pixels_->at(piece.left + from, y), count,
                                       screen.row(y) + piece.left + from);
                       });
    }
}

Region regionOf(HRGN region) {
    const auto* found = object<RegionObject>(region.value());
    return found ? found->region : Region{};
}

}  // namespace win16::gdi
