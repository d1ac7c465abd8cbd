#include "x11_shown.h"

#include <algorithm>
#include <optional>

namespace host::x11 {

namespace {

// Odd, and far apart in their low bits, so that no two differ by a
// multiple of a high power of two.
constexpr uint64_t kWeights[ShownPicture::kRun] = {
    0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull,
    0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull, 0x94D049BB133111EBull, 0xBF58476D1CE4E5B9ull};

// Changed runs this many apart in a row are sent apart, unless joining the
// same band; past this many bands a segment joins the cheapest.
constexpr int kSplitRuns = 4;
constexpr std::size_t kMaxBands = 64;

// The fingerprint of a whole run, as fingerprint() makes it, written out
// for the compiler.
inline uint64_t wholeRun(const uint32_t* p) {
    static_assert(ShownPicture::kRun == 8);
    const uint64_t print = (static_cast<uint64_t>(ShownPicture::kRun) << 32) + p[0] * kWeights[0] +
                           p[1] * kWeights[1] + p[2] * kWeights[2] + p[3] * kWeights[3] +
                           p[4] * kWeights[4] + p[5] * kWeights[5] + p[6] * kWeights[6] +
                           p[7] * kWeights[7];
    return print != 0 ? print : 1;
}

long long area(const PixelRect& r) {
    return static_cast<long long>(r.width()) * r.height();
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace

uint64_t ShownPicture::fingerprint(const uint32_t* pixels, int count) {
    // Each pixel times an odd number of its own place, added: a change of
    // one pixel always changes the sum (an odd multiple of a difference below
    // 2^32 is never 0 modulo 2^64); more changes cancel out by chance only.
    // The count keeps a short run at a row's end apart from a long one. No
    // pixel waits for another, so the work goes at the speed of memory.
    uint64_t print = static_cast<uint64_t>(count) << 32;
    if (count == kRun) {
        for (int i = 0; i < kRun; ++i) print += pixels[i] * kWeights[i];
    } else {
        for (int i = 0; i < count; ++i) print += pixels[i] * kWeights[i];
    }
    return print != 0 ? print : 1;  // 0 is unknown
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
    const uint64_t whole = fingerprint(run.data(), kRun);
    const int rest = width - (columns_ - 1) * kRun;
    const uint64_t last = fingerprint(run.data(), rest);
    for (int y = 0; y < height_; ++y) {
        uint64_t* row = prints_.data() + static_cast<std::size_t>(y) * columns_;
        std::fill(row, row + columns_ - 1, whole);
        row[columns_ - 1] = last;
    }
}

void ShownPicture::showing(const Framebuffer& framebuffer) {
    showingUnknown(framebuffer.width(), framebuffer.height());
    for (int y = 0; y < height_; ++y) {
        const uint32_t* pixels = framebuffer.row(y);
        uint64_t* row = prints_.data() + static_cast<std::size_t>(y) * columns_;
        for (int c = 0; c < columns_; ++c)
            row[c] = fingerprint(pixels + c * kRun, std::min(kRun, width_ - c * kRun));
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
    for (const PixelRect& rect : dirty) {
        const int top = std::max(rect.top, 0), bottom = std::min(rect.bottom, height_);
        const int first = std::max(rect.left, 0) / kRun;
        const int end = (std::min(rect.right, width_) + kRun - 1) / kRun;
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
            const uint32_t* pixels = framebuffer.row(y);
            uint64_t* prints = prints_.data() + static_cast<std::size_t>(y) * columns_;
            int from = -1, to = -1;
            const int full = std::min(end, width_ / kRun);  // runs of kRun pixels
            for (int c = first; c < end; ++c) {
                const uint32_t* run = pixels + c * kRun;
                const uint64_t print =
                    c < full ? wholeRun(run) : fingerprint(run, width_ - c * kRun);
                if (print == prints[c]) continue;
                prints[c] = print;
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
