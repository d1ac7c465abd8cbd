#include "headless/headless_host.h"

#include <algorithm>

namespace host {

HeadlessHost::HeadlessHost(const Options& options)
    : framebuffer_(options.width, options.height),
      start_(options.startTicks),
      now_(options.startTicks),
      duration_(options.duration),
      pointerX_(framebuffer_.width() / 2),
      pointerY_(framebuffer_.height() / 2) {}

void HeadlessHost::schedule(uint32_t atOffset, const InputEvent& event) {
    auto after = std::upper_bound(pending_.begin(), pending_.end(), atOffset,
                                  [](uint32_t at, const Timed& t) { return at < t.at; });
    pending_.insert(after, Timed{atOffset, event});
}

WaitResult HeadlessHost::wait(std::optional<uint32_t> deadline) {
    present();
    if (stopped_) return WaitResult::Stop;
    if (!ready_.empty()) return WaitResult::Event;

    // The next moment anything happens, as an offset from the start. Virtual
    // time wraps with the tick count, so compare offsets, not tick values.
    std::optional<uint32_t> next;
    if (deadline) next = std::max<uint32_t>(*deadline - start_, elapsed());
    if (!pending_.empty() && (!next || pending_.front().at <= *next))
        next = std::max(pending_.front().at, elapsed());
    if (duration_ && (!next || *duration_ <= *next)) {
        now_ = start_ + std::max(*duration_, elapsed());
        stopped_ = true;
        return WaitResult::Stop;
    }
    if (!next) {
        // Nothing will ever happen again: waiting would never end.
        stopped_ = true;
        return WaitResult::Stop;
    }
    now_ = start_ + *next;
    while (!pending_.empty() && pending_.front().at <= elapsed()) {
        ready_.push_back(pending_.front().event);
        pending_.pop_front();
    }
    return ready_.empty() ? WaitResult::Deadline : WaitResult::Event;
}

std::optional<InputEvent> HeadlessHost::nextEvent() {
    if (ready_.empty()) return std::nullopt;
    InputEvent event = ready_.front();
    ready_.pop_front();
    if (event.kind == InputEvent::Kind::PointerMove || event.kind == InputEvent::Kind::ButtonDown ||
        event.kind == InputEvent::Kind::ButtonUp) {
        pointerX_ = event.x;
        pointerY_ = event.y;
    }
    return event;
}

}  // namespace host
