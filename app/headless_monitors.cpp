// The headless machine with several monitors (--monitors): one System a
// process, so each monitor's saver runs in a child process of its own, a
// headless machine of that monitor's size on a virtual clock of its own that
// starts with the others' and runs the same --duration; each with its own
// random source (its tick count starts elsewhere). The screenshot of the
// whole layout is made of theirs, black between the monitors.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "headless/png.h"
#include "host/framebuffer.h"
#include "machines.h"
#include "outputs.h"

namespace wreck {

namespace {

// How far apart the monitors' tick counts start: their random sources draw
// from them.
constexpr uint32_t kTicksApart = 7919;

struct Child {
    pid_t pid = -1;
    int errors = -1;  // the read end of the pipe its messages come back on
    std::filesystem::path shot;
};

}  // namespace

int runHeadlessMonitors(const Options& options, TaskEntry entry, const RunHooks& hooks,
                        std::ostream& err) {
    std::string error;
    if (options.screenshot && !canWrite(*options.screenshot, error)) {
        err << "wreck: " << error << '\n';
        return kExitUsage;
    }
    // The monitors' own screenshots go to a folder of this run's alone.
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "wreck-monitors-XXXXXX");
    if (!mkdtemp(pattern.data())) {
        err << "wreck: cannot make a folder for the monitors' screenshots: " << std::strerror(errno)
            << '\n';
        return kExitOutputFailed;
    }
    const std::filesystem::path work = pattern;

    std::vector<Child> children;
    err.flush();
    for (std::size_t i = 0; i < options.monitors.size(); ++i) {
        const HeadlessMonitor& monitor = options.monitors[i];
        Child child;
        if (options.screenshot) child.shot = work / ("monitor-" + std::to_string(i) + ".png");
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            err << "wreck: cannot start a monitor's saver: " << std::strerror(errno) << '\n';
            break;
        }
        child.pid = fork();
        if (child.pid == 0) {
            close(pipeEnds[0]);
            Options own = options;
            own.monitors.clear();
            own.width = monitor.width;
            own.height = monitor.height;
            own.startTicks = options.startTicks + static_cast<uint32_t>(i) * kTicksApart;
            own.screenshot = child.shot.empty() ? std::nullopt
                                                : std::optional<std::filesystem::path>(child.shot);
            std::ostringstream said;
            RunHooks quiet = hooks;
            quiet.progress = false;
            const int status = runHeadless(own, entry, quiet, said);
            const std::string text = said.str();
            for (std::size_t at = 0; at < text.size();) {
                const ssize_t wrote = write(pipeEnds[1], text.data() + at, text.size() - at);
                if (wrote <= 0) break;
                at += static_cast<std::size_t>(wrote);
            }
            _exit(status);
        }
        close(pipeEnds[1]);
        if (child.pid < 0) {
            err << "wreck: cannot start a monitor's saver: " << std::strerror(errno) << '\n';
            close(pipeEnds[0]);
            break;
        }
        child.errors = pipeEnds[0];
        children.push_back(child);
    }

    // Each child's messages, then its status: the first that is not 0 is
    // the run's.
    int status = children.size() == options.monitors.size() ? 0 : kExitOutputFailed;
    for (std::size_t i = 0; i < children.size(); ++i) {
        std::string said;
        char buffer[4096];
        for (ssize_t got; (got = read(children[i].errors, buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(got));
        close(children[i].errors);
        if (!said.empty()) err << "monitor " << i + 1 << ": " << said;
        int waitStatus = 0;
        waitpid(children[i].pid, &waitStatus, 0);
        const int own =
            WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
        if (status == 0) status = own;
    }

    if (options.screenshot && children.size() == options.monitors.size()) {
        int width = 0, height = 0;
        for (const HeadlessMonitor& m : options.monitors) {
            width = std::max(width, m.x + m.width);
            height = std::max(height, m.y + m.height);
        }
        host::Framebuffer layout(width, height);
        std::fill(layout.pixels(), layout.pixels() + static_cast<std::size_t>(width) * height, 0u);
        bool whole = true;
        for (std::size_t i = 0; i < children.size() && whole; ++i) {
            const HeadlessMonitor& m = options.monitors[i];
            host::Picture picture;
            if (!host::readPngForScreen(children[i].shot, m.width, m.height, picture, error) ||
                picture.width != m.width || picture.height != m.height) {
                err << "wreck: monitor " << i + 1 << " left no screenshot"
                    << (error.empty() ? "" : ": " + error) << '\n';
                whole = false;
                break;
            }
            // Where monitors overlap, the later one is on top.
            for (int y = 0; y < m.height; ++y)
                std::copy_n(picture.pixels.data() + static_cast<std::size_t>(y) * m.width, m.width,
                            layout.pixels() + static_cast<std::size_t>(m.y + y) * width + m.x);
        }
        if (!whole || !host::writePng(*options.screenshot, layout, error)) {
            if (whole) err << "wreck: " << error << '\n';
            if (status == 0) status = kExitOutputFailed;
        }
    }
    std::filesystem::remove_all(work, ec);
    return status;
}

}  // namespace wreck
