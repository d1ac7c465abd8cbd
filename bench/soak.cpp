// The soak, run by hand (its figures go in the notes, CI asserts none): the
// protected saver at 1920x1080 on the headless machine for a million ticks
// (ten million virtual milliseconds) of random input that never types its
// password. It prints the peak and current RSS and what the platform holds
// at 10^4, 10^5 and 10^6 ticks; the run must end by its duration (status
// 124) with nothing left allocated.
//
//   build/release-tests/bench/soak [TICKS]    (default 1000000)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "headless/recorder.h"
#include "kernel/system.h"
#include "run.h"

INT WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, INT showCommand);

namespace {

namespace fs = std::filesystem;

// A line of /proc/self/status, in kB.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// Says what the process and the platform hold when the run passes each
// checkpoint (a tick is 10 virtual milliseconds).
class Checkpoints : public host::FrameSink {
  public:
    // The last mark is the run's last tick: the duration ends the run at
    // the moment of the tick after it.
    explicit Checkpoints(uint64_t ticks) {
        for (uint64_t t = 10000; t <= ticks; t *= 10) marks_.push_back(t * 10 - 10);
    }
    void frame(uint32_t at, const host::Framebuffer&) override {
        while (next_ < marks_.size() && at >= marks_[next_]) {
            const auto live = win16::System::current().liveResources().size();
            std::printf("%8llu ticks: peak RSS %ld kB, RSS %ld kB, %zu platform resources live\n",
                        static_cast<unsigned long long>(marks_[next_] / 10 + 1), statusKb("VmHWM:"),
                        statusKb("VmRSS:"), live);
            std::fflush(stdout);
            ++next_;
        }
    }

  private:
    std::vector<uint64_t> marks_;
    std::size_t next_ = 0;
};

// Random keys, words, Return, Escape, pointer moves and clicks, a few a
// second, that never type the password: its digits are never typed.
std::string randomInput(uint64_t endMs) {
    uint32_t state = 12345;
    auto next = [&state](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
    };
    std::ostringstream script;
    for (uint64_t at = 300; at < endMs; at += 100 + next(900)) {
        script << at << ' ';
        switch (next(7)) {
            case 0: script << "key " << static_cast<char>('a' + next(26)); break;
            case 1: {
                script << "type ";
                for (uint32_t i = 0, n = 1 + next(10); i < n; ++i)
                    script << static_cast<char>('a' + next(26));
                break;
            }
            case 2: script << "key Return"; break;
            case 3: script << "key Escape"; break;
            case 4: script << "move " << next(1920) << ' ' << next(1080); break;
            case 5: script << "click " << next(1920) << ' ' << next(1080); break;
            default: script << "key space"; break;
        }
        script << '\n';
    }
    return script.str();
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t ticks = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const uint64_t durationMs = ticks * 10;
    const fs::path folder =
        fs::temp_directory_path() / ("wreck-soak-" + std::to_string(::getpid()));
    fs::create_directories(folder / "windows");
    // "Secret42", stored as control.ini stores it.
    std::ofstream(folder / "windows" / "control.ini")
        << "[Screen Saver.WHOA!]\r\nPWProtected=1\r\n\r\n[ScreenSaver]\r\nPassword=3Bv~P042\r\n";
    std::ofstream(folder / "input.txt") << randomInput(durationMs);

    auto parsed = wreck::parseOptions(
        {"--host=headless", "--screen=1920x1080", "--windows-dir=" + (folder / "windows").string(),
         "--input=" + (folder / "input.txt").string(), "--duration=" + std::to_string(durationMs),
         "/s"},
        {});
    Checkpoints checkpoints(ticks);
    wreck::RunHooks hooks;
    hooks.frames = &checkpoints;
    hooks.leaksAreErrors = true;
    hooks.progress = false;
    hooks.finished = [](win16::System& system) {
        std::printf("after the clean-up: %zu platform resources live\n",
                    system.liveResources().size());
    };
    const int status = wreck::run(std::get<wreck::Options>(parsed), WinMain, hooks);
    fs::remove_all(folder);
    std::printf("status %d (124: the duration ended it; 70: resources were left)\n", status);
    return status == 124 ? 0 : 1;
}
