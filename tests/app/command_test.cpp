// The `wreck` command line is a contract: these tests drive the built
// programs as a user or a script outside the tree would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "headless/png.h"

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
