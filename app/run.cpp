#include "app/run.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/desktop.h"
#include "headless/headless_host.h"
#include "headless/png.h"
#include "host/keys.h"
#include "kernel/module.h"
#include "kernel/system.h"
#include "user/task.h"

namespace wreck {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;

void onStopSignal(int signal) {
    gStopSignal = signal;
}

// The saver switches, compared as the module compares them.
bool isSaverSwitch(std::string_view line) {
    if (line.size() == 2 && (line[0] == '/' || line[0] == '-')) line.remove_prefix(1);
    return line.size() == 1 && (line[0] == 's' || line[0] == 'S');
}

// The demo presses the key after the recording; a saver that asks for a
// password then will not close, so the run ends this long after the key.
constexpr uint32_t kDemoGraceMs = 5000;

// Where an output file can be made: its folder exists and takes new files.
bool writable(const std::filesystem::path& path, std::string& error) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool readFile(const std::filesystem::path& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = "cannot read " + path.string();
        return false;
    }
    text = buffer.str();
    return true;
}

bool leaksAreErrorsByDefault() {
#ifdef WRECK_CHECKING
    return true;
#else
    const char* mode = std::getenv("WRECK_LEAKS");
    return mode && std::strcmp(mode, "error") == 0;
#endif
}

// Passes frames to the recorder and to whoever else watches, and draws a
// progress bar over the virtual time of the run.
class FrameFanout : public host::FrameSink {
  public:
    FrameFanout(host::Recorder* recorder, host::FrameSink* extra, std::ostream* bar,
                std::optional<uint32_t> total)
        : recorder_(recorder), extra_(extra), bar_(bar), total_(total) {}

    void frame(uint32_t at, const host::Framebuffer& framebuffer) override {
        if (recorder_) recorder_->frame(at, framebuffer);
        if (extra_) extra_->frame(at, framebuffer);
        if (bar_ && (at - lastBar_ >= 100 || at == 0)) {
            lastBar_ = at;
            draw(at);
        }
    }

    void draw(uint32_t at) {
        if (!bar_) return;
        std::ostringstream line;
        line << "\rwreck: recording ";
        if (total_ && *total_ > 0) {
            const unsigned width = 30;
            const unsigned filled =
                static_cast<unsigned>(std::min<uint64_t>(width, uint64_t{at} * width / *total_));
            line << '[' << std::string(filled, '#') << std::string(width - filled, '.') << "] ";
            line << at / 1000 << '.' << at / 100 % 10 << " / " << *total_ / 1000 << '.'
                 << *total_ / 100 % 10 << " s";
        } else {
            line << at / 1000 << '.' << at / 100 % 10 << " s";
        }
        *bar_ << line.str() << std::flush;
    }
    void done() {
        if (bar_) *bar_ << '\n' << std::flush;
    }

  private:
    host::Recorder* recorder_;
    host::FrameSink* extra_;
    std::ostream* bar_;
    std::optional<uint32_t> total_;
    uint32_t lastBar_ = 0;
};

struct TaskOutcome {
    int status = 0;
    bool stopped = false;
    bool failed = false;  // the program could not be started
};

