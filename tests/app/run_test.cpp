// Whole runs of our test program through wreck's own path (options, machine,
// platform, task, clean-up), in process.
#include "run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop.h"
#include "headless/png.h"
#include "testtask.h"

namespace {

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/wreck-apprun-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs the test program headless with these options and this script.
class RunTest : public ::testing::Test {
  protected:
    TempDir dir;

    Outcome run(std::vector<std::string> args, const std::string& script = {},
                host::FrameSink* frames = nullptr, bool progress = false) {
        if (!script.empty()) {
            std::ofstream(dir / "input.txt") << script;
            args.insert(args.begin(), "--input=" + (dir / "input.txt").string());
        }
        args.insert(args.begin(), "--windows-dir=" + (dir / "windows").string());
        args.insert(args.begin(), "--host=headless");
        auto parsed = wreck::parseOptions(args, {});
        EXPECT_TRUE(std::holds_alternative<wreck::Options>(parsed));
        std::ostringstream err, out;
        wreck::RunHooks hooks;
        hooks.err = &err;
        hooks.out = &out;
        hooks.frames = frames;
        hooks.leaksAreErrors = true;
        hooks.progress = progress;
        Outcome result;
        result.status = wreck::run(std::get<wreck::Options>(parsed), TestTaskMain, hooks);
        result.err = err.str();
        return result;
    }

    host::Picture picture(const std::string& name) {
        host::Picture p;
        std::string error;
        EXPECT_TRUE(host::readPng(dir / name, p, error)) << error;
        return p;
    }
};

uint32_t tickColour(uint32_t time) {
    // RGB(t, t >> 8, t >> 16) as the screen shows it.
    return (time & 0xFF) << 16 | ((time >> 8) & 0xFF) << 8 | ((time >> 16) & 0xFF);
}

// A 10 ms timer fires at 10, 20, 30 ... virtual ms, counted from
// --start-ticks; a screenshot between two ticks shows exactly the ticks
// before it.
TEST_F(RunTest, TimerTicksOnTheVirtualClock) {
    const std::string shot25 = (dir / "at25.png").string(), shot40 = (dir / "at40.png").string();
    Outcome r = run({"--start-ticks=1000", "--duration=55",
                     "--screenshot=" + (dir / "end.png").string(), "keys"},
                    "25 screenshot " + shot25 + "\n40 screenshot " + shot40 + "\n");
    EXPECT_EQ(r.status, wreck::kExitStopped) << r.err;
    EXPECT_NE(r.err.find("stopped at 55 ms"), std::string::npos) << r.err;

    host::Picture at25 = picture("at25.png");
    ASSERT_EQ(at25.width, 640);
    EXPECT_EQ(at25.pixels[0], tickColour(1010));
    EXPECT_EQ(at25.pixels[1], tickColour(1020));
    EXPECT_EQ(at25.pixels[2], wreck::kDesktopColour);
    EXPECT_EQ(at25.pixels[479 * 640 + 1], tickColour(1020));  // the whole column

    host::Picture at40 = picture("at40.png");
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at40.pixels[k], tickColour(1010 + 10 * k)) << k;
    EXPECT_EQ(at40.pixels[4], wreck::kDesktopColour);

    host::Picture end = picture("end.png");
    for (int k = 0; k < 5; ++k) EXPECT_EQ(end.pixels[k], tickColour(1010 + 10 * k)) << k;
    EXPECT_EQ(end.pixels[5], wreck::kDesktopColour);
}

TEST_F(RunTest, ExitStatusIsTheTasksOwn) {
    struct Case {
        const char* commandLine;
        const char* script;
        int status;
    } cases[] = {
        {"exit 7", "", 7},
        {"EXIT 300", "", 300 & 0xFF},  // the low byte of WinMain's result
        {"/s", "30 key space\n", 0},
        {"keys", "30 key Escape\n", 0x1B},
        {"keys", "30 key alt+F4\n", 0x73},
        {"keys", "30 key shift+a\n", 'A'},
        {"keys", "30 move 5 5\n40 click 100 100 right\n", 202},
        {"keys", "30 click 1 1\n", 201},
        {"keys", "30 click 1 1 middle\n", 203},
        {"type Secret 42!", "30 type Secret 42!\n40 key Return\n", 1},
        {"type Secret 42!", "30 type secret 42!\n40 key Return\n", 0},
    };
    for (const Case& c : cases) {
        Outcome r = run({"--duration=1000", c.commandLine}, c.script);
        EXPECT_EQ(r.status, c.status) << c.commandLine << " / " << c.script << r.err;
    }
}

