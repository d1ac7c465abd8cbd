/*
 * Turns the seat's Wayland events into calls on a SeatClient. watch() sets the client and takes
 * the devices, whose listeners come back here with the Seat as their data. Keys pass through the
 * Keyboard for translation, while pointer events go on almost as they are. Key repeat is made
 * here: key() arms it, and the owner's loop asks repeatDue() when to wake and calls repeatIfDue()
 * then. Key and device handling use the client without a null check, so watch() must come first.
 */
#include "wayland_seat.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <ostream>
#include <string_view>

#include "core/fd.h"
#include "host/clock.h"

namespace host::wayland {

namespace {

Seat& seatOf(void* data) {
    return *static_cast<Seat*>(data);
}

}  // namespace

// Each entry gets the Seat back from `data`. The span of pressed keys given on enter points into
// the event's own array, so a client that needs the keys later must copy them.
const wl_keyboard_listener Seat::Listeners::keyboard = {
    .keymap = [](void* data, wl_keyboard*, uint32_t format, int32_t fd,
                 uint32_t size) { seatOf(data).keymap(format, fd, size); },
    .enter =
        [](void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array* keys) {
            const std::span<const uint32_t> pressed(static_cast<const uint32_t*>(keys->data),
                                                    keys->size / sizeof(uint32_t));
            seatOf(data).client_->keyboardEntered(surface, pressed);
        },
    .leave =
        [](void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
            // What is held now is released where we do not hear it.
            Seat& seat = seatOf(data);
            seat.stopRepeat();
            seat.client_->keyboardLeft(surface);
        },
    .key = [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key,
              uint32_t state) { seatOf(data).key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED); },
    .modifiers =
        [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
           uint32_t locked,
           uint32_t group) { seatOf(data).keys_.setModifiers(depressed, latched, locked, group); },
    .repeat_info = [](void* data, wl_keyboard*, int32_t rate,
                      int32_t delay) { seatOf(data).repeatInfo(rate, delay); },
};

