// The scale an X display asks for: what --scale gave, else what the user's
// desktop set (the toolkits' variables, the Xft.dpi resource).
#pragma once

#include <X11/Xlib.h>

#include <optional>

namespace host::x11 {

// core/scale.h's chooseScale over this display's resources and this
// process's environment.
int desktopScale(Display* display, std::optional<int> option);

}  // namespace host::x11
