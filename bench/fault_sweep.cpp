// The fault sweep, run by hand (its figures go in the notes, CI asserts
// none): whole headless runs of the saver and of its configuration dialog in
// which the n-th fallible platform call fails (the platform's fault plan),
// for every n up to the number of such calls the run makes without faults.
//
// Each run is a child process, so that a crash, a sanitizer's report or a
// leak is seen in how it ended. Every run must end without any of them and
// with nothing left allocated; the protected saver must never end (status
// 0) once it is up, for its script never types the password; the
// configuration dialog may only ever leave a whole control.ini.
//
//   cmake -S . -B build/sweep -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
//         -DWRECK_CHECKING=ON -DWRECK_SANITIZE=ON
//   cmake --build build/sweep --target fault_sweep
//   ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=abort_on_error=1:print_stacktrace=1
//         build/sweep/bench/fault_sweep [locked] [unlocked] [configure]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/system.h"
#include "run.h"

INT WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, INT showCommand);

namespace {

namespace fs = std::filesystem;

// "Secret42" as control.ini stores it.
constexpr char kStoredPassword[] = "3Bv~P042";

// What one run left.
struct Result {
    bool crashed = false;  // killed by a signal, or the child failed (a sanitizer)
    std::string how;       // how it crashed
    int status = -1;       // the run's exit status
    uint32_t endedAt = 0;  // virtual milliseconds
    unsigned calls = 0;    // fallible platform calls it made
    std::string failed;    // the operation the fault plan made fail
    std::string err;
    std::optional<std::string> ini;  // control.ini afterwards, when there is one
};

struct Sweep {
    const char* name;
    std::string ini;
    std::string script;
    std::string commandLine;
    uint32_t duration;
    // Why a run broke a rule of this sweep; empty when it held.
    std::function<std::string(const Result&)> judge;
};

// The platform's fallible operations, to say which one failed.
const char* const kOperations[] = {"BeginPaint",
                                   "CreateBitmap",
                                   "CreateBrushIndirect",
                                   "CreateCompatibleBitmap",
                                   "CreateCompatibleDC",
                                   "CreateDIBitmap",
                                   "CreateFont",
                                   "CreateFontIndirect",
                                   "CreatePalette",
                                   "CreatePen",
                                   "CreateRectRgn",
                                   "CreateSolidBrush",
                                   "CreateHatchBrush",
                                   "CreatePatternBrush",
                                   "CreatePenIndirect",
                                   "CreateWindow",
                                   "FindResource",
                                   "GetDC",
                                   "GlobalAlloc",
                                   "GlobalLock",
                                   "GlobalReAlloc",
                                   "LoadIcon",
                                   "LoadLibrary",
                                   "LoadResource",
                                   "MakeProcInstance",
                                   "ProfileCommit",
                                   "RegisterClass",
                                   "RegisterWindowMessage",
                                   "SetTimer",
                                   "SetWindowsHook",
                                   "WinHelp"};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One run in a child process, with the n-th fallible call failing (none for
// n = 0).
Result runOnce(const Sweep& sweep, unsigned n, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder / "windows");
    if (!sweep.ini.empty()) std::ofstream(folder / "windows" / "control.ini") << sweep.ini;
    std::ofstream(folder / "input.txt") << sweep.script;
    const fs::path report = folder / "report.txt", errors = folder / "err.txt";
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<std::string> args = {
            "--host=headless", "--windows-dir=" + (folder / "windows").string(),
            "--input=" + (folder / "input.txt").string(),
            "--duration=" + std::to_string(sweep.duration), sweep.commandLine};
        auto parsed = wreck::parseOptions(args, {});
        std::ostringstream err;
        wreck::RunHooks hooks;
        hooks.err = &err;
        hooks.leaksAreErrors = true;
        hooks.progress = false;
        unsigned calls = 0;
        uint32_t endedAt = 0;
        std::string failed = "-";
        hooks.prepare = [n](win16::System& system) { system.faults().failNthCall(n); };
        hooks.finished = [&](win16::System& system) {
            calls = system.faults().totalCalls();
            endedAt = system.host().now();
            for (const char* operation : kOperations)
                if (system.faults().failures(operation) > 0) failed = operation;
        };
        const int status = wreck::run(std::get<wreck::Options>(parsed), WinMain, hooks);
        std::ofstream(report) << status << ' ' << calls << ' ' << endedAt << ' ' << failed << '\n';
        std::ofstream(errors) << err.str();
        // exit, not _exit: LeakSanitizer looks at the heap on the way out.
        std::exit(0);
    }
    Result result;
    int raw = 0;
    ::waitpid(child, &raw, 0);
    if (WIFSIGNALED(raw)) {
        result.crashed = true;
        result.how = "killed by signal " + std::to_string(WTERMSIG(raw));
    } else if (WEXITSTATUS(raw) != 0) {
        result.crashed = true;
        result.how = "the child exited with " + std::to_string(WEXITSTATUS(raw));
    }
    std::istringstream(slurp(report)) >> result.status >> result.calls >> result.endedAt >>
        result.failed;
    result.err = slurp(errors);
    if (fs::exists(folder / "windows" / "control.ini"))
        result.ini = slurp(folder / "windows" / "control.ini");
    return result;
}

