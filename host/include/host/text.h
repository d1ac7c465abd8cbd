// Text the platform holds in the ANSI code page (1252), as the machines'
// desktops want it.
#pragma once

#include <string>
#include <string_view>

namespace host {

// A caption in UTF-8, as X11's _NET_WM_NAME and Wayland's titles take it;
// the characters 1252 leaves undefined become '?'.
std::string utf8FromCodePage1252(std::string_view text);

}  // namespace host
