#include "options.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/scale.h"

namespace wreck {

namespace {

// The largest headless screen: beyond it the framebuffer alone would take
// more memory than a test machine should give one run.
constexpr int kMaxSide = 8192;

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t limit) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > limit)
        return std::nullopt;
    return value;
}

std::optional<std::pair<int, int>> parseSize(std::string_view text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto w = parseUnsigned(text.substr(0, x), kMaxSide);
    auto h = parseUnsigned(text.substr(x + 1), kMaxSide);
    if (!w || !h || *w == 0 || *h == 0) return std::nullopt;
    return std::pair{static_cast<int>(*w), static_cast<int>(*h)};
}

// WIDTHxHEIGHT+X+Y, as X11's geometries are written.
std::optional<HeadlessMonitor> parseMonitor(std::string_view text) {
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find('+', plus + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto size = parseSize(text.substr(0, plus));
    auto x = parseUnsigned(text.substr(plus + 1, second - plus - 1), kMaxSide);
    auto y = parseUnsigned(text.substr(second + 1), kMaxSide);
    if (!size || !x || !y) return std::nullopt;
    return HeadlessMonitor{static_cast<int>(*x), static_cast<int>(*y), size->first, size->second};
}

std::filesystem::path defaultWindowsDir(const Environment& environment) {
    if (environment.windowsDir && !environment.windowsDir->empty()) return *environment.windowsDir;
    if (environment.xdgConfigHome && !environment.xdgConfigHome->empty())
        return std::filesystem::path(*environment.xdgConfigHome) / "wreck";
    // Without HOME, the home the password database gives; without either,
    // nothing: a relative path would put the settings in whatever folder
    // the program was started from.
    const auto& home =
        environment.home && !environment.home->empty() ? environment.home : environment.accountHome;
    if (!home || home->empty()) return {};
    return std::filesystem::path(*home) / ".config" / "wreck";
}

std::optional<std::string> homeFromPasswordDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

// A build tree's program has its data beside it, put there by the build; an
// installed one in share/wreck beside its bin/.
std::vector<std::filesystem::path> defaultDataDirs(const Environment& environment) {
    if (environment.dataDir && !environment.dataDir->empty()) return {*environment.dataDir};
    if (environment.programDir.empty()) return {};
    return {environment.programDir,
            (environment.programDir / ".." / "share" / "wreck").lexically_normal()};
}

std::optional<std::string> fromEnvironment(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

// The options that take a value, and those that take none.
constexpr std::string_view kValued[] = {
    "host",       "screen", "windows-dir", "desktop", "start-ticks", "input", "duration",
    "screenshot", "record", "window-id",   "clear",   "monitors",    "scale"};

// The options that XScreenSaver's hacks take, which we take with one dash too.
bool isHackOption(std::string_view name) {
    return name == "root" || name == "window-id" || name == "clear" || name == "no-clear";
}

bool takesValue(std::string_view name) {
    for (std::string_view known : kValued)
        if (known == name) return true;
    return false;
}

}  // namespace

// An X id has 29 bits: zero and anything beyond 32 bits is no window.
std::optional<unsigned long> parseWindowId(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > UINT32_MAX)
        return std::nullopt;
    return static_cast<unsigned long>(value);
}

bool isSaverSwitch(std::string_view line) {
    if (line.size() == 2 && (line[0] == '/' || line[0] == '-')) line.remove_prefix(1);
    return line.size() == 1 && (line[0] == 's' || line[0] == 'S');
}

Environment Environment::fromProcess() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return {
        fromEnvironment("DISPLAY"),         fromEnvironment("WRECK_WINDOWS_DIR"),
        fromEnvironment("XDG_CONFIG_HOME"), fromEnvironment("HOME"),
        fromEnvironment("WRECK_DATA_DIR"),  error ? std::filesystem::path() : program.parent_path(),
        fromEnvironment("WAYLAND_DISPLAY"), homeFromPasswordDatabase()};
}

