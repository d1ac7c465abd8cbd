// `wreck` where the Wayland display cannot be used: an error, never a run on
// another machine instead.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Best kept absolute: `run` changes into the test's folder before the shell looks this path up.
const std::filesystem::path kWreck = std::filesystem::path(WRECK_BINARY_DIR) / "app" / "wreck";

// One temporary folder is the working directory, the runtime folder and the parent of the Windows
// directory, so what a run writes there goes with it in `TearDown`.
class WaylandCommandTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    void SetUp() override {
        // `mkdtemp` writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/wreck-wlcmd-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Runs with a runtime folder of its own where no compositor listens.
    int run(const std::string& environment, const std::string& args, std::string& err) {
        // `environment` comes after the `-u` options, so a case can set again a display variable
        // just removed. It and `args` stay unquoted for the shell to split:
        // "WAYLAND_DISPLAY=wayland-none DISPLAY=:99" becomes two assignments.
        const std::string command = "cd '" + dir.string() +
                                    "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                    "XDG_RUNTIME_DIR='" + dir.string() + "' WRECK_WINDOWS_DIR='" +
                                    (dir / "windows").string() + "' " + environment + " '" +
                                    kWreck.string() + "' " + args + " 2>err.txt";
        const int raw = std::system(command.c_str());
        std::ifstream in(dir / "err.txt");
        std::ostringstream s;
        s << in.rdbuf();
        err = s.str();
        // `system` returns a wait status, not the exit code; -1 matches no status a case expects.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
};

TEST_F(WaylandCommandTest, ADisplayThatCannotBeReachedIsAnError) {
    struct Case {
        const char* environment;
        const char* args;
        // With `WAYLAND_DISPLAY` unset, the name expected is the client library's default,
        // wayland-0.
        const char* display;  // as the message names it
    } cases[] = {
        {"WAYLAND_DISPLAY=wayland-none", "/s", "wayland-none"},
        {"WAYLAND_DISPLAY=wayland-none", "/c", "wayland-none"},
        {"WAYLAND_DISPLAY=wayland-none DISPLAY=:99", "/s", "wayland-none"},
        {"", "--host=wayland /s", "wayland-0"},
    };
    // The cases share one folder, so a recording left by one would fail the later ones too.
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run(c.environment, c.args, err), 1) << c.environment << " " << c.args;
        EXPECT_NE(err.find(std::string("cannot connect to the Wayland display \"") + c.display),
                  std::string::npos)
            << err;
        // Nothing ran instead: no headless run's demo recording.
        EXPECT_FALSE(std::filesystem::exists(dir / "wreck-demo.webp"));
    }
}

}  // namespace
