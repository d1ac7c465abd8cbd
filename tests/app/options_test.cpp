#include "options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using wreck::Environment;
using wreck::HostKind;
using wreck::Options;
using wreck::UsageError;

Options parseGood(std::vector<std::string> args, const Environment& env = {}) {
    auto parsed = wreck::parseOptions(args, env);
    if (auto* error = std::get_if<UsageError>(&parsed)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<Options>(parsed);
}

TEST(Options, Defaults) {
    Environment env;
    env.home = "/home/u";
    Options o = parseGood({}, env);
    EXPECT_EQ(o.host, HostKind::Headless);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(o.startTicks, 0u);
    EXPECT_FALSE(o.duration || o.input || o.desktop || o.screenshot || o.record);
    EXPECT_EQ(o.windowsDir, "/home/u/.config/wreck");
    EXPECT_EQ(o.commandLine, "");

    env.display = ":0";
    EXPECT_EQ(parseGood({}, env).host, HostKind::X11);
    env.display = "";
    EXPECT_EQ(parseGood({}, env).host, HostKind::Headless);
    env.display = ":0";
    EXPECT_EQ(parseGood({"--host=headless"}, env).host, HostKind::Headless);

    env.xdgConfigHome = "/xdg";
    EXPECT_EQ(parseGood({}, env).windowsDir, "/xdg/wreck");
    env.windowsDir = "/win";
    EXPECT_EQ(parseGood({}, env).windowsDir, "/win");
    EXPECT_EQ(parseGood({"--windows-dir=/given"}, env).windowsDir, "/given");
}

// The Windows directory's default, from the variables that name it and, when
// HOME is not set, the home the password database gives; with no home at
// all, none (the run refuses), never one relative to the current folder.
TEST(Options, TheWindowsDirectoryComesFromAHomeOrNothing) {
    using S = std::optional<std::string>;
    struct Case {
        S windowsDir, xdg, home, accountHome;
        const char* expected;
    } cases[] = {
        {"/win", "/xdg", "/home/u", "/account", "/win"},
        {{}, "/xdg", "/home/u", "/account", "/xdg/wreck"},
        {{}, {}, "/home/u", "/account", "/home/u/.config/wreck"},
        {{}, {}, {}, "/account", "/account/.config/wreck"},
        {"", "", "", "/account", "/account/.config/wreck"},
        {{}, {}, {}, {}, ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        Environment env;
        env.windowsDir = c.windowsDir;
        env.xdgConfigHome = c.xdg;
        env.home = c.home;
        env.accountHome = c.accountHome;
        EXPECT_EQ(parseGood({"/s"}, env).windowsDir, c.expected) << c.expected;
    }
}

// WAYLAND_DISPLAY makes a Wayland session whatever else is set, and --host
// overrides it; only a window to draw on (an X11 one) keeps X11 the choice
// where both displays are there.
TEST(Options, TheDisplayChoosesTheHost) {
    struct Case {
        std::optional<std::string> wayland, display;
        std::vector<std::string> args;
        HostKind expected;
    } cases[] = {
        {"wayland-1", std::nullopt, {}, HostKind::Wayland},
        {"wayland-1", ":0", {}, HostKind::Wayland},
        {"", ":0", {}, HostKind::X11},
        {std::nullopt, ":0", {}, HostKind::X11},
        {"", "", {}, HostKind::Headless},
        {"wayland-1", ":0", {"--host=x11"}, HostKind::X11},
        {"wayland-1", ":0", {"--host=headless"}, HostKind::Headless},
        {std::nullopt, std::nullopt, {"--host=wayland"}, HostKind::Wayland},
        {"wayland-1", ":0", {"--root"}, HostKind::X11},
    };
    for (const Case& c : cases) {
        Environment env;
        env.waylandDisplay = c.wayland;
        env.display = c.display;
        EXPECT_EQ(parseGood(c.args, env).host, c.expected)
            << c.wayland.value_or("unset") << " " << c.display.value_or("unset");
    }
    // A window to draw on is X11's: not to be had from Wayland alone.
    Environment waylandOnly;
    waylandOnly.waylandDisplay = "wayland-1";
    EXPECT_TRUE(std::holds_alternative<UsageError>(wreck::parseOptions({"--root"}, waylandOnly)));
}

// The program's data folder: $WRECK_DATA_DIR, else the program's own folder
// (a build tree) and then share/wreck beside its bin/ (an installed one).
TEST(Options, DataFolders) {
    struct Case {
        std::optional<std::string> dataDir;
        const char* programDir;
        std::vector<std::filesystem::path> expected;
    } cases[] = {
        {std::nullopt, "", {}},
        {std::nullopt, "/build/app", {"/build/app", "/build/share/wreck"}},
        {"", "/usr/bin", {"/usr/bin", "/usr/share/wreck"}},
        {"/data", "/usr/bin", {"/data"}},
    };
    for (const Case& c : cases) {
        Environment env;
        env.dataDir = c.dataDir;
        env.programDir = c.programDir;
        EXPECT_EQ(parseGood({}, env).dataDirs, c.expected) << c.dataDir.value_or("unset");
    }
}

TEST(Options, EveryOptionAndTheCommandLine) {
    Options o =
        parseGood({"--host=headless", "--screen=800x600", "--windows-dir=w", "--desktop=d.png",
                   "--start-ticks=4294967295", "--input", "in.txt", "--duration=0",
                   "--screenshot=s.png", "--record=r.webp", "/S", "and", "more"});
    EXPECT_EQ(o.host, HostKind::Headless);
    EXPECT_TRUE(o.hostGiven);
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 600);
    EXPECT_EQ(o.windowsDir, "w");
    EXPECT_EQ(*o.desktop, "d.png");
    EXPECT_EQ(o.startTicks, 4294967295u);
    EXPECT_EQ(*o.input, "in.txt");
    EXPECT_EQ(*o.duration, 0u);
    EXPECT_EQ(*o.screenshot, "s.png");
    EXPECT_EQ(*o.record, "r.webp");
    EXPECT_EQ(o.commandLine, "/S and more");

    // The module's line starts at the first word that is not an option, or
    // after "--"; words in it that look like options are its own.
    EXPECT_EQ(parseGood({"-c"}).commandLine, "-c");
    EXPECT_EQ(parseGood({"--", "--help"}).commandLine, "--help");
    EXPECT_FALSE(parseGood({"--", "--help"}).help);
    EXPECT_EQ(parseGood({"/s", "--duration=5"}).commandLine, "/s --duration=5");
    EXPECT_EQ(parseGood({"", "x"}).commandLine, " x");
    EXPECT_TRUE(parseGood({"--help"}).help);
    EXPECT_TRUE(parseGood({"--version"}).version);

    Options embedded = parseGood({"--host=x11", "--window-id=0x2A00007", "--clear=0"});
    EXPECT_TRUE(embedded.embedded);
    EXPECT_EQ(*embedded.windowId, 0x2A00007ul);
    EXPECT_EQ(*embedded.clear, false);
    EXPECT_EQ(*parseGood({"--host=x11", "--window-id=123"}).windowId, 123ul);
    EXPECT_TRUE(parseGood({"--host=x11", "--root"}).embedded);
}

// XScreenSaver's hacks take their options with one dash, and the programs
// that start hacks pass them so; a word with one dash that is no hack option
// is still the module's command line.
TEST(Options, TheFormsXScreenSaverHacksTake) {
    struct Case {
        std::vector<std::string> args;
        bool embedded;
        std::optional<unsigned long> windowId;
        std::optional<bool> clear;
        const char* commandLine;
    } cases[] = {
        {{"-root"}, true, std::nullopt, std::nullopt, ""},
        {{"-window-id", "0x2A00007"}, true, 0x2A00007ul, std::nullopt, ""},
        {{"-window-id=77"}, true, 77ul, std::nullopt, ""},
        {{"-root", "-clear"}, true, std::nullopt, true, ""},
        {{"-root", "-no-clear"}, true, std::nullopt, false, ""},
        {{"--root", "--no-clear"}, true, std::nullopt, false, ""},
        {{"-clear", "--clear=0", "/s"}, false, std::nullopt, false, "/s"},  // the last one holds
        {{"-no-clear", "/s"}, false, std::nullopt, false, "/s"},
        {{"-s"}, false, std::nullopt, std::nullopt, "-s"},
        {{"-c", "-root"}, false, std::nullopt, std::nullopt, "-c -root"},
        {{"-rooted"}, false, std::nullopt, std::nullopt, "-rooted"},
        {{"-fps", "-root"}, false, std::nullopt, std::nullopt, "-fps -root"},
        {{"-"}, false, std::nullopt, std::nullopt, "-"},
    };
    for (const Case& c : cases) {
        Options o = parseGood(c.args, {.display = ":0"});
        EXPECT_EQ(o.embedded, c.embedded) << c.args[0];
        EXPECT_EQ(o.windowId, c.windowId) << c.args[0];
        EXPECT_EQ(o.clear, c.clear) << c.args[0];
        EXPECT_EQ(o.commandLine, c.commandLine) << c.args[0];
    }
}

TEST(Options, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--host=mir"}, "x11, wayland or headless"},
        {{"--host=wayland", "--root"}, "not with --host=wayland"},
        {{"--host=wayland", "--desktop=d.png"}, "--desktop is for the headless host"},
        {{"--screen=640"}, "bad screen size"},
        {{"--screen=0x480"}, "bad screen size"},
        {{"--screen=640x-1"}, "bad screen size"},
        {{"--screen=99999x480"}, "bad screen size"},
        {{"--screen=axb"}, "bad screen size"},
        {{"--duration=-1"}, "bad --duration"},
        {{"--duration=1.5"}, "bad --duration"},
        {{"--start-ticks=4294967296"}, "bad --start-ticks"},
        {{"--duration"}, "needs a value"},
        {{"--record="}, "needs a value"},
        {{"--help=yes"}, "takes no value"},
        {{"--root=1"}, "takes no value"},
        {{"--clear=yes"}, "0 or 1"},
        // The dialog saves the setting itself: a private copy would lose it.
        {{"--clear=1", "/c"}, "are for the saver (/s)"},
        {{"--no-clear"}, "are for the saver (/s)"},
        {{"-clear", "c"}, "are for the saver (/s)"},
        {{"--host=x11", "--screen=800x600", "/s"}, "--screen is for the headless host"},
        {{"--host=wayland", "--screen=800x600", "/s"}, "--screen is for the headless host"},
        {{"-clear=1"}, "-clear takes no value"},
        {{"--no-clear=1"}, "--no-clear takes no value"},
        {{"-root=1"}, "-root takes no value"},
        {{"-window-id"}, "-window-id needs a value"},
        {{"-window-id", "window"}, "bad window id"},
        {{"--host=headless", "-root"}, "not with --host=headless"},
        {{"--window-id=0"}, "bad window id"},
        {{"--window-id=0x"}, "bad window id"},
        {{"--window-id=0x100000000"}, "bad window id"},
        {{"--window-id=12ab"}, "bad window id"},
        {{"--host=headless", "--root"}, "not with --host=headless"},
        {{"--host=x11", "--input=in.txt"}, "for the headless host"},
        {{"--host=x11", "--desktop=d.png"}, "for the headless host"},
        {{"--host=x11", "--start-ticks=5"}, "for the headless host"},
    };
    for (const Case& c : cases) {
        auto parsed = wreck::parseOptions(c.args, {});
        auto* error = std::get_if<UsageError>(&parsed);
        ASSERT_NE(error, nullptr) << c.args[0];
        EXPECT_NE(error->message.find(c.mentions), std::string::npos)
            << c.args[0] << ": " << error->message;
    }
}

