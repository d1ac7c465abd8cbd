// What the window shows, kept as a fingerprint of each run of pixels of a row
// instead of a copy: enough to tell which parts of a dirty rectangle truly
// changed since they were sent (a glitch that moves a block of one colour
// over the same colour changes nothing), in an eighth of a screen's memory.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"

namespace host::x11 {

class ShownPicture {
  public:
    // Pixels a fingerprint covers: rectangles grow to whole runs.
    static constexpr int kRun = 8;

    // The window shows the framebuffer as it is now.
    void showing(const Framebuffer& framebuffer);
    // The window shows one colour all over (a new window's background).
    void showingColour(int width, int height, uint32_t xrgb);
    // The window shows what we do not know (anything of a window we did not
    // make): all of it is sent the next time it is dirty.
    void showingUnknown(int width, int height);
    // What the window shows there is no longer known (an exposure: the
    // server painted the background).
    void forget(const PixelRect& rect);

    // The parts of the framebuffer within `dirty` that differ from what the
    // window shows, joined where a union costs less to send (`requestCost`
    // pixels a rectangle); the window is taken to show them from now on.
    void changedParts(const Framebuffer& framebuffer, const std::vector<PixelRect>& dirty,
                      long long requestCost, std::vector<PixelRect>& out);

  private:
    static uint64_t fingerprint(const uint32_t* pixels, int count);
    int width_ = 0, height_ = 0, columns_ = 0;
    // Row by row, one for each run; 0 for unknown, which no run makes.
    std::vector<uint64_t> prints_;
};

}  // namespace host::x11
