// The pointer as the platform sees it: the real one while we own the input,
// else one of our own that only moves when the platform moves it.
#include "x11_machine.h"

namespace host::x11 {

void X11Machine::pointerPosition(int& x, int& y) {
    if (ownsInput()) {
        Window rootReturn, child;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned mask = 0;
        Window relative = mode_ == Mode::Kept ? root_ : window_;
        if (XQueryPointer(display_, relative, &rootReturn, &child, &rootX, &rootY, &winX, &winY,
                          &mask)) {
            x = mode_ == Mode::Kept ? rootX : winX;
            y = mode_ == Mode::Kept ? rootY : winY;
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
        XWarpPointer(display_, None, mode_ == Mode::Kept ? root_ : window_, 0, 0, 0, 0, x, y);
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
    if (!ownsInput()) return;
    if (mode_ == Mode::Kept) {
        // The keeper holds the pointer, so the keeper shows or hides it.
        ChannelMessage shown;
        shown.kind = ChannelMessage::PointerShown;
        shown.down = visible;
        sendMessage(channel_, shown);
        return;
    }
    if (window_ == None) return;
    XDefineCursor(display_, window_, visible ? None : invisibleCursor_);
    XFlush(display_);
}

}  // namespace host::x11
