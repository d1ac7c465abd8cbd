// The pointer as the platform sees it: the real one while we own the input,
// else one of our own that only moves when the platform moves it.
#include "x11_machine.h"

namespace host::x11 {

void X11Machine::pointerPosition(int& x, int& y) {
    if (ownsInput()) {
        Window rootReturn, child;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        // The emulated screen is the X screen in every mode that owns input.
        if (XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY,
                          &mask)) {
            x = toMachine(rootX);
            y = toMachine(rootY);
            clampToScreen(x, y);
            return;
        }
    }
    x = virtualX_;
    y = virtualY_;
}

void X11Machine::warpPointer(int x, int y) {
    clampToScreen(x, y);
    if (ownsInput()) {
        // To the middle of the emulated pixel's block.
        XWarpPointer(display_, None, root_, 0, 0, 0, 0, toScreen(x) + scale_ / 2,
                     toScreen(y) + scale_ / 2);
        // Once this returns the pointer is there, for every client to see.
        XSync(display_, False);
    }
    virtualX_ = x;
    virtualY_ = y;
}

void X11Machine::setPointerVisible(bool visible) {
    // The platform asks on every WM_SETCURSOR, that is on every move.
    if (visible == pointerVisible_) return;
    pointerVisible_ = visible;
    if (ownsInput()) showPointer(visible);
}

}  // namespace host::x11
