#include "headless/headless_host.h"

#include <algorithm>
#include <cstring>

#include "core/scale.h"
#include "headless/png.h"

namespace host {

HeadlessHost::HeadlessHost(const Options& options)
    : scale_(std::clamp(options.scale, kMinScale, kMaxScale)),
      framebuffer_(machineSide(options.width, scale_), machineSide(options.height, scale_)),
      start_(options.startTicks),
      now_(options.startTicks),
      duration_(options.duration),
      stopRequested_(options.stopRequested),
      pointerX_(framebuffer_.width() / 2),
      pointerY_(framebuffer_.height() / 2),
      monitors_(options.monitors) {
    if (scale_ > 1) shown_.emplace(options.width, options.height);
}

void HeadlessHost::showPicture(const Framebuffer& monitor) {
    if (!shown_) {
        std::memcpy(framebuffer_.pixels(), monitor.pixels(),
                    static_cast<std::size_t>(framebuffer_.width()) * framebuffer_.height() * 4);
        framebuffer_.markAllDirty();
        return;
    }
    reduceInto(monitor.pixels(), monitor.width(), monitor.height(),
               static_cast<std::size_t>(monitor.stride()), scale_, framebuffer_);
}

void HeadlessHost::schedule(uint32_t atOffset, const InputEvent& event) {
    auto after = std::upper_bound(pending_.begin(), pending_.end(), atOffset,
                                  [](uint32_t at, const Timed& t) { return at < t.at; });
    pending_.insert(after, Timed{atOffset, event});
}

void HeadlessHost::schedule(const ScriptPlan& plan) {
    const auto first = static_cast<uint32_t>(typed_.size());
    typed_.insert(typed_.end(), plan.texts.begin(), plan.texts.end());
    for (const auto& timed : plan.events) {
        auto after = std::upper_bound(pending_.begin(), pending_.end(), timed.at,
                                      [](uint32_t at, const Timed& t) { return at < t.at; });
        pending_.insert(
            after, Timed{timed.at, timed.event,
                         timed.typed == ScriptPlan::kNotTyped ? timed.typed : first + timed.typed});
    }
    for (const auto& shot : plan.shots) scheduleScreenshot(shot.at, shot.path);
}

void HeadlessHost::scheduleScreenshot(uint32_t atOffset, std::string path) {
    auto after = std::upper_bound(shots_.begin(), shots_.end(), atOffset,
                                  [](uint32_t at, const ScheduledShot& s) { return at < s.at; });
    shots_.insert(after, ScheduledShot{atOffset, std::move(path)});
}

void HeadlessHost::present() {
    ++presents_;
    if (!framebuffer_.dirty()) return;
    // The monitor's picture follows the machine's changed rectangles, which
    // are taken for it even with no sink to tell.
    if (shown_) {
        for (const PixelRect& rect : framebuffer_.takeDirty())
            upscaleInto(framebuffer_, rect, scale_, *shown_);
        shown_->takeDirty();
    }
    if (!sink_) return;
    framebuffer_.takeDirty();
    sink_->frame(elapsed(), shown());
}

void HeadlessHost::takeScreenshotsBefore(uint64_t limit) {
    while (!shots_.empty() && shots_.front().at < limit) {
        std::string error;
        if (!writePng(shots_.front().path, shown(), error)) outputErrors_.push_back(error);
        shots_.pop_front();
    }
}

WaitResult HeadlessHost::stop(StopReason reason) {
    stopped_ = true;
    stopReason_ = reason;
    return WaitResult::Stop;
}

WaitResult HeadlessHost::wait(std::optional<uint32_t> deadline) {
    return waitUntil(deadline, std::nullopt);
}

WaitResult HeadlessHost::waitWithRedraw(std::optional<uint32_t> deadline, uint32_t redrawAt) {
    return waitUntil(deadline, redrawAt);
}

WaitResult HeadlessHost::waitUntil(std::optional<uint32_t> deadline,
                                   std::optional<uint32_t> redrawAt) {
    present();
    if (stopped_) return WaitResult::Stop;
    if (stopRequested_ && stopRequested_()) return stop(StopReason::Request);
    if (!ready_.empty() || !strokes_.empty()) return WaitResult::Event;

    // The next moment anything happens, as an offset from the start. Virtual
    // time wraps with the tick count, so compare offsets, not tick values.
    // A deadline already past is due now.
    auto offsetOf = [this](uint32_t tick) {
        const uint32_t ahead = tick - now_;
        return ahead > 0x80000000u ? elapsed() : elapsed() + ahead;
    };
    std::optional<uint32_t> next;
    if (deadline) next = offsetOf(*deadline);
    if (!pending_.empty() && (!next || pending_.front().at <= *next))
        next = std::max(pending_.front().at, elapsed());
    // A redraw before whatever else is to come (the end of the run too) is
    // the next moment; with nothing else to come it is no reason to go on.
    if (redrawAt && (next || duration_)) {
        const uint32_t at = offsetOf(*redrawAt);
        if ((!next || at < *next) && (!duration_ || at < *duration_)) next = at;
    }
    if (duration_ && (!next || *duration_ <= *next)) {
        // Everything due before the end has been handled; the screen at the
        // end is the screen of every screenshot up to it.
        takeScreenshotsBefore(uint64_t{*duration_} + 1);
        now_ = start_ + std::max(*duration_, elapsed());
        return stop(StopReason::Duration);
    }
    if (!next) {
        // Nothing will ever happen again: waiting would never end.
        takeScreenshotsBefore(uint64_t{elapsed()} + 1);
        return stop(StopReason::Idle);
    }
    takeScreenshotsBefore(*next);
    now_ = start_ + *next;
    while (!pending_.empty() && pending_.front().at <= elapsed()) {
        ready_.push_back(pending_.front());
        pending_.pop_front();
    }
    return ready_.empty() ? WaitResult::Deadline : WaitResult::Event;
}

std::optional<InputEvent> HeadlessHost::nextEvent() {
    // A typed text becomes its key strokes once it is the next thing to
    // deliver: only one line's strokes are ever held.
    while (strokes_.empty() && !ready_.empty() && ready_.front().typed != ScriptPlan::kNotTyped) {
        std::string& text = typed_[ready_.front().typed];
        for (const InputEvent& e : typedStrokes(text)) strokes_.push_back(e);
        std::string().swap(text);
        ready_.pop_front();
    }
    InputEvent event;
    if (!strokes_.empty()) {
        event = strokes_.front();
        strokes_.pop_front();
    } else if (!ready_.empty()) {
        event = ready_.front().event;
        ready_.pop_front();
    } else {
        return std::nullopt;
    }
    if (event.kind == InputEvent::Kind::PointerMove || event.kind == InputEvent::Kind::ButtonDown ||
        event.kind == InputEvent::Kind::ButtonUp) {
        // Scripted in the monitor's pixels.
        event.x = std::clamp(event.x / scale_, 0, framebuffer_.width() - 1);
        event.y = std::clamp(event.y / scale_, 0, framebuffer_.height() - 1);
        pointerX_ = event.x;
        pointerY_ = event.y;
    }
    return event;
}

std::vector<ScheduledShot> HeadlessHost::finish() {
    present();
    takeScreenshotsBefore(uint64_t{elapsed()} + 1);
    std::vector<ScheduledShot> late(shots_.begin(), shots_.end());
    shots_.clear();
    return late;
}

}  // namespace host
