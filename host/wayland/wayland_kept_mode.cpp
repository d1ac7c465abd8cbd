// Kept mode: the saver child under the Wayland keeper. It has no connection
// to the compositor: it draws into the framebuffer, copies what changed into
// the memory the keeper shows, and says so over the channel; one frame at a
// time, the next only once the keeper took the last (the keeper shows no more
// than the compositor's frame callbacks allow), so the memory never changes
// under the keeper's copy. Input comes from the keeper, already translated.
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "core/channel.h"
#include "core/damage.h"
#include "core/heartbeat.h"
#include "core/stop_signals.h"
#include "host/clock.h"
#include "wayland_channel.h"
#include "wayland_modes.h"
#include "wayland_shm.h"

namespace host::wayland {

namespace {

class KeptMachine final : public WaylandHost {
  public:
    std::string open(const WaylandOptions& options) {
        if (!options.kept || options.kept->width <= 0 || options.kept->height <= 0)
            return "no keeper to draw for";
        const KeptScreen& kept = *options.kept;
        if (options.clock) clock_ = options.clock;
        const std::size_t size = static_cast<std::size_t>(kept.width) * kept.height * 4;
        Made<SharedMemory> memory = SharedMemory::adopt(kept.pixels, size);
        if (!memory) return memory.error;
        memory_ = std::move(memory.value);
        channel_ = kept.channel;
        framebuffer_ = std::make_unique<Framebuffer>(kept.width, kept.height);
        // The memory holds the desktop as it was: the saver starts from it,
        // and nothing is sent until it draws.
        std::memcpy(framebuffer_->pixels(), memory_->data(), size);
        pointerX_ = kept.width / 2;
        pointerY_ = kept.height / 2;
        return {};
    }

    Framebuffer& framebuffer() override { return *framebuffer_; }
    uint32_t now() override { return clock_->now(); }

    StopReason stopReason() const override { return stopReason_; }
    int stopSignal() const override { return stopSignal_; }

