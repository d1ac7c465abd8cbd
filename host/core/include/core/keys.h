// The one key table of every machine: X keysyms to the platform's virtual
// keys and ANSI characters. The X11 host maps real key events through it; the
// headless host maps the names and characters of an input script through it,
// so both deliver exactly the same events for the same keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/host.h"

namespace host {

// The virtual-key code (VK_*) of an X keysym, or 0 for a key we do not map.
uint16_t virtualKeyFromKeysym(uint32_t keysym);

// The ANSI (Windows 1252) character a key makes with these modifiers, or 0
// (function keys, arrows, Alt and Control combinations that make none).
uint8_t characterFromKeysym(uint32_t keysym, uint8_t modifiers);

// The modifier bit a modifier key holds down (kShift for Shift_L and
// Shift_R, ...), 0 for every other key.
uint8_t modifierFromKeysym(uint32_t keysym);

// The keysym the script and the headless host press for a modifier bit.
uint32_t keysymForModifier(Modifier modifier);

// The keysym of a key name of the input script ("Escape", "a", "F1", ...).
std::optional<uint32_t> keysymFromName(std::string_view name);

// The key press that types an ANSI character, as a user of a US keyboard
// would type it (shift included).
struct KeyStroke {
    uint32_t keysym = 0;
    uint8_t modifiers = 0;
};
std::optional<KeyStroke> strokeForCharacter(uint8_t character);

// The key-down and key-up events of a keysym with modifiers, through the
// table above.
InputEvent keyEvent(InputEvent::Kind kind, uint32_t keysym, uint8_t modifiers);

}  // namespace host
