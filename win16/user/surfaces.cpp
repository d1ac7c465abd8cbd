// The top-level windows as the machine sees them: a surface each, for a
// machine that shows each in a window of its own (a desktop's). Told before
// each wait, where the machine presents, and only when something changed.
#include "host/host.h"
#include "user_state.h"

namespace win16::user {

void showSurfacesToMachine() {
    UserState& s = state();
    // A machine of one picture has nothing to learn here.
    if (!s.system.host().showsSurfaces()) return;
    Window* desktop = window(s.desktop);
    if (!desktop) return;
    std::vector<host::Surface> surfaces;
    surfaces.reserve(desktop->children.size());
    for (HWND h : desktop->children) {
        const Window* w = realWindow(h);
        if (!w || !w->visibleStyle() || w->windowRect.empty()) continue;
        host::Surface surface;
        surface.id = h.value();
        surface.rect = {w->windowRect.left, w->windowRect.top, w->windowRect.right,
                        w->windowRect.bottom};
        surface.title = w->text;
        surface.icon = desktopIconOf(w->instance);
        surface.disabled = w->disabled();
        surface.active = s.appActive && h == s.active;
        if (const Window* owner = realWindow(w->owner)) {
            surface.owner = w->owner.value();
            // What DialogBox and MessageBox do to the owner while they run.
            surface.modal = owner->disabled();
        }
        surfaces.push_back(std::move(surface));
    }
    if (surfaces == s.surfacesShown) return;
    s.surfacesShown = surfaces;
    s.system.host().showSurfaces(s.surfacesShown);
}

}  // namespace win16::user
