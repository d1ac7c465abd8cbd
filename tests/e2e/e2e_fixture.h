// The built `wreck` program under a real X server of its own: each test gets a
// private Xvfb, a fresh Windows directory, and drives the program from outside
// as a user would, through xdotool, reading the screen back with XGetImage.
#pragma once

// gtest first: Xlib's macros (None, Bool, Status) would rename parts of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/x11/xvfb.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls a condition until it holds or the time is up; true when it held.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = 3000ms) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// A child process with its own environment, killed if a test leaves it
// running.
class Process {
  public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { kill(SIGKILL); }

    // Runs the program with these arguments in the folder `cwd` (when given);
    // standard error goes to errPath. With `maxDescriptors` it runs as after
    // `ulimit -n` in a shell: with that limit, and no descriptor of ours
    // beyond the three standard ones.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::filesystem::path& errPath, const std::filesystem::path& cwd = {},
               int maxDescriptors = 0) {
        std::vector<char*> args, env;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_RDWR);
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
            }
            if (err >= 0) ::dup2(err, 2);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
            if (maxDescriptors > 0) {
                ::close_range(3, ~0U, 0);
                const rlimit limit{static_cast<rlim_t>(maxDescriptors),
                                   static_cast<rlim_t>(maxDescriptors)};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
            }
            ::execve(args[0], args.data(), env.data());
            ::_exit(127);
        }
        return pid_ > 0;
    }

    pid_t pid() const { return pid_; }
    bool running() {
        poll();
        return pid_ > 0 && !status_;
    }

    // The exit status once the process ends within the limit: the code it
    // exited with, or 128 + the signal that killed it (see killedBy). Nothing
    // when it is still running then (it is left running for the caller to
    // judge).
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        waitUntil([this] { return !running(); }, limit);
        return status_;
    }

    // The signal that ended the process, 0 when it exited by itself.
    int killedBy() const { return killedBy_; }

    void signal(int number) {
        if (pid_ > 0 && !status_) ::kill(pid_, number);
    }

  private:
    void poll() {
        if (pid_ <= 0 || status_) return;
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) != pid_) return;
        killedBy_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
        status_ = killedBy_ ? 128 + killedBy_ : WEXITSTATUS(raw);
    }
    void kill(int number) {
        if (pid_ <= 0 || status_) return;
        ::kill(pid_, number);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        killedBy_ = number;
        status_ = 128 + number;
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
    int killedBy_ = 0;
};

// The processes whose parent is `parent`, from /proc.
inline std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (command) state ppid ...: the command may hold spaces and ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
    }
    return children;
}

// Every process under `ancestor`, children and their children.
inline std::vector<pid_t> descendantsOf(pid_t ancestor) {
    std::vector<pid_t> all = childrenOf(ancestor);
    for (std::size_t i = 0; i < all.size(); ++i)
        for (pid_t grandchild : childrenOf(all[i])) all.push_back(grandchild);
    return all;
}

// The program a process runs.
inline std::filesystem::path programOf(pid_t pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
}

// What a window or the screen showed, as 0xRRGGBB words.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The share of pixels of exactly this colour, from 0 to 1.
    double share(uint32_t colour) const {
        std::size_t n = 0;
        for (uint32_t p : pixels) n += p == colour;
        return pixels.empty() ? 0 : static_cast<double>(n) / pixels.size();
    }
    // The share of pixels that differ from another picture of the same size.
    double differs(const Picture& other) const {
        if (other.pixels.size() != pixels.size()) return 1;
        std::size_t n = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) n += pixels[i] != other.pixels[i];
        return pixels.empty() ? 0 : static_cast<double>(n) / pixels.size();
    }
};

// The tests' own connection meets windows that vanish under it (the saver's,
// the attacker's): an error is recorded, never the end of the test program.
inline int lastClientError = 0;
inline int recordClientError(Display*, XErrorEvent* event) {
    lastClientError = event->error_code;
    return 0;
}

class EndToEndTest : public ::testing::Test {
  protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    // The X screens of the test's server; the first is the default.
    virtual std::vector<wrecktest::XvfbScreen> screens() const { return {{kWidth, kHeight, 24}}; }
    // Options of the server's own.
    virtual std::vector<std::string> serverOptions() const { return {}; }
    // Whether a real window manager (openbox) runs on the display.
    virtual bool windowManager() const { return false; }

    void SetUp() override {
        display_ = server_.start(screens(), serverOptions());
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        XSetErrorHandler(recordClientError);
        client = XOpenDisplay(display_.c_str());
        ASSERT_NE(client, nullptr);
        root = DefaultRootWindow(client);
        char pattern[] = "/tmp/wreck-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        windowsDir = dir / "windows";
        std::filesystem::create_directory(windowsDir);
        // The program's current folder: nothing in the test puts anything
        // there, so what is found there, the program wrote.
        workDir = dir / "work";
        std::filesystem::create_directory(workDir);
        if (windowManager()) {
            manager_ = startTool("openbox", {"--sm-disable"});
            ASSERT_TRUE(manager_);
            // Ready once it manages a window: one mapped while it starts up
            // may be missed, so the probe is mapped again until it shows.
            const Window probe = XCreateSimpleWindow(client, root, 0, 0, 10, 10, 0, 0, 0);
            ASSERT_TRUE(waitUntil(
                [&] {
                    XUnmapWindow(client, probe);
                    XMapWindow(client, probe);
                    XSync(client, False);
                    std::this_thread::sleep_for(50ms);
                    Window rootReturn = 0, parent = 0, *list = nullptr;
                    unsigned count = 0;
                    XQueryTree(client, probe, &rootReturn, &parent, &list, &count);
                    if (list) XFree(list);
                    XWindowAttributes a{};
                    return parent != root && XGetWindowAttributes(client, probe, &a) &&
                           a.map_state == IsViewable;
                },
                10000ms))
                << "openbox did not start";
            XDestroyWindow(client, probe);
            XSync(client, False);
        }
    }

