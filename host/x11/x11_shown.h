// What the window shows where it may differ from the framebuffer. The
// platform marks only the pixels it changed, so once the window has been
// sent what the framebuffer holds, what is dirty is what to send. Until
// then a window may show one colour (a new window's background) over a
// framebuffer that holds the desktop: only what differs from that colour
// goes, so a saver that clears the screen never sends black over black.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/host.h"

namespace host::x11 {

class ShownPicture {
  public:
    // The window shows what the framebuffer holds, or will be sent all of
    // it (what it shows is unknown and all of it is dirty).
    void showingFramebuffer() { colour_.reset(); }
    // The window shows one colour all over, and all of it is dirty.
    void showingColour(uint32_t xrgb) { colour_ = xrgb; }

    // The parts of `dirty` to send, joined where a union costs less to send;
    // the window is taken to show the framebuffer from now on.
    void changedParts(const Framebuffer& framebuffer, std::vector<PixelRect>& dirty);

  private:
    std::optional<uint32_t> colour_;
};

}  // namespace host::x11
