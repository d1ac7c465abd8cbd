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

#include "host/x11/xvfb.h"
#include "run.h"
#include "stop_signals.h"
#include "testtask.h"

namespace {

const std::filesystem::path kWreck = std::filesystem::path(WRECK_BINARY_DIR) / "app" / "wreck";

class X11CommandTest : public ::testing::Test {
  protected:
    // The display number is read up to its newline: under load it may come in
    // more than one piece.
    wrecktest::Xvfb server;
    std::string display;
    std::filesystem::path dir;

    void SetUp() override {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
        display = server.start(640, 480);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        char pattern[] = "/tmp/wreck-x11cmd-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        server.stop();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // `limits`: shell commands run first, such as a ulimit.
    int run(const std::string& args, std::string* err = nullptr, const std::string& limits = "") {
        return runOn(display, args, err, limits);
    }
    int runOn(const std::string& name, const std::string& args, std::string* err = nullptr,
              const std::string& limits = "") {
        const std::string command = "cd '" + dir.string() + "' && " + limits + " DISPLAY=" + name +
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

// A recording that cannot go on (past the file size limit here) stops a run
// on the display at once, with its reason, as it stops a headless one,
// rather than at the end of its duration.
TEST_F(X11CommandTest, ARecordingThatCannotGoOnStopsTheRunAtOnce) {
    std::string err;
    EXPECT_EQ(run("--duration=20000 --record=r.gif --root", &err, "ulimit -f 64 &&"), 1) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_NE(err.find("the recording cannot go on"), std::string::npos) << err;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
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

// DISPLAY set means the display was meant: one that cannot be opened is an
// error in every mode, never a headless run (which records a demo into the
// current folder and leaves the screen open).
TEST_F(X11CommandTest, ADisplayThatCannotBeOpenedIsAnErrorNotAHeadlessRun) {
    for (const char* line : {"/s", "/c", ""}) {
        std::string err;
        EXPECT_EQ(runOn(":999", line, &err), 1) << line << ": " << err;
        EXPECT_NE(err.find("cannot open display"), std::string::npos) << err;
        EXPECT_EQ(err.find("headless"), std::string::npos) << err;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            EXPECT_TRUE(entry.path().filename() == "err.txt" ||
                        entry.path().filename() == "windows")
                << line << " wrote " << entry.path();
    }
}

TEST_F(X11CommandTest, AWindowThatIsNotThereIsAnError) {
    std::string err;
    EXPECT_EQ(run("--window-id=0x1fffffff /s", &err), 1);
    EXPECT_EQ(err.rfind("wreck: ", 0), 0u) << err;
    EXPECT_EQ(run("--host=x11 --input=x.txt /s", &err), 2);
}

}  // namespace
