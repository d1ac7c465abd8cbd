// The module's artwork: the saver's icon and the four fake error boxes, drawn
// pixel by pixel, and the files that carry them.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas.h"

namespace art {

inline constexpr int kErrorBoxWidth = 400;
inline constexpr int kFirstErrorBox = 100;
inline constexpr int kErrorBoxCount = 4;
// The bitmap files stand in resources whose length is a multiple of 16 bytes:
// the ten zero bytes after each file's bfSize bytes make it so.
inline constexpr int kResourcePadding = 10;

// Error box 100 to 103, top row first.
Canvas drawErrorBox(int number);
// The 32 by 32 icon, top row first.
Canvas drawIcon();

// A 4-bit bitmap file of the picture with the standard 16-colour table,
// followed by kResourcePadding zero bytes.
std::vector<uint8_t> encodeBitmapFile(const Canvas& picture);
// An icon file holding the picture as its only, fully opaque image.
std::vector<uint8_t> encodeIconFile(const Canvas& picture);

struct Rgb {
    uint8_t r, g, b;
};
// The platform's 16 colours, and the icon's table with the dark ones at 191.
extern const Rgb kStandardPalette[16];
extern const Rgb kIconPalette[16];

}  // namespace art
