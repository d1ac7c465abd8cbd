// The keeper's hold on the input: the keyboard and pointer grabs, the focus
// on the lock's window, taken back whenever they are lost, and the input
// handed on to the saver child on the pointer's monitor.
#include <X11/Xlib-xcb.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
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

Window Keeper::askInput(int& keyboard, int& pointer, bool askFocus) {
    // Xlib's grabs wait for their answers one by one; on the connection
    // beneath it, the requests go out together and are answered in one wait.
    xcb_connection_t* connection = XGetXCBConnection(display_);
    const auto root = static_cast<xcb_window_t>(RootWindow(display_, saverScreen_));
    const auto cursor = static_cast<xcb_cursor_t>(pointerShown_ ? None : invisibleCursor_);
    std::optional<xcb_grab_keyboard_cookie_t> keyboardAsked;
    std::optional<xcb_grab_pointer_cookie_t> pointerAsked;
    std::optional<xcb_get_input_focus_cookie_t> focusAsked;
    if (!keyboardHeld_)
        keyboardAsked = xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (!pointerHeld_)
        pointerAsked = xcb_grab_pointer(connection, 0, root, static_cast<uint16_t>(kPointerEvents),
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor,
                                        XCB_CURRENT_TIME);
    if (askFocus) focusAsked = xcb_get_input_focus(connection);
    // A grab with no answer (an error, or the connection gone) counts as
    // held, as Xlib's own calls report it; a lost connection is noticed below.
    auto status = [](auto* reply, xcb_generic_error_t* error) {
        const int got = reply ? reply->status : GrabSuccess;
        std::free(reply);
        std::free(error);
        return got;
    };
    if (keyboardAsked) {
        xcb_generic_error_t* error = nullptr;
        keyboard = status(xcb_grab_keyboard_reply(connection, *keyboardAsked, &error), error);
        keyboardHeld_ = keyboard == GrabSuccess;
    }
    if (pointerAsked) {
        xcb_generic_error_t* error = nullptr;
        pointer = status(xcb_grab_pointer_reply(connection, *pointerAsked, &error), error);
        pointerHeld_ = pointer == GrabSuccess;
    }
    Window focus = None;
    if (focusAsked) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, *focusAsked, &error);
        if (reply) focus = reply->focus;
        std::free(reply);
        std::free(error);
    }
    // The events that came in meanwhile go to Xlib's queue, where the loop
    // looks for them. A connection that broke is seen here at once: Xlib may
    // not report it before its next request, which it cannot make then.
    if (xcb_connection_has_error(connection)) {
        connectionLost_ = true;
        return None;
    }
    XEventsQueued(display_, QueuedAfterReading);
    return focus;
}

bool Keeper::grab(int retryMs, std::string* why) {
    const uint32_t start = monotonicMs();
    int keyboard = GrabSuccess, pointer = GrabSuccess;
    for (;;) {
        askInput(keyboard, pointer, false);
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
    // hold it; the focus is asked with the grabs.
    keyboardHeld_ = pointerHeld_ = false;
    int keyboard = GrabSuccess, pointer = GrabSuccess;
    const Window focus = askInput(keyboard, pointer, true);
    lastInputCheck_ = monotonicMs();
    if (connectionLost_) return;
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
