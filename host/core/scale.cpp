#include "core/scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace host {

namespace {

// A scale of one or more, rounded to the nearest whole number, halves up,
// and kept to kMaxScale; nothing below one.
std::optional<int> wholeOf(double value) {
    if (!std::isfinite(value) || value < 1.0) return std::nullopt;
    return static_cast<int>(std::min<double>(std::floor(value + 0.5), kMaxScale));
}

// The same of a number as the environment spells it ("2", "1.5", "192"
// dots an inch at `per` a step); nothing for anything else.
std::optional<int> wholeOf(const std::optional<std::string>& text, double per = 1.0) {
    if (!text || text->empty()) return std::nullopt;
    double value = 0;
    const char* end = text->data() + text->size();
    auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return wholeOf(value / per);
}

}  // namespace

std::optional<int> parseScale(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < kMinScale ||
        value > kMaxScale)
        return std::nullopt;
    return value;
}

int chooseScale(const ScaleHints& hints) {
    if (hints.option) return std::clamp(*hints.option, kMinScale, kMaxScale);
    // The toolkits' own settings are what a user sets to say "this size",
    // over what the desktop set up for all programs.
    if (auto gdk = wholeOf(hints.gdkScale)) return *gdk;
    if (auto qt = wholeOf(hints.qtScale)) return *qt;
    if (auto dpi = wholeOf(hints.xftDpi, 96.0)) return *dpi;
    if (hints.monitorScale)
        if (auto own = wholeOf(*hints.monitorScale)) return *own;
    return 1;
}

void upscaleRect(const uint32_t* from, std::size_t fromStride, uint32_t* to, std::size_t toStride,
                 const PixelRect& rect, int scale, uint32_t orBits) {
    const std::size_t n = static_cast<std::size_t>(scale);
    const std::size_t width = static_cast<std::size_t>(rect.width());
    const std::size_t rowBytes = width * n * sizeof(uint32_t);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint32_t* in = from + static_cast<std::size_t>(y) * fromStride + rect.left;
        uint32_t* out = to + static_cast<std::size_t>(y) * n * toStride + rect.left * n;
        // One row of blocks, written out once; the block's other rows are
        // copies of it. At scale 1 a row is a plain copy.
        if (n == 1 && orBits == 0) {
            std::memcpy(out, in, rowBytes);
        } else if (n == 2) {
            for (std::size_t x = 0; x < width; ++x) out[2 * x] = out[2 * x + 1] = in[x] | orBits;
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                const uint32_t pixel = in[x] | orBits;
                std::fill_n(out + x * n, n, pixel);
            }
        }
        for (std::size_t copy = 1; copy < n; ++copy)
            std::memcpy(out + copy * toStride, out, rowBytes);
    }
}

void upscaleInto(const Framebuffer& from, const PixelRect& rect, int scale, Framebuffer& to) {
    PixelRect on = rect.intersected({0, 0, from.width(), from.height()});
    on = on.intersected({0, 0, to.width() / scale, to.height() / scale});
    if (on.empty()) return;
    upscaleRect(from.pixels(), static_cast<std::size_t>(from.stride()), to.pixels(),
                static_cast<std::size_t>(to.stride()), on, scale);
    to.markDirty(scaledUp(on, scale));
}

void reduceInto(const uint32_t* from, int width, int height, std::size_t fromStride, int scale,
                Framebuffer& to, Reduction reduction) {
    const int outWidth = std::min(to.width(), width / scale);
    const int outHeight = std::min(to.height(), height / scale);
    const std::size_t n = static_cast<std::size_t>(scale);
    const uint32_t count = static_cast<uint32_t>(scale * scale);
    for (int y = 0; y < outHeight; ++y) {
        uint32_t* out = to.row(y);
        const uint32_t* top = from + static_cast<std::size_t>(y) * n * fromStride;
        if (reduction == Reduction::Sample) {
            for (int x = 0; x < outWidth; ++x) out[x] = top[x * n] & 0xFFFFFF;
            continue;
        }
        if (n == 2) {
            // The common scale, its block unrolled and its division a shift.
            const uint32_t* below = top + fromStride;
            for (int x = 0; x < outWidth; ++x) {
                const uint32_t a = top[2 * x], b = top[2 * x + 1], c = below[2 * x],
                               d = below[2 * x + 1];
                const uint32_t redBlue =
                    (a & 0xFF00FF) + (b & 0xFF00FF) + (c & 0xFF00FF) + (d & 0xFF00FF) + 0x020002;
                const uint32_t green =
                    (a & 0x00FF00) + (b & 0x00FF00) + (c & 0x00FF00) + (d & 0x00FF00) + 0x000200;
                out[x] = (redBlue >> 2 & 0xFF00FF) | (green >> 2 & 0x00FF00);
            }
            continue;
        }
        for (int x = 0; x < outWidth; ++x) {
            // Red and blue summed in one word, green in another: at most 64
            // pixels of 255 need 14 bits, so the sums never meet.
            uint32_t redBlue = 0, green = 0;
            for (std::size_t dy = 0; dy < n; ++dy) {
                const uint32_t* in = top + dy * fromStride + x * n;
                for (std::size_t dx = 0; dx < n; ++dx) {
                    redBlue += in[dx] & 0xFF00FF;
                    green += in[dx] & 0x00FF00;
                }
            }
            // Rounded to the nearest, so that a block of one colour stays it.
            const uint32_t red = redBlue >> 16, blue = redBlue & 0xFFFF;
            out[x] = (red + count / 2) / count << 16 | ((green >> 8) + count / 2) / count << 8 |
                     (blue + count / 2) / count;
        }
    }
    to.markAllDirty();
}

}  // namespace host
