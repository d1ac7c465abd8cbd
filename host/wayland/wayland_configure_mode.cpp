// Configuration mode: a client of the compositor like any other, the
// platform's surfaces as windows of the desktop's (wayland_desktop_windows.cpp)
// and the seat's input on them as the platform's events.
#include <poll.h>

#include <algorithm>
#include <iostream>
#include <span>

#include "core/scale.h"
#include "core/stop_signals.h"
#include "host/clock.h"
#include "wayland_connection.h"
#include "wayland_desktop_windows.h"
#include "wayland_modes.h"
#include "wayland_seat.h"

namespace host::wayland {

namespace {

// The screen the platform sees when the compositor describes no output.
constexpr int kFallbackWidth = 640, kFallbackHeight = 480;

// The machine of configuration mode: a client of the compositor like any
// other, its seat's input on our windows as the platform's events.
class ConfigureMachine final : public WaylandHost {
  public:
    ~ConfigureMachine() override {
        // The windows and the seat's devices go before the connection.
        windows_.reset();
        seat_.release();
    }

    std::string open(const WaylandOptions& options) {
        if (std::string error = connection_.open(options.display); !error.empty()) return error;
        if (!connection_.wmBase)
            return "the Wayland compositor offers no xdg_wm_base for the dialog's windows";
        // GetSystemMetrics and the centring of dialogs see the first output,
        // as a compositor centres a floating window on it.
        // The scale: --scale, else the output's own. The screen is the
        // output's pixels divided by it, each of its pixels a block of that
        // many of the windows' buffers a side; the buffers take the output's
        // scale where it divides ours, so that the compositor shows them one
        // to one.
        int width = kFallbackWidth, height = kFallbackHeight;
        int scale = options.scale.value_or(1), bufferScale = 1;
        for (const auto& output : connection_.outputs())
            if (output->done && output->width > 0 && output->height > 0) {
                const int own = std::max(output->scale, 1);
                ScaleHints hints;
                hints.option = options.scale;
                hints.monitorScale = own;
                scale = chooseScale(hints);
                bufferScale = scale % own == 0 ? own : 1;
                width = std::clamp(output->width / scale, 1, 32767);
                height = std::clamp(output->height / scale, 1, 32767);
                break;
            }
        framebuffer_ = std::make_unique<Framebuffer>(width, height);
        DesktopGlobals globals;
        globals.scale = scale;
        globals.bufferScale = bufferScale;
        globals.compositor = connection_.compositor;
        globals.shm = connection_.shm;
        globals.wmBase = connection_.wmBase;
        globals.decorations = connection_.decorations;
        globals.seat = connection_.seat;
        windows_ = std::make_unique<DesktopWindows>(globals, *framebuffer_, seat_, events_);
        seat_.watch(*windows_);
        if (!connection_.flush()) return connection_.error();
        return {};
    }

    Framebuffer& framebuffer() override { return *framebuffer_; }
    uint32_t now() override { return monotonicMs(); }
    StopReason stopReason() const override { return stopReason_; }
    int stopSignal() const override { return stopSignal_; }

    WaitResult wait(std::optional<uint32_t> deadline) override {
        for (;;) {
            if (checkStop()) return WaitResult::Stop;
            seat_.repeatIfDue(now());
            present();
            if (!events_.empty()) return WaitResult::Event;
            int timeout = -1;
            if (deadline) {
                const int32_t left = static_cast<int32_t>(*deadline - now());
                if (left <= 0) return WaitResult::Deadline;
                timeout = left;
            }
            if (const auto repeatAt = seat_.repeatDue()) {
                const int left = std::max(static_cast<int32_t>(*repeatAt - now()), 0);
                timeout = timeout < 0 ? left : std::min(timeout, left);
            }
            pollfd stop{signals_.fd(), POLLIN, 0};
            if (!pump(timeout, &stop)) return WaitResult::Stop;
        }
    }

    std::optional<InputEvent> nextEvent() override {
        if (events_.empty() && !checkStop()) pump(0, nullptr);
        seat_.repeatIfDue(now());
        if (events_.empty()) return std::nullopt;
        InputEvent event = events_.front();
        events_.pop_front();
        return event;
    }

    void present() override {
        if (!windows_ || stopReason_ != StopReason::Running) return;
        windows_->present();
        connection_.flush();
    }

    void pointerPosition(int& x, int& y) override { windows_->pointerPosition(x, y); }
    void warpPointer(int x, int y) override { windows_->warpPointer(x, y); }
    void setPointerVisible(bool visible) override {
        windows_->setPointerVisible(visible);
        connection_.flush();
    }

    void showSurfaces(const std::vector<Surface>& surfaces) override {
        if (stopReason_ != StopReason::Running) return;
        windows_->show(surfaces);
        connection_.flush();
    }
    bool showsSurfaces() const override { return true; }
    bool moveSurface(uint32_t surface, int x, int y) override {
        if (stopReason_ != StopReason::Running || !windows_->move(surface, x, y)) return false;
        connection_.flush();
        return true;
    }

  private:
    // Reads and handles what the compositor sent, waiting up to timeoutMs;
    // false once it is gone.
    bool pump(int timeoutMs, pollfd* extra) {
        std::span<pollfd> extras;
        if (extra) extras = {extra, 1};
        if (!connection_.dispatch(timeoutMs, extras)) {
            if (stopReason_ == StopReason::Running) stopReason_ = StopReason::Disconnected;
            return false;
        }
        windows_->dispatched();
        return true;
    }

    bool checkStop() {
        if (stopReason_ != StopReason::Running) return true;
        if (const int signal = signals_.take(); signal != 0) {
            stopReason_ = StopReason::Signal;
            stopSignal_ = signal;
            return true;
        }
        if (connection_.broken()) {
            stopReason_ = StopReason::Disconnected;
            return true;
        }
        return false;
    }

    Connection connection_;
    // What goes wrong on the way (a keymap that cannot be read) is told on
    // the standard error, as the keeper tells it on its own.
    Seat seat_{connection_, std::cerr};
    StopSignals signals_;
    std::unique_ptr<Framebuffer> framebuffer_;
    std::deque<InputEvent> events_;
    std::unique_ptr<DesktopWindows> windows_;
    StopReason stopReason_ = StopReason::Running;
    int stopSignal_ = 0;
};

}  // namespace

Made<WaylandHost> openConfigureMode(const WaylandOptions& options) {
    auto machine = std::make_unique<ConfigureMachine>();
    if (std::string error = machine->open(options); !error.empty())
        return Made<WaylandHost>::failed(error);
    return machine;
}

}  // namespace host::wayland
