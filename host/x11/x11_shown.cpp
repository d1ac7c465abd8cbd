/*
 * Cuts a dirty list down to the runs of pixels, row by row, that differ from the one colour the
 * window shows. The first call uses the colour up, so later calls leave the list as it is until a
 * colour is set again.
 */
#include "x11_shown.h"

namespace host::x11 {

void ShownPicture::changedParts(const Framebuffer& framebuffer, std::vector<PixelRect>& dirty) {
    if (!colour_) return;
    const uint32_t colour = *colour_;
    colour_.reset();
    ChangedSpans spans;
    for (const PixelRect& rect : dirty) {
        for (int y = rect.top; y < rect.bottom; ++y) {
            // Parts of a row closer than this go as one.
            constexpr int kGap = 32;
            const uint32_t* row = framebuffer.row(y);
            int from = -1, to = -1;
            for (int x = rect.left; x < rect.right; ++x) {
                if (row[x] == colour) continue;
                // With columns 0 to 9 differing, to is 10: a difference at 41 still joins the run,
                // one at 42 starts another.
                if (from >= 0 && x - to >= kGap) {
                    spans.add(y, from, to);
                    from = -1;
                }
                if (from < 0) from = x;
                to = x + 1;
            }
            if (from >= 0) spans.add(y, from, to);
        }
    }
    dirty = spans.take();
}

}  // namespace host::x11
