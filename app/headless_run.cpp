#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>

#include "core/fd.h"
#include "core/keys.h"
#include "desktop.h"
#include "headless/headless_host.h"
#include "headless/png.h"
#include "kernel/system.h"
#include "leak_report.h"
#include "machines.h"
#include "outputs.h"
#include "run_settings.h"
#include "stop_signals.h"
#include "task.h"

namespace wreck {

namespace {

// The demo presses the key after the recording; a saver that asks for a
// password then will not close, so the run ends this long after the key.
constexpr uint32_t kDemoGraceMs = 5000;

// A script that never ends the task (a protected saver it never unlocks, a
// script of comments) would run at full speed on virtual time for ever:
// without --duration the run ends this long after the script's last event.
constexpr uint32_t kScriptGraceMs = 60000;

// The script is read up to its limit and no further: an endless stream
// (/dev/zero, a pipe that never closes) is refused as soon as it passes it.
bool readScript(const std::filesystem::path& path, std::string& text, std::string& error) {
    const host::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        error = "cannot read " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read " + path.string() + ": " + std::strerror(EISDIR);
        return false;
    }
    text.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        if (text.size() + static_cast<std::size_t>(got) > host::kLongestScript) {
            error = "cannot read " + path.string() + ": a script is at most " +
                    std::to_string(host::kLongestScript >> 20) + " MiB";
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Why the machine stopped the task, on stderr; the exit status it makes.
int reportStop(const host::HeadlessHost& host, bool demo, std::optional<uint32_t> lastEvent,
               std::ostream& err) {
    switch (host.stopReason()) {
        case host::HeadlessHost::StopReason::Duration:
            if (lastEvent)
                err << "wreck: stopped at " << host.elapsed() << " ms, " << kScriptGraceMs / 1000
                    << " s after the script's last event (at " << *lastEvent
                    << " ms); --duration sets the end of a run\n";
            else if (demo)
                err << "wreck: the saver did not close after the key (password "
                       "protection?); stopped at "
                    << host.elapsed() << " ms\n";
            else
                err << "wreck: stopped at " << host.elapsed() << " ms: the duration ran out\n";
            return kExitStopped;
        case host::HeadlessHost::StopReason::Idle:
            err << "wreck: stopped at " << host.elapsed()
                << " ms: the program waits for input and no more will come\n";
            return kExitStopped;
        case host::HeadlessHost::StopReason::Request:
            if (stopSignal() == 0) {
                err << "wreck: stopped at " << host.elapsed()
                    << " ms: the recording cannot go on\n";
                return kExitOutputFailed;
            }
            err << "wreck: stopped at " << host.elapsed() << " ms by signal " << stopSignal()
                << '\n';
            return 128 + stopSignal();
        case host::HeadlessHost::StopReason::None: return kExitStopped;
    }
    return kExitStopped;
}

}  // namespace

int runHeadless(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err) {
    // A saver each monitor; the configuration is one machine over them all.
    if (!options.monitors.empty() && isSaverSwitch(options.commandLine))
        return runHeadlessMonitors(options, entry, hooks, err);
    std::string error;
    auto usage = [&err](const std::string& message) {
        err << "wreck: " << message << '\n';
        return kExitUsage;
    };

    host::ScriptPlan plan;
    // The time of the script's last event, when the script's end ends the run.
    std::optional<uint32_t> lastEvent;
    if (options.input) {
        std::string text;
        if (!readScript(*options.input, text, error)) return usage(error);
        auto parsed = host::parseScript(text, options.width, options.height);
        if (auto* bad = std::get_if<host::ScriptError>(&parsed))
            return usage(options.input->string() + ":" + std::to_string(bad->line) + ": " +
                         bad->message);
        const auto& events = std::get<std::vector<host::ScriptEvent>>(parsed);
        plan = host::planScript(events, options.width / 2, options.height / 2);
        if (!options.duration) lastEvent = events.empty() ? 0 : events.back().at;
    }
    for (const auto& shot : plan.shots)
        if (!canWrite(shot.path, error)) return usage(error);

    host::Picture desktop;
    if (options.desktop &&
        !host::readPngForScreen(*options.desktop, options.width, options.height, desktop, error))
        return usage(error);

    // The saver on its own, with nothing to end it, is the demo.
    const bool demo = !options.duration && !options.input && isSaverSwitch(options.commandLine);
    OutputRequest request{options.screenshot, options.record, hooks.frames};
    if (demo && !request.record)
        request.record = std::string("wreck-demo.") + host::animationExtension(kDemoFormat);
    if (hooks.progress.value_or(::isatty(STDERR_FILENO) == 1)) request.progress = &err;
    request.total = demo ? std::optional<uint32_t>(kDemoRecordMs) : options.duration;
    RunOutputs outputs(request, err);
    if (!outputs.check(error)) return usage(error);
    std::vector<NamedFile> more;
    if (request.record && !options.record)
        more.push_back({"the demo's recording", *request.record});
    for (const auto& shot : plan.shots)
        more.push_back({"the script's screenshot", shot.path, true});
    if (!outputsApart(options, more, error)) return usage(error);

    host::HeadlessHost::Options hostOptions;
    hostOptions.width = options.width;
    hostOptions.height = options.height;
    hostOptions.scale = options.scale.value_or(1);
    hostOptions.startTicks = options.startTicks;
    for (const HeadlessMonitor& m : options.monitors)
        hostOptions.monitors.push_back({m.x, m.y, m.x + m.width, m.y + m.height});
    hostOptions.duration = options.duration;
    if (demo) hostOptions.duration = kDemoRecordMs + kDemoGraceMs;
    if (lastEvent)
        hostOptions.duration =
            *lastEvent > UINT32_MAX - kScriptGraceMs ? UINT32_MAX : *lastEvent + kScriptGraceMs;
    hostOptions.stopRequested = [&outputs] {
        return stopSignal() != 0 || outputs.recordingFailed();
    };
    host::HeadlessHost host(hostOptions);
    host.schedule(plan);
    if (demo) {
        // A user touching the space bar.
        host.schedule(kDemoRecordMs, host::keyEvent(host::InputEvent::Kind::KeyDown, ' ', 0));
        host.schedule(kDemoRecordMs, host::keyEvent(host::InputEvent::Kind::KeyUp, ' ', 0));
    }

    if (!outputs.open(host.shown(), error)) return usage(error);
    if (demo)
        err << "wreck: recording " << kDemoRecordMs / 1000 << " seconds of the saver to "
            << request.record->string() << ", then pressing a key\n";
    if (outputs.frames()) host.setFrameSink(outputs.frames());

    RunSettings settings(options, false);
    if (!settings.error().empty()) return usage(settings.error());
    win16::System system(host);
    win16::CurrentSystem current(system);
    settings.apply(system);
    if (hooks.prepare) hooks.prepare(system);
    // The screen's first content, before USER takes it as the desktop.
    if (options.desktop) {
        // The picture is the monitor's; the machine starts from it reduced.
        host::Framebuffer monitor(options.width, options.height);
        host::placeCentred(monitor, desktop, kDesktopColour);
        host.showPicture(monitor);
    } else
        drawDefaultDesktop(host.framebuffer());

    auto atEnd = [&] {
        // finish() presents what is still dirty: the last frame.
        for (const auto& late : host.finish())
            err << "wreck: screenshot " << late.path << " at " << late.at
                << " ms not taken: the run ended at " << host.elapsed() << " ms\n";
        for (const auto& message : host.outputErrors()) outputs.fail(message);
        outputs.takeScreenshot(host.shown());
        // Nothing the clean-up draws belongs to the run.
        host.setFrameSink(nullptr);
    };
    const TaskOutcome outcome =
        runTask(system, entry, options.commandLine, false, leaksAreErrors(hooks), atEnd, err);
    outputs.finish(host.elapsed());
    if (hooks.finished) hooks.finished(system);
    if (outcome.failed) return outcome.status;
    const int status = outcome.stopped ? reportStop(host, demo, lastEvent, err) : outcome.status;
    if (outputs.failed()) return kExitOutputFailed;
    return status;
}

}  // namespace wreck
