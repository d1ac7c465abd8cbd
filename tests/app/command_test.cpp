// The `wreck` command line is a contract: these tests drive the built
// programs as a user or a script outside the tree would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "headless/png.h"
#include "support/error_boxes.h"

namespace {

const std::filesystem::path kBinaries = std::filesystem::path(WRECK_BINARY_DIR) / "app";

struct Result {
    int status = -1;
    std::string out, err;
};

class CommandTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/wreck-cmd-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string slurp(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs a program in the test's folder, without a display, with the
    // Windows directory inside the folder. Arguments are single-quoted.
    Result run(const std::string& program, const std::vector<std::string>& args) {
        std::filesystem::create_directories(dir / "tmp");
        std::string command = "cd '" + dir.string() + "' && env -u DISPLAY TMPDIR='" +
                              (dir / "tmp").string() + "' WRECK_WINDOWS_DIR='" +
                              (dir / "windows").string() + "' '" + (kBinaries / program).string() +
                              "'";
        for (const auto& a : args) command += " '" + a + "'";
        command += " >out.txt 2>err.txt";
        Result r;
        const int raw = std::system(command.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir / "out.txt");
        r.err = slurp(dir / "err.txt");
        return r;
    }
};

TEST_F(CommandTest, HelpListsEveryOptionWithItsDefault) {
    Result r = run("wreck", {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"--host=x11|wayland|headless", "WAYLAND_DISPLAY", "--screen=WxH", "640x480",
          "--windows-dir=DIR", "$WRECK_WINDOWS_DIR", "--desktop=FILE.png", "--start-ticks=N",
          "--input=FILE", "--duration=MS", "--screenshot=FILE.png", "--record=FILE", "--help",
          "--version", "124"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    Result v = run("wreck", {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("wreck ", 0), 0u) << v.out;
}

// What was asked for and could not be shown is a failure, not a success.
TEST_F(CommandTest, HelpAndVersionThatCannotBeWrittenFail) {
    for (const char* option : {"--help", "--version"}) {
        const std::string command = "'" + (kBinaries / "wreck").string() + "' " + option +
                                    " >/dev/full 2>'" + (dir / "err.txt").string() + "'";
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << option << " " << raw;
        EXPECT_EQ(slurp(dir / "err.txt"), "wreck: write error: No space left on device\n")
            << option;
    }
}

TEST_F(CommandTest, UsageErrorsExitWithTwo) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--bogus", "/s"},
                                          {"--screen=12", "/s"},
                                          {"--host=headless", "--input=missing.txt", "/s"},
                                          {"--host=headless", "--desktop=missing.png", "/s"}}) {
        Result r = run("wreck", args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err.rfind("wreck: ", 0), 0u) << r.err;
    }
}

TEST_F(CommandTest, DurationEndsTheRunWith124) {
    std::ofstream(dir / "in.txt") << "25 screenshot mid.png\n";
    Result r = run("wreck-testtask", {"--host=headless", "--duration=60", "--input=in.txt",
                                      "--screenshot=end.png", "--record=run.gif", "keys"});
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "mid.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "end.png"));
    EXPECT_EQ(slurp(dir / "run.gif").substr(0, 6), "GIF89a");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "windows"));
}

TEST_F(CommandTest, TheTasksOwnStatus) {
    EXPECT_EQ(run("wreck-testtask", {"--host=headless", "exit", "42"}).status, 42);
    std::ofstream(dir / "in.txt") << "15 key F5\n";
    EXPECT_EQ(run("wreck-testtask", {"--host=headless", "--input=in.txt", "--", "keys"}).status,
              0x74);
}

