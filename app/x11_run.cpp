#include <ostream>

#include "machines.h"

#ifdef WRECK_HAVE_X11
#include "lock_run.h"
#include "x11_run.h"
#endif

namespace wreck {

#ifdef WRECK_HAVE_X11

DesktopEnding runOnX11Host(const Options& options, host::X11Options x11,
                           const std::string& commandLine, TaskEntry entry, const RunHooks& hooks,
                           const RunSettings& settings, RunOutputs& outputs, std::ostream& err) {
    host::Made<host::X11Host> opened = host::openX11Host(x11);
    if (!opened.value) {
        err << "wreck: " << opened.error << '\n';
        return {kExitNoDisplay, false};
    }
    return runOnDesktop(*opened.value, x11.mode == host::X11Options::Mode::Kept, options,
                        commandLine, entry, hooks, settings, outputs, err);
}

namespace {

int runX11With(const Options& options, TaskEntry entry, const RunHooks& hooks,
               const RunSettings& settings, RunOutputs& outputs, std::ostream& err) {
    // The saver on a display of its own is a lock: the keeper's.
    if (!options.embedded && isSaverSwitch(options.commandLine))
        return runX11Lock(options, entry, hooks, settings, outputs, err);

    host::X11Options x11;
    x11.scale = options.scale;
    // An embedding program starts the saver without a command line.
    std::string commandLine = options.commandLine;
    if (options.embedded) {
        x11.mode = host::X11Options::Mode::Embedded;
        x11.windowId = options.windowId;
        if (commandLine.empty()) commandLine = "/s";
    } else {
        // In configuration mode the desktop is the user's own: only the
        // task's windows are shown, each in an X window of its own.
        x11.mode = host::X11Options::Mode::Configure;
    }
    return runOnX11Host(options, x11, commandLine, entry, hooks, settings, outputs, err).status;
}

}  // namespace

int runX11(const Options& options, TaskEntry entry, const RunHooks& hooks, std::ostream& err) {
    // Under an embedding program its own lock stands in for the password.
    return withDesktopRun(options, hooks, options.embedded, err,
                          [&](const RunSettings& settings, RunOutputs& outputs) {
                              return runX11With(options, entry, hooks, settings, outputs, err);
                          });
}

#else

int runX11(const Options&, TaskEntry, const RunHooks&, std::ostream& err) {
    err << "wreck: this build has no X11 host (--host=headless runs without the display)\n";
    return kExitNoDisplay;
}

#endif

}  // namespace wreck
