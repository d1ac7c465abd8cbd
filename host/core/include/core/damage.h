// A list of damage as a desktop host sends it to its display: rectangles up
// to a cap, past which the list is its bounding box. The cap is high: the
// glitches of one frame are a hundred small rectangles or more all over the
// screen, and their box is most of it, which every copy after (the saver's
// memory, the compositor's buffer, the compositor's own drawing) then
// copies whole. A long list costs a message a rectangle; the box cost the
// Wayland lock twice the CPU at 1920x1080.
#pragma once

#include <cstddef>
#include <vector>

#include "host/host.h"

namespace host {

// How many rectangles a list of damage holds before it becomes one.
constexpr std::size_t kMaxDamageRects = 256;

// The bounding box of `rects`, which is not empty.
PixelRect boundsOf(const std::vector<PixelRect>& rects);

// Past kMaxDamageRects, `rects` becomes its bounding box.
void capDamage(std::vector<PixelRect>& rects);

// Adds `rect` (nothing when it is empty) and caps the list.
void addDamage(std::vector<PixelRect>& rects, const PixelRect& rect);

}  // namespace host