// Every signal that would end the process by default ends a run as SIGTERM
// does: through its clean-up, the recording so far written, the status
// naming the signal, and nothing left beside the file.
TEST_F(CommandTest, EndingSignalsLeaveNoTemporaryFile) {
    auto temporaries = [this] {
        int found = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            found += entry.path().filename().string().rfind(".r.gif.", 0) == 0;
        return found;
    };
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM}) {
        std::ofstream(dir / "r.gif") << "earlier";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::chdir(dir.c_str());
            ::freopen("/dev/null", "w", stderr);
            ::unsetenv("DISPLAY");
            ::setenv("WRECK_WINDOWS_DIR", (dir / "windows").c_str(), 1);
            const std::string program = (kBinaries / "wreck-testtask").string();
            ::execl(program.c_str(), program.c_str(), "--host=headless", "--duration=4294967295",
                    "--record=r.gif", "/s", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The recording is under way once its temporary file is there.
        for (int i = 0; i < 2000 && temporaries() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(temporaries(), 1) << signal;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(child, signal);
        int raw = 0;
        ASSERT_EQ(::waitpid(child, &raw, 0), child);
        EXPECT_TRUE(WIFEXITED(raw)) << "signal " << signal << " killed it";
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 128 + signal) << signal;
        EXPECT_EQ(slurp(dir / "r.gif").substr(0, 6), "GIF89a") << signal;
        EXPECT_EQ(temporaries(), 0) << signal;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().filename().string()[0] == '.') std::filesystem::remove(entry.path());
    }
}

