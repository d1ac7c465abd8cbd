// The keeper's hold on the input: the keyboard and pointer grabs, the focus
// on the lock's window, taken back whenever they are lost, and the input
// handed on to the saver child on the pointer's monitor.
#include <X11/keysym.h>

#include <string>

#include "core/channel.h"
#include "host/clock.h"
#include "x11_keeper.h"

namespace host::x11 {

namespace {

const char* grabFailure(int status) {
    switch (status) {
        case AlreadyGrabbed: return "another program holds it";
        case GrabFrozen: return "another program froze it";
        case GrabNotViewable: return "the window is not viewable";
        case GrabInvalidTime: return "the request was out of date";
        default: return "the server refused";
    }
}

}  // namespace

bool Keeper::grab(int retryMs, std::string* why) {
    const Window root = RootWindow(display_, saverScreen_);
    const Cursor cursor = pointerShown_ ? None : invisibleCursor_;
    const uint32_t start = monotonicMs();
    int keyboard = GrabSuccess, pointer = GrabSuccess;
    for (;;) {
        if (!keyboardHeld_) {
            keyboard =
                XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            keyboardHeld_ = keyboard == GrabSuccess;
        }
        if (!pointerHeld_) {
            pointer = XGrabPointer(display_, root, False, kPointerEvents, GrabModeAsync,
                                   GrabModeAsync, None, cursor, CurrentTime);
            pointerHeld_ = pointer == GrabSuccess;
        }
        if (keyboardHeld_ && pointerHeld_) return true;
        if (static_cast<int32_t>(monotonicMs() - start) >= retryMs) break;
        pauseMs(kGrabRetryPauseMs);
    }
    if (why)
        *why = std::string("cannot grab the ") + (keyboardHeld_ ? "pointer" : "keyboard") +
               " within " + std::to_string(retryMs) +
               " ms: " + grabFailure(keyboardHeld_ ? pointer : keyboard);
    return false;
}

void Keeper::holdInput() {
    // Grabbing again what we hold is harmless and answers whether we still
    // hold it; the focus is asked.
    keyboardHeld_ = pointerHeld_ = false;
    grab(0, nullptr);
    lastInputCheck_ = monotonicMs();
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus != saverCover().window)
        XSetInputFocus(display_, saverCover().window, RevertToParent, CurrentTime);
}

void Keeper::noticeFocus(const XEvent& event) {
    // A grab that ends (NotifyUngrab: grab:break_actions, say) or that
    // another client takes (NotifyGrab), and the focus leaving our window:
    // taken back now. Meanwhile the focus on our window keeps keys ours.
    const XFocusChangeEvent& focus = event.xfocus;
    const bool grabChanged = focus.mode == NotifyUngrab || focus.mode == NotifyGrab;
    const bool focusLeft = event.type == FocusOut && focus.window == saverCover().window &&
                           focus.detail != NotifyInferior && focus.detail != NotifyPointer;
    if (grabChanged || focusLeft) holdInput();
}

void Keeper::forward(const XEvent& event) {
    KeeperMessage message;
    std::optional<std::size_t> to;
    switch (event.type) {
        case KeyPress:
        case KeyRelease:
            message.kind = KeeperMessage::Key;
            message.down = event.type == KeyPress;
            message.code = event.xkey.keycode;
            message.state = event.xkey.state;
            to = keysTo();
            break;
        case ButtonPress:
        case ButtonRelease: {
            const auto aim = pointerAt(desktopOf(event.xbutton.root), event.xbutton.x_root,
                                       event.xbutton.y_root);
            if (!aim) return;
            message.kind = KeeperMessage::Button;
            message.down = event.type == ButtonPress;
            message.code = event.xbutton.button;
            message.state = event.xbutton.state;
            message.x = aim->x;
            message.y = aim->y;
            to = aim->child;
            break;
        }
        case MotionNotify: {
            // A move on any monitor is the saver's there (or the asking
            // one's): activity, which ends an unprotected lock.
            const auto aim = pointerAt(desktopOf(event.xmotion.root), event.xmotion.x_root,
                                       event.xmotion.y_root);
            if (!aim) return;
            if (pendingMotion_ && pendingMotionTo_ != aim->child) flushMotion();
            pendingMotion_.emplace();
            pendingMotion_->kind = KeeperMessage::Motion;
            pendingMotion_->x = aim->x;
            pendingMotion_->y = aim->y;
            pendingMotionTo_ = aim->child;
            return;
        }
        default: return;
    }
    flushMotion();
    if (to) Channel<KeeperMessage>(saver(*to).channel()).send(message);
}

void Keeper::flushMotion() {
    if (pendingMotion_)
        Channel<KeeperMessage>(saver(pendingMotionTo_).channel()).send(*pendingMotion_);
    pendingMotion_.reset();
}

int Keeper::desktopOf(Window root) const {
    for (const Cover& cover : covers_)
        if (cover.root == root) return cover.screen;
    return -1;
}

void Keeper::setPointerShown(bool shown) {
    if (shown == pointerShown_) return;
    pointerShown_ = shown;
    if (!display_) return;  // the covers made again show it so
    const Cursor cursor = shown ? None : invisibleCursor_;
    for (const Cover& cover : covers_) XDefineCursor(display_, cover.window, cursor);
    if (pointerHeld_) XChangeActivePointerGrab(display_, kPointerEvents, cursor, CurrentTime);
}

void Keeper::nudge(std::size_t child) {
    KeeperMessage shift;
    shift.kind = KeeperMessage::Key;
    shift.code = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift.code == 0) return;
    for (const uint32_t down : {1u, 0u}) {
        shift.down = down;
        Channel<KeeperMessage>(saver(child).channel()).send(shift);
    }
}

}  // namespace host::x11
