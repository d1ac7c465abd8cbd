// What the program that makes the X11 host calls: the host for a mode, and
// the window id it is given on the command line.
#include "x11/x11_host.h"

#include <charconv>
#include <system_error>

#include "x11_modes.h"

namespace host {

Made<X11Host> openX11Host(const X11Options& options) {
    std::unique_ptr<x11::X11Machine> machine;
    switch (options.mode) {
        case X11Options::Mode::Kept: machine = std::make_unique<x11::X11KeptMode>(); break;
        case X11Options::Mode::Configure:
            machine = std::make_unique<x11::X11ConfigureMode>();
            break;
        case X11Options::Mode::Embedded: machine = std::make_unique<x11::X11EmbeddedMode>(); break;
    }
    if (std::string error = machine->open(options); !error.empty())
        return Made<X11Host>::failed(error);
    return machine;
}

std::optional<unsigned long> parseWindowId(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    if (value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<unsigned long>(value);
}

}  // namespace host
