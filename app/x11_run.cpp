#include <ostream>

#include "machines.h"

#ifdef WRECK_HAVE_X11
#include "kernel/system.h"
#include "leak_report.h"
#include "outputs.h"
#include "run_settings.h"
#include "task.h"
#include "x11/x11_host.h"
#endif

namespace wreck {

#ifdef WRECK_HAVE_X11
namespace {

// A real machine held to a duration of real milliseconds, with its frames
// shown to a recorder: what --duration and --record mean on X11.
class BoundedHost : public host::Host {
  public:
    BoundedHost(host::Host& inner, std::optional<uint32_t> duration, host::FrameSink* sink)
        : inner_(inner), start_(inner.now()), duration_(duration), sink_(sink) {}

    host::Framebuffer& framebuffer() override { return inner_.framebuffer(); }
    uint32_t now() override { return inner_.now(); }
    host::WaitResult wait(std::optional<uint32_t> deadline) override {
        if (sink_ && inner_.framebuffer().dirty()) sink_->frame(elapsed(), inner_.framebuffer());
        if (durationOver()) return host::WaitResult::Stop;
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
    bool stoppedByDuration_ = false;
};

}  // namespace

int runX11(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err) {
    std::string error;
    auto usage = [&err](const std::string& message) {
        err << "wreck: " << message << '\n';
        return kExitUsage;
    };
    RunOutputs outputs(
        {options.screenshot, options.record, hooks.frames, nullptr, options.duration}, err);
    if (!outputs.check(error)) return usage(error);

    host::X11Options x11;
    // An embedding program starts the saver without a command line.
    std::string commandLine = options.commandLine;
    if (options.embedded) {
        x11.mode = host::X11Options::Mode::Embedded;
        x11.windowId = options.windowId;
        if (commandLine.empty()) commandLine = "/s";
    } else if (isSaverSwitch(commandLine)) {
        x11.mode = host::X11Options::Mode::Saver;
    } else {
        x11.mode = host::X11Options::Mode::Configure;
    }
    host::X11Opened opened = host::openX11Host(x11);
    if (!opened.host) {
        if (options.hostGiven || options.embedded) {
            err << "wreck: " << opened.error << '\n';
            return kExitOutputFailed;
        }
        err << "wreck: " << opened.error << "; running headless\n";
        return kFallBackToHeadless;
    }
    host::X11Host& x11Host = *opened.host;

    if (!outputs.open(x11Host.framebuffer(), error)) return usage(error);
    BoundedHost bounded(x11Host, options.duration, outputs.frames());

    // Under an embedding program its own lock stands in for the password.
    RunSettings settings(options, options.embedded);
    if (!settings.error().empty()) return usage(settings.error());
    win16::System system(bounded);
    win16::CurrentSystem current(system);
    settings.apply(system);
    // In configuration mode the desktop is the user's own: only the task's
    // windows are shown, each in an X window of its own.

    auto atEnd = [&] {
        if (auto* frames = outputs.frames())
            frames->frame(bounded.elapsed(), x11Host.framebuffer());
        outputs.takeScreenshot(x11Host.framebuffer());
    };
    const TaskOutcome outcome = runTask(system, entry, commandLine, x11Host.anotherSaverRunning(),
                                        leaksAreErrors(hooks), atEnd, err);
    outputs.finish(bounded.elapsed());
    if (outcome.failed) return outcome.status;
    int status = outcome.status;
    if (outcome.stopped) {
        status = kExitStopped;
        if (bounded.stoppedByDuration()) {
            err << "wreck: stopped after " << bounded.elapsed() << " ms: the duration ran out\n";
        } else if (x11Host.stopReason() == host::X11StopReason::Signal) {
            // SIGTERM and SIGINT are how a user or XScreenSaver ends the
            // saver on a display: a clean end, grabs released and windows
            // gone, with status 0.
            status = 0;
        } else if (x11Host.stopReason() == host::X11StopReason::WindowGone) {
            // The embedding program took its window away: its way of ending us.
            status = 0;
        }
    }
    if (outputs.failed()) return kExitOutputFailed;
    return status;
}

#else

int runX11(const Options& options, TaskEntry, const RunHooks&, std::ostream& err) {
    if (options.hostGiven || options.embedded) {
        err << "wreck: this build has no X11 host\n";
        return kExitUsage;
    }
    err << "wreck: this build has no X11 host; running headless\n";
    return kFallBackToHeadless;
}

#endif

}  // namespace wreck
