// A picture of palette indices, top row first, and the few shapes the
// artwork is drawn from. Every shape clips to the picture, so a drawing that
// strays past an edge loses pixels instead of writing outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace art {

// Indices into the 16-colour palette both the icon and the error boxes use
// (the icon's table differs only in the intensity of its dark colours).
enum Colour : uint8_t {
    kBlack = 0,
    kTeal = 6,
    kLightGrey = 7,
    kDarkGrey = 8,
    kRed = 9,
    kYellow = 11,
    kBlue = 12,
    kWhite = 15,
};

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height indices, row by row

    Canvas(int w, int h, uint8_t background)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, background) {}

    uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    void set(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[static_cast<std::size_t>(y) * width + x] = c;
    }

    // Inclusive bounds throughout, as the layouts are written down.
    void fill(int x0, int y0, int x1, int y1, uint8_t c);
    void hline(int x0, int x1, int y, uint8_t c) { fill(x0, y, x1, y, c); }
    void vline(int x, int y0, int y1, uint8_t c) { fill(x, y0, x, y1, c); }
    void frame(int x0, int y0, int x1, int y1, uint8_t c);
    // The ellipse inscribed in the box: its ink spans the box exactly.
    void ellipse(int x0, int y0, int x1, int y1, uint8_t c);
    // Every pixel whose centre lies within `radius` of the segment.
    void stroke(double xa, double ya, double xb, double yb, double radius, uint8_t c);
    void disc(double cx, double cy, double radius, uint8_t c) { stroke(cx, cy, cx, cy, radius, c); }
};

}  // namespace art
