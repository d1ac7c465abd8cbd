#include "core/desktop_input.h"

namespace host {

std::optional<InputEvent> FocusReport::take(std::optional<uint32_t> focused) {
    if (!changed_) return std::nullopt;
    changed_ = false;
    const bool has = focused.has_value();
    const uint32_t surface = focused.value_or(0);
    if (has == reported_ && (!has || surface == told_)) return std::nullopt;
    reported_ = has;
    told_ = surface;
    InputEvent event;
    event.kind = has ? InputEvent::Kind::FocusGained : InputEvent::Kind::FocusLost;
    event.surface = surface;
    return event;
}

void queuePointerMove(std::deque<InputEvent>& events, int x, int y) {
    if (!events.empty() && events.back().kind == InputEvent::Kind::PointerMove) {
        events.back().x = x;
        events.back().y = y;
        return;
    }
    InputEvent event;
    event.kind = InputEvent::Kind::PointerMove;
    event.x = x;
    event.y = y;
    events.push_back(event);
}

void queueMoveRelease(std::deque<InputEvent>& events, int x, int y) {
    InputEvent release;
    release.kind = InputEvent::Kind::ButtonUp;
    release.button = Button::Left;
    release.x = x;
    release.y = y;
    events.push_back(release);
}

}  // namespace host
