// Text the platform holds in the ANSI code page (1252), as the machines'
// desktops want it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// A caption in UTF-8, as X11's _NET_WM_NAME and Wayland's titles take it;
// the characters 1252 leaves undefined become '?'.
std::string utf8FromCodePage1252(std::string_view text);

// The longest start of UTF-8 text that fits in maxBytes and ends between two
// characters.
std::string utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace host