// Past the file size limit a recording's write fails as on a full disk: the
// run stops at once with the reason, and leaves nothing beside the file.
TEST_F(CommandTest, TheFileSizeLimitStopsARecordingWithItsReason) {
    const std::string command =
        "cd '" + dir.string() + "' && ulimit -f 64 && env -u DISPLAY " + "WRECK_WINDOWS_DIR='" +
        (dir / "windows").string() + "' '" + (kBinaries / "wreck-testtask").string() +
        "' --host=headless --duration=4000000000 --record=r.gif /s " + "2>err.txt";
    const int raw = std::system(("bash -c \"" + command + "\"").c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    const std::string err = slurp(dir / "err.txt");
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_NE(err.find("the recording cannot go on"), std::string::npos) << err;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Two runs of the same inputs write identical files.
TEST_F(CommandTest, SameInputsSameOutputs) {
    std::ofstream(dir / "in.txt") << "55 move 3 4\n77 screenshot s.png\n";
    for (const char* name : {"a", "b"}) {
        Result r = run("wreck-testtask", {"--host=headless", "--input=in.txt", "--duration=400",
                                          std::string("--record=") + name + ".webp",
                                          std::string("--screenshot=") + name + ".png", "/s"});
        ASSERT_EQ(r.status, 124) << r.err;
        std::filesystem::rename(dir / "s.png", dir / (std::string(name) + "-mid.png"));
    }
    EXPECT_EQ(slurp(dir / "a.webp"), slurp(dir / "b.webp"));
    EXPECT_EQ(slurp(dir / "a.png"), slurp(dir / "b.png"));
    EXPECT_EQ(slurp(dir / "a-mid.png"), slurp(dir / "b-mid.png"));
    EXPECT_NE(slurp(dir / "a-mid.png"), slurp(dir / "a.png"));
}

// Without a display, --duration or --input, a saver run records the demo
// and closes itself with a key: the exit status is the program's own.
TEST_F(CommandTest, DemoRecordsTenSecondsThenPressesAKey) {
    Result r = run("wreck-testtask", {"/S"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wreck-demo.webp"), std::string::npos) << r.err;
    const std::string demo = slurp(dir / "wreck-demo.webp");
    ASSERT_GT(demo.size(), 12u);
    EXPECT_EQ(demo.substr(8, 4), "WEBP");
}

// The saver itself through the same path: it ends as a user ends it, is
// cleaned up when the duration stops it in the middle of its work (its
// hook, thunks, window and timer), and a checking build finds nothing left.
TEST_F(CommandTest, SaverRunsEndAsTheContractSays) {
    struct Case {
        std::vector<std::string> args;
        std::string script;
        int status;
    } cases[] = {
        {{"--duration=300", "/s"}, "", 124},  {{"/s"}, "100 key space\n", 0},
        {{"-S"}, "100 click 5 5 right\n", 0}, {{"/c"}, "300 key Escape\n", 1},
        {{"--duration=300", "/c"}, "", 124},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--host=headless"};
        if (!c.script.empty()) {
            std::ofstream(dir / "in.txt") << c.script;
            args.push_back("--input=in.txt");
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run("wreck", args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << " " << c.script << r.err;
        EXPECT_EQ(r.err.find("left"), std::string::npos) << r.err;
    }
}

// --clear holds for the one run: the saver clears the screen black, and the
// user's own control.ini keeps its setting.
TEST_F(CommandTest, ClearOptionDoesNotTouchTheUsersSettings) {
    std::filesystem::create_directories(dir / "windows");
    const std::string ini = "[Screen Saver.WHOA!]\nClear=0\n";
    std::ofstream(dir / "windows" / "control.ini") << ini;
    Result kept = run("wreck", {"--host=headless", "--duration=5", "--screenshot=kept.png", "/s"});
    Result cleared = run("wreck", {"--host=headless", "--duration=5", "--clear=1",
                                   "--screenshot=cleared.png", "/s"});
    EXPECT_EQ(kept.status, 124) << kept.err;
    EXPECT_EQ(cleared.status, 124) << cleared.err;
    EXPECT_NE(slurp(dir / "kept.png"), slurp(dir / "cleared.png"));
    EXPECT_EQ(slurp(dir / "windows" / "control.ini"), ini);
    // Its private copy is gone with the run.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

// Headless, several monitors: each its own saver, of its own size and
// random source; the screenshot is the whole layout, black between them.
// Over runs of several lengths, each monitor shows fake error boxes in its
// own middle (a saver of the layout's size would put them elsewhere).
TEST_F(CommandTest, MonitorsEachRunASaverAndTheScreenshotShowsTheLayout) {
    const std::vector<wrecktest::BoxPicture> boxes =
        wrecktest::errorBoxesFromFiles(WRECK_SOURCE_DIR);
    ASSERT_EQ(boxes.size(), 4u);
    struct Monitor {
        int x, y, width, height;
        int boxes = 0;
    } monitors[] = {{0, 0, 640, 480}, {700, 60, 480, 360}};
    for (int duration = 600; duration <= 2400; duration += 200) {
        Result r = run("wreck", {"--host=headless", "--monitors=640x480+0+0,480x360+700+60",
                                 "--duration=" + std::to_string(duration), "--clear=1",
                                 "--screenshot=all.png", "/s"});
        EXPECT_EQ(r.status, 124) << r.err;
        host::Picture shot;
        std::string error;
        ASSERT_TRUE(host::readPng(dir / "all.png", shot, error)) << error << r.err;
        ASSERT_EQ(shot.width, 1180);
        ASSERT_EQ(shot.height, 480);
        auto at = [&](int x, int y) { return shot.pixels[static_cast<std::size_t>(y) * 1180 + x]; };
        // Between and above the monitors: black.
        for (int y = 0; y < 480; y += 8)
            for (int x = 640; x < 700; x += 4) ASSERT_EQ(at(x, y), 0u) << x << "," << y;
        for (int x = 700; x < 1180; x += 8) ASSERT_EQ(at(x, 30), 0u) << x;
        for (Monitor& m : monitors)
            for (const wrecktest::BoxPicture& box : boxes) {
                const int left = m.x + (m.width - box.width) / 2;
                const int top = m.y + (m.height - box.height) / 2;
                bool same = true;
                for (int y = 0; y < box.height && same; ++y)
                    for (int x = 0; x < box.width && same; ++x)
                        same = at(left + x, top + y) == box.get(x, y);
                m.boxes += same ? 1 : 0;
            }
    }
    for (const Monitor& m : monitors)
        EXPECT_GT(m.boxes, 0) << "no box in the middle of the monitor at " << m.x;
}

// The configuration is one machine over the whole layout: the dialog opens
// at its template place within the monitor with the pointer (which starts in
// the middle of the layout), and nowhere else.
TEST_F(CommandTest, MonitorsOpenTheDialogOnThePointersMonitor) {
    std::string error;
    auto shot = [&](const std::vector<std::string>& layout, host::Picture& picture) {
        std::vector<std::string> args{"--host=headless", "--duration=500", "--screenshot=c.png"};
        args.insert(args.end(), layout.begin(), layout.end());
        args.push_back("/c");
        Result r = run("wreck", args);
        EXPECT_EQ(r.status, 124) << r.err;
        EXPECT_TRUE(host::readPng(dir / "c.png", picture, error)) << error << r.err;
    };
    host::Picture one;
    shot({}, one);
    ASSERT_EQ(one.width, 640);
    // The dialog's frame on one screen of 640x480.
    const int left = 177, top = 151, width = 293, height = 202;
    struct Case {
        std::string monitors;
        int width;
        int dx, dy;          // the dialog's monitor's top left
        int otherX, otherY;  // the other's
    } cases[] = {
        {"640x480+0+0,640x480+640+0", 1280, 640, 0, 0, 0},    // the middle: the right one's edge
        {"640x480+0+0,480x360+700+60", 1180, 0, 0, 700, 60},  // the middle: on the left one
        {"320x240+0+0,640x480+320+0", 960, 320, 0, 0, 0},
    };
    for (const Case& c : cases) {
        host::Picture all;
        shot({"--monitors=" + c.monitors}, all);
        ASSERT_EQ(all.width, c.width) << c.monitors;
        auto differentAt = [&](int dx, int dy) {
            std::size_t different = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const int ax = left + dx + x, ay = top + dy + y;
                    different += ax >= all.width || ay >= all.height ||
                                 all.pixels[std::size_t(ay) * all.width + ax] !=
                                     one.pixels[std::size_t(top + y) * one.width + left + x];
                }
            return different;
        };
        EXPECT_EQ(differentAt(c.dx, c.dy), 0u) << c.monitors;
        EXPECT_GT(differentAt(c.otherX, c.otherY), std::size_t(width * height / 2)) << c.monitors;
    }
    Result r = run("wreck", {"--host=headless", "--monitors=640x480+0+0", "--screen=800x600",
                             "--duration=5", "/c"});
    EXPECT_EQ(r.status, 2) << r.err;
}

TEST_F(CommandTest, MonitorsTakeOnlyWhatTheyCanShow) {
    const std::vector<std::vector<std::string>> refused = {
        {"--monitors=640x480", "--duration=5"},
        {"--monitors=640x480+0", "--duration=5"},
        {"--monitors=0x480+0+0", "--duration=5"},
        {"--monitors=640x480+x+0", "--duration=5"},
        {"--monitors=640x480+0+0,", "--duration=5"},
        {"--monitors=640x480+0+0"},  // no --duration
        {"--monitors=640x480+0+0", "--duration=5", "--record=r.webp"},
    };
    for (const auto& args : refused) {
        std::vector<std::string> all = {"--host=headless"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("/s");
        Result r = run("wreck", all);
        EXPECT_EQ(r.status, 2) << args[0] << " " << r.err;
        EXPECT_NE(r.err.find("monitor"), std::string::npos) << r.err;
    }
}

// --scale=2 with --screen=1280x960: the screenshot is the monitor's
// 1280x960, every 2x2 block one colour, and it is the 640x480 machine's own
// picture, the same run at scale 1 pixel for pixel.
TEST_F(CommandTest, AScaleShowsTheMachineOfTheMonitorDividedInBlocks) {
    const std::vector<std::string> same = {"--host=headless", "--duration=2500",
                                           "--start-ticks=4321", "--clear=0"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), same.begin(), same.end());
        args.push_back("/s");
        return args;
    };
    Result big = run("wreck", with({"--scale=2", "--screen=1280x960", "--screenshot=big.png"}));
    Result small = run("wreck", with({"--screen=640x480", "--screenshot=small.png"}));
    EXPECT_EQ(big.status, 124) << big.err;
    EXPECT_EQ(small.status, 124) << small.err;
    host::Picture scaled, machine;
    std::string error;
    ASSERT_TRUE(host::readPng(dir / "big.png", scaled, error)) << error;
    ASSERT_TRUE(host::readPng(dir / "small.png", machine, error)) << error;
    ASSERT_EQ(scaled.width, 1280);
    ASSERT_EQ(scaled.height, 960);
    ASSERT_EQ(machine.width, 640);
    std::set<uint32_t> colours;
    int wrong = 0;
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 1280; ++x) {
            const uint32_t want = machine.pixels[(y / 2) * 640 + x / 2];
            wrong += scaled.pixels[y * 1280 + x] != want;
            colours.insert(want);
        }
    EXPECT_EQ(wrong, 0);
    // The saver has been at the desktop: a picture, not a blank screen.
    EXPECT_GT(colours.size(), 3u);
    // And the option is checked.
    for (const char* bad : {"--scale=0", "--scale=9", "--scale=1.5"}) {
        Result r = run("wreck", {"--host=headless", bad, "/s"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--scale"), std::string::npos) << r.err;
    }
}

}  // namespace
