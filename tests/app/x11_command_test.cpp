// `wreck` on a real X display: a private Xvfb, when the machine has one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
        return runOn(display, args, err);
    }
    int runOn(const std::string& name, const std::string& args, std::string* err = nullptr) {
        const std::string command = "cd '" + dir.string() + "' && DISPLAY=" + name +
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