// Starts WinMain and ends what it leaves: the task's windows, timers and
// hooks go the way Windows ends them when a task exits; anything else still
// allocated then is reported.
TaskOutcome runTask(win16::System& system, TaskEntry entry, const std::string& commandLine,
                    bool previousRuns, bool leaksAreErrors, const std::function<void()>& atEnd,
                    std::ostream& err) {
    TaskOutcome outcome;
    std::string error;
    auto image = win16::embeddedModuleImage(error);
    HINSTANCE earlier =
        image && previousRuns ? win16::loadModule(system, *image, &error) : HINSTANCE{};
    HINSTANCE instance = image ? win16::loadModule(system, *image, &error) : HINSTANCE{};
    if (!instance) {
        err << "wreck: cannot load the program: " << error << '\n';
        outcome.failed = true;
        outcome.status = kExitLeaked;
        return outcome;
    }
    const HINSTANCE previous = win16::previousInstance(instance);

    // WinMain may write into its command line, as Windows allowed.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    INT result = 0;
    try {
        result = entry(instance, previous, line.data(), SW_SHOWNORMAL);
    } catch (const win16::TaskStopped&) {
        outcome.stopped = true;
    }
    // The screen as the task left it, before the clean-up lets the desktop
    // repaint where its windows were.
    atEnd();

    // A task that ends by itself must have freed what it made; one that was
    // stopped is cleaned up first, as Windows cleans up a task it ends.
    std::vector<win16::LiveResource> left;
    if (!outcome.stopped) left = system.liveResources();
    try {
        win16::user::cleanUpTask();
    } catch (const win16::TaskStopped&) {
        // The task's own clean-up waited again; the machine has ended it.
    }
    if (outcome.stopped) win16::releaseInstanceThunks(instance);
    win16::unloadModule(system, instance);
    if (earlier) win16::unloadModule(system, earlier);
    if (outcome.stopped) left = system.liveResources();

    if (!left.empty()) {
        err << "wreck: the program left " << left.size() << " resource"
            << (left.size() == 1 ? "" : "s") << " allocated:\n";
        for (const auto& r : left)
            err << "  " << r.kind << (r.detail.empty() ? "" : ": ") << r.detail << '\n';
        if (leaksAreErrors) {
            outcome.status = kExitLeaked;
            outcome.failed = true;
            return outcome;
        }
    }
    // The exit status is the low byte of WinMain's 16-bit result.
    outcome.status = static_cast<uint8_t>(result);
    return outcome;
}