// What every run must hold to, whatever failed in it.
std::string judgeAll(const Result& r) {
    if (r.crashed) return r.how;
    if (r.status == 70 || r.err.find(" left ") != std::string::npos)
        return "resources left allocated: " + r.err;
    return {};
}

// The lines a whole control.ini of these runs may hold.
bool wholeProfile(const std::string& text) {
    static const std::set<std::string> known = {"",
                                                "[Screen Saver.WHOA!]",
                                                "PWProtected=0",
                                                "PWProtected=1",
                                                "Clear=0",
                                                "Clear=1",
                                                "[ScreenSaver]",
                                                std::string("Password=") + kStoredPassword};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!known.count(line)) return false;
    }
    return text.empty() || text.back() == '\n';
}

const std::string kProtected = std::string("[Screen Saver.WHOA!]\r\nPWProtected=1\r\n\r\n") +
                               "[ScreenSaver]\r\nPassword=" + kStoredPassword + "\r\n";
// The saver's first input: before it, the saver may end by itself (its
// window could not be made, and WinMain returns 0 at once).
constexpr uint32_t kFirstInput = 200;
const std::string kWrongPasswords =
    "200 move 300 200\n300 key space\n500 type hunter2\n600 key Return\n800 key Return\n"
    "900 click 10 10\n1100 type wrong\n1200 key Return\n1400 key Escape\n1500 key alt+F4\n";

std::vector<Sweep> sweeps() {
    return {
        {"locked", kProtected, kWrongPasswords, "/s", 2000,
         [](const Result& r) -> std::string {
             if (r.status == 124) return {};
             if (r.status == 0 && r.endedAt < kFirstInput) return {};
             return "the protected saver ended with status " + std::to_string(r.status) + " at " +
                    std::to_string(r.endedAt) + " ms without its password";
         }},
        {"unlocked", kProtected,
         kWrongPasswords + "1700 key space\n1800 type sECRET42\n1900 key Return\n", "/s", 2500,
         [](const Result& r) -> std::string {
             if (r.status == 124 || r.status == 0) return {};
             return "status " + std::to_string(r.status);
         }},
        {"configure", "",
         "200 key alt+p\n300 key alt+s\n600 type Secret42\n700 key Tab\n800 type Secret42\n"
         "900 key Return\n1200 key Return\n",
         "/c", 3000,
         [](const Result& r) -> std::string {
             // 124: a dialog that a fault kept from opening left the keys
             // to another one, and the run ended by its duration.
             if (r.status != 1 && r.status != 0 && r.status != 124)
                 return "status " + std::to_string(r.status);
             if (r.ini && !wholeProfile(*r.ini)) return "a torn control.ini: " + *r.ini;
             return {};
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    std::set<std::string> wanted(argv + 1, argv + argc);
    const fs::path folder =
        fs::temp_directory_path() / ("wreck-sweep-" + std::to_string(::getpid()));
    int broken = 0;
    for (const Sweep& sweep : sweeps()) {
        if (!wanted.empty() && !wanted.count(sweep.name)) continue;
        const Result clean = runOnce(sweep, 0, folder);
        if (std::string why = judgeAll(clean) + sweep.judge(clean); !why.empty()) {
            std::cout << sweep.name << ": the run without faults fails: " << why << '\n';
            ++broken;
            continue;
        }
        std::map<int, unsigned> statuses;
        unsigned failures = 0;
        for (unsigned n = 1; n <= clean.calls; ++n) {
            const Result r = runOnce(sweep, n, folder);
            std::string why = judgeAll(r);
            if (why.empty()) why = sweep.judge(r);
            if (!why.empty()) {
                ++failures;
                std::cout << sweep.name << ": call " << n << " (" << r.failed
                          << ") failing: " << why << '\n';
            }
            ++statuses[r.crashed ? -1 : r.status];
        }
        std::cout << sweep.name << ": " << clean.calls << " fault points swept, " << failures
                  << " broke a rule; statuses:";
        for (auto [status, count] : statuses) std::cout << ' ' << status << " x" << count;
        std::cout << std::endl;
        broken += failures != 0;
    }
    fs::remove_all(folder);
    return broken ? 1 : 0;
}
