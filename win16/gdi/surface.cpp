#include "surface.h"

namespace win16 {

Surface::Surface(int width, int height, bool monochrome)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      stride_(width_),
      monochrome_(monochrome),
      storage_(static_cast<std::size_t>(width_) * height_, 0),
      pixels_(storage_.data()) {}

Surface::Surface(host::Framebuffer& screen)
    : width_(screen.width()),
      height_(screen.height()),
      stride_(screen.stride()),
      monochrome_(false),
      pixels_(screen.pixels()),
      screen_(&screen) {}

}  // namespace win16
