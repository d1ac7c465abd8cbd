// The screens a desktop shows, as the keepers see them: a list of monitors,
// each with what it shows while the lock stands. Every display fills it in
// its own way (X11 from its RandR monitors on every X screen, Wayland from
// its outputs); what each monitor shows, and which of them a point of the
// desktop lies on, is decided here, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/framebuffer.h"

namespace host {

// How a monitor is turned, clockwise.
enum class Rotation : uint8_t { Upright, Quarter, Half, ThreeQuarters };

struct Monitor {
    std::string name;  // as the display names it ("HEADLESS-1", "DP-1", "screen 1", ...)
    PixelRect rect;    // where it lies on the desktop, in the display's pixels
    int scale = 1;     // the desktop's scale on it
    Rotation rotation = Rotation::Upright;
    // The desktop it lies on, where a display has several with coordinates
    // of their own (the X screens of one X display); 0 elsewhere.
    int desktop = 0;
    bool operator==(const Monitor&) const = default;
};

// What a monitor shows while the lock stands.
enum class Shows : uint8_t { Saver, Black };

class Screens {
  public:
    struct Entry {
        Monitor monitor;
        Shows shows = Shows::Saver;
    };

    // The monitors a display describes, less those that show nothing of
    // their own: a copy of another (a mirror) and one that holds another
    // whole (the output's own monitor under two that split it).
    static std::vector<Monitor> distinct(std::vector<Monitor> monitors);

    // Lays the lock over `monitors`, in the display's order: every monitor
    // shows a saver of its own.
    void lay(std::vector<Monitor> monitors);
    // A monitor the display cannot give a saver (no visual to draw in) shows
    // black.
    void showBlack(std::size_t index);
    // A monitor that came, went or changed while the lock stands.
    void add(Monitor monitor) { entries_.push_back({std::move(monitor), Shows::Saver}); }
    void remove(std::size_t index);
    void change(std::size_t index, Monitor monitor);

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Monitor& monitor(std::size_t index) const { return entries_[index].monitor; }
    // What the monitor of that name shows (black for one not laid out).
    Shows showsOn(const std::string& name) const;
    // The monitor showing a saver that the point (x, y) of `desktop` lies
    // on, else the one of that desktop nearest to it (a pointer in a gap
    // between monitors of different sizes, or on a black one); none when no
    // monitor of that desktop shows a saver.
    std::optional<std::size_t> at(int desktop, int x, int y) const;

  private:
    std::vector<Entry> entries_;
};

}  // namespace host
