// A monitor's scale: the machine on a monitor of scale N is the monitor's
// size divided by N, and each of its pixels shows as an N x N block. The
// machine never knows: the host upscales what it presents (the changed
// rectangles only), divides input back, and reduces the desktop picture the
// saver starts from to the machine's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/framebuffer.h"

namespace host {

constexpr int kMinScale = 1;
constexpr int kMaxScale = 8;

// What the desktop says of its scale, each as the user's environment spells
// it (absent where it says nothing).
struct ScaleHints {
    std::optional<int> option;            // --scale=N, already checked
    std::optional<std::string> gdkScale;  // GDK_SCALE
    std::optional<std::string> qtScale;   // QT_SCALE_FACTOR
    std::optional<std::string> xftDpi;    // Xft.dpi from the resource database
    std::optional<double> monitorScale;   // the display's own for the monitor
};

// The scale to run at: --scale, else GDK_SCALE, else QT_SCALE_FACTOR, else
// Xft.dpi (96 a step: 192 gives 2), else the monitor's own, else 1. A value
// that is no number, or below one, says nothing; a fraction goes to the
// nearest whole number (1.5 gives 2), and nothing goes past kMaxScale.
int chooseScale(const ScaleHints& hints);

// "N" for N from kMinScale to kMaxScale, else nothing.
std::optional<int> parseScale(const std::string& text);

// What `rect` of a machine covers on its monitor.
inline PixelRect scaledUp(const PixelRect& rect, int scale) {
    return {rect.left * scale, rect.top * scale, rect.right * scale, rect.bottom * scale};
}

// The machine's size on a monitor of `side` pixels: divided, rounded down,
// and never below one.
inline int machineSide(int side, int scale) {
    return side / scale > 0 ? side / scale : 1;
}

// Writes `rect` of `from` (rows `fromStride` words apart) into `to` (rows
// `toStride` words apart) as `scale` x `scale` blocks at `rect` times the
// scale, each word with `orBits` set (a visual's alpha). The caller sees
// that both hold the rectangle.
void upscaleRect(const uint32_t* from, std::size_t fromStride, uint32_t* to, std::size_t toStride,
                 const PixelRect& rect, int scale, uint32_t orBits = 0);

// `rect` of `from` into `to` (of `from`'s size times the scale), clipped to
// `from`; the scaled rectangle is marked dirty in `to`.
void upscaleInto(const Framebuffer& from, const PixelRect& rect, int scale, Framebuffer& to);

// How a picture is reduced to the machine's size.
enum class Reduction : uint8_t {
    Sample,  // the upper left pixel of each block
    Box,     // the mean of each block
};

// Reduces `from` (`width` x `height` words, rows `fromStride` apart) by
// `scale` into `to`, which is at most its size divided by the scale; what
// of `to` lies beyond `from` stays as it was. Every pixel of `to` is marked
// dirty.
void reduceInto(const uint32_t* from, int width, int height, std::size_t fromStride, int scale,
                Framebuffer& to, Reduction reduction = Reduction::Box);

}  // namespace host
