#include "wayland_keyboard.h"

#include <xkbcommon/xkbcommon.h>

#include <string>

#include "core/keys.h"

namespace host::wayland {

namespace {

// evdev codes are the keymap's minus 8, as on X.
constexpr uint32_t kEvdevOffset = 8;

bool isKeypadKeysym(xkb_keysym_t sym) {
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal;
}

bool active(xkb_state* state, const char* name) {
    return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

}  // namespace

Keyboard::Keyboard() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

Keyboard::~Keyboard() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

bool Keyboard::adopt(xkb_keymap* keymap) {
    if (!keymap) return false;
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    return true;
}

bool Keyboard::setKeymap(std::string_view text) {
    if (!context_) return false;
    // The text may end with its terminating zero, or not.
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    const std::string copy(text);
    xkb_keymap* keymap = xkb_keymap_new_from_string(
        context_, copy.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    return adopt(keymap);
}

bool Keyboard::setKeymapFromLayout(const char* layout) {
    if (!context_) return false;
    xkb_rule_names names{};
    names.layout = layout;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    return adopt(keymap);
}

void Keyboard::setModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
    if (state_) xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

bool Keyboard::repeats(uint32_t key) const {
    return keymap_ && xkb_keymap_key_repeats(keymap_, key + kEvdevOffset);
}

uint8_t Keyboard::modifiers() const {
    if (!state_) return 0;
    uint8_t modifiers = 0;
    if (active(state_, XKB_MOD_NAME_SHIFT)) modifiers |= kShift;
    if (active(state_, XKB_MOD_NAME_CTRL)) modifiers |= kControl;
    if (active(state_, XKB_MOD_NAME_ALT)) modifiers |= kAlt;
    return modifiers;
}

std::optional<InputEvent> Keyboard::key(uint32_t key, bool down) const {
    if (!state_) return std::nullopt;
    const xkb_keycode_t code = key + kEvdevOffset;
    // The shared table works on the key's first-level keysym plus the
    // modifiers, as the X11 host does; only the keypad under Num Lock takes
    // its second level, the digits.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, code);
    if (layout == XKB_LAYOUT_INVALID) return std::nullopt;
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 0, &syms) < 1) return std::nullopt;
    xkb_keysym_t sym = syms[0];
    if (active(state_, XKB_MOD_NAME_NUM) &&
        xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 1, &syms) >= 1 &&
        isKeypadKeysym(syms[0]))
        sym = syms[0];
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    const uint8_t held = modifiers();
    InputEvent event =
        keyEvent(down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp, sym, held);
    if (event.virtualKey == 0 && event.character == 0) return std::nullopt;
    // Caps Lock turns the case of letters, and only of letters.
    if (active(state_, XKB_MOD_NAME_CAPS) && event.character != 0 &&
        xkb_keysym_to_upper(sym) != xkb_keysym_to_lower(sym))
        event.character = characterFromKeysym(sym, static_cast<uint8_t>(held ^ kShift));
    return event;
}

}  // namespace host::wayland