int runHeadless(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err) {
    std::string error;
    auto usage = [&err](const std::string& message) {
        err << "wreck: " << message << '\n';
        return kExitUsage;
    };

    host::ScriptPlan plan;
    if (options.input) {
        std::string text;
        if (!readFile(*options.input, text, error)) return usage(error);
        auto parsed = host::parseScript(text, options.width, options.height);
        if (auto* bad = std::get_if<host::ScriptError>(&parsed))
            return usage(options.input->string() + ":" + std::to_string(bad->line) + ": " +
                         bad->message);
        plan = host::planScript(std::get<std::vector<host::ScriptEvent>>(parsed), options.width / 2,
                                options.height / 2);
    }
    for (const auto& shot : plan.shots)
        if (!writable(shot.path, error)) return usage(error);

    host::Picture desktop;
    if (options.desktop && !host::readPng(*options.desktop, desktop, error)) return usage(error);

    const bool demo = !options.duration && !options.input && isSaverSwitch(options.commandLine);
    std::optional<std::filesystem::path> recordPath = options.record;
    if (demo && !recordPath)
        recordPath = std::string("wreck-demo.") + host::animationExtension(kDemoFormat);
    std::optional<host::AnimationFormat> format;
    if (recordPath) {
        format = host::animationFormatFor(*recordPath);
        if (!format)
            return usage("cannot record to " + recordPath->string() +
                         ": the name must end in .webp or .gif");
    }
    if (options.screenshot && !writable(*options.screenshot, error)) return usage(error);

    host::HeadlessHost::Options hostOptions;
    hostOptions.width = options.width;
    hostOptions.height = options.height;
    hostOptions.startTicks = options.startTicks;
    hostOptions.duration = options.duration;
    if (demo) hostOptions.duration = kDemoRecordMs + kDemoGraceMs;
    hostOptions.stopRequested = [] { return gStopSignal != 0; };
    host::HeadlessHost host(hostOptions);
    host.schedule(plan);
    if (demo) {
        // A user touching the space bar.
        host.schedule(kDemoRecordMs, host::keyEvent(host::InputEvent::Kind::KeyDown, ' ', 0));
        host.schedule(kDemoRecordMs, host::keyEvent(host::InputEvent::Kind::KeyUp, ' ', 0));
    }

    std::unique_ptr<host::Recorder> recorder;
    if (recordPath) {
        recorder = host::Recorder::open(*recordPath, *format, options.width, options.height, error);
        if (!recorder) return usage(error);
        if (demo)
            err << "wreck: recording " << kDemoRecordMs / 1000 << " seconds of the saver to "
                << recordPath->string() << ", then pressing a key\n";
    }
    const bool progress = hooks.progress.value_or(::isatty(STDERR_FILENO) == 1);
    std::optional<uint32_t> total = options.duration;
    if (demo) total = kDemoRecordMs;
    FrameFanout fanout(recorder.get(), hooks.frames, recorder && progress ? &err : nullptr, total);
    if (recorder || hooks.frames) host.setFrameSink(&fanout);

    win16::System system(host);
    win16::CurrentSystem current(system);
    system.setWindowsDirectory(options.windowsDir);
    // The screen's first content, before USER takes it as the desktop.
    if (options.desktop)
        host::placeCentred(host.framebuffer(), desktop, kDesktopColour);
    else
        drawDefaultDesktop(host.framebuffer());

    bool outputFailed = false;
    auto atEnd = [&] {
        // finish() presents what is still dirty: the last frame.
        for (const auto& late : host.finish())
            err << "wreck: screenshot " << late.path << " at " << late.at
                << " ms not taken: the run ended at " << host.elapsed() << " ms\n";
        for (const auto& message : host.outputErrors()) {
            err << "wreck: " << message << '\n';
            outputFailed = true;
        }
        if (options.screenshot && !host::writePng(*options.screenshot, host.framebuffer(), error)) {
            err << "wreck: " << error << '\n';
            outputFailed = true;
        }
        // Nothing the clean-up draws belongs to the run.
        host.setFrameSink(nullptr);
    };
    const TaskOutcome outcome =
        runTask(system, entry, options.commandLine, false,
                hooks.leaksAreErrors.value_or(leaksAreErrorsByDefault()), atEnd, err);
    int status = outcome.status;
    if (recorder) {
        fanout.draw(host.elapsed());
        fanout.done();
        if (!recorder->finish(host.elapsed(), error)) {
            err << "wreck: " << error << '\n';
            outputFailed = true;
        }
    }
    if (outcome.failed) return status;

    if (outcome.stopped) {
        switch (host.stopReason()) {
            case host::HeadlessHost::StopReason::Duration:
                if (demo)
                    err << "wreck: the saver did not close after the key (password "
                           "protection?); stopped at "
                        << host.elapsed() << " ms\n";
                else
                    err << "wreck: stopped at " << host.elapsed() << " ms: the duration ran out\n";
                status = kExitStopped;
                break;
            case host::HeadlessHost::StopReason::Idle:
                err << "wreck: stopped at " << host.elapsed()
                    << " ms: the program waits for input and no more will come\n";
                status = kExitStopped;
                break;
            case host::HeadlessHost::StopReason::Request:
                err << "wreck: stopped at " << host.elapsed() << " ms by signal " << gStopSignal
                    << '\n';
                status = 128 + gStopSignal;
                break;
            case host::HeadlessHost::StopReason::None: status = kExitStopped; break;
        }
    }
    if (outputFailed) return kExitOutputFailed;
    return status;
}

}  // namespace

int run(const Options& options, TaskEntry entry, const RunHooks& hooks) {
    std::ostream& err = hooks.err ? *hooks.err : std::cerr;
    std::ostream& out = hooks.out ? *hooks.out : std::cout;
    if (options.help) {
        out << helpText();
        return 0;
    }
    if (options.version) {
        out << versionText();
        return 0;
    }
    std::string error;
    if (!prepareWindowsDirectory(options.windowsDir, error)) {
        err << "wreck: " << error << '\n';
        return kExitUsage;
    }
    if (options.host == HostKind::X11) {
        err << "wreck: the X11 host is not available in this build; running headless\n";
    }
    return runHeadless(options, entry, hooks, err);
}

int runCommandLine(int argc, char** argv, TaskEntry entry) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = parseOptions(args, Environment::fromProcess());
    if (auto* bad = std::get_if<UsageError>(&parsed)) {
        std::cerr << "wreck: " << bad->message << "\nTry 'wreck --help'.\n";
        return kExitUsage;
    }
    installStopSignals();
    return run(std::get<Options>(parsed), entry);
}

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace wreck
