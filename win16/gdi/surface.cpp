#include "surface.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace win16 {

namespace {

// What ScreenWrites keeps aside; the platform draws on one thread.
std::vector<uint32_t>& keptPixels() {
    static std::vector<uint32_t> kept;
    return kept;
}

// Whether any of `chunks` x 8 pixels from `a` differs from `b`'s, and a bit
// for each of 8 pixels that differ, in the vectors of the machine's build.
#if defined(__x86_64__)
template <int chunks>
[[gnu::target("avx2"), gnu::always_inline]] inline bool anyDiffersAvx2(const uint32_t* a,
                                                                       const uint32_t* b) {
    __m256i bits = _mm256_setzero_si256();
    for (int c = 0; c < chunks; ++c)
        bits = _mm256_or_si256(
            bits, _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a) + c),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b) + c)));
    return !_mm256_testz_si256(bits, bits);
}
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned differing8Avx2(const uint32_t* a,
                                                                           const uint32_t* b) {
    const __m256i same =
        _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
    return ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xFF;
}
#endif

template <int chunks>
[[gnu::always_inline]] inline bool anyDiffersBaseline(const uint32_t* a, const uint32_t* b) {
#if defined(__SSE2__)
    __m128i bits = _mm_setzero_si128();
    for (int c = 0; c < 2 * chunks; ++c)
        bits = _mm_or_si128(
            bits, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a) + c),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b) + c)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) != 0xFFFF;
#else
    uint32_t bits = 0;
    for (int i = 0; i < 8 * chunks; ++i) bits |= a[i] ^ b[i];
    return bits != 0;
#endif
}
[[gnu::always_inline]] inline unsigned differing8Baseline(const uint32_t* a, const uint32_t* b) {
#if defined(__SSE2__)
    const auto* pa = reinterpret_cast<const __m128i*>(a);
    const auto* pb = reinterpret_cast<const __m128i*>(b);
    const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(pa), _mm_loadu_si128(pb));
    const __m128i high = _mm_cmpeq_epi32(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1));
    const unsigned same = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(low))) |
                          static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(high))) << 4;
    return ~same & 0xFF;
#else
    unsigned bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<unsigned>(a[i] != b[i]) << i;
    return bits;
#endif
}

// The body of a scan for the first pixel where `a` and `b` differ and the
// last, as {first, end}: {0, 0} where none does. Each end looks at its 8
// pixels first, since most rows a blit changes change from end to end; then
// 32 at a time, and 8, the last 8 of a row overlapping those before rather
// than looked at one by one, so that rows of any width take the same turns.
// A row that did not change is one read of both. One body, built once for
// each kind of vector: a function of one build cannot hand the other's
// vectors on.
#define WRECK_DIFFERING_SPAN(anyDiffers, differing8)                        \
    if (width < 8) {                                                        \
        int first = 0, end = width;                                         \
        while (first < width && a[first] == b[first]) ++first;              \
        if (first == width) return {0, 0};                                  \
        while (a[end - 1] == b[end - 1]) --end;                             \
        return {first, end};                                                \
    }                                                                       \
    int from = 0;                                                           \
    unsigned bits = differing8(a, b);                                       \
    if (bits == 0) {                                                        \
        int start = 8; /* pixels before it are the same */                  \
        for (; start + 32 <= width; start += 32)                            \
            if (anyDiffers<4>(a + start, b + start)) break;                 \
        for (;; start = from + 8) {                                         \
            if (start >= width) return {0, 0};                              \
            from = std::min(start, width - 8);                              \
            bits = differing8(a + from, b + from);                          \
            if (bits != 0) break;                                           \
        }                                                                   \
    }                                                                       \
    const int first = from + std::countr_zero(bits);                        \
    /* From the right, down to the pixel found, which differs. */           \
    from = width - 8;                                                       \
    bits = differing8(a + from, b + from);                                  \
    if (bits == 0) {                                                        \
        int end = from; /* pixels from it on are the same */                \
        for (; end - 32 >= first; end -= 32)                                \
            if (anyDiffers<4>(a + end - 32, b + end - 32)) break;           \
        for (;; end = from) {                                               \
            from = end - 8 >= first ? end - 8 : std::min(first, width - 8); \
            bits = differing8(a + from, b + from);                          \
            if (bits != 0) break;                                           \
        }                                                                   \
    }                                                                       \
    return {first, from + 32 - std::countl_zero(bits)};

using Span = std::pair<int, int>;

Span differingBaseline(const uint32_t* a, const uint32_t* b, int width) {
    WRECK_DIFFERING_SPAN(anyDiffersBaseline, differing8Baseline)
}
#if defined(__x86_64__)
[[gnu::target("avx2")]] Span differingAvx2(const uint32_t* a, const uint32_t* b, int width) {
    WRECK_DIFFERING_SPAN(anyDiffersAvx2, differing8Avx2)
}
#endif
#undef WRECK_DIFFERING_SPAN

// The scan for this machine, chosen once.
Span (*differingFor())(const uint32_t*, const uint32_t*, int) {
#if defined(__x86_64__)
    // A static constructor may ask before the runtime has looked.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return &differingAvx2;
#endif
    return &differingBaseline;
}
Span (*const differingSpan)(const uint32_t*, const uint32_t*, int) = differingFor();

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

ScreenWrites::Span ScreenWrites::differing(const uint32_t* a, const uint32_t* b, int width) {
    const auto [first, end] = differingSpan(a, b, width);
    return {first, end};
}

}  // namespace win16
