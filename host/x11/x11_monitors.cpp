// The monitors of an X screen: RandR 1.5, else Xinerama, else the screen.
#include "x11_monitors.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <string>

namespace host::x11 {

// Each fallback runs only while the list is still empty, so a source whose rectangles all miss the
// screen counts as no answer.
std::vector<Monitor> monitorsOf(Display* display, int screen, const AtomNamer& name) {
    const Window root = RootWindow(display, screen);
    const PixelRect whole{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    std::vector<Monitor> monitors;
    auto add = [&](std::string label, PixelRect rect) {
        // Clipping keeps the visible part: on a screen 1920 wide, a monitor spanning 1800 to 2200
        // becomes 1800 to 1920, and one wholly outside is dropped.
        rect = rect.intersected(whole);
        if (!rect.empty())
            monitors.push_back({std::move(label), rect, 1, Rotation::Upright, screen});
    };
    auto nameOf = [&](Atom atom, const std::string& otherwise) {
        if (name) return name(atom, otherwise);
        // Asking the server about None would raise a BadAtom error, which by default ends the
        // process. A supplied namer gets None as it is.
        if (atom == None) return otherwise;
        char* text = XGetAtomName(display, atom);
        std::string named = text ? text : otherwise;
        if (text) XFree(text);
        return named;
    };
    int event = 0, error = 0, major = 0, minor = 0;
    // The monitor requests came with RandR 1.5, so 1.4 is refused here and 2.0 would pass.
    if (XRRQueryExtension(display, &event, &error) && XRRQueryVersion(display, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        if (XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count)) {
            // The primary monitor first: where the keys go, and the dialogs
            // open, before the pointer says otherwise.
            for (int pass = 0; pass < 2; ++pass)
                for (int i = 0; i < count; ++i) {
                    // Pass 0 takes primaries, pass 1 the rest in server order: with the second of
                    // three primary, the result is 1, 0, 2. Fallback labels keep the server's
                    // index.
                    if ((info[i].primary != 0) != (pass == 0)) continue;
                    add(nameOf(info[i].name, "monitor " + std::to_string(i)),
                        {info[i].x, info[i].y, info[i].x + info[i].width,
                         info[i].y + info[i].height});
                }
            XRRFreeMonitors(info);
        }
    }
    // The Xinerama query takes no screen argument, so its heads are used for screen 0 alone.
    if (monitors.empty() && screen == 0 && XineramaQueryExtension(display, &event, &error) &&
        XineramaIsActive(display)) {
        int count = 0;
        if (XineramaScreenInfo* heads = XineramaQueryScreens(display, &count)) {
            for (int i = 0; i < count; ++i)
                add("head " + std::to_string(heads[i].screen_number),
                    {heads[i].x_org, heads[i].y_org, heads[i].x_org + heads[i].width,
                     heads[i].y_org + heads[i].height});
            XFree(heads);
        }
    }
    if (monitors.empty()) add("screen " + std::to_string(screen), whole);
    return monitors;
}

}  // namespace host::x11
