// Configuration mode: each surface of the platform an xdg_toplevel.
#include "wayland_connection.h"
#include "wayland_modes.h"

namespace host::wayland {

std::unique_ptr<WaylandHost> openConfigureMode(const WaylandOptions& options, std::string& error) {
    Connection connection;
    if (error = connection.open(options.display); !error.empty()) return nullptr;
    if (!connection.wmBase) {
        error = "the Wayland compositor offers no xdg_wm_base for the dialog's windows";
        return nullptr;
    }
    error = "configuration mode is not available on Wayland in this build";
    return nullptr;
}

}  // namespace host::wayland
