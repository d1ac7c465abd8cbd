#include "x11_scale.h"

#include <X11/Xresource.h>

#include <cstdlib>
#include <string>

#include "core/scale.h"

namespace host::x11 {

namespace {

std::optional<std::string> environment(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

// Xft.dpi as the desktop put it in the server's resource database (xrdb),
// which is where desktops at 200% set 192.
std::optional<std::string> xftDpi(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (!resources) return std::nullopt;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (!database) return std::nullopt;
    std::optional<std::string> dpi;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        std::string text(value.addr);
        // xrdb keeps what follows the colon as it was typed.
        const auto first = text.find_first_not_of(" \t");
        const auto last = text.find_last_not_of(" \t");
        if (first != std::string::npos) dpi = text.substr(first, last - first + 1);
    }
    XrmDestroyDatabase(database);
    return dpi;
}

}  // namespace

int desktopScale(Display* display, std::optional<int> option) {
    ScaleHints hints;
    hints.option = option;
    if (!option) {
        hints.gdkScale = environment("GDK_SCALE");
        hints.qtScale = environment("QT_SCALE_FACTOR");
        if (display) hints.xftDpi = xftDpi(display);
    }
    return chooseScale(hints);
}

}  // namespace host::x11
