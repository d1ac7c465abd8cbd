// The headless machine: a screen in memory, input from a list of timed
// events, and a virtual clock that moves only while the task waits.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "host/host.h"

namespace host {

class HeadlessHost : public Host {
public:
    struct Options {
        int width = 640;
        int height = 480;
        uint32_t startTicks = 0;
        // Virtual milliseconds after the start at which the task is stopped.
        std::optional<uint32_t> duration;
    };

    HeadlessHost() : HeadlessHost(Options{}) {}
    explicit HeadlessHost(const Options& options);

    Framebuffer& framebuffer() override { return framebuffer_; }
    uint32_t now() override { return now_; }
    WaitResult wait(std::optional<uint32_t> deadline) override;
    std::optional<InputEvent> nextEvent() override;
    void present() override { ++presents_; }
    void pointerPosition(int& x, int& y) override {
        x = pointerX_;
        y = pointerY_;
    }
    void warpPointer(int x, int y) override {
        pointerX_ = x;
        pointerY_ = y;
    }
    void setPointerVisible(bool visible) override { pointerVisible_ = visible; }

    // Schedules an input event at a virtual time (milliseconds since the
    // start); events at the same time keep their order.
    void schedule(uint32_t atOffset, const InputEvent& event);
    // Virtual milliseconds since the start.
    uint32_t elapsed() const { return now_ - start_; }
    bool pointerVisible() const { return pointerVisible_; }
    bool stopped() const { return stopped_; }
    unsigned presents() const { return presents_; }

private:
    struct Timed {
        uint32_t at;  // offset from the start
        InputEvent event;
    };

    Framebuffer framebuffer_;
    uint32_t start_;
    uint32_t now_;
    std::optional<uint32_t> duration_;
    std::deque<Timed> pending_;  // sorted by time
    std::deque<InputEvent> ready_;
    int pointerX_, pointerY_;
    bool pointerVisible_ = true;
    bool stopped_ = false;
    unsigned presents_ = 0;
};

}  // namespace host
