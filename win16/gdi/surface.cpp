#include "surface.h"

#include <algorithm>
#include <new>
#include <utility>

namespace win16 {

namespace {

uint32_t* zeroedPixels(int width, int height) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (count == 0) return nullptr;
    // calloc, not a vector: a large block comes as fresh pages that are zero
    // already, and stay out of memory until a pixel on them is touched.
    auto* pixels = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (!pixels) throw std::bad_alloc();
    return pixels;
}

}  // namespace

Surface::Surface(int width, int height, bool monochrome)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      monochrome_(monochrome),
      storage_(zeroedPixels(width_, height_)),
      own_(storage_.get()),
      ownStride_(width_),
      pixels_(own_),
      stride_(width_) {}

Surface::Surface(host::Framebuffer& screen)
    : width_(screen.width()),
      height_(screen.height()),
      monochrome_(false),
      own_(screen.pixels()),
      ownStride_(screen.stride()),
      pixels_(own_),
      stride_(screen.stride()),
      screen_(&screen) {}

void Surface::share(std::shared_ptr<const FrozenPixels> picture, int x, int y) {
    pixels_ = picture->at(x, y);
    stride_ = picture->stride;
    frozen_ = std::move(picture);
}

void Surface::ownPixels() {
    if (!frozen_) return;
    for (int y = 0; y < height_; ++y)
        std::copy_n(std::as_const(*this).row(y), width_,
                    own_ + static_cast<std::ptrdiff_t>(y) * ownStride_);
    frozen_.reset();
    pixels_ = own_;
    stride_ = ownStride_;
}

}  // namespace win16
