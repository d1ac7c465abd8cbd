#include "surface.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace win16 {

namespace {

// What ScreenWrites keeps aside; the platform draws on one thread.
std::vector<uint32_t>& keptPixels() {
    static std::vector<uint32_t> kept;
    return kept;
}

// A bit for each of 8 pixels (fewer at a row's end) that differ.
unsigned differing8(const uint32_t* a, const uint32_t* b, int count) {
#if defined(__SSE2__)
    if (count == 8) {
        const auto* pa = reinterpret_cast<const __m128i*>(a);
        const auto* pb = reinterpret_cast<const __m128i*>(b);
        const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(pa), _mm_loadu_si128(pb));
        const __m128i high = _mm_cmpeq_epi32(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1));
        const unsigned same = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low))) |
                              static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(high))) << 4;
        return ~same & 0xFF;
    }
#endif
    unsigned bits = 0;
    for (int i = 0; i < count; ++i) bits |= static_cast<unsigned>(a[i] != b[i]) << i;
    return bits;
}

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

const uint32_t* ScreenWrites::keep(const uint32_t* pixels, int count, int at) {
    std::vector<uint32_t>& kept = keptPixels();
    const std::size_t end = static_cast<std::size_t>(at) + static_cast<std::size_t>(count);
    if (kept.size() < end) kept.resize(end);
    std::copy_n(pixels, count, kept.data() + at);
    return kept.data() + at;
}

const uint32_t* ScreenWrites::kept() {
    return keptPixels().data();
}

const uint32_t* ScreenWrites::zeros(int count) {
    static std::vector<uint32_t> zeros;
    if (zeros.size() < static_cast<std::size_t>(count)) zeros.resize(count);
    return zeros.data();
}

void ScreenWrites::compare(int y, int x, const uint32_t* before, const uint32_t* after, int width) {
    int first = 0;
    for (;; first += 8) {
        if (first >= width) return;  // nothing changed
        const unsigned bits = differing8(before + first, after + first, std::min(8, width - first));
        if (bits != 0) {
            first += std::countr_zero(bits);
            break;
        }
    }
    // From the right, down to the pixel found, which differs.
    int end = width;
    for (;;) {
        const int from = std::max(end - 8, first);
        const unsigned bits = differing8(before + from, after + from, end - from);
        if (bits != 0) {
            end = from + 32 - std::countl_zero(bits);
            break;
        }
        end = from;
    }
    changes_.add(y, x + first, x + end);
}

}  // namespace win16
