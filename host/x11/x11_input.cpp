// X input events as host input events: keys through the shared key table with
// the modifiers the keyboard map gives, the three buttons of a mouse of 1992,
// pointer moves run together, and the window manager's focus and close button
// in configuration mode. In kept mode the same events come from the keeper.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>

#include "core/keys.h"
#include "x11_modes.h"

namespace host::x11 {

void X11Machine::translateInput(XEvent& event) {
    // Only the configuration window hears input from the server; in kept mode
    // it comes from the keeper, which holds the grabs (and takes no input any
    // other client makes up), and in embedded mode it is not ours.
    const bool hears = hearsServerInput();
    switch (event.type) {
        case KeyPress:
        case KeyRelease:
            if (hears) handleKey(event.xkey, event.type == KeyPress);
            break;
        case ButtonPress:
        case ButtonRelease:
            if (hears) handleButton(event.xbutton, event.type == ButtonPress);
            break;
        case MotionNotify:
            if (hears) {
                int x = event.xmotion.x_root, y = event.xmotion.y_root;
                if (!onScreen(event.xmotion.window, event.xmotion.x, event.xmotion.y, x, y)) break;
                queuePointerMove(x, y);
            }
            break;
        case FocusIn:
        case FocusOut: handleFocus(event.xfocus, event.type == FocusIn); break;
        case ClientMessage: handleClientMessage(event.xclient); break;
        case MappingNotify:
            if (event.xmapping.request == MappingKeyboard ||
                event.xmapping.request == MappingModifier) {
                XRefreshKeyboardMapping(&event.xmapping);
                learnModifiers();
            }
            break;
        default: break;
    }
}

void X11Machine::learnModifiers() {
    XModifierKeymap* map = XGetModifierMapping(display_);
    if (!map) return;
    unsigned alt = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code == 0) continue;
            KeySym sym = XkbKeycodeToKeysym(display_, code, 0, 0);
            if (sym == XK_Alt_L || sym == XK_Alt_R) alt |= 1u << modifier;
            if (sym == XK_Num_Lock) numLockMask_ |= 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    if (alt != 0) altMask_ = alt;
}

uint8_t X11Machine::modifiersOf(unsigned state) const {
    uint8_t modifiers = 0;
    if (state & ShiftMask) modifiers |= kShift;
    if (state & ControlMask) modifiers |= kControl;
    if (state & altMask_) modifiers |= kAlt;
    return modifiers;
}

void X11Machine::handleKey(const XKeyEvent& key, bool down) {
    // The shared table works on the key's unshifted keysym plus the modifiers,
    // the way the headless host names keys; only the keypad under Num Lock
    // takes its second level, the digits.
    int group = XkbGroupForCoreState(key.state);
    KeySym sym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), group, 0);
    if (numLockMask_ && (key.state & numLockMask_)) {
        KeySym second = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), group, 1);
        if (IsKeypadKey(second)) sym = second;
    }
    if (sym == NoSymbol) return;
    uint8_t modifiers = modifiersOf(key.state);
    InputEvent event = keyEvent(down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp,
                                static_cast<uint32_t>(sym), modifiers);
    // A key with neither a virtual key nor a character (a media key) means
    // nothing to the platform.
    if (event.virtualKey == 0 && event.character == 0) return;
    // Caps Lock turns the case of letters, and only of letters.
    KeySym lower = sym, upper = sym;
    XConvertCase(sym, &lower, &upper);
    if ((key.state & LockMask) && lower != upper && event.character != 0)
        event.character = characterFromKeysym(static_cast<uint32_t>(sym),
                                              static_cast<uint8_t>(modifiers ^ kShift));
    events_.push_back(event);
}

void X11Machine::handleButton(const XButtonEvent& button, bool down) {
    InputEvent event;
    event.kind = down ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp;
    switch (button.button) {
        case Button1: event.button = Button::Left; break;
        case Button2: event.button = Button::Middle; break;
        case Button3: event.button = Button::Right; break;
        default: return;  // wheel and extra buttons: a mouse of 1992 had none
    }
    event.modifiers = modifiersOf(button.state);
    event.x = button.x_root;
    event.y = button.y_root;
    if (!onScreen(button.window, button.x, button.y, event.x, event.y)) return;
    event.x = toMachine(event.x);
    event.y = toMachine(event.y);
    clampToScreen(event.x, event.y);
    events_.push_back(event);
}

void X11ConfigureMode::handleFocus(const XFocusChangeEvent& focus, bool in) {
    // In configuration mode the window manager's focus is the activation (in
    // kept mode the keeper holds the focus for us). Between our own windows
    // it is no change: eventsTaken() tells what it came to.
    if (ownsInput() && surfaceOf(focus.window) &&
        (focus.mode == NotifyNormal || focus.mode == NotifyWhileGrabbed) &&
        focus.detail != NotifyInferior && focus.detail != NotifyPointer) {
        focus_.changed();
        if (in)
            focusedSurface_ = focus.window;
        else if (focusedSurface_ == focus.window)
            focusedSurface_ = None;
    }
}

void X11ConfigureMode::handleClientMessage(const XClientMessageEvent& message) {
    // The window manager's close button.
    const SurfaceWindow* closed = surfaceOf(message.window);
    if (closed && message.message_type == wmProtocols_ && message.format == 32 &&
        static_cast<Atom>(message.data.l[0]) == wmDeleteWindow_) {
        InputEvent close;
        close.kind = InputEvent::Kind::Close;
        close.surface = closed->surface.id;
        events_.push_back(close);
    }
}

bool X11ConfigureMode::onScreen(Window window, int windowX, int windowY, int& x, int& y) const {
    // Where the platform has the window, whatever the window manager did
    // with it: the press lands on what the platform drew there.
    const SurfaceWindow* s = surfaceOf(window);
    if (!s) return false;
    x = toScreen(s->surface.rect.left) + windowX;
    y = toScreen(s->surface.rect.top) + windowY;
    return true;
}

void X11Machine::queuePointerMove(int x, int y) {
    x = toMachine(x);
    y = toMachine(y);
    clampToScreen(x, y);
    host::queuePointerMove(events_, x, y);
}

void X11Machine::clampToScreen(int& x, int& y) const {
    x = std::clamp(x, 0, framebuffer_->width() - 1);
    y = std::clamp(y, 0, framebuffer_->height() - 1);
}

}  // namespace host::x11