TEST_F(RunTest, StoppedTaskIsCleanedUpWithNothingLeft) {
    // A window, a timer and a class are left when the duration ends it; the
    // platform ends them, so the accounting check (an error here) passes.
    Outcome stopped = run({"--duration=100", "keys"});
    EXPECT_EQ(stopped.status, wreck::kExitStopped) << stopped.err;
    EXPECT_EQ(stopped.err.find("left"), std::string::npos) << stopped.err;

    Outcome idle = run({"idle"});
    EXPECT_EQ(idle.status, wreck::kExitStopped) << idle.err;
    EXPECT_NE(idle.err.find("no more will come"), std::string::npos) << idle.err;
}

// A script is played to its end, and a minute of virtual time after it the
// run ends whatever the task does: nothing the script holds can make it run
// for ever.
TEST_F(RunTest, WithoutADurationTheRunEndsAMinuteAfterTheScript) {
    struct Case {
        const char* commandLine;
        std::string script;
        const char* says;
    } cases[] = {
        {"keys", "100 move 5 5\n",
         "stopped at 60100 ms, 60 s after the script's last event (at 100"},
        {"/s", "# only a comment\n\n",
         "stopped at 60000 ms, 60 s after the script's last event (at 0"},
        // The end is the clock's last millisecond, not a time that wrapped.
        {"idle", "4294967295 move 1 1\n", "stopped at 4294967295 ms"},
    };
    for (const Case& c : cases) {
        Outcome r = run({c.commandLine}, c.script);
        EXPECT_EQ(r.status, wreck::kExitStopped) << c.commandLine << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("left"), std::string::npos) << r.err;
    }
    // A script that ends the task itself ends the run then.
    EXPECT_EQ(run({"keys"}, "100 key Escape\n").status, 0x1B);
}

TEST_F(RunTest, LeakIsAnErrorThatNamesWhatLeaked) {
    Outcome r = run({"leak"});
    EXPECT_EQ(r.status, wreck::kExitSoftware);
    EXPECT_NE(r.err.find("left 1 resource"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("global block"), std::string::npos) << r.err;
}

// The same inputs give the same screens, frame for frame.
class FrameHashes : public host::FrameSink {
  public:
    std::vector<std::pair<uint32_t, uint64_t>> frames;
    void frame(uint32_t at, const host::Framebuffer& fb) override {
        uint64_t hash = 14695981039346656037ull;
        const std::size_t n = static_cast<std::size_t>(fb.width()) * fb.height();
        for (std::size_t i = 0; i < n; ++i) hash = (hash ^ fb.pixels()[i]) * 1099511628211ull;
        frames.emplace_back(at, hash);
    }
};

TEST_F(RunTest, RunsAreDeterministic) {
    const std::string script = "95 move 10 10\n130 type ab\n";
    FrameHashes first, second;
    Outcome a = run({"--duration=300", "--start-ticks=77", "/s"}, script, &first);
    Outcome b = run({"--duration=300", "--start-ticks=77", "/s"}, script, &second);
    EXPECT_EQ(a.status, b.status);
    ASSERT_GT(first.frames.size(), 10u);
    EXPECT_EQ(first.frames, second.frames);
    // And a different input gives a different run.
    FrameHashes third;
    run({"--duration=300", "--start-ticks=78", "/s"}, script, &third);
    EXPECT_NE(first.frames, third.frames);
}

TEST_F(RunTest, UsageErrorsBeforeTheRun) {
    // Names that are there and are not files: never written, not even tried.
    const std::string folder = (dir / "folder.png").string(), fifo = (dir / "fifo.gif").string();
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string script;
        std::string mentions;
    } cases[] = {
        {{"/s"}, "10 key a\n20 key nokey\n", "input.txt:2: unknown key name"},
        {{"/s"}, "10 key a\n5 key b\n", "input.txt:2:"},
        {{"--input=" + (dir / "missing.txt").string(), "/s"}, "", "cannot read"},
        {{"--input=" + folder, "/s"}, "", "Is a directory"},
        // An endless stream is refused once it passes the limit, not read
        // until memory runs out.
        {{"--input=/dev/zero", "/s"}, "", "a script is at most 64 MiB"},
        {{"--desktop=" + (dir / "missing.png").string(), "/s"}, "", "missing.png"},
        {{"--record=" + (dir / "run.mp4").string(), "/s"}, "", ".webp or .gif"},
        {{"--screenshot=/no/such/folder/s.png", "/s"}, "", "cannot write"},
        {{"/s"}, "10 screenshot /no/such/folder/s.png\n", "cannot write"},
        {{"--screenshot=" + folder, "/s"}, "", "not a regular file"},
        {{"--record=" + fifo, "/s"}, "", "not a regular file"},
        {{"/s"}, "10 screenshot " + folder + "\n", "not a regular file"},
        // Longer than a folder takes: found before the run, not at its end.
        {{"--screenshot=" + (dir / (std::string(252, 'n') + ".png")).string(), "/s"},
         "",
         "File name too long"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args, c.script);
        EXPECT_EQ(r.status, wreck::kExitUsage) << c.mentions;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    }
}

