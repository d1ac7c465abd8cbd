// The seat: the keyboard through its xkb keymap and the pointer, both handed
// to the saver child as the platform's input events. The pointer is on the
// saver's screen only over the saver's output; over another it still clicks,
// where it last was. The cursor is hidden until the saver shows it.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>

#include "host/clock.h"

#include "core/channel.h"
#include "wayland_keeper_impl.h"

namespace host::wayland {

namespace {

Keeper& keeperOf(void* data) {
    return *static_cast<Keeper*>(data);
}

const wl_keyboard_listener kKeyboardListener = {
    [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
            keeperOf(data).keymap(fd, size);
        else
            close(fd);
    },
    [](void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array* keys) {
        const auto* pressed = static_cast<const uint32_t*>(keys->data);
        keeperOf(data).keyboardEntered(surface, pressed, keys->size / sizeof(uint32_t));
    },
    [](void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
        keeperOf(data).keyboardLeft(surface);
    },
    [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        keeperOf(data).key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
    },
    [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
       uint32_t group) { keeperOf(data).modifiers(depressed, latched, locked, group); },
    [](void* data, wl_keyboard*, int32_t rate, int32_t delay) {
        keeperOf(data).repeatInfo(rate, delay);
    },
};

const wl_pointer_listener kPointerListener = {
    [](void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        keeperOf(data).pointerEntered(surface, serial, wl_fixed_to_double(x),
                                      wl_fixed_to_double(y));
    },
    [](void* data, wl_pointer*, uint32_t, wl_surface* surface) {
        keeperOf(data).pointerLeft(surface);
    },
    [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
        keeperOf(data).pointerMoved(wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
        keeperOf(data).pointerButton(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
    },
    [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
};

}  // namespace

void Keeper::watchSeat() {
    connection_.seatChanged = [this](uint32_t capabilities) { seatCapabilities(capabilities); };
    if (connection_.seat) seatCapabilities(connection_.seatCapabilities);
}

void Keeper::seatCapabilities(uint32_t capabilities) {
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !keyboard_) {
        // A keyboard that comes while the lock stands (the first one plugged
        // in, a virtual one) holds only keys typed at us.
        keyboardSeen_ = locked_;
        keyboard_ = wl_seat_get_keyboard(connection_.seat);
        wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
    } else if (!keyboard && keyboard_) {
        wl_keyboard_release(keyboard_);
        keyboard_ = nullptr;
    }
    if (pointer && !pointer_) {
        pointer_ = wl_seat_get_pointer(connection_.seat);
        wl_pointer_add_listener(pointer_, &kPointerListener, this);
    } else if (!pointer && pointer_) {
        wl_pointer_release(pointer_);
        pointer_ = nullptr;
        pointerIn_ = false;
        pointerCover_ = nullptr;
    }
}

void Keeper::keymap(int fd, uint32_t size) {
    void* text = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (text == MAP_FAILED) return;
    if (!keys_.setKeymap(std::string_view(static_cast<const char*>(text), size)))
        err_ << "wreck: the compositor's keymap cannot be read; keys keep the one before\n";
    munmap(text, size);
}

void Keeper::modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
    keys_.setModifiers(depressed, latched, locked, group);
}

void Keeper::keyboardEntered(wl_surface* surface, const uint32_t* pressed, std::size_t count) {
    keyboardOnCover_ = coverOf(surface) != nullptr;
    // The keys held when the keyboard comes to us. When the lock starts
    // they were pressed for someone else (the key that started us): not
    // ours. Later the keyboard comes back with a key pressed in it when the
    // compositor changes keyboards (a second keyboard, a virtual one), or
    // comes at all once the lock stands: that press was typed at us.
    const bool first = !keyboardSeen_;
    keyboardSeen_ = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::find(held_.begin(), held_.end(), pressed[i]) != held_.end()) continue;
        if (first)
            held_.push_back(pressed[i]);
        else
            key(pressed[i], true);
    }
}

void Keeper::keyboardLeft(wl_surface*) {
    // What is held now is released where we do not hear it.
    held_.clear();
    repeating_.reset();
    keyboardOnCover_ = false;
}

void Keeper::key(uint32_t key, bool down) {
    auto held = std::find(held_.begin(), held_.end(), key);
    if (down && held == held_.end()) held_.push_back(key);
    if (!down && held != held_.end()) held_.erase(held);
    if (auto event = keys_.key(key, down)) forward(*event);
    // The compositor does not repeat keys: its client does, as X does, with
    // presses and no releases. The last key pressed is the one repeated.
    if (down && repeatRate_ > 0 && keys_.repeats(key)) {
        repeating_ = key;
        repeatAt_ = monotonicMs() + static_cast<uint32_t>(repeatDelay_);
    } else if (!down && repeating_ == key) {
        repeating_.reset();
    }
}

