// The `wreck` command line: options first, then the module's own command
// line, handed to WinMain exactly as given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wreck {

enum class HostKind : uint8_t { X11, Headless, Wayland };

// A monitor of the headless machine's layout, in the layout's pixels.
struct HeadlessMonitor {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Options {
    HostKind host = HostKind::Headless;
    bool hostGiven = false;  // --host named it; otherwise WAYLAND_DISPLAY or DISPLAY chose
    int width = 640;
    int height = 480;
    // --scale=N: each emulated pixel an N x N block (else the desktop's own).
    std::optional<int> scale;
    std::filesystem::path windowsDir;
    // The program's own data folders, in order: the help file comes from
    // them when the Windows directory has none.
    std::vector<std::filesystem::path> dataDirs;
    std::optional<std::filesystem::path> desktop;
    uint32_t startTicks = 0;
    std::optional<std::filesystem::path> input;
    std::optional<uint32_t> duration;
    std::optional<std::filesystem::path> screenshot;
    std::optional<std::filesystem::path> record;
    // Headless: several monitors side by side (--monitors), each with a
    // saver of its own; empty for the one screen of --screen.
    std::vector<HeadlessMonitor> monitors;
    // X11, under XScreenSaver and the like: draw the saver on an existing
    // window (--root: $XSCREENSAVER_WINDOW, else the root window;
    // --window-id: that one) instead of a window of our own.
    bool embedded = false;
    std::optional<unsigned long> windowId;
    // --clear=0|1: the "Clear" setting for this run only.
    std::optional<bool> clear;
    bool help = false;
    bool version = false;
    std::string commandLine;  // the module's, words joined by one space
};

struct UsageError {
    std::string message;
};

// What the defaults are made of; passed in so that tests need not touch the
// process environment.
struct Environment {
    std::optional<std::string> display;         // DISPLAY
    std::optional<std::string> windowsDir;      // WRECK_WINDOWS_DIR
    std::optional<std::string> xdgConfigHome;   // XDG_CONFIG_HOME
    std::optional<std::string> home;            // HOME
    std::optional<std::string> dataDir;         // WRECK_DATA_DIR
    std::filesystem::path programDir;           // the running program's folder
    std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
    // The user's home folder as the password database has it: the home when
    // HOME is not set.
    std::optional<std::string> accountHome;
    static Environment fromProcess();
};

// Parses everything after the program name. The Windows directory is only
// chosen here, not made: see prepareWindowsDirectory. With no home folder
// to put it in (nor a variable that names it) it is left empty: the run
// refuses to guess one.
std::variant<Options, UsageError> parseOptions(const std::vector<std::string>& args,
                                               const Environment& environment);

// Makes the Windows directory when it is missing, readable by its owner only
// (and any missing parents the same way). False with a message on failure.
bool prepareWindowsDirectory(const std::filesystem::path& directory, std::string& error);

// Whether the module's command line asks for the saver, compared as the
// module compares it: /s, -s or s, in any case.
bool isSaverSwitch(std::string_view commandLine);

// An X window id as --window-id takes it: decimal, or hexadecimal after
// "0x"; zero and values beyond 32 bits are none.
std::optional<unsigned long> parseWindowId(std::string_view text);

std::string helpText();
std::string versionText();

}  // namespace wreck
