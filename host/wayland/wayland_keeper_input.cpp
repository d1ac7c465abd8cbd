// The seat's input, handed to the saver children as the platform's input
// events: the keys to the child of the output the pointer was last on (or
// the one asking for the password), the pointer's moves and buttons to the
// child under it, in its screen's pixels. The cursor is hidden until a saver
// shows it.
#include <algorithm>
#include <cmath>

#include "host/clock.h"

#include "core/channel.h"
#include "wayland_keeper_impl.h"

namespace host::wayland {

void Keeper::watchSeat() {
    seat_.watch(*this);
}

void Keeper::keyboardAdded() {
    // A keyboard that comes while the lock stands (the first one plugged
    // in, a virtual one) holds only keys typed at us.
    keyboardSeen_ = locked_;
}

void Keeper::keyboardEntered(wl_surface* surface, std::span<const uint32_t> pressed) {
    keyboardOnCover_ = coverOf(surface) != nullptr;
    // The keys held when the keyboard comes to us. When the lock starts
    // they were pressed for someone else (the key that started us): not
    // ours. Later the keyboard comes back with a key pressed in it when the
    // compositor changes keyboards (a second keyboard, a virtual one), or
    // comes at all once the lock stands: that press was typed at us.
    const bool first = !keyboardSeen_;
    keyboardSeen_ = true;
    for (const uint32_t key : pressed) {
        if (std::find(held_.begin(), held_.end(), key) != held_.end()) continue;
        if (first)
            held_.push_back(key);
        else
            seat_.key(key, true);
    }
}

void Keeper::keyboardLeft(wl_surface*) {
    // What is held now is released where we do not hear it.
    held_.clear();
    keyboardOnCover_ = false;
}

void Keeper::keyChanged(uint32_t key, bool down) {
    auto held = std::find(held_.begin(), held_.end(), key);
    if (down && held == held_.end()) held_.push_back(key);
    if (!down && held != held_.end()) held_.erase(held);
}

void Keeper::keyEvent(const InputEvent& event) {
    forward(event);
}

void Keeper::repeatKeys() {
    seat_.repeatIfDue(monotonicMs());
}

void Keeper::pointerEntered(wl_surface* surface, double x, double y) {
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
    pointerX_ = x;
    pointerY_ = y;
    InputEvent event;
    event.kind = InputEvent::Kind::PointerMove;
    forward(event);
}

void Keeper::pointerButton(uint32_t, const InputEvent& event) {
    forward(event);
}

void Keeper::forward(const InputEvent& event) {
    const bool pointer = event.kind == InputEvent::Kind::PointerMove ||
                         event.kind == InputEvent::Kind::ButtonDown ||
                         event.kind == InputEvent::Kind::ButtonUp;
    if (!pointer) {
        if (const auto child = keysTo()) send(*child, event, 0, 0);
        return;
    }
    // Over a cover without a saver (an output that could not be given
    // one) the pointer is nowhere the savers know.
    const auto on = childOf(pointerCover_);
    if (!on) return;
    const PixelRect& rect = screens().monitor(*on).rect;
    const auto aim = pointerAt(0, rect.left + static_cast<int>(pointerX_),
                               rect.top + static_cast<int>(pointerY_));
    if (!aim) return;
    // The compositor's pixels to the output's, then to the saver's: each of
    // its pixels is a block of `scale` of the output's a side.
    const Cover& cover = *saverCovers_[aim->child];
    const double x = aim->x + (pointerX_ - std::floor(pointerX_));
    const double y = aim->y + (pointerY_ - std::floor(pointerY_));
    const int onX =
        static_cast<int>(std::floor(x * cover.bufferWidth() / cover.width)) / cover.scale;
    const int onY =
        static_cast<int>(std::floor(y * cover.bufferHeight() / cover.height)) / cover.scale;
    send(aim->child, event, std::clamp(onX, 0, cover.machineWidth() - 1),
         std::clamp(onY, 0, cover.machineHeight() - 1));
}

void Keeper::send(std::size_t child, const InputEvent& event, int x, int y) {
    KeeperMessage message;
    message.kind = KeeperMessage::Input;
    message.event = static_cast<uint32_t>(event.kind);
    message.key = event.virtualKey;
    message.character = event.character;
    message.modifiers = event.modifiers;
    message.button = static_cast<uint32_t>(event.button);
    // Pointer events say where the pointer is on the saver's screen.
    message.x = x;
    message.y = y;
    Channel<KeeperMessage>(saver(child).channel()).send(message);
}

void Keeper::setPointerShown(bool shown) {
    if (shown == pointerShown_) return;
    pointerShown_ = shown;
    applyCursor();
}

void Keeper::applyCursor() {
    if (!pointerIn_) return;
    // The desktop's own arrow, from the cursor theme; none found keeps the
    // pointer hidden.
    if (!pointerShown_ || !seat_.showArrow()) seat_.hideCursor();
}

void Keeper::releaseSeat() {
    seat_.release();
}

}  // namespace host::wayland
