// One run of `wreck`: the machine, the platform over it, the task, and what
// the run leaves (exit status, screenshots, the recording).
#pragma once

#include <functional>
#include <iosfwd>

#include "headless/recorder.h"
#include "options.h"
#include "win16/wintypes.h"

namespace win16 {
class System;
}

namespace wreck {

// WinMain of the program the run starts.
using TaskEntry = INT (*)(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                          INT showCommand);

// Exit statuses besides the task's own.
constexpr int kExitStopped = 124;     // the duration ran out, or nothing could end the task
constexpr int kExitUsage = 2;         // the command line or a file it names is wrong
constexpr int kExitOutputFailed = 1;  // a screenshot or the recording could not be written
// The saver does not start: its settings are there and cannot be read, so
// it cannot tell whether the screen is to be password protected.
constexpr int kExitUnreadableSettings = 1;
constexpr int kExitNoDisplay = 1;  // the X11 or Wayland display could not be used
// No Windows directory: no home folder to put it in, and no variable names one.
constexpr int kExitNoHome = 1;
// The program could not be loaded, or it left resources (checking runs).
constexpr int kExitSoftware = 70;

// The demo run of a headless saver: how long it records before the key.
constexpr uint32_t kDemoRecordMs = 10000;
// What the demo records to: wreck-demo.<its extension>.
constexpr host::AnimationFormat kDemoFormat = host::AnimationFormat::WebP;

struct RunHooks {
    std::ostream* err = nullptr;  // default std::cerr
    std::ostream* out = nullptr;  // default std::cout (help, version)
    // Sees every frame of a headless run besides the recorder (tests).
    host::FrameSink* frames = nullptr;
    // Whether resources left behind fail the run; default: in checking
    // builds, or when WRECK_LEAKS=error is in the environment.
    std::optional<bool> leaksAreErrors;
    // Whether to draw a progress line while recording and sum up what was
    // recorded; default: when stderr is a terminal.
    std::optional<bool> progress;
    // See the platform of a headless run before its task starts and once the
    // task has been ended and cleaned up (the fault sweep sets the fault plan
    // and counts the calls a run makes).
    std::function<void(win16::System&)> prepare;
    std::function<void(win16::System&)> finished;
};

// Runs `entry` as the command line says; returns the exit status.
int run(const Options& options, TaskEntry entry, const RunHooks& hooks = {});

// Parses the arguments and runs: what main() does. SIGINT and SIGTERM then
// stop the task (see stop_signals.h).
int runCommandLine(int argc, char** argv, TaskEntry entry);

}  // namespace wreck
