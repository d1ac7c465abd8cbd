// A private X server for tests and benchmarks: Xvfb on a display number it
// picks itself (-displayfd), so runs in parallel never meet, and -noreset so
// that one client leaving does not reset it under the next.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace wrecktest {

// One X screen of the server.
struct XvfbScreen {
    int width = 640;
    int height = 480;
    int depth = 24;
};

class Xvfb {
  public:
    Xvfb() = default;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb() { stop(); }

    // Starts the server with one screen of this size (24-bit true colour) and
    // gives its display name (":N"), or an empty string when it did not start.
    std::string start(int width, int height) { return start({{width, height, 24}}); }

    // The same with these screens, numbered in order, and these options of
    // the server's own ("-extension", "Composite" turns one off).
    std::string start(const std::vector<XvfbScreen>& screens,
                      const std::vector<std::string>& options = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return {};
        std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp"};
        args.insert(args.end(), options.begin(), options.end());
        for (std::size_t i = 0; i < screens.size(); ++i) {
            const XvfbScreen& s = screens[i];
            args.insert(args.end(), {"-screen", std::to_string(i),
                                     std::to_string(s.width) + "x" + std::to_string(s.height) +
                                         "x" + std::to_string(s.depth)});
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // The display number comes back on fd 3; everything else the
            // server says goes nowhere.
            if (fds[1] == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(fds[1], 3);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        if (pid_ > 0) {
            pollfd pfd{fds[0], POLLIN, 0};
            char c;
            while (poll(&pfd, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            stop();
            return {};
        }
        display_ = ":" + number;
        return display_;
    }

    void stop() {
        // A server that has not gone 5 s after SIGTERM is killed: a test's
        // tear-down must not wait for ever.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            bool gone = false;
            for (int tries = 0; tries < 500 && !gone; ++tries) {
                const pid_t ended = waitpid(pid_, &status, WNOHANG);
                gone = ended == pid_ || (ended < 0 && errno != EINTR);
                if (!gone) usleep(10000);
            }
            if (!gone) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        pid_ = -1;
        display_.clear();
    }

    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace wrecktest
