// A real machine held to a duration of real milliseconds, with its frames
// shown to a recorder: what --duration and --record mean on a display. A
// recording that cannot go on stops the run at once, as the duration does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "headless/recorder.h"
#include "host/host.h"

namespace wreck {

class BoundedHost : public host::Host {
  public:
    BoundedHost(host::Host& inner, std::optional<uint32_t> duration, host::FrameSink* sink,
                std::function<bool()> sinkFailed = {})
        : inner_(inner),
          start_(inner.now()),
          duration_(duration),
          sink_(sink),
          sinkFailed_(std::move(sinkFailed)) {}

    host::Framebuffer& framebuffer() override { return inner_.framebuffer(); }
    uint32_t now() override { return inner_.now(); }
    host::WaitResult wait(std::optional<uint32_t> deadline) override {
        if (sink_ && inner_.framebuffer().dirty()) sink_->frame(elapsed(), inner_.framebuffer());
        if (durationOver() || (sinkFailed_ && sinkFailed_())) return host::WaitResult::Stop;
        if (duration_) {
            const uint32_t end = start_ + *duration_;
            if (!deadline || static_cast<int32_t>(end - *deadline) < 0) deadline = end;
        }
        host::WaitResult result = inner_.wait(deadline);
        if (result == host::WaitResult::Deadline && durationOver()) return host::WaitResult::Stop;
        return result;
    }
    std::optional<host::InputEvent> nextEvent() override { return inner_.nextEvent(); }
    void present() override { inner_.present(); }
    void pointerPosition(int& x, int& y) override { inner_.pointerPosition(x, y); }
    void warpPointer(int x, int y) override { inner_.warpPointer(x, y); }
    void setPointerVisible(bool visible) override { inner_.setPointerVisible(visible); }
    void beep() override { inner_.beep(); }
    void showSurfaces(const std::vector<host::Surface>& surfaces) override {
        inner_.showSurfaces(surfaces);
    }
    bool showsSurfaces() const override { return inner_.showsSurfaces(); }
    std::vector<host::PixelRect> monitors() const override { return inner_.monitors(); }
    bool moveSurface(uint32_t surface, int x, int y) override {
        return inner_.moveSurface(surface, x, y);
    }

    uint32_t elapsed() { return inner_.now() - start_; }
    bool durationOver() {
        if (duration_ && elapsed() >= *duration_) stoppedByDuration_ = true;
        return stoppedByDuration_;
    }
    bool stoppedByDuration() const { return stoppedByDuration_; }

  private:
    host::Host& inner_;
    uint32_t start_;
    std::optional<uint32_t> duration_;
    host::FrameSink* sink_;
    std::function<bool()> sinkFailed_;
    bool stoppedByDuration_ = false;
};

}  // namespace wreck