void Keeper::repeatInfo(int32_t rate, int32_t delay) {
    repeatRate_ = std::clamp(rate, 0, 1000);
    repeatDelay_ = std::clamp(delay, 0, 10000);
    if (repeatRate_ == 0) repeating_.reset();
}

void Keeper::repeatKeys() {
    if (!repeating_) return;
    const uint32_t now = monotonicMs();
    // However late the loop comes, one press: a stalled keeper does not
    // type a burst.
    if (static_cast<int32_t>(now - repeatAt_) < 0) return;
    if (auto event = keys_.key(*repeating_, true)) forward(*event);
    repeatAt_ = now + static_cast<uint32_t>(1000 / repeatRate_);
}

void Keeper::pointerEntered(wl_surface* surface, uint32_t serial, double x, double y) {
    pointerSerial_ = serial;
    pointerIn_ = true;
    applyCursor();
    pointerCover_ = coverOf(surface);
    pointerMoved(x, y);
}

void Keeper::pointerLeft(wl_surface*) {
    pointerIn_ = false;
    pointerCover_ = nullptr;
}

void Keeper::pointerMoved(double x, double y) {
    // Moves over other outputs mean nothing on the saver's screen.
    if (!pointerCover_ || pointerCover_ != saverCover()) return;
    pointerX_ = std::clamp(static_cast<int>(x * pointerCover_->scale), 0, screenWidth_ - 1);
    pointerY_ = std::clamp(static_cast<int>(y * pointerCover_->scale), 0, screenHeight_ - 1);
    InputEvent event;
    event.kind = InputEvent::Kind::PointerMove;
    forward(event);
}

void Keeper::pointerButton(uint32_t button, bool down) {
    InputEvent event;
    event.kind = down ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp;
    switch (button) {
        case BTN_LEFT: event.button = Button::Left; break;
        case BTN_RIGHT: event.button = Button::Right; break;
        case BTN_MIDDLE: event.button = Button::Middle; break;
        default: return;  // a mouse of 1992 had no more
    }
    event.modifiers = keys_.modifiers();
    forward(event);
}

void Keeper::forward(const InputEvent& event) {
    KeeperMessage message;
    message.kind = KeeperMessage::Input;
    message.event = static_cast<uint32_t>(event.kind);
    message.key = event.virtualKey;
    message.character = event.character;
    message.modifiers = event.modifiers;
    message.button = static_cast<uint32_t>(event.button);
    // Pointer events say where the pointer is on the saver's screen.
    message.x = pointerX_;
    message.y = pointerY_;
    Channel<KeeperMessage>(saver().channel()).send(message);
}

void Keeper::setPointerShown(bool shown) {
    if (shown == pointerShown_) return;
    pointerShown_ = shown;
    applyCursor();
}

void Keeper::applyCursor() {
    if (!pointer_ || !pointerIn_) return;
    if (!pointerShown_) {
        wl_pointer_set_cursor(pointer_, pointerSerial_, nullptr, 0, 0);
        return;
    }
    if (!cursorSurface_) {
        // The desktop's own arrow, from the cursor theme; none found keeps
        // the pointer hidden.
        if (!cursorTheme_) cursorTheme_ = wl_cursor_theme_load(nullptr, 24, connection_.shm);
        wl_cursor* arrow =
            cursorTheme_ ? wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr") : nullptr;
        if (!arrow && cursorTheme_) arrow = wl_cursor_theme_get_cursor(cursorTheme_, "default");
        if (!arrow || arrow->image_count == 0) {
            wl_pointer_set_cursor(pointer_, pointerSerial_, nullptr, 0, 0);
            return;
        }
        wl_cursor_image* image = arrow->images[0];
        cursorSurface_ = wl_compositor_create_surface(connection_.compositor);
        wl_surface_attach(cursorSurface_, wl_cursor_image_get_buffer(image), 0, 0);
        wl_surface_damage_buffer(cursorSurface_, 0, 0, static_cast<int32_t>(image->width),
                                 static_cast<int32_t>(image->height));
        wl_surface_commit(cursorSurface_);
        cursorHotX_ = static_cast<int>(image->hotspot_x);
        cursorHotY_ = static_cast<int>(image->hotspot_y);
    }
    wl_pointer_set_cursor(pointer_, pointerSerial_, cursorSurface_, cursorHotX_, cursorHotY_);
}

void Keeper::releaseSeat() {
    if (keyboard_) wl_keyboard_release(keyboard_);
    if (pointer_) wl_pointer_release(pointer_);
    keyboard_ = nullptr;
    pointer_ = nullptr;
    if (cursorSurface_) wl_surface_destroy(cursorSurface_);
    cursorSurface_ = nullptr;
    if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
    cursorTheme_ = nullptr;
}

}  // namespace host::wayland
