#include "x11_shown.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace host::x11 {

namespace {

constexpr uint64_t kPrime = 0x9E3779B97F4A7C15ull;

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// Changed runs this many apart in a row are sent apart, unless joining the
// same band; past this many bands a segment joins the cheapest.
constexpr int kSplitRuns = 4;
constexpr std::size_t kMaxBands = 64;

long long area(const PixelRect& r) {
    return static_cast<long long>(r.width()) * r.height();
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace

uint64_t ShownPicture::fingerprint(const uint32_t* pixels, int count) {
    // Two lanes of xor-multiply over pairs of pixels: each step is one to
    // one in the pixels it takes, so a change of one pair always shows; the
    // count keeps a short run at the row's end apart from a long one.
    uint64_t a = kPrime ^ static_cast<uint64_t>(count), b = ~kPrime;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t first, second;
        std::memcpy(&first, pixels + i, 8);
        std::memcpy(&second, pixels + i + 2, 8);
        a = (a ^ first) * kPrime;
        b = (b ^ second) * kPrime;
    }
    for (; i < count; ++i) a = (a ^ pixels[i]) * kPrime;
    return mix(a ^ (b << 1 | b >> 63)) | 1;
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
        auto place = [&](const PixelRect& segment) {
            long long best = 0;
            PixelRect* into = nullptr;
            for (PixelRect& band : bands) {
                const long long penalty =
                    area(unite(band, segment)) - area(band) - area(segment) - requestCost;
                if (penalty < best || (bands.size() >= kMaxBands && !into)) {
                    best = std::min(best, penalty);
                    into = &band;
                }
            }
            if (into)
                *into = unite(*into, segment);
            else
                bands.push_back(segment);
        };
        for (int y = top; y < bottom; ++y) {
            const uint32_t* pixels = framebuffer.row(y);
            uint64_t* prints = prints_.data() + static_cast<std::size_t>(y) * columns_;
            int from = -1, to = -1;
            for (int c = first; c < end; ++c) {
                const uint64_t print =
                    fingerprint(pixels + c * kRun, std::min(kRun, width_ - c * kRun));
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
