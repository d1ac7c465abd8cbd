// The command: what the options ask for, and the machine the run takes
// place on.
#include "run.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "machines.h"
#include "outputs.h"
#include "run_settings.h"
#include "stop_signals.h"

namespace wreck {

// Works through checks that each return their own exit status, so a machine is started only when
// all of them pass. Callers that come here directly, not through runCommandLine(), get no signal
// handlers from it.
int run(const Options& options, TaskEntry entry, const RunHooks& hooks) {
    std::ostream& err = hooks.err ? *hooks.err : std::cerr;
    std::ostream& out = hooks.out ? *hooks.out : std::cout;
    if (options.help || options.version) {
        // Cleared so that an older error is not given as the reason if the write below fails; the
        // flush makes a failure show before `out` is tested.
        errno = 0;
        out << (options.help ? helpText() : versionText()) << std::flush;
        if (!out) {
            // A full disk, a closed pipe: what was asked for was not shown.
            err << "wreck: write error" << (errno ? std::string(": ") + std::strerror(errno) : "")
                << '\n';
            return kExitOutputFailed;
        }
        return 0;
    }
    std::string error;
    if (options.windowsDir.empty()) {
        err << "wreck: no home folder for the settings: HOME is not set and the password "
               "database gives none; set HOME, XDG_CONFIG_HOME or WRECK_WINDOWS_DIR, or give "
               "--windows-dir\n";
        return kExitNoHome;
    }
    // Comes before the two settings checks, which read the profile in this directory.
    if (!prepareWindowsDirectory(options.windowsDir, error)) {
        err << "wreck: " << error << '\n';
        return kExitUsage;
    }
    if (const std::string problem = unreadableSaverSettings(options); !problem.empty()) {
        err << "wreck: " << problem << '\n';
        return kExitUnreadableSettings;
    }
    // Only a notice: the run goes on unprotected.
    if (const std::string notice = protectionReadsOffNotice(options); !notice.empty())
        err << "wreck: " << notice << '\n';
    if (!outputsApart(options, {}, error)) {
        err << "wreck: " << error << '\n';
        return kExitUsage;
    }
    if (options.host == HostKind::X11) return runX11(options, entry, hooks, err);
    if (options.host == HostKind::Wayland) return runWayland(options, entry, hooks, err);
    // Any host kind but the two above runs headless.
    return runHeadless(options, entry, hooks, err);
}

int runCommandLine(int argc, char** argv, TaskEntry entry) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = parseOptions(args, Environment::fromProcess());
    // Null when parsing gave Options, so the std::get below cannot throw.
    if (auto* bad = std::get_if<UsageError>(&parsed)) {
        std::cerr << "wreck: " << bad->message << "\nTry 'wreck --help'.\n";
        return kExitUsage;
    }
    // Installed before run(), so a signal during its checks is already recorded in stopSignal().
    installStopSignals();
    return run(std::get<Options>(parsed), entry);
}

}  // namespace wreck
