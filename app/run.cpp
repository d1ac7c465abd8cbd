#include "run.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "desktop.h"
#include "headless/headless_host.h"
#include "headless/png.h"
#include "host/keys.h"
#include "kernel/module.h"
#include "kernel/system.h"
#include "user/task.h"
#include "win16/windows.h"
#ifdef WRECK_HAVE_X11
#include "x11/x11_host.h"
#endif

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

// The saver's own profile section and keys, as its string table names them.
constexpr char kSaverSection[] = "Screen Saver.WHOA!";
constexpr char kProfile[] = "control.ini";

// Settings that hold for one run only (--clear, and the password that an
// embedding program's own lock replaces): the run gets a private Windows
// directory with a copy of control.ini and links to everything else, so
// the user's own settings stay as they are.
class RunSettings {
  public:
    RunSettings(const std::filesystem::path& windowsDir, std::optional<bool> clear, bool noPassword)
        : clear_(clear), noPassword_(noPassword), directory_(windowsDir) {
        if (!clear_ && !noPassword_) return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "wreck-run-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            error_ = std::string("cannot make a folder for this run's settings: ") +
                     std::strerror(errno);
            return;
        }
        private_ = pattern;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(windowsDir, ec)) {
            const auto name = entry.path().filename();
            if (name == kProfile)
                std::filesystem::copy_file(entry.path(), private_ / name, ec);
            else
                std::filesystem::create_symlink(std::filesystem::absolute(entry.path()),
                                                private_ / name, ec);
        }
        directory_ = private_;
    }
    ~RunSettings() {
        std::error_code ec;
        if (!private_.empty()) std::filesystem::remove_all(private_, ec);
    }
    RunSettings(const RunSettings&) = delete;
    RunSettings& operator=(const RunSettings&) = delete;

    const std::string& error() const { return error_; }
    const std::filesystem::path& directory() const { return directory_; }

    // Through the platform, once it uses directory(): written as the saver's
    // configuration dialog writes them.
    void apply() const {
        if (private_.empty()) return;
        if (clear_)
            WritePrivateProfileString(kSaverSection, "Clear", *clear_ ? "1" : "0", kProfile);
        if (noPassword_) WritePrivateProfileString(kSaverSection, "PWProtected", "0", kProfile);
    }

  private:
    std::optional<bool> clear_;
    bool noPassword_;
    std::filesystem::path directory_;
    std::filesystem::path private_;
    std::string error_;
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
        outcome.status = kExitSoftware;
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
            outcome.status = kExitSoftware;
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

    RunSettings settings(options.windowsDir, options.clear, false);
    if (!settings.error().empty()) return usage(settings.error());
    win16::System system(host);
    win16::CurrentSystem current(system);
    system.setWindowsDirectory(settings.directory());
    settings.apply();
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

// runX11's answer when the display cannot be used and the host was only
// the default: the run goes on headless.
constexpr int kFallBackToHeadless = -1;

int runX11(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err) {
#ifdef WRECK_HAVE_X11
    std::string error;
    std::optional<host::AnimationFormat> format;
    if (options.record) {
        format = host::animationFormatFor(*options.record);
        if (!format) {
            err << "wreck: cannot record to " << options.record->string()
                << ": the name must end in .webp or .gif\n";
            return kExitUsage;
        }
    }
    if (options.screenshot && !writable(*options.screenshot, error)) {
        err << "wreck: " << error << '\n';
        return kExitUsage;
    }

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
    x11.title = "WHOA!";  // the module's name, as its configuration dialog shows it
    x11.width = options.width;
    x11.height = options.height;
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

    std::unique_ptr<host::Recorder> recorder;
    if (options.record) {
        recorder = host::Recorder::open(*options.record, *format, x11Host.framebuffer().width(),
                                        x11Host.framebuffer().height(), error);
        if (!recorder) {
            err << "wreck: " << error << '\n';
            return kExitUsage;
        }
    }
    FrameFanout fanout(recorder.get(), hooks.frames, nullptr, options.duration);
    BoundedHost bounded(x11Host, options.duration, recorder || hooks.frames ? &fanout : nullptr);

    // Under an embedding program its own lock stands in for the password.
    RunSettings settings(options.windowsDir, options.clear, options.embedded);
    if (!settings.error().empty()) {
        err << "wreck: " << settings.error() << '\n';
        return kExitUsage;
    }
    win16::System system(bounded);
    win16::CurrentSystem current(system);
    system.setWindowsDirectory(settings.directory());
    settings.apply();
    // The configuration window shows a screen of its own; the saver's shows
    // the desktop the host captured.
    if (x11.mode == host::X11Options::Mode::Configure) drawDefaultDesktop(x11Host.framebuffer());

    bool outputFailed = false;
    auto atEnd = [&] {
        if (recorder || hooks.frames) fanout.frame(bounded.elapsed(), x11Host.framebuffer());
        if (options.screenshot &&
            !host::writePng(*options.screenshot, x11Host.framebuffer(), error)) {
            err << "wreck: " << error << '\n';
            outputFailed = true;
        }
    };
    const TaskOutcome outcome =
        runTask(system, entry, commandLine, x11Host.anotherSaverRunning(),
                hooks.leaksAreErrors.value_or(leaksAreErrorsByDefault()), atEnd, err);
    if (recorder && !recorder->finish(bounded.elapsed(), error)) {
        err << "wreck: " << error << '\n';
        outputFailed = true;
    }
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
    if (outputFailed) return kExitOutputFailed;
    return status;
#else
    (void)entry;
    (void)hooks;
    if (options.hostGiven || options.embedded) {
        err << "wreck: this build has no X11 host\n";
        return kExitUsage;
    }
    err << "wreck: this build has no X11 host; running headless\n";
    return kFallBackToHeadless;
#endif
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
        const int status = runX11(options, entry, hooks, err);
        if (status != kFallBackToHeadless) return status;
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
