#include "core/damage.h"

namespace host {

PixelRect boundsOf(const std::vector<PixelRect>& rects) {
    PixelRect box = rects.front();
    for (const PixelRect& r : rects) box = box.united(r);
    return box;
}

void capDamage(std::vector<PixelRect>& rects) {
    if (rects.size() > kMaxDamageRects) rects.assign(1, boundsOf(rects));
}

void addDamage(std::vector<PixelRect>& rects, const PixelRect& rect) {
    if (rect.empty()) return;
    rects.push_back(rect);
    capDamage(rects);
}

}  // namespace host