std::variant<Options, UsageError> parseOptions(const std::vector<std::string>& args,
                                               const Environment& environment) {
    Options options;
    std::optional<std::filesystem::path> windowsDir;
    bool startTicksGiven = false, screenGiven = false;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        // XScreenSaver's hacks take one dash, and the programs that start
        // them pass those forms: -root, -window-id ID, -clear, -no-clear.
        // Any other word with one dash is the module's ("-s", "-c").
        const bool oneDash = arg.size() > 1 && arg[0] == '-' && arg[1] != '-';
        if (oneDash ? !isHackOption(arg.substr(1, arg.find('=') - 1))
                    : arg.size() < 2 || arg.substr(0, 2) != "--")
            break;  // the module's command line: "/s", "-c", "s", ...
        const std::string_view dashes = arg.substr(0, oneDash ? 1 : 2);
        std::string_view name = arg.substr(dashes.size()), value;
        bool hasValue = false;
        if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        const std::string option = std::string(dashes) + std::string(name);
        // --clear takes 0 or 1; the hacks' -clear and -no-clear are flags.
        if (name == "help" || name == "version" || name == "root" || name == "no-clear" ||
            (name == "clear" && oneDash)) {
            if (hasValue) return UsageError{option + " takes no value"};
            if (name == "root")
                options.embedded = true;
            else if (name == "clear" || name == "no-clear")
                options.clear = name == "clear";
            else
                (name == "help" ? options.help : options.version) = true;
            continue;
        }
        if (!takesValue(name)) return UsageError{"unknown option " + option};
        if (!hasValue) {
            if (i + 1 >= args.size()) return UsageError{option + " needs a value"};
            value = args[++i];
        }
        if (value.empty()) return UsageError{option + " needs a value"};

        if (name == "host") {
            if (value == "x11")
                options.host = HostKind::X11;
            else if (value == "headless")
                options.host = HostKind::Headless;
            else if (value == "wayland")
                options.host = HostKind::Wayland;
            else
                return UsageError{"--host must be x11, wayland or headless, not '" +
                                  std::string(value) + "'"};
            options.hostGiven = true;
        } else if (name == "screen") {
            auto size = parseSize(value);
            if (!size)
                return UsageError{"bad screen size '" + std::string(value) +
                                  "': expected WIDTHxHEIGHT, each from 1 to " +
                                  std::to_string(kMaxSide)};
            options.width = size->first;
            options.height = size->second;
            screenGiven = true;
        } else if (name == "windows-dir") {
            windowsDir = std::filesystem::path(value);
        } else if (name == "desktop") {
            options.desktop = std::filesystem::path(value);
        } else if (name == "start-ticks" || name == "duration") {
            auto number = parseUnsigned(value, UINT32_MAX);
            if (!number)
                return UsageError{"bad " + option + " '" + std::string(value) +
                                  "': expected milliseconds from 0 to 4294967295"};
            if (name == "duration") {
                options.duration = static_cast<uint32_t>(*number);
            } else {
                options.startTicks = static_cast<uint32_t>(*number);
                startTicksGiven = true;
            }
        } else if (name == "input") {
            options.input = std::filesystem::path(value);
        } else if (name == "screenshot") {
            options.screenshot = std::filesystem::path(value);
        } else if (name == "record") {
            options.record = std::filesystem::path(value);
        } else if (name == "window-id") {
            auto id = parseWindowId(value);
            if (!id)
                return UsageError{"bad window id '" + std::string(value) +
                                  "': expected a number, decimal or 0x hexadecimal"};
            options.windowId = *id;
            options.embedded = true;
        } else if (name == "monitors") {
            options.monitors.clear();
            for (std::string_view rest = value;;) {
                const std::size_t comma = rest.find(',');
                const std::string_view one = rest.substr(0, comma);
                auto monitor = parseMonitor(one);
                if (!monitor)
                    return UsageError{"bad monitor '" + std::string(one) +
                                      "' in --monitors: expected WIDTHxHEIGHT+X+Y, each side from "
                                      "1 to " +
                                      std::to_string(kMaxSide)};
                options.monitors.push_back(*monitor);
                if (comma == std::string_view::npos) break;
                rest = rest.substr(comma + 1);
            }
        } else if (name == "scale") {
            options.scale = host::parseScale(std::string(value));
            if (!options.scale)
                return UsageError{"--scale must be a whole number from 1 to 8, not '" +
                                  std::string(value) + "'"};
        } else if (name == "clear") {
            if (value != "0" && value != "1")
                return UsageError{"--clear must be 0 or 1, not '" + std::string(value) + "'"};
            options.clear = value == "1";
        }
    }
    for (std::size_t first = i; i < args.size(); ++i) {
        if (i > first) options.commandLine += ' ';
        options.commandLine += args[i];
    }

    // A Wayland session is a Wayland one even where it runs an X server for
    // older programs too; but a window to draw on is an X11 window.
    auto isSet = [](const std::optional<std::string>& value) { return value && !value->empty(); };
    if (!options.hostGiven)
        options.host =
            isSet(environment.waylandDisplay) && !(options.embedded && isSet(environment.display))
                ? HostKind::Wayland
            : isSet(environment.display) ? HostKind::X11
                                         : HostKind::Headless;
    if (options.host != HostKind::X11 && options.embedded)
        return UsageError{std::string("--root and --window-id draw on an X11 window: not with "
                                      "--host=") +
                          (options.host == HostKind::Wayland ? "wayland" : "headless")};
    if (options.host != HostKind::Headless) {
        // What only the virtual machine can do.
        if (options.desktop) return UsageError{"--desktop is for the headless host"};
        if (options.input) return UsageError{"--input is for the headless host"};
        if (startTicksGiven) return UsageError{"--start-ticks is for the headless host"};
        // A display's screen is the size it is.
        if (screenGiven) return UsageError{"--screen is for the headless host"};
        if (!options.monitors.empty())
            return UsageError{"--monitors is for the headless host: a display has its own"};
    }
    // The configuration dialog saves the settings themselves: a private
    // copy for one run would lose what the user set there.
    const bool saver =
        isSaverSwitch(options.commandLine) || (options.embedded && options.commandLine.empty());
    if (!options.monitors.empty() && saver &&
        (options.input || options.record || !options.duration))
        return UsageError{
            "--monitors runs the saver for a --duration and takes a --screenshot of the whole "
            "layout; an --input script or a --record of several savers is not made yet"};
    if (!options.monitors.empty() && !saver) {
        // The configuration is one machine: its screen holds every monitor.
        if (screenGiven)
            return UsageError{"--screen and --monitors both give the screen: choose one"};
        options.width = options.height = 0;
        for (const HeadlessMonitor& m : options.monitors) {
            options.width = std::max(options.width, m.x + m.width);
            options.height = std::max(options.height, m.y + m.height);
        }
    }
    if (options.clear && !saver)
        return UsageError{
            "--clear and --no-clear are for the saver (/s): the configuration "
            "dialog saves \"Clear Screen First\" itself"};
    options.windowsDir = windowsDir ? *windowsDir : defaultWindowsDir(environment);
    options.dataDirs = defaultDataDirs(environment);
    return options;
}

