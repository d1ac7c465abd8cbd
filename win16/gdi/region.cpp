#include "gdi/region.h"

namespace win16 {

namespace {

// Appends the parts of `r` outside `cut` (at most four rectangles).
void appendDifference(const Rect& r, const Rect& cut, std::vector<Rect>& out) {
    Rect common = r.intersected(cut);
    if (common.empty()) {
        out.push_back(r);
        return;
    }
    if (r.top < common.top) out.push_back({r.left, r.top, r.right, common.top});
    if (common.bottom < r.bottom) out.push_back({r.left, common.bottom, r.right, r.bottom});
    if (r.left < common.left) out.push_back({r.left, common.top, common.left, common.bottom});
    if (common.right < r.right) out.push_back({common.right, common.top, r.right, common.bottom});
}

long long areaOf(const std::vector<Rect>& rects) {
    long long area = 0;
    for (const Rect& r : rects) area += static_cast<long long>(r.width()) * r.height();
    return area;
}

}  // namespace

Rect Region::bounds() const {
    Rect out;
    for (const Rect& r : rects_) out = out.united(r);
    return out;
}

bool Region::contains(int x, int y) const {
    return std::any_of(rects_.begin(), rects_.end(),
                       [x, y](const Rect& r) { return r.contains(x, y); });
}

void Region::unite(const Rect& rect) {
    if (rect.empty()) return;
    // Add only the parts not yet covered, so the rectangles stay disjoint.
    std::vector<Rect> pieces{rect};
    for (const Rect& known : rects_) {
        std::vector<Rect> next;
        for (const Rect& piece : pieces) appendDifference(piece, known, next);
        pieces.swap(next);
        if (pieces.empty()) return;
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void Region::unite(const Region& other) {
    for (const Rect& r : other.rects_) unite(r);
}

void Region::subtract(const Rect& rect) {
    if (rect.empty() || rects_.empty()) return;
    std::vector<Rect> out;
    out.reserve(rects_.size() + 4);
    for (const Rect& r : rects_) appendDifference(r, rect, out);
    rects_.swap(out);
}

void Region::subtract(const Region& other) {
    for (const Rect& r : other.rects_) subtract(r);
}

void Region::intersect(const Rect& rect) {
    std::vector<Rect> out;
    for (const Rect& r : rects_) {
        Rect common = r.intersected(rect);
        if (!common.empty()) out.push_back(common);
    }
    rects_.swap(out);
}

void Region::intersect(const Region& other) {
    std::vector<Rect> out;
    for (const Rect& a : rects_)
        for (const Rect& b : other.rects_) {
            Rect common = a.intersected(b);
            if (!common.empty()) out.push_back(common);
        }
    rects_.swap(out);
}

void Region::offset(int dx, int dy) {
    for (Rect& r : rects_) r = r.offset(dx, dy);
}

bool operator==(const Region& a, const Region& b) {
    // Same pixels: equal area and nothing of one outside the other.
    if (areaOf(a.rects_) != areaOf(b.rects_)) return false;
    Region rest = a;
    rest.subtract(b);
    return rest.empty();
}

}  // namespace win16