// An output that is another file the run names (another output, the script,
// the desktop picture, a file of the Windows directory) is refused before
// the run, however it is named; the file is as it was.
TEST_F(RunTest, AnOutputThatIsAnotherFileOfTheRunIsRefused) {
    const std::string d = dir.path().string();
    std::filesystem::create_directories(dir / "windows");
    const std::string ini = "[Screen Saver.WHOA!]\nPWProtected=1\n";
    std::ofstream(dir / "windows" / "control.ini") << ini;
    std::filesystem::create_hard_link(dir / "windows" / "control.ini", dir / "hard.png");
    host::Framebuffer small(2, 2);
    std::string error;
    ASSERT_TRUE(host::writePng(dir / "desk.png", small, error)) << error;
    std::filesystem::create_symlink("input.txt", dir / "script-link.png");
    const std::string script = "10 key a\n";
    struct Case {
        std::vector<std::string> args;
        std::string script;
        std::string mentions;
    } cases[] = {
        {{"--record=" + d + "/same.webp", "--screenshot=" + d + "/./same.webp", "/s"},
         "",
         "are the same file"},
        {{"--screenshot=" + d + "/windows/control.ini", "/s"}, "", "of the Windows directory"},
        {{"--screenshot=" + d + "/windows/CONTROL.INI", "/s"}, "", "of the Windows directory"},
        {{"--screenshot=" + d + "/windows/../windows/win.ini", "/s"},
         "",
         "of the Windows directory"},
        {{"--screenshot=" + d + "/hard.png", "/s"}, "", "of the Windows directory"},
        {{"--screenshot=" + d + "/../" + dir.path().filename().string() + "/input.txt", "/s"},
         script,
         "would overwrite --input"},
        {{"--screenshot=" + d + "/script-link.png", "/s"}, script, "would overwrite --input"},
        {{"--desktop=" + d + "/desk.png", "--screenshot=" + d + "/desk.png", "/s"},
         "",
         "would overwrite --desktop"},
        {{"--screenshot=" + d + "/shot.png", "/s"},
         "10 screenshot " + d + "/shot.png\n",
         "are the same file"},
        {{"/s"}, "10 screenshot " + d + "/input.txt\n", "would overwrite --input"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args, c.script);
        EXPECT_EQ(r.status, wreck::kExitUsage) << c.args[0];
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.args[0] << ": " << r.err;
        if (!c.script.empty()) {
            std::ifstream in(dir / "input.txt");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.script);
        }
    }
    std::ifstream in(dir / "windows" / "control.ini");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ini);
    EXPECT_FALSE(std::filesystem::exists(dir / "same.webp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "windows" / "win.ini"));
    EXPECT_EQ(picture("desk.png").width, 2);
    // The script may take the same screenshot again: the last one stays.
    Outcome again = run({"--duration=50", "idle"},
                        "10 screenshot " + d + "/twice.png\n20 screenshot " + d + "/twice.png\n");
    EXPECT_EQ(again.status, wreck::kExitStopped) << again.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "twice.png"));
    // A picture of its own in the Windows directory is no file of the platform.
    Outcome beside = run({"--duration=10", "--screenshot=" + d + "/windows/shot.png", "idle"});
    EXPECT_EQ(beside.status, wreck::kExitStopped) << beside.err;
}