bool prepareWindowsDirectory(const std::filesystem::path& directory, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(directory, ec)) return true;
    // Nothing is made unless the whole path can be: a name too long for a
    // folder, or a path too long for the system, would fail half way and
    // leave the folders made until then.
    const std::filesystem::path whole = std::filesystem::absolute(directory, ec);
    bool fits = !ec && whole.string().size() < PATH_MAX;
    for (const auto& part : directory) fits = fits && part.string().size() <= NAME_MAX;
    if (!fits) {
        error = "cannot make the Windows directory " + directory.string() + ": " +
                std::strerror(ENAMETOOLONG);
        return false;
    }
    // Each missing folder on the way is made private: the profile holds the
    // encoded password.
    std::filesystem::path made;
    for (const auto& part : directory) {
        made /= part;
        if (std::filesystem::is_directory(made, ec)) continue;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            error =
                "cannot make the Windows directory " + made.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!std::filesystem::is_directory(directory, ec)) {
        error = directory.string() + " is not a directory";
        return false;
    }
    return true;
}

std::string helpText() {
    return R"(Usage: wreck [OPTIONS] [--] [COMMAND-LINE]

Runs the WHOA! screen saver. COMMAND-LINE is the saver's own command line:
/s (or -s, s) runs the saver, /c (or -c, c) shows its configuration dialog
owned by the active window, anything else (nothing too) shows the dialog on
its own. Several words are joined by one space.

Options (a value follows '=' or comes as the next word):
  --host=x11|wayland|headless
                         the machine to run on (default: wayland when
                         WAYLAND_DISPLAY is set, else x11 when DISPLAY is,
                         else headless; x11 for --root and --window-id
                         whenever DISPLAY is set)
  --screen=WxH           headless: the screen's size (default: 640x480), in
                         the monitor's pixels at any --scale
  --monitors=WxH+X+Y,...
                         headless: several monitors, each with a saver of
                         its own, for a --duration; --screenshot shows them
                         all, black between them; the configuration dialog
                         opens on the monitor with the pointer
  --scale=N              show each pixel of the Windows screen as an N x N
                         block, N from 1 to 8: the Windows screen is the
                         monitor's size divided by N (default: on X11,
                         GDK_SCALE, else QT_SCALE_FACTOR, else the Xft.dpi
                         resource at 96 a step, 192 giving 2, each to the
                         nearest whole number; else 1; on Wayland each
                         output's own scale, 1.5 giving 2, the configuration
                         dialog unscaled; headless 1)
  --windows-dir=DIR      the Windows directory: control.ini, control.hlp and
                         companion libraries (default: $WRECK_WINDOWS_DIR,
                         else $XDG_CONFIG_HOME/wreck, else ~/.config/wreck;
                         made, readable by you only, when missing); a
                         control.hlp it lacks is taken from the program's
                         data folder ($WRECK_DATA_DIR, else the program's
                         own folder, then ../share/wreck beside it)
  --desktop=FILE.png     headless: the screen before the saver starts, centred
                         on the desktop colour (default: a drawn desktop)
  --start-ticks=N        headless: the tick count at start (default: 0)
  --input=FILE           headless: scripted input (below); without --duration
                         the run ends 60 virtual seconds after the script's
                         last event (exit status 124)
  --duration=MS          end of the run, in virtual milliseconds headless and
                         in real ones on X11 and Wayland; a task still running
                         then is stopped (exit status 124)
  --screenshot=FILE.png  write the screen as it is when the run ends
  --record=FILE          write an animation of the run (FILE.webp or FILE.gif)
  --root, -root          x11: run the saver on $XSCREENSAVER_WINDOW, else on
                         the root window (as XScreenSaver starts it)
  --window-id=ID, -window-id ID
                         x11: run the saver on that window (decimal or 0x...);
                         of a program's window, the child that shows its
                         content (xwininfo -children), not its frame
  --clear=0|1            the saver's "Clear Screen First" for this run only,
                         with /s only (the dialog saves the setting itself)
  -clear, -no-clear, --no-clear
                         --clear=1 and --clear=0, as XScreenSaver's display
                         modes take them
  --help                 show this and exit
  --version              show the version and exit

