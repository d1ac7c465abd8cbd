// A list of damage as a desktop host sends it to its display: rectangles up
// to a cap, past which the list is its bounding box. The compositor or
// server merges many rectangles anyway, and sending a box whole costs less
// than keeping a long list.
#pragma once

#include <cstddef>
#include <vector>

#include "host/host.h"

namespace host {

// How many rectangles a list of damage holds before it becomes one.
constexpr std::size_t kMaxDamageRects = 16;

// The bounding box of `rects`, which is not empty.
PixelRect boundsOf(const std::vector<PixelRect>& rects);

// Past kMaxDamageRects, `rects` becomes its bounding box.
void capDamage(std::vector<PixelRect>& rects);

// Adds `rect` (nothing when it is empty) and caps the list.
void addDamage(std::vector<PixelRect>& rects, const PixelRect& rect);

}  // namespace host
