// What a machine tells the platform: input events, and the surfaces a
// machine with windows of its own shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/framebuffer.h"

namespace host {

// Modifier keys held when an event happened.
enum Modifier : uint8_t {
    kShift = 1,
    kControl = 2,
    kAlt = 4,
};

enum class Button : uint8_t { Left, Right, Middle };

// One input event, already in the platform's terms: a virtual-key code from
// the shared key table (host/keys.h) and the ANSI character the key makes with
// the modifiers held, or 0 for a key that makes none.
struct InputEvent {
    enum class Kind : uint8_t {
        KeyDown,
        KeyUp,
        PointerMove,  // x, y: the new pointer position on the screen
        ButtonDown,   // x, y, button
        ButtonUp,
        FocusLost,  // the machine took the keyboard away from us
        FocusGained,
        Close,  // the user closed the host's window, or `surface` (configuration mode)
        Moved,  // `surface` was moved by the machine: x, y its new upper left corner
    };
    Kind kind = Kind::KeyDown;
    uint16_t virtualKey = 0;
    uint8_t character = 0;
    uint8_t modifiers = 0;
    Button button = Button::Left;
    int x = 0, y = 0;
    // Close: the surface closed, 0 for the whole screen; Moved; FocusGained:
    // the surface that has the focus, 0 when the machine does not say.
    uint32_t surface = 0;
};

// A part of the screen that stands on its own, above the rest: what a machine
// with windows of its own (a desktop's) shows as one of them. The pixels stay
// in the framebuffer; a surface says only where they are and what they are
// called.
struct Surface {
    uint32_t id = 0;        // never 0, the same for as long as it stands
    PixelRect rect;         // on the screen
    std::string title;      // code page 1252
    uint32_t owner = 0;     // the surface it belongs to and stays above, or 0
    bool modal = false;     // its owner takes no input while it stands
    bool disabled = false;  // takes no input, so not the focus either
    bool active = false;    // the platform's active window: it wants the focus
    // Width, height, then the pixels as ARGB rows top first (_NET_WM_ICON's
    // form); empty for none.
    std::vector<uint32_t> icon;
    bool operator==(const Surface&) const = default;
};

}  // namespace host