TEST_F(RunTest, DesktopPictureIsTheFirstScreen) {
    host::Framebuffer small(2, 2);
    small.pixels()[0] = 0x112233;
    small.pixels()[3] = 0x445566;
    std::string error;
    ASSERT_TRUE(host::writePng(dir / "desk.png", small, error));
    Outcome r = run({"--screen=10x4", "--duration=0", "--desktop=" + (dir / "desk.png").string(),
                     "--screenshot=" + (dir / "end.png").string(), "idle"});
    EXPECT_EQ(r.status, wreck::kExitStopped) << r.err;
    host::Picture end = picture("end.png");
    ASSERT_EQ(end.width, 10);
    EXPECT_EQ(end.pixels[1 * 10 + 4], 0x112233u);
    EXPECT_EQ(end.pixels[2 * 10 + 5], 0x445566u);
    EXPECT_EQ(end.pixels[0], wreck::kDesktopColour);
}

// Without --desktop the screen starts as Windows 3.1 left it: the desktop
// colour with Program Manager on it, drawn by a platform of its own so that
// the run's platform owns nothing of it.
TEST_F(RunTest, DefaultDesktopShowsProgramManager) {
    Outcome r = run({"--duration=0", "--screenshot=" + (dir / "desk.png").string(), "idle"});
    EXPECT_EQ(r.status, wreck::kExitStopped) << r.err;
    EXPECT_EQ(r.err.find("left"), std::string::npos) << r.err;
    host::Picture desk = picture("desk.png");
    ASSERT_EQ(desk.width, 640);
    EXPECT_EQ(desk.pixels[5 * 640 + 5], wreck::kDesktopColour);
    EXPECT_EQ(desk.pixels[470 * 640 + 600], wreck::kDesktopColour);
    EXPECT_EQ(desk.pixels[30 * 640 + 100], 0xFFFFFFu);   // the caption, inactive
    EXPECT_EQ(desk.pixels[100 * 640 + 100], 0xFFFFFFu);  // the workspace
}

