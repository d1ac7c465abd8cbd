// The screens a desktop shows, as the keepers see them: a list of monitors,
// each with what it shows while the lock stands. Every display fills it in
// its own way (X11 from its X screens, Wayland from its outputs); what each
// monitor shows is decided here, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/framebuffer.h"

namespace host {

// How a monitor is turned, clockwise.
enum class Rotation : uint8_t { Upright, Quarter, Half, ThreeQuarters };

struct Monitor {
    std::string name;  // as the display names it ("HEADLESS-1", "screen 0", ...)
    PixelRect rect;    // where it lies on the desktop, in the display's pixels
    int scale = 1;     // the desktop's scale on it
    Rotation rotation = Rotation::Upright;
    bool operator==(const Monitor&) const = default;
};

// What a monitor shows while the lock stands.
enum class Shows : uint8_t { Saver, Black };

class Screens {
  public:
    struct Entry {
        Monitor monitor;
        Shows shows = Shows::Black;
    };

    // Lays the lock over `monitors`, in the display's order: one saver, on
    // the display's own first monitor (`primary`, the first unless the
    // display names another), and black on the others.
    void lay(std::vector<Monitor> monitors, std::size_t primary = 0);

    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    // The monitor that shows the saver, or null when there is none.
    const Monitor* saverMonitor() const;
    // What the monitor of that name shows (black for one not laid out).
    Shows showsOn(const std::string& name) const;

  private:
    std::vector<Entry> entries_;
};

}  // namespace host
