// The desktop's picture, taken through the compositor's screencopy before
// the saver covers it.
#pragma once

#include <string>

#include "host/host.h"

namespace host::wayland {

class Connection;
struct Output;

// Copies what `output` shows into `into`, at the output's pixels and the
// way up the user sees them however the output is turned or flipped (its
// top-left part where the sizes differ). Empty when done, else why not: the compositor offers no
// screencopy, refuses the copy, or takes longer than `timeoutMs`; `into` is
// then unchanged.
std::string captureOutput(Connection& connection, const Output& output, Framebuffer& into,
                          int timeoutMs);

// One row of a copy in the compositor's format as XRGB: `format` a
// wl_shm format of 32-bit pixels. False for a format we do not read.
bool convertRow(uint32_t format, const uint32_t* from, uint32_t* to, int count);

}  // namespace host::wayland
