// The settings a run finds in the Windows directory, through the built
// `wreck` on the headless machine: a saver whose control.ini is there but
// cannot be read does not start (it cannot know whether the screen is
// protected), the configuration dialog says so and still shows, and
// settings that cannot be saved are told of.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kWreck = fs::path(WRECK_BINARY_DIR) / "app" / "wreck";

// "Secret42" as control.ini stores it.
const std::string kProtected =
    "[Screen Saver.WHOA!]\r\nPWProtected=1\r\n\r\n[ScreenSaver]\r\nPassword=3Bv~P042\r\n";

struct Outcome {
    int status = -1;
    std::string err;
};

class RunSettingsTest : public ::testing::Test {
  protected:
    fs::path dir;
    fs::path windows;

    void SetUp() override {
        char pattern[] = "/tmp/wreck-settings-XXXXXX";
        dir = ::mkdtemp(pattern);
        windows = dir / "windows";
        fs::create_directories(windows);
        fs::create_directories(dir / "tmp");
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(windows, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }

    fs::path ini() const { return windows / "control.ini"; }
    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs the saver's program with this script (none when empty). With
    // `ordinaryUser`, root runs it as nobody, who owns the test's folder
    // then: root may read and write anything.
    Outcome run(const std::string& script, const std::string& options,
                const std::string& commandLine, bool ordinaryUser = false) {
        std::ofstream(dir / "input.txt") << script;
        std::string prefix;
        if (ordinaryUser && ::geteuid() == 0) {
            std::system(("chown -R 65534:65534 '" + dir.string() + "'").c_str());
            prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        }
        const std::string command = "cd '" + dir.string() +
                                    "' && env -u DISPLAY WRECK_LEAKS=error TMPDIR='" +
                                    (dir / "tmp").string() + "' " + prefix + "'" + kWreck.string() +
                                    "' --host=headless --windows-dir='" + windows.string() + "'" +
                                    (script.empty() ? "" : " --input=input.txt") + " " + options +
                                    " -- '" + commandLine + "' >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.err = slurp(dir / "err.txt");
        EXPECT_EQ(r.err.find("the program left"), std::string::npos) << r.err;
        return r;
    }
};

// A control.ini that is there and cannot be read: the saver refuses to
// start, naming the file and the reason; the configuration dialog shows,
// and the platform says it could not read the file.
TEST_F(RunSettingsTest, UnreadableSettingsStopTheSaverAndAreToldInTheDialog) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
        bool ordinaryUser;
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "a directory", false},
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file",
         false},
        {"no permission",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << kProtected;
             fs::permissions(p, fs::perms::none);
         },
         "Permission denied", true},
        // The settings past 16 MiB: read in part, protection would be off.
        {"over 16 MiB",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary)
                 << "[Filler]\r\nx=" << std::string(16 << 20, 'x') << "\r\n"
                 << kProtected;
         },
         "larger than 16 MiB", false},
    };
    for (const Case& c : cases) {
        c.make(ini());
        // With a key that would end an unprotected saver at once.
        Outcome saver = run("100 key space\n", "--duration=1000", "/s", c.ordinaryUser);
        EXPECT_EQ(saver.status, 1) << c.name << ": " << saver.err;
        EXPECT_EQ(saver.err.find("wreck: cannot read " + ini().string() + ": "), 0u)
            << c.name << ": " << saver.err;
        EXPECT_NE(saver.err.find(c.reason), std::string::npos) << c.name << ": " << saver.err;
        EXPECT_NE(saver.err.find("does not start"), std::string::npos) << saver.err;

        Outcome dialog = run("300 key Escape\n", "", "/c", c.ordinaryUser);
        EXPECT_EQ(dialog.status, 1) << c.name << ": " << dialog.err;
        EXPECT_NE(dialog.err.find("cannot read the settings in " + ini().string()),
                  std::string::npos)
            << c.name << ": " << dialog.err;
        if (::geteuid() == 0) std::system(("chown -R 0:0 '" + dir.string() + "'").c_str());
        fs::remove_all(ini());
    }
}

// Many editors start a file with a byte-order mark: the settings after it
// hold, and a key does not end a protected saver.
TEST_F(RunSettingsTest, AByteOrderMarkDoesNotTurnTheLockOff) {
    std::ofstream(ini(), std::ios::binary) << "\xEF\xBB\xBF" << kProtected;
    Outcome locked =
        run("100 key space\n300 type wrong\n400 key Return\n", "--duration=2000", "/s");
    EXPECT_EQ(locked.status, 124) << locked.err;
    Outcome opened =
        run("100 key space\n300 type Secret42\n400 key Return\n", "--duration=2000", "/s");
    EXPECT_EQ(opened.status, 0) << opened.err;
}

