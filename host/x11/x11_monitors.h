// The monitors of an X screen, as the keeper covers them and configuration
// mode places its dialogs on them.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "core/screens.h"

namespace host::x11 {

// An atom's name, else `otherwise` (for a caller that keeps them).
using AtomNamer = std::function<std::string(Atom atom, const std::string& otherwise)>;

// RandR 1.5's monitors of `screen` (the primary first), as the desktop's
// panels and window managers see them (xrandr --setmonitor splits one output
// in two); else Xinerama's heads; else the whole screen. Each lies within its
// screen. The names come from `name`, or the server when it is empty.
std::vector<Monitor> monitorsOf(Display* display, int screen, const AtomNamer& name = {});

}  // namespace host::x11
