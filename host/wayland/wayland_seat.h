// The seat as both machines of a desktop connection hear it (the keeper and
// configuration mode): the keyboard through the compositor's keymap, with the
// repeat the client makes, the pointer with the three buttons of a mouse of
// 1992, and the cursor theme's arrow. What the input means is the client's.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>

#include "host/host.h"
#include "wayland_connection.h"
#include "wayland_keyboard.h"
#include "wayland_ptr.h"

namespace host::wayland {

// Whom the seat tells; each in the order the compositor sent it.
class SeatClient {
  public:
    virtual ~SeatClient() = default;

    // A keyboard came to the seat.
    virtual void keyboardAdded() {}
    // The keyboard's focus came to `surface` with `pressed` held (evdev
    // codes), or left it (null: a surface already destroyed).
    virtual void keyboardEntered(wl_surface* surface, std::span<const uint32_t> pressed) = 0;
    virtual void keyboardLeft(wl_surface* surface) = 0;
    // A key (an evdev code) went down or up, before it is translated.
    virtual void keyChanged(uint32_t /*key*/, bool /*down*/) {}
    // A key as the platform's event, a repeated press among them.
    virtual void keyEvent(const InputEvent& event) = 0;

    // The pointer came to `surface` at (x, y) on it, left it (null: a
    // surface destroyed, or the pointer went from the seat), moved on it.
    virtual void pointerEntered(wl_surface* surface, double x, double y) = 0;
    virtual void pointerLeft(wl_surface* surface) = 0;
    virtual void pointerMoved(double x, double y) = 0;
    // A press or release, its button and the modifiers held in `event`;
    // `serial` names it to the compositor.
    virtual void pointerButton(uint32_t serial, const InputEvent& event) = 0;
};

class Seat {
  public:
    // `err` hears what goes wrong on the way (a keymap that cannot be read).
    Seat(Connection& connection, std::ostream& err);
    ~Seat();
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;

    // Takes the seat's devices as they are and as they come and go, and tells
    // `client` of their input from now on.
    void watch(SeatClient& client);
    // Lets go of the devices and the cursor.
    void release();

    bool hasKeyboard() const { return keyboard_ != nullptr; }
    // The modifiers held now, as the platform names them.
    uint8_t modifiers() const { return keys_.modifiers(); }
    // Translates and tells `key` (an evdev code) as if the compositor had
    // sent it; starts or stops its repeat.
    void key(uint32_t key, bool down);

    // The held key's press again when it is due by `now` (monotonic ms):
    // one, however late the caller comes, so that a stalled loop types no
    // burst.
    void repeatIfDue(uint32_t now);
    // When the next repeat is due, while a key repeats.
    std::optional<uint32_t> repeatDue() const;

    // The cursor over the surface the pointer entered last: the desktop's
    // arrow (false when the cursor theme has none, and the cursor stays as
    // it was), or none.
    bool showArrow();
    void hideCursor();

    // The seat's listeners, which the devices' events come through (and a
    // test's made-up ones).
    struct Listeners {
        static const wl_keyboard_listener keyboard;
        static const wl_pointer_listener pointer;
    };

  private:
    void capabilities(uint32_t capabilities);
    void keymap(uint32_t format, int fd, uint32_t size);
    void repeatInfo(int32_t rate, int32_t delay);
    void stopRepeat() { repeating_.reset(); }
    bool loadArrow();

    Connection& connection_;
    std::ostream& err_;
    SeatClient* client_ = nullptr;

    WaylandPtr<wl_keyboard> keyboard_;
    WaylandPtr<wl_pointer> pointer_;
    Keyboard keys_;

    // Keys repeat in the client on Wayland, as on X: presses and no
    // releases, of the last key pressed, at the rate and after the delay the
    // compositor gives (wl_keyboard.repeat_info). Until it gives them, sway's
    // own defaults, 25 a second after 600 ms: what the compositor we run on
    // would send, and within what Windows lets a user choose (a delay from
    // some 250 ms to 1 s).
    int repeatRate_ = 25, repeatDelay_ = 600;
    std::optional<uint32_t> repeating_;
    uint32_t repeatAt_ = 0;

    // The arrow: the user's cursor theme, else the one libwayland-cursor
    // carries; loaded the first time it is shown.
    WaylandPtr<wl_cursor_theme> cursorTheme_;
    bool arrowTried_ = false;
    WaylandPtr<wl_surface> cursorSurface_;
    int cursorHotX_ = 0, cursorHotY_ = 0;
    uint32_t enterSerial_ = 0;  // of the pointer's last enter, which a cursor names
};

}  // namespace host::wayland
