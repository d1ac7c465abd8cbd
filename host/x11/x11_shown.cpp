#include "x11_shown.h"

#include <algorithm>
#include <bit>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace host::x11 {

namespace {

// Each pixel is multiplied by twice an odd number of its own place. The odd
// numbers are far apart in their low bits, and their sum is 2 modulo 4, so
// that a run that changes to another colour all over always changes too.
constexpr uint32_t kWeights[ShownPicture::kRun] = {
    0x9E3779B9u * 2, 0x85EBCA6Bu * 2, 0xC2B2AE35u * 2, 0x27D4EB2Fu * 2,
    0x165667B1u * 2, 0xD3A2646Du * 2, 0xFD7046C5u * 2, 0xB55A4F0Bu * 2};

// Changed runs this many apart in a row are sent apart, unless joining the
// same band; past this many bands a segment joins the cheapest.
constexpr int kSplitRuns = 4;
constexpr std::size_t kMaxBands = 64;
// Rows ahead of the one looked at whose pixels are asked for.
constexpr int kAhead = 2;

// The fingerprint of a whole run, as fingerprint() makes it, written out
// for the compiler.
inline uint32_t wholeRun(const uint32_t* p) {
    static_assert(ShownPicture::kRun == 8);
    return 1u + p[0] * kWeights[0] + p[1] * kWeights[1] + p[2] * kWeights[2] + p[3] * kWeights[3] +
           p[4] * kWeights[4] + p[5] * kWeights[5] + p[6] * kWeights[6] + p[7] * kWeights[7];
}

// The fingerprints of `count` whole runs into `prints`, a bit set in
// `changed` (from its first) for each that differs from what was there.
void wholeRuns(const uint32_t* pixels, int count, uint32_t* prints, uint64_t* changed) {
    for (int c = 0; c < count; ++c) {
        const uint32_t print = wholeRun(pixels + c * ShownPicture::kRun);
        if (print == prints[c]) continue;
        prints[c] = print;
        changed[c / 64] |= uint64_t{1} << (c % 64);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Four runs at a time, in registers of 128 bits: the saver looks at a few
// hundred thousand pixels and then sleeps, and a processor that powered its
// wider units down meanwhile runs them slowly for longer than that. Each
// run's products in one register, summed pairwise across registers so that
// the four sums come out side by side, and compared with what was there in
// one go.
__attribute__((target("sse4.1"))) void wholeRunsSse41(const uint32_t* pixels, int count,
                                                      uint32_t* prints, uint64_t* changed) {
    const __m128i low =
        _mm_setr_epi32(static_cast<int>(kWeights[0]), static_cast<int>(kWeights[1]),
                       static_cast<int>(kWeights[2]), static_cast<int>(kWeights[3]));
    const __m128i high =
        _mm_setr_epi32(static_cast<int>(kWeights[4]), static_cast<int>(kWeights[5]),
                       static_cast<int>(kWeights[6]), static_cast<int>(kWeights[7]));
    const __m128i one = _mm_set1_epi32(1);
    int c = 0;
    for (; c + 4 <= count; c += 4) {
        const auto* p = reinterpret_cast<const __m128i*>(pixels + c * ShownPicture::kRun);
        __m128i runs[4];
        for (int i = 0; i < 4; ++i)
            runs[i] = _mm_add_epi32(_mm_mullo_epi32(_mm_loadu_si128(p + 2 * i), low),
                                    _mm_mullo_epi32(_mm_loadu_si128(p + 2 * i + 1), high));
        const __m128i sums = _mm_add_epi32(
            _mm_hadd_epi32(_mm_hadd_epi32(runs[0], runs[1]), _mm_hadd_epi32(runs[2], runs[3])),
            one);
        auto* stored = reinterpret_cast<__m128i*>(prints + c);
        const unsigned same = static_cast<unsigned>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(sums, _mm_loadu_si128(stored)))));
        if (same == 0xF) continue;
        _mm_storeu_si128(stored, sums);
        changed[c / 64] |= static_cast<uint64_t>(~same & 0xF) << (c % 64);
    }
    if (c < count) {
        // Bits of its own for the rest, then moved to their place.
        uint64_t rest = 0;
        wholeRuns(pixels + c * ShownPicture::kRun, count - c, prints + c, &rest);
        changed[c / 64] |= rest << (c % 64);
    }
}

const auto wholeRunsHere = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") ? wholeRunsSse41 : wholeRuns;
}();
#else
constexpr auto wholeRunsHere = wholeRuns;
#endif