// The empty entries drop scrolling and event grouping; they are there because libwayland aborts on
// a null slot.
const wl_pointer_listener Seat::Listeners::pointer = {
    .enter =
        [](void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x,
           wl_fixed_t y) {
            Seat& seat = seatOf(data);
            // Stored before the client is told, so that a client setting the cursor from
            // pointerEntered() names the current enter. The compositor ignores a cursor request
            // with an outdated serial.
            seat.enterSerial_ = serial;
            seat.client_->pointerEntered(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .leave = [](void* data, wl_pointer*, uint32_t,
                wl_surface* surface) { seatOf(data).client_->pointerLeft(surface); },
    .motion =
        [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
            seatOf(data).client_->pointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .button =
        [](void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
            Seat& seat = seatOf(data);
            InputEvent event;
            event.kind = state == WL_POINTER_BUTTON_STATE_PRESSED ? InputEvent::Kind::ButtonDown
                                                                  : InputEvent::Kind::ButtonUp;
            switch (button) {
                case BTN_LEFT: event.button = Button::Left; break;
                case BTN_MIDDLE: event.button = Button::Middle; break;
                case BTN_RIGHT: event.button = Button::Right; break;
                default: return;  // a mouse of 1992 had three
            }
            event.modifiers = seat.keys_.modifiers();
            seat.client_->pointerButton(serial, event);
        },
    .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
};

Seat::Seat(Connection& connection, std::ostream& err) : connection_(connection), err_(err) {}

Seat::~Seat() {
    release();
}

// The client is set first because capabilities() calls it at once for devices already present. The
// client must live until release().
void Seat::watch(SeatClient& client) {
    client_ = &client;
    connection_.seatChanged = [this](uint32_t capabilities) { this->capabilities(capabilities); };
    if (connection_.seat) capabilities(connection_.seatCapabilities);
}

void Seat::release() {
    // The handler captures `this`, so it must not stay in the connection after the Seat is gone.
    // It is cleared only if watch() had set it.
    if (client_) connection_.seatChanged = nullptr;
    client_ = nullptr;
    keyboard_.reset();
    pointer_.reset();
    stopRepeat();
    // The surface shows a buffer that belongs to the theme, so it goes before the theme. The
    // members are declared in the order that gives the same on destruction.
    cursorSurface_.reset();
    cursorTheme_.reset();
    arrowTried_ = false;
}

// Called with the full set each time, so it compares with what is held: a device already taken is
// not taken twice.
void Seat::capabilities(uint32_t capabilities) {
    // Devices come and go (a keyboard plugged in, a virtual one for each
    // wtype): the seat's objects follow them.
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !keyboard_) {
        // Told before the keyboard object exists, so hasKeyboard() is still false during this
        // call.
        client_->keyboardAdded();
        keyboard_.reset(wl_seat_get_keyboard(connection_.seat));
        wl_keyboard_add_listener(keyboard_.get(), &Listeners::keyboard, this);
    } else if (!keyboard && keyboard_) {
        keyboard_.reset();
        stopRepeat();
    }
    if (pointer && !pointer_) {
        pointer_.reset(wl_seat_get_pointer(connection_.seat));
        wl_pointer_add_listener(pointer_.get(), &Listeners::pointer, this);
    } else if (!pointer && pointer_) {
        pointer_.reset();
        // A pointer object that is gone sends no leave event, so the client is told here, with no
        // surface to name.
        client_->pointerLeft(nullptr);
    }
}

void Seat::keymap(uint32_t format, int fd, uint32_t size) {
    const Fd keymap(fd);
    // The protocol asks for a private mapping from version 7 of wl_keyboard on. Another format, an
    // empty keymap or a failed mapping leaves the earlier keymap in use.
    void* text = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0
                     ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, keymap.get(), 0)
                     : MAP_FAILED;
    if (text == MAP_FAILED) return;
    if (!keys_.setKeymap(std::string_view(static_cast<const char*>(text), size)))
        err_ << "wreck: the compositor's keymap cannot be read; keys keep the one before\n";
    // The text can be unmapped here because setKeymap() compiles from its own copy.
    munmap(text, size);
}

// The client hears the raw change first, even for a key that translates to nothing. The last
// repeating key pressed takes over the repeat: with A held and then B, B repeats, releasing A
// changes nothing, and releasing B stops it without A starting again. Pressing a key that does not
// repeat leaves a running repeat alone.
void Seat::key(uint32_t key, bool down) {
    client_->keyChanged(key, down);
    if (auto event = keys_.key(key, down)) client_->keyEvent(*event);
    if (down && repeatRate_ > 0 && keys_.repeats(key)) {
        repeating_ = key;
        repeatAt_ = monotonicMs() + static_cast<uint32_t>(repeatDelay_);
    } else if (!down && repeating_ == key) {
        stopRepeat();
    }
}

void Seat::repeatInfo(int32_t rate, int32_t delay) {
    // A rate of 0 means no repeat, and a negative one is taken as that. The upper limit keeps the
    // interval at 1 ms or more.
    repeatRate_ = std::clamp(rate, 0, 1000);
    repeatDelay_ = std::clamp(delay, 0, 10000);
    // Keeps the rule repeatIfDue() divides by: while a key is repeating, the rate is above zero.
    if (repeatRate_ == 0) stopRepeat();
}

// `now` must come from the same clock as monotonicMs(); the signed difference survives its wrap.
void Seat::repeatIfDue(uint32_t now) {
    if (!repeating_ || static_cast<int32_t>(now - repeatAt_) < 0) return;
    // Translated anew each time, so a modifier pressed or released meanwhile shows in the next
    // repeat.
    if (auto event = keys_.key(*repeating_, true)) client_->keyEvent(*event);
    const uint32_t interval = static_cast<uint32_t>(std::max(1000 / repeatRate_, 1));
    // Counting from the due time keeps the beat steady. At 25 a second the interval is 40 ms: due
    // at 1000 and called at 1010, the next is 1040. Called at 1100, 1040 is already past, so the
    // next is 1140 and the missed ones are dropped.
    repeatAt_ += interval;
    if (static_cast<int32_t>(now - repeatAt_) >= 0) repeatAt_ = now + interval;
}

std::optional<uint32_t> Seat::repeatDue() const {
    if (!repeating_) return std::nullopt;
    return repeatAt_;
}

// Tries once and remembers the outcome, failure included, until release(). The surface is made
// only after all checks have passed, so its presence is the answer for later calls.
bool Seat::loadArrow() {
    if (arrowTried_) return cursorSurface_ != nullptr;
    arrowTried_ = true;
    if (!connection_.shm || !connection_.compositor) return false;
    cursorTheme_.reset(wl_cursor_theme_load(nullptr, 24, connection_.shm));
    if (!cursorTheme_) return false;
    wl_cursor* arrow = wl_cursor_theme_get_cursor(cursorTheme_.get(), "left_ptr");
    if (!arrow) arrow = wl_cursor_theme_get_cursor(cursorTheme_.get(), "default");
    if (!arrow || arrow->image_count == 0) return false;
    // Only the first image is used, so an animated cursor stands still.
    wl_cursor_image* image = arrow->images[0];
    // The buffer belongs to the cursor theme and must not be destroyed here.
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return false;
    cursorSurface_.reset(wl_compositor_create_surface(connection_.compositor));
    wl_surface_attach(cursorSurface_.get(), buffer, 0, 0);
    wl_surface_damage_buffer(cursorSurface_.get(), 0, 0, static_cast<int32_t>(image->width),
                             static_cast<int32_t>(image->height));
    wl_surface_commit(cursorSurface_.get());
    cursorHotX_ = static_cast<int>(image->hotspot_x);
    cursorHotY_ = static_cast<int>(image->hotspot_y);
    return true;
}

bool Seat::showArrow() {
    if (!pointer_ || !loadArrow()) return false;
    wl_pointer_set_cursor(pointer_.get(), enterSerial_, cursorSurface_.get(), cursorHotX_,
                          cursorHotY_);
    return true;
}

void Seat::hideCursor() {
    // A null surface is how the protocol hides the cursor.
    if (pointer_) wl_pointer_set_cursor(pointer_.get(), enterSerial_, nullptr, 0, 0);
}

}  // namespace host::wayland