// OK in the dialog writes both settings; when they cannot be written a box
// says which file and why, the dialog stays open (OK tried again, then
// Cancel ends it), and standard error is told once.
TEST_F(RunSettingsTest, SettingsThatCannotBeSavedAreToldOnce) {
    // "Clear Screen First" toggled, then OK; the box dismissed, OK again,
    // the box again, then Cancel.
    const std::string toggleAndOk =
        "200 key alt+c\n300 key Return\n500 key Return\n700 key Return\n900 key Return\n"
        "1100 key Escape\n";
    // A full disk: no file may grow past 1 KiB (stderr's few lines fit), and
    // the profile, with its comment, does not fit.
    const std::string original =
        "; " + std::string(1500, '-') + "\r\n[Screen Saver.WHOA!]\r\nClear=1\r\n";
    std::ofstream(ini(), std::ios::binary) << original;
    std::ofstream(dir / "input.txt") << toggleAndOk;
    const std::string command = "cd '" + dir.string() +
                                "' && trap '' XFSZ && ulimit -f 1 && env -u DISPLAY '" +
                                kWreck.string() + "' --host=headless --windows-dir='" +
                                windows.string() + "' --input=input.txt -- /c >out.txt 2>err.txt";
    const int raw = std::system(("bash -c \"" + command + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string err = slurp(dir / "err.txt");
    const std::string told = "cannot save the settings to " + ini().string() + ": File too large";
    EXPECT_NE(err.find(told), std::string::npos) << err;
    EXPECT_EQ(err.find(told), err.rfind(told)) << "told more than once: " << err;
    EXPECT_EQ(slurp(ini()), original);

    // A Windows directory that takes no new files (read-only).
    fs::remove(ini());
    fs::permissions(windows, fs::perms(0500));
    Outcome readOnly = run(toggleAndOk, "", "/c", true);
    EXPECT_EQ(readOnly.status, 1) << readOnly.err;
    EXPECT_NE(readOnly.err.find("cannot save the settings to " + ini().string()), std::string::npos)
        << readOnly.err;
    EXPECT_NE(readOnly.err.find("Permission denied"), std::string::npos) << readOnly.err;
    EXPECT_FALSE(fs::exists(ini()));
}

// A full disk, as a user meets it: the Windows directory on a small tmpfs
// with no room left (in a mount namespace of the test's own, so nothing
// outside sees it). OK and Change Password both fail to save: each says so
// with the reason, and the dialog stays open (the run goes on until it is
// stopped), the file as it was.
TEST_F(RunSettingsTest, AFullDiskKeepsTheDialogOpen) {
    if (std::system("unshare -m --propagation private true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace of our own here (needs root)";
    const std::string original = "[Screen Saver.WHOA!]\r\nClear=1\r\n";
    std::ofstream(dir / "control.ini", std::ios::binary) << original;
    struct Case {
        const char* name;
        const char* script;
    } cases[] = {
        {"OK", "200 key alt+c\n300 key Return\n500 key Return\n"},
        {"Change Password",
         "200 key alt+p\n300 key alt+s\n400 type abc\n500 key Tab\n600 type abc\n"
         "700 key Return\n900 key Return\n"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / "input.txt") << c.script;
        const std::string command =
            "cd '" + dir.string() + "' && mount -t tmpfs -o size=16k tmpfs '" + windows.string() +
            "' && cp control.ini '" + windows.string() + "' && (dd if=/dev/zero of='" +
            (windows / "filler").string() + "' bs=1k count=64 2>/dev/null; true) && env -u " +
            "DISPLAY '" + kWreck.string() + "' --host=headless --windows-dir='" + windows.string() +
            "' --duration=3000 --input=input.txt -- /c >out.txt 2>err.txt; " +
            "echo \\$? >status.txt; cp '" + ini().string() + "' after.ini";
        ASSERT_EQ(
            std::system(("unshare -m --propagation private sh -c \"" + command + "\"").c_str()), 0)
            << c.name;
        const std::string err = slurp(dir / "err.txt");
        // Still open when the duration ran out.
        EXPECT_EQ(slurp(dir / "status.txt"), "124\n") << c.name << ": " << err;
        EXPECT_NE(
            err.find("cannot save the settings to " + ini().string() + ": No space left on device"),
            std::string::npos)
            << c.name << ": " << err;
        EXPECT_EQ(slurp(dir / "after.ini"), original) << c.name;
    }
}

// A run's own settings (--clear) live in a private copy in the temporary
// folder: it never reaches the user's file, whatever its letter case, and the
// copy that a killed run left goes with the next such run, while the copies
// of runs still alive stay.
TEST_F(RunSettingsTest, ThePrivateCopyOfAKilledRunGoesWithTheNextRun) {
    const std::string users = "[Screen Saver.WHOA!]\r\nClear=0\r\n";
    std::ofstream(windows / "CONTROL.INI", std::ios::binary) << users;
    const fs::path tmp = dir / "tmp";

    // A saver that would run for an hour of CPU, killed once its copy is made.
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::unsetenv("DISPLAY");
        std::freopen("/dev/null", "w", stderr);
        const std::string windowsDir = "--windows-dir=" + windows.string();
        ::execl(kWreck.c_str(), "wreck", "--host=headless", windowsDir.c_str(), "--clear=1",
                "--duration=4294967295", "/s", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto runFolders = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(tmp))
            if (entry.path().filename().string().rfind("wreck-run-", 0) == 0)
                found.push_back(entry.path());
        return found;
    };
    for (int i = 0; i < 500 && runFolders().empty(); ++i) ::usleep(10000);
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
    const std::vector<fs::path> left = runFolders();
    ASSERT_EQ(left.size(), 1u) << "the killed run made no private copy";
    EXPECT_EQ(slurp(windows / "CONTROL.INI"), users);
    // Long enough ago to be no run's folder in the making.
    const auto anHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(left[0], anHourAgo);

    // A run still alive holds its lock; a folder made a moment ago may be a
    // run's before it takes its lock. Both stay.
    fs::create_directory(tmp / "wreck-run-alive");
    fs::last_write_time(tmp / "wreck-run-alive", anHourAgo);
    const int alive = ::open((tmp / "wreck-run-alive").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(alive, LOCK_EX), 0);
    fs::create_directory(tmp / "wreck-run-young");

    Outcome next = run("", "--clear=1 --duration=5", "/s");
    EXPECT_EQ(next.status, 124) << next.err;
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_TRUE(fs::exists(tmp / "wreck-run-alive"));
    EXPECT_TRUE(fs::exists(tmp / "wreck-run-young"));
    EXPECT_EQ(runFolders().size(), 2u);
    EXPECT_EQ(slurp(windows / "CONTROL.INI"), users);
    ::close(alive);
}

}  // namespace