long long area(const PixelRect& r) {
    return static_cast<long long>(r.width()) * r.height();
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace

uint32_t ShownPicture::fingerprint(const uint32_t* pixels, int count) {
    // Each pixel times an even number of its own place, added to 1: a change
    // of one pixel always changes the sum (twice an odd multiple of a
    // difference is 0 modulo 2^32 only where the pixels differ in the top bit
    // alone, which is padding the window does not show); more changes cancel
    // out by chance only. The sum is odd, never 0, which is unknown. No pixel
    // waits for another, so the work goes at the speed of memory. A short
    // run is always the last of a row, so its length needs no place in it.
    uint32_t print = 1;
    for (int i = 0; i < count; ++i) print += pixels[i] * kWeights[i];
    return print;
}

void ShownPicture::scanRow(const uint32_t* pixels, int first, int end, uint32_t* prints,
                           uint64_t* changed) const {
    const int full = std::min(end, width_ / kRun);  // runs of kRun pixels
    if (full > first) wholeRunsHere(pixels + first * kRun, full - first, prints + first, changed);
    for (int c = std::max(first, full); c < end; ++c) {
        const uint32_t print = fingerprint(pixels + c * kRun, width_ - c * kRun);
        if (print == prints[c]) continue;
        prints[c] = print;
        changed[(c - first) / 64] |= uint64_t{1} << ((c - first) % 64);
    }
}

void ShownPicture::showingUnknown(int width, int height) {
    width_ = width;
    height_ = height;
    columns_ = (width + kRun - 1) / kRun;
    prints_.assign(static_cast<std::size_t>(columns_) * height_, 0);
}

void ShownPicture::showingColour(int width, int height, uint32_t xrgb) {
    showingUnknown(width, height);
    std::vector<uint32_t> run(kRun, xrgb);
    const uint32_t whole = fingerprint(run.data(), kRun);
    const int rest = width - (columns_ - 1) * kRun;
    const uint32_t last = fingerprint(run.data(), rest);
    for (int y = 0; y < height_; ++y) {
        uint32_t* row = prints_.data() + static_cast<std::size_t>(y) * columns_;
        std::fill(row, row + columns_ - 1, whole);
        row[columns_ - 1] = last;
    }
}

void ShownPicture::showing(const Framebuffer& framebuffer) {
    showingUnknown(framebuffer.width(), framebuffer.height());
    changed_.resize((columns_ + 63) / 64);
    for (int y = 0; y < height_; ++y) {
        scanRow(framebuffer.row(y), 0, columns_,
                prints_.data() + static_cast<std::size_t>(y) * columns_, changed_.data());
    }
}

void ShownPicture::forget(const PixelRect& rect) {
    const int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, height_);
    const int first = std::max(rect.left, 0) / kRun;
    const int end = (std::min(rect.right, width_) + kRun - 1) / kRun;
    for (int y = top; y < bottom; ++y)
        for (int c = first; c < end; ++c) prints_[static_cast<std::size_t>(y) * columns_ + c] = 0;
}

void ShownPicture::changedParts(const Framebuffer& framebuffer, const std::vector<PixelRect>& dirty,
                                long long requestCost, std::vector<PixelRect>& out) {
    if (framebuffer.width() != width_ || framebuffer.height() != height_)
        showingUnknown(framebuffer.width(), framebuffer.height());
    changed_.resize((columns_ + 63) / 64);
    for (const PixelRect& rect : dirty) {
        const int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, height_);
        const int first = std::max(rect.left, 0) / kRun;
        const int end = (std::min(rect.right, width_) + kRun - 1) / kRun;
        if (top >= bottom || first >= end) continue;
        // Row by row, the runs that changed, in segments apart where they
        // are far apart; each joins the band it costs least to join, if any
        // costs less than a request of its own. Every band stays within the
        // rectangle, whose runs were all looked at: what a band sends beyond
        // the runs that changed is what the window shows already.
        std::vector<PixelRect> bands;
        std::size_t lastJoined = 0;
        auto penalty = [&](const PixelRect& band, const PixelRect& segment) {
            return area(unite(band, segment)) - area(band) - area(segment) - requestCost;
        };
        auto place = [&](const PixelRect& segment) {
            // Most often the band the row above joined: no search.
            if (lastJoined < bands.size() && penalty(bands[lastJoined], segment) < 0) {
                bands[lastJoined] = unite(bands[lastJoined], segment);
                return;
            }
            long long best = 0;
            std::size_t into = bands.size();
            for (std::size_t i = 0; i < bands.size(); ++i) {
                const long long cost = penalty(bands[i], segment);
                if (cost < best || (bands.size() >= kMaxBands && into == bands.size())) {
                    best = std::min(best, cost);
                    into = i;
                }
            }
            if (into < bands.size())
                bands[into] = unite(bands[into], segment);
            else
                bands.push_back(segment);
            lastJoined = into;
        };
        for (int y = top; y < bottom; ++y) {
            uint32_t* prints = prints_.data() + static_cast<std::size_t>(y) * columns_;
            const int words = (end - first + 63) / 64;
            std::fill(changed_.begin(), changed_.begin() + words, 0);
            if (y + kAhead < bottom) {
                // Rows apart are too far apart for the processor to see
                // them coming: ask for the row after next while this one is
                // looked at, so that waiting for memory overlaps.
                const uint32_t* next = framebuffer.row(y + kAhead);
                for (int x = first * kRun; x < end * kRun; x += 16) __builtin_prefetch(next + x);
                __builtin_prefetch(prints + kAhead * columns_ + first);
                __builtin_prefetch(prints + kAhead * columns_ + end - 1);
            }
            scanRow(framebuffer.row(y), first, end, prints, changed_.data());
            int from = -1, to = -1;
            for (int w = 0; w < words; ++w)
                for (uint64_t bits = changed_[w]; bits != 0; bits &= bits - 1) {
                    const int c = first + w * 64 + std::countr_zero(bits);
                    if (from >= 0 && c - to >= kSplitRuns) {
                        place({from * kRun, y, to * kRun, y + 1});
                        from = -1;
                    }
                    if (from < 0) from = c;
                    to = c + 1;
                }
            if (from >= 0) place({from * kRun, y, std::min(to * kRun, width_), y + 1});
        }
        // Bands that grew may now be worth joining.
        for (std::size_t i = 0; i < bands.size(); ++i) {
            for (std::size_t j = i + 1; j < bands.size();) {
                if (area(unite(bands[i], bands[j])) <
                    area(bands[i]) + area(bands[j]) + requestCost) {
                    bands[i] = unite(bands[i], bands[j]);
                    bands[j] = bands.back();
                    bands.pop_back();
                    j = i + 1;
                } else {
                    ++j;
                }
            }
        }
        out.insert(out.end(), bands.begin(), bands.end());
    }
}

}  // namespace host::x11
