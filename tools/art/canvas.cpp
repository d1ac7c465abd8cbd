#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace art {

void Canvas::fill(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x)
            pixels[static_cast<size_t>(y) * width + x] = c;
}

void Canvas::frame(int x0, int y0, int x1, int y1, uint8_t c) {
    hline(x0, x1, y0, c);
    hline(x0, x1, y1, c);
    vline(x0, y0, y1, c);
    vline(x1, y0, y1, c);
}

void Canvas::ellipse(int x0, int y0, int x1, int y1, uint8_t c) {
    const double cx = (x0 + x1 + 1) / 2.0, cy = (y0 + y1 + 1) / 2.0;
    const double rx = (x1 - x0 + 1) / 2.0, ry = (y1 - y0 + 1) / 2.0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // Measured from the pixel's inner corner nearest the centre, so the
            // rows and columns through the middle reach the box's edges.
            const double dx = std::max(std::abs(x + 0.5 - cx) - 0.5, 0.0) / rx;
            const double dy = std::max(std::abs(y + 0.5 - cy) - 0.5, 0.0) / ry;
            if (dx * dx + dy * dy <= 1.0) set(x, y, c);
        }
    }
}

void Canvas::stroke(double xa, double ya, double xb, double yb, double radius, uint8_t c) {
    const int x0 = static_cast<int>(std::floor(std::min(xa, xb) - radius - 1));
    const int x1 = static_cast<int>(std::ceil(std::max(xa, xb) + radius + 1));
    const int y0 = static_cast<int>(std::floor(std::min(ya, yb) - radius - 1));
    const int y1 = static_cast<int>(std::ceil(std::max(ya, yb) + radius + 1));
    const double dx = xb - xa, dy = yb - ya, length2 = dx * dx + dy * dy;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double t = length2 > 0 ? ((px - xa) * dx + (py - ya) * dy) / length2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = px - (xa + t * dx), ey = py - (ya + t * dy);
            if (ex * ex + ey * ey <= radius * radius) set(x, y, c);
        }
    }
}

}  // namespace art
