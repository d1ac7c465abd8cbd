// The keyboard as the compositor describes it (an xkb keymap and the state of
// its modifiers), turned into the platform's key events through the shared
// key table, the way the X11 host turns X key events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/host.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace host::wayland {

class Keyboard {
  public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // The compositor's keymap (wl_keyboard.keymap's text); false when it
    // cannot be compiled, and the previous one stays.
    bool setKeymap(std::string_view text);
    // A keymap from rule names ("us", "de"...), for a compositor that sends
    // none and for tests.
    bool setKeymapFromLayout(const char* layout);
    bool hasKeymap() const { return state_ != nullptr; }

    // wl_keyboard.modifiers.
    void setModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);

    // wl_keyboard.key: `key` is the evdev code. Nothing for a key the
    // platform has no use for (a media key), or before a keymap.
    std::optional<InputEvent> key(uint32_t key, bool down) const;

    // Whether the keymap has the key (an evdev code) repeat while held.
    bool repeats(uint32_t key) const;

    // The platform's modifier bits held now.
    uint8_t modifiers() const;

  private:
    // Takes a compiled keymap (or nothing) in place of the one held.
    bool adopt(xkb_keymap* keymap);
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

}  // namespace host::wayland
