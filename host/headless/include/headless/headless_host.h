// The headless machine: a screen in memory, input from a list of timed
// events, and a virtual clock that moves only while the task waits.
//
// Processing takes no virtual time: between two waits the clock stands
// still, and a wait jumps straight to the next moment anything happens (the
// deadline USER passes for its next timer, the next scripted event, the next
// screenshot, the end of the run). A run is therefore a pure function of its
// inputs, frame for frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "headless/recorder.h"
#include "headless/script.h"
#include "host/host.h"

namespace host {

class HeadlessHost : public Host {
  public:
    struct Options {
        // The monitor's pixels; the machine is that divided by the scale.
        int width = 640;
        int height = 480;
        int scale = 1;
        uint32_t startTicks = 0;
        // Virtual milliseconds after the start at which the task is stopped.
        std::optional<uint32_t> duration;
        // Asked on every wait: true ends the run as the duration would (a
        // signal arrived, for instance).
        std::function<bool()> stopRequested;
        // The monitors the screen spans (empty: it is one).
        std::vector<PixelRect> monitors;
    };

    // Why wait() returned Stop.
    enum class StopReason : uint8_t {
        None,
        Duration,  // the duration ran out
        Idle,      // nothing can happen any more: no timer, no scripted input
        Request,   // stopRequested said so
    };

    HeadlessHost() : HeadlessHost(Options{}) {}
    explicit HeadlessHost(const Options& options);

    Framebuffer& framebuffer() override { return framebuffer_; }
    // The monitor's picture: the machine's, each pixel a block of the scale,
    // as of the last present. Screenshots and the frame sink see this.
    const Framebuffer& shown() const { return shown_ ? *shown_ : framebuffer_; }
    int scale() const { return scale_; }
    // Puts a picture of the monitor's size on the machine's screen, reduced
    // to its size.
    void showPicture(const Framebuffer& monitor);
    uint32_t now() override { return now_; }
    WaitResult wait(std::optional<uint32_t> deadline) override;
    // A redraw is kept only while input, a deadline or the end of the run is
    // still to come.
    WaitResult waitWithRedraw(std::optional<uint32_t> deadline, uint32_t redrawAt) override;
    std::optional<InputEvent> nextEvent() override;
    // Hands the screen to the frame sink when it changed since the last time.
    void present() override;
    void pointerPosition(int& x, int& y) override {
        x = pointerX_;
        y = pointerY_;
    }
    void warpPointer(int x, int y) override {
        pointerX_ = x;
        pointerY_ = y;
    }
    void setPointerVisible(bool visible) override { pointerVisible_ = visible; }
    std::vector<PixelRect> monitors() const override { return monitors_; }
    void setMonitors(std::vector<PixelRect> monitors) { monitors_ = std::move(monitors); }

    // Schedules an input event at a virtual time (milliseconds since the
    // start); events at the same time keep their order.
    void schedule(uint32_t atOffset, const InputEvent& event);
    // Schedules a whole script: its input events and its screenshots.
    void schedule(const ScriptPlan& plan);
    // Writes the screen to a PNG file once every message due at or before
    // `atOffset` has been handled: when the task next waits and the clock is
    // about to pass that time.
    void scheduleScreenshot(uint32_t atOffset, std::string path);

    // Every change of the screen goes here (a recorder); null for none.
    void setFrameSink(FrameSink* sink) { sink_ = sink; }

    // The task has ended: takes the screenshots due by now and gives the
    // ones that fall after the end of the run, which are not taken.
    std::vector<ScheduledShot> finish();
    // Screenshots that could not be written, one message each.
    const std::vector<std::string>& outputErrors() const { return outputErrors_; }

    // Virtual milliseconds since the start.
    uint32_t elapsed() const { return now_ - start_; }
    bool pointerVisible() const { return pointerVisible_; }
    bool stopped() const { return stopped_; }
    StopReason stopReason() const { return stopReason_; }
    unsigned presents() const { return presents_; }

  private:
    struct Timed {
        uint32_t at;  // offset from the start
        InputEvent event;
        // A text typed then, by its index in typed_; its strokes are made
        // when it is due.
        uint32_t typed = ScriptPlan::kNotTyped;
    };

    WaitResult stop(StopReason reason);
    WaitResult waitUntil(std::optional<uint32_t> deadline, std::optional<uint32_t> redrawAt);
    // Writes every scheduled screenshot whose time is before `limit`.
    void takeScreenshotsBefore(uint64_t limit);

    int scale_;
    Framebuffer framebuffer_;
    // The monitor's pixels, at a scale above one.
    std::optional<Framebuffer> shown_;
    uint32_t start_;
    uint32_t now_;
    std::optional<uint32_t> duration_;
    std::function<bool()> stopRequested_;
    std::deque<Timed> pending_;  // sorted by time
    std::vector<std::string> typed_;
    std::deque<Timed> ready_;          // due, in order
    std::deque<InputEvent> strokes_;   // the typed text being delivered
    std::deque<ScheduledShot> shots_;  // sorted by time
    FrameSink* sink_ = nullptr;
    std::vector<std::string> outputErrors_;
    int pointerX_, pointerY_;
    bool pointerVisible_ = true;
    std::vector<PixelRect> monitors_;
    bool stopped_ = false;
    StopReason stopReason_ = StopReason::None;
    unsigned presents_ = 0;
};

}  // namespace host
