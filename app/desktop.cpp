#include "app/desktop.h"

#include <algorithm>

namespace wreck {

void drawDefaultDesktop(host::Framebuffer& framebuffer) {
    std::fill(framebuffer.pixels(),
              framebuffer.pixels() +
                  static_cast<std::size_t>(framebuffer.stride()) * framebuffer.height(),
              kDesktopColour);
    framebuffer.markAllDirty();
}

}  // namespace wreck
