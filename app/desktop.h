// The screen's content before the program starts, when no --desktop picture
// is given: the desktop a Windows 3.1 user would recognise.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace wreck {

// The default desktop colour of Windows 3.1 (128, 128, 0), as XRGB; also what
// a --desktop picture smaller than the screen is centred on.
constexpr uint32_t kDesktopColour = 0x808000;

// Draws the default desktop into the framebuffer. Must run on the current
// system before anything uses USER, which takes the screen as it then is for
// its desktop window.
void drawDefaultDesktop(host::Framebuffer& framebuffer);

}  // namespace wreck