    WaitResult wait(std::optional<uint32_t> deadline) override {
        for (;;) {
            readChannel();
            if (checkStop()) return WaitResult::Stop;
            // The keeper takes a saver that says nothing for a while for
            // hung: this loop is its pulse, whether or not frames go, also
            // on a pass that returns at once (a saver behind its ticks). The
            // beat is due in real time, whatever the clock.
            const int beatDue = channel_ < 0 ? -1 : heartbeat_.tend([this] {
                KeeperMessage beat;
                beat.kind = KeeperMessage::Heartbeat;
                Channel<KeeperMessage>(channel_).send(beat);
            });
            present();
            if (!events_.empty()) return WaitResult::Event;
            int timeout = -1;
            if (deadline) {
                const int32_t left = static_cast<int32_t>(*deadline - now());
                if (left <= 0) return WaitResult::Deadline;
                timeout = left;
            }
            int realTimeout = clock_->realWaitMs(timeout);
            const bool beatFirst = beatDue >= 0 && (realTimeout < 0 || beatDue < realTimeout);
            if (beatFirst) realTimeout = beatDue;
            pollfd fds[2] = {{channel_, POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
            if (poll(fds, 2, realTimeout) == 0 && timeout > 0 && !beatFirst)
                clock_->waited(timeout);
        }
    }

    std::optional<InputEvent> nextEvent() override {
        readChannel();
        if (events_.empty()) return std::nullopt;
        InputEvent event = events_.front();
        events_.pop_front();
        return event;
    }

    void present() override {
        if (framePending_ || !framebuffer_->dirty() || channel_ < 0) return;
        std::vector<PixelRect> rects = framebuffer_->takeDirty();
        // More rectangles than the cap in one frame go as their bounding box.
        capDamage(rects);
        auto* shown = static_cast<uint32_t*>(memory_->data());
        const int width = framebuffer_->width();
        for (const PixelRect& r : rects) {
            for (int y = r.top; y < r.bottom; ++y)
                std::memcpy(shown + static_cast<std::size_t>(y) * width + r.left,
                            framebuffer_->row(y) + r.left, static_cast<std::size_t>(r.width()) * 4);
            KeeperMessage damage;
            damage.kind = KeeperMessage::Damage;
            damage.x = r.left;
            damage.y = r.top;
            damage.right = r.right;
            damage.bottom = r.bottom;
            Channel<KeeperMessage>(channel_).send(damage);
        }
        KeeperMessage commit;
        commit.kind = KeeperMessage::Commit;
        Channel<KeeperMessage>(channel_).send(commit);
        framePending_ = true;
    }

    void pointerPosition(int& x, int& y) override {
        x = pointerX_;
        y = pointerY_;
    }
    // Wayland lets no client move the pointer: the platform's idea of it
    // moves, the real one stays.
    void warpPointer(int x, int y) override {
        pointerX_ = std::clamp(x, 0, framebuffer_->width() - 1);
        pointerY_ = std::clamp(y, 0, framebuffer_->height() - 1);
    }
    void setPointerVisible(bool visible) override {
        KeeperMessage message;
        message.kind = KeeperMessage::PointerShown;
        message.value = visible ? 1 : 0;
        Channel<KeeperMessage>(channel_).send(message);
    }

  private:
    void readChannel() {
        if (channel_ < 0) return;
        bool closed = false;
        while (auto message = Channel<KeeperMessage>(channel_).receive(closed)) take(*message);
        if (closed) {
            channel_ = -1;
            if (stopReason_ == StopReason::Running) stopReason_ = StopReason::KeeperGone;
        }
    }

    void take(const KeeperMessage& message) {
        if (message.kind == KeeperMessage::FrameShown) {
            framePending_ = false;
            return;
        }
        if (message.kind != KeeperMessage::Input) return;
        InputEvent event;
        event.kind = static_cast<InputEvent::Kind>(message.event);
        event.virtualKey = static_cast<uint16_t>(message.key);
        event.character = static_cast<uint8_t>(message.character);
        event.modifiers = static_cast<uint8_t>(message.modifiers);
        event.button = static_cast<Button>(message.button);
        event.x = std::clamp(message.x, 0, framebuffer_->width() - 1);
        event.y = std::clamp(message.y, 0, framebuffer_->height() - 1);
        switch (event.kind) {
            case InputEvent::Kind::PointerMove:
                pointerX_ = event.x;
                pointerY_ = event.y;
                // Only where the pointer went matters: a run of moves is one.
                if (!events_.empty() && events_.back().kind == InputEvent::Kind::PointerMove) {
                    events_.back() = event;
                    return;
                }
                break;
            case InputEvent::Kind::KeyDown:
            case InputEvent::Kind::KeyUp:
            case InputEvent::Kind::ButtonDown:
            case InputEvent::Kind::ButtonUp: break;
            default: return;  // nothing else comes from a keeper
        }
        events_.push_back(event);
    }

    bool checkStop() {
        if (stopReason_ != StopReason::Running) return true;
        if (const int signal = signals_.take(); signal != 0) {
            stopReason_ = StopReason::Signal;
            stopSignal_ = signal;
            return true;
        }
        return false;
    }

    StopSignals signals_;
    Clock* clock_ = &systemClock();
    std::unique_ptr<SharedMemory> memory_;
    std::unique_ptr<Framebuffer> framebuffer_;
    int channel_ = -1;
    Heartbeat heartbeat_;
    bool framePending_ = false;
    std::deque<InputEvent> events_;
    int pointerX_ = 0, pointerY_ = 0;
    StopReason stopReason_ = StopReason::Running;
    int stopSignal_ = 0;
};

}  // namespace

Made<WaylandHost> openKeptMode(const WaylandOptions& options) {
    auto machine = std::make_unique<KeptMachine>();
    if (std::string error = machine->open(options); !error.empty())
        return Made<WaylandHost>::failed(error);
    return machine;
}

}  // namespace host::wayland