TEST(Options, WindowsDirectoryIsMadePrivate) {
    char pattern[] = "/tmp/wreck-opt-XXXXXX";
    std::filesystem::path base = ::mkdtemp(pattern);
    std::filesystem::path dir = base / "config" / "wreck";
    std::string error;
    ASSERT_TRUE(wreck::prepareWindowsDirectory(dir, error)) << error;
    for (const auto& made : {base / "config", dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    EXPECT_TRUE(wreck::prepareWindowsDirectory(dir, error));  // already there

    std::FILE* f = std::fopen((base / "file").c_str(), "w");
    std::fclose(f);
    EXPECT_FALSE(wreck::prepareWindowsDirectory(base / "file", error));
    EXPECT_FALSE(wreck::prepareWindowsDirectory(base / "file" / "below", error));
    EXPECT_NE(error.find("file"), std::string::npos);

    // A path that cannot be made whole makes nothing at all.
    std::filesystem::path deep = base / "deep";
    while (deep.string().size() < 4200) deep /= std::string(200, 'd');
    const std::filesystem::path longName = base / "long" / std::string(256, 'n');
    for (const auto& tooLong : {deep, longName}) {
        EXPECT_FALSE(wreck::prepareWindowsDirectory(tooLong, error));
        EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(base / "deep"));
    EXPECT_FALSE(std::filesystem::exists(base / "long"));
    std::filesystem::remove_all(base);
}

}  // namespace