// On a terminal a recording tells how far it is over the run's virtual time
// and, at the end, what it wrote; elsewhere it says nothing of either.
TEST_F(RunTest, ARecordingShowsItsProgressAndSumsUpWhatItWrote) {
    const std::string gif = (dir / "run.gif").string();
    Outcome shown = run({"--duration=500", "--record=" + gif, "keys"}, {}, nullptr, true);
    EXPECT_EQ(shown.status, wreck::kExitStopped) << shown.err;
    EXPECT_NE(shown.err.find("wreck: recording " + gif + ": 0% of 0.5 s"), std::string::npos)
        << shown.err;
    EXPECT_NE(shown.err.find("wreck: recording " + gif + ": 60% of 0.5 s"), std::string::npos)
        << shown.err;
    // The progress line gives way to the summary, the frames as written.
    const std::size_t summary = shown.err.find("\r\033[Kwreck: recorded ");
    ASSERT_NE(summary, std::string::npos) << shown.err;
    unsigned frames = 0;
    char unit[8] = {};
    ASSERT_EQ(std::sscanf(shown.err.c_str() + summary, "\r\033[Kwreck: recorded %u frames, %*f %7s",
                          &frames, unit),
              2)
        << shown.err;
    // The first screen, then a change every tick sampled once a minimum frame.
    EXPECT_EQ(frames, 1 + 500u / host::Recorder::kMinFrameMs);
    EXPECT_STREQ(unit, "kB,");
    EXPECT_NE(shown.err.find(", to " + gif + "\n", summary), std::string::npos) << shown.err;

    Outcome quiet = run({"--duration=500", "--record=" + gif, "keys"});
    EXPECT_EQ(quiet.status, wreck::kExitStopped) << quiet.err;
    EXPECT_EQ(quiet.err.find("recording"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("recorded"), std::string::npos) << quiet.err;
}

// A recording that cannot go on (here: the files may grow no larger, as on a
// full disk) stops the run at once with a plain error, in either format,
// and leaves nothing behind.
TEST_F(RunTest, ARecordingThatCannotGoOnStopsTheRunAtOnce) {
    for (const char* name : {"long.webp", "long.gif"}) {
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit small = before;
        small.rlim_cur = 64 << 10;
        auto* handler = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        Outcome r = run(
            {"--screen=64x48", "--duration=4000000000", "--record=" + (dir / name).string(), "/s"});
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
        EXPECT_EQ(r.status, wreck::kExitOutputFailed) << name << r.err;
        EXPECT_NE(r.err.find("the recording cannot go on"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
        // Stopped within a few minutes of virtual time, not at the end.
        unsigned long stoppedAt = 0;
        ASSERT_EQ(
            std::sscanf(r.err.c_str() + r.err.find("stopped at"), "stopped at %lu", &stoppedAt), 1)
            << r.err;
        EXPECT_LT(stoppedAt, 600000u) << r.err;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

// Settings that read as no protection although they speak of it are read as
// Windows 3.1 reads them, and the saver's start says so.
TEST_F(RunTest, SettingsThatReadAsNoProtectionAreSaid) {
    const std::string section = "[Screen Saver.WHOA!]";
    std::string utf16 = "\xFF\xFE";
    for (char c : section + "\r\nPWProtected=1\r\n") utf16 += std::string{c, '\0'};
    struct Case {
        std::string profile;
        const char* says;  // null: nothing
    } cases[] = {
        {section + "\nPWProtected=-1\n",
         "control.ini: PWProtected=-1 reads as 0: protection is off"},
        {section + "\nPWProtected=65536\n", "PWProtected=65536 reads as 0"},
        {section + "\nPWProtected=0x1\n", "PWProtected=0x1 reads as 0"},
        {section + "\nPWProtected=off\n", "PWProtected=off reads as 0"},
        {section + "\rPWProtected=1\r", "CR alone"},
        {utf16, "UTF-16"},
        {"[Screen Saver.Other]\nPWProtected=1\n", "where the saver does not read it"},
        {section + "\nPWProtected=0\n", nullptr},
        {section + "\nPWProtected=00\n", nullptr},
        {section + "\nClear=0\n", nullptr},
        {"", nullptr},
    };
    std::filesystem::create_directories(dir / "windows");
    for (const Case& c : cases) {
        std::ofstream(dir / "windows" / "control.ini", std::ios::binary) << c.profile;
        Outcome r = run({"--duration=10", "/s"});
        EXPECT_EQ(r.status, wreck::kExitStopped) << r.err;
        if (c.says)
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.profile << ": " << r.err;
        else
            EXPECT_EQ(r.err.find("protection is off"), std::string::npos) << c.profile << r.err;
        // The dialog reads its settings itself: nothing is said there.
        Outcome dialog = run({"--duration=10", "/c"});
        EXPECT_EQ(dialog.err.find("protection is off"), std::string::npos) << dialog.err;
    }
}

// With no home folder at all the run refuses, and makes nothing in the
// folder it was started from.
TEST_F(RunTest, NoHomeIsRefusedNotGuessed) {
    const auto started = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto parsed = wreck::parseOptions({"--host=headless", "--duration=10", "/s"}, {});
    ASSERT_TRUE(std::holds_alternative<wreck::Options>(parsed));
    std::ostringstream err;
    wreck::RunHooks hooks;
    hooks.err = &err;
    const int status = wreck::run(std::get<wreck::Options>(parsed), TestTaskMain, hooks);
    std::filesystem::current_path(started);
    EXPECT_EQ(status, wreck::kExitNoHome);
    EXPECT_NE(err.str().find("no home folder"), std::string::npos) << err.str();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(RunTest, LateScreenshotsAreReportedNotTaken) {
    Outcome r = run({"exit 3"}, "500 screenshot " + (dir / "late.png").string() + "\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("not taken"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "late.png"));
}

}  // namespace
