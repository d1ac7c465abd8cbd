// `wreck` on a real X display: a private Xvfb, when the machine has one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run.h"
#include "stop_signals.h"
#include "testtask.h"

namespace {

const std::filesystem::path kWreck = std::filesystem::path(WRECK_BINARY_DIR) / "app" / "wreck";

class X11CommandTest : public ::testing::Test {
  protected:
    pid_t server = -1;
    std::string display;
    std::filesystem::path dir;

    void SetUp() override {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        server = ::fork();
        if (server == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            std::freopen("/dev/null", "w", stderr);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten",
                    "tcp", "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char number[16] = {};
        ssize_t n = ::read(fds[0], number, sizeof number - 1);
        ::close(fds[0]);
        ASSERT_GT(n, 0) << "Xvfb did not start";
        display = ":" + std::string(number, static_cast<std::size_t>(n - 1));
        char pattern[] = "/tmp/wreck-x11cmd-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    int run(const std::string& args, std::string* err = nullptr) {
        const std::string command = "cd '" + dir.string() + "' && DISPLAY=" + display +
                                    " WRECK_WINDOWS_DIR='" + (dir / "windows").string() + "' '" +
                                    kWreck.string() + "' " + args + " 2>err.txt";
        const int raw = std::system(command.c_str());
        if (err) {
            std::ifstream in(dir / "err.txt");
            std::ostringstream s;
            s << in.rdbuf();
            *err = s.str();
        }
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
};

TEST_F(X11CommandTest, SaverOnTheDisplayHonoursDurationAndScreenshot) {
    std::string err;
    EXPECT_EQ(run("--duration=300 --screenshot=end.png /s", &err), 124) << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "end.png"));
    EXPECT_EQ(err.find("left"), std::string::npos) << err;
    EXPECT_EQ(run("--duration=200 --root", &err), 124) << err;
}

// A signal that arrives while the display is still being opened is not lost:
// the run ends at the task's first wait, cleanly, with status 0.
TEST_F(X11CommandTest, AStopSignalBeforeTheDisplayIsOpenStillEndsTheRun) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);  // a run that missed the signal would wait for ever
        ::setenv("DISPLAY", display.c_str(), 1);
        wreck::installStopSignals();
        std::raise(SIGTERM);
        auto parsed = wreck::parseOptions(
            {"--host=x11", "--windows-dir=" + (dir / "windows").string(), "idle"}, {});
        std::ostringstream err;
        wreck::RunHooks hooks;
        hooks.err = &err;
        hooks.leaksAreErrors = true;
        const int status = wreck::run(std::get<wreck::Options>(parsed), TestTaskMain, hooks);
        ::_exit(status == 0 && err.str().find("left") == std::string::npos ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    EXPECT_TRUE(WIFEXITED(raw)) << "killed by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 0);
}

TEST_F(X11CommandTest, AWindowThatIsNotThereIsAnError) {
    std::string err;
    EXPECT_EQ(run("--window-id=0x1fffffff /s", &err), 1);
    EXPECT_EQ(err.rfind("wreck: ", 0), 0u) << err;
    EXPECT_EQ(run("--host=x11 --input=x.txt /s", &err), 2);
}

}  // namespace