    void TearDown() override {
        wreck.reset();
        manager_.reset();
        if (client) XCloseDisplay(client);
        server_.stop();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // control.ini in the test's Windows directory, written byte for byte.
    void writeProfile(const std::string& text) {
        std::ofstream(windowsDir / "control.ini", std::ios::binary) << text;
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> env{"DISPLAY=" + display_, "HOME=" + dir.string(),
                                     "PATH=/usr/bin:/bin"};
        // The sanitizer build's settings reach the program.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        return env;
    }

    // Starts `wreck --windows-dir=... ARGS`, with these NAME=VALUE settings
    // added to its environment.
    void startWreck(const std::vector<std::string>& args,
                    const std::vector<std::string>& settings = {}) {
        std::vector<std::string> argv{WRECK_PROGRAM, "--windows-dir=" + windowsDir.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = environment();
        env.insert(env.end(), settings.begin(), settings.end());
        wreck = std::make_unique<Process>();
        ASSERT_TRUE(wreck->start(argv, env, dir / "wreck.err", workDir));
    }

    // The names of what the program left in its current folder.
    std::vector<std::string> filesWritten() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(workDir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // What the program said on standard error, for failure messages.
    std::string wreckErrors() const {
        std::ifstream in(dir / "wreck.err");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs xdotool with these arguments to its end; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args) { return runTool(WRECK_XDOTOOL, args); }

    // Runs a program of the system (found on PATH) to its end on the test's
    // display; true when it succeeded.
    bool runTool(const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv{program};
        if (program.find('/') == std::string::npos) {
            for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
                if (::access((folder + program).c_str(), X_OK) == 0) {
                    argv[0] = folder + program;
                    break;
                }
        }
        argv.insert(argv.end(), args.begin(), args.end());
        Process tool;
        if (!tool.start(argv, environment(), dir / "tool.err")) return false;
        return tool.waitExit(5000ms) == 0;
    }

    // Starts a program of the system in the background on the test's display.
    std::unique_ptr<Process> startTool(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const std::vector<std::string>& settings = {}) {
        std::vector<std::string> argv{program};
        for (const char* folder : {"/usr/bin/", "/bin/"})
            if (::access((folder + program).c_str(), X_OK) == 0) argv[0] = folder + program;
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = environment();
        env.insert(env.end(), settings.begin(), settings.end());
        auto tool = std::make_unique<Process>();
        if (!tool->start(argv, env, dir / (program + ".err"), workDir)) return nullptr;
        return tool;
    }

    // A second connection of the test's own, as another program on the desktop.
    Display* openClient() { return XOpenDisplay(display_.c_str()); }

    // The saver's window on a screen: the owner of the selection that marks
    // the running saver, once it is viewable. None until it is up.
    Window saverWindow(int screen = 0) {
        const std::string name = "_WRECK_SAVER_" + std::to_string(screen);
        const Window owner = XGetSelectionOwner(client, XInternAtom(client, name.c_str(), False));
        XWindowAttributes a{};
        if (owner == 0 || !XGetWindowAttributes(client, owner, &a) || a.map_state != IsViewable)
            return 0;
        return owner;
    }

    // Root's children, bottom to top.
    std::vector<Window> children(Window parent) {
        Window rootReturn = 0, parentReturn = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> result;
        if (XQueryTree(client, parent, &rootReturn, &parentReturn, &list, &count)) {
            result.assign(list, list + count);
            if (list) XFree(list);
        }
        return result;
    }

    // A viewable top-level window with this name, None when there is none.
    Window windowNamed(const std::string& name) {
        for (Window w : children(root)) {
            char* title = nullptr;
            XWindowAttributes a{};
            bool match = XFetchName(client, w, &title) && title && name == title &&
                         XGetWindowAttributes(client, w, &a) && a.map_state == IsViewable;
            if (title) XFree(title);
            if (match) return w;
        }
        return 0;
    }

    // The content of a drawable (the root window: the whole screen as shown).
    Picture capture(Drawable drawable, int width, int height) {
        Picture picture;
        XImage* image = XGetImage(client, drawable, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image) return picture;
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.pixels[static_cast<std::size_t>(y) * width + x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return picture;
    }
    Picture screen() { return capture(root, kWidth, kHeight); }

    // A plain window of another client, in one colour.
    Window makeWindow(int x, int y, int width, int height, uint32_t colour) {
        Window w = XCreateSimpleWindow(client, root, x, y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, 0, colour);
        XMapRaised(client, w);
        XSync(client, False);
        return w;
    }

    // Paints the desktop in one colour, which stays there as the root window's
    // background.
    void paintDesktop(uint32_t colour) {
        XSetWindowBackground(client, root, colour);
        XClearWindow(client, root);
        XSync(client, False);
    }

    Display* client = nullptr;
    Window root = 0;
    std::filesystem::path dir;
    std::filesystem::path windowsDir;
    std::filesystem::path workDir;
    std::unique_ptr<Process> wreck;

  private:
    wrecktest::Xvfb server_;
    std::string display_;
    std::unique_ptr<Process> manager_;
};

}  // namespace e2e