Without --duration and --input, a headless run of the saver records 10
seconds to wreck-demo.webp (or the --record file), then presses a key. A
headless recording shows its progress when standard error is a terminal.

Input script (at most 64 MiB): one event a line (at most 64 KiB), '#' starts
a comment, times in virtual milliseconds since the start, never decreasing:
  120 key Escape            press and release; a-z 0-9 Return Escape Tab space
                            BackSpace Delete Left Right Up Down Home End F1-F12
                            and X keysym names
  130 key alt+F4            modifiers alt+ ctrl+ shift+, combinable
  200 type Secret 42        the rest of the line, typed on a US keyboard
  300 move 320 240          pointer to screen coordinates
  310 click 10 10           left button down and up there; or ... right|middle
  320 doubleclick 10 10     two clicks there at once; or ... right|middle
  330 press 10 10           left button down there and held (for a drag); or
                            ... right|middle; moves that follow drag
  340 release 60 10         the held button up there; or ... right|middle
  400 screenshot shot.png   write the screen as it is at that time

Exit status:
  the saver's own  when it ends by itself: 0 in saver mode, 1 after the
                   configuration dialog
  0                SIGTERM or SIGINT ended it on X11 or Wayland
  128+N            signal N (SIGTERM, SIGINT, SIGHUP, ...) ended it on the
                   headless machine; on X11 or Wayland, a saver without
                   password protection died of signal N
  124              the run was stopped: --duration ran out, a minute passed
                   after the script's last event, or nothing was left that
                   could end it
  2                a usage error: a bad option, or a file it names that
                   cannot be read, or made (checked before the run starts)
  1                the saver did not start, for its control.ini is there and
                   cannot be read; an output could not be written (the
                   recording stops the run at once); the X11 or Wayland
                   display could not be used (on Wayland also: password
                   protection is on and the compositor offers no way to keep
                   input to the lock); no home folder for the settings;
                   --help or --version could not be written
  70               the saver could not be loaded, or it left platform
                   resources behind (the latter in checking builds, or with
                   WRECK_LEAKS=error in the environment; otherwise it is
                   only reported)

Settings that cannot be read or saved are reported on stderr; a dialog's
save that fails is also shown in a message box, and the dialog stays open.
control.ini is read whole, up to 16 MiB, and a larger one is refused.
)";
}

std::string versionText() {
    return "wreck " WRECK_VERSION "\n";
}

}  // namespace wreck
