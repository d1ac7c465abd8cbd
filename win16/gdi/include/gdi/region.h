// Rectangles and regions as values: what clipping, visible regions and
// update regions are made of.
#pragma once

#include <algorithm>
#include <vector>

namespace win16 {

// A rectangle with right and bottom exclusive, in 32-bit coordinates so that
// arithmetic on 16-bit inputs never overflows.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    static Rect fromSize(int x, int y, int width, int height) {
        return {x, y, x + width, y + height};
    }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool contains(const Rect& r) const {
        return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
    }
    bool intersects(const Rect& r) const { return !intersected(r).empty(); }
    Rect intersected(const Rect& r) const {
        Rect out{std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                 std::min(bottom, r.bottom)};
        return out.empty() ? Rect{} : out;
    }
    Rect united(const Rect& r) const {
        if (empty()) return r;
        if (r.empty()) return *this;
        return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                std::max(bottom, r.bottom)};
    }
    Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect inflated(int dx, int dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A set of pixels as disjoint rectangles. Kept simple: regions here are a
// screen minus a few windows, or an update area, never thousands of pieces.
class Region {
  public:
    Region() = default;
    explicit Region(const Rect& rect) {
        if (!rect.empty()) rects_.push_back(rect);
    }

    bool empty() const { return rects_.empty(); }
    const std::vector<Rect>& rects() const { return rects_; }
    Rect bounds() const;
    bool contains(int x, int y) const;
    // True when the region is exactly one rectangle (or empty).
    bool isSimple() const { return rects_.size() <= 1; }

    void clear() { rects_.clear(); }
    void unite(const Rect& rect);
    void unite(const Region& other);
    void subtract(const Rect& rect);
    void subtract(const Region& other);
    void intersect(const Rect& rect);
    void intersect(const Region& other);
    void offset(int dx, int dy);

    friend bool operator==(const Region& a, const Region& b);

  private:
    std::vector<Rect> rects_;  // disjoint, none empty
};

}  // namespace win16
