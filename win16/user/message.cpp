// The task's queue and the message loop: posting and sending, GetMessage and
// PeekMessage with the priorities of Windows (posted and input messages,
// then WM_PAINT, then WM_TIMER), the machine's input turned into messages,
// TranslateMessage and DispatchMessage, the key state.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

// The scan codes of an IBM PC keyboard (set 1) for each virtual key, and
// whether the key is one of the extended ones (bit 24 of a key lParam).
struct ScanCode {
    uint8_t code;
    bool extended;
};

ScanCode scanCodeOf(uint16_t vk) {
    if (vk >= 'A' && vk <= 'Z') {
        static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return {letters[vk - 'A'], false};
    }
    if (vk >= '1' && vk <= '9') return {uint8_t(0x02 + (vk - '1')), false};
    if (vk == '0') return {0x0B, false};
    if (vk >= VK_F1 && vk <= VK_F10) return {uint8_t(0x3B + (vk - VK_F1)), false};
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        static const uint8_t pad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        return {pad[vk - VK_NUMPAD0], false};
    }
    switch (vk) {
        case VK_ESCAPE: return {0x01, false};
        case VK_BACK: return {0x0E, false};
        case VK_TAB: return {0x0F, false};
        case VK_RETURN: return {0x1C, false};
        case VK_CONTROL: return {0x1D, false};
        case VK_SHIFT: return {0x2A, false};
        case VK_MENU: return {0x38, false};
        case VK_SPACE: return {0x39, false};
        case VK_CAPITAL: return {0x3A, false};
        case VK_F11: return {0x57, false};
        case VK_F12: return {0x58, false};
        case VK_NUMLOCK: return {0x45, false};
        case VK_SCROLL: return {0x46, false};
        case VK_MULTIPLY: return {0x37, false};
        case VK_SUBTRACT: return {0x4A, false};
        case VK_ADD: return {0x4E, false};
        case VK_DECIMAL: return {0x53, false};
        case VK_DIVIDE: return {0x35, true};
        case VK_HOME: return {0x47, true};
        case VK_UP: return {0x48, true};
        case VK_PRIOR: return {0x49, true};
        case VK_LEFT: return {0x4B, true};
        case VK_RIGHT: return {0x4D, true};
        case VK_END: return {0x4F, true};
        case VK_DOWN: return {0x50, true};
        case VK_NEXT: return {0x51, true};
        case VK_INSERT: return {0x52, true};
        case VK_DELETE: return {0x53, true};
        case 0xBA: return {0x27, false};  // ; :
        case 0xBB: return {0x0D, false};  // = +
        case 0xBC: return {0x33, false};  // , <
        case 0xBD: return {0x0C, false};  // - _
        case 0xBE: return {0x34, false};  // . >
        case 0xBF: return {0x35, false};  // / ?
        case 0xC0: return {0x29, false};  // ` ~
        case 0xDB: return {0x1A, false};  // [ {
        case 0xDC: return {0x2B, false};  // \ |
        case 0xDD: return {0x1B, false};  // ] }
        case 0xDE: return {0x28, false};  // ' "
        default: return {0, false};
    }
}

bool inRange(UINT message, UINT first, UINT last) {
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
}

bool matches(const MSG& m, HWND filter, UINT first, UINT last) {
    if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
    return inRange(m.message, first, last);
}

void setKey(std::array<uint8_t, 256>& keys, uint16_t vk, bool down) {
    uint8_t& k = keys[vk & 0xFF];
    if (down && !(k & 0x80)) k ^= 0x01;  // toggled on each press
    k = down ? uint8_t(k | 0x80) : uint8_t(k & ~0x80);
}

}  // namespace

UINT mouseKeyFlags() {
    const auto& k = state().asyncKeyState;
    UINT flags = 0;
    if (k[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) flags |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
    return flags;
}

namespace {

void queueInput(HWND target, UINT message, WPARAM wParam, LPARAM lParam, uint8_t character = 0,
                uint8_t modifiers = 0) {
    UserState& s = state();
    QueuedMessage q;
    q.msg = {
        target, message, wParam, lParam, s.system.host().now(), {INT(s.pointerX), INT(s.pointerY)}};
    q.character = character;
    q.modifiers = modifiers;
    s.input.push_back(q);
}

// A key is queued for no window yet: it is aimed when it is taken (see
// aimKeyMessage), so that keys typed ahead follow the focus as it moves.
void keyInput(const host::InputEvent& e) {
    UserState& s = state();
    const bool down = e.kind == host::InputEvent::Kind::KeyDown;
    const uint16_t vk = e.virtualKey & 0xFF;
    const bool wasDown = (s.asyncKeyState[vk] & 0x80) != 0;
    // The modifiers the machine reports are the truth about Shift, Control
    // and Alt, whether or not it sent their own key events.
    if (vk != VK_SHIFT) setKey(s.asyncKeyState, VK_SHIFT, e.modifiers & host::kShift);
    if (vk != VK_CONTROL) setKey(s.asyncKeyState, VK_CONTROL, e.modifiers & host::kControl);
    if (vk != VK_MENU) setKey(s.asyncKeyState, VK_MENU, e.modifiers & host::kAlt);
    setKey(s.asyncKeyState, vk, down);
    const bool alt = (e.modifiers & host::kAlt) || vk == VK_MENU;
    // Alt held (without Control) makes the system forms; so does F10.
    const bool system = (alt && !(e.modifiers & host::kControl)) || vk == VK_F10;
    const ScanCode scan = scanCodeOf(vk);
    DWORD lParam = 1;  // repeat count
    lParam |= DWORD(scan.code) << 16;
    if (scan.extended) lParam |= 1UL << 24;
    if (alt) lParam |= 1UL << 29;
    if (down ? wasDown : true) lParam |= 1UL << 30;
    if (!down) lParam |= 1UL << 31;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    queueInput(HWND{}, message, vk, LPARAM(lParam), down ? e.character : 0, e.modifiers);
}

// Keys go to the focus window of the moment they are taken; with no focus,
// to the active window as the system forms (WM_SYSKEYDOWN / WM_SYSKEYUP), as
// Windows does. False when there is no window to take them.
bool aimKeyMessage(MSG& m) {
    UserState& s = state();
    HWND target = realWindow(s.focus) ? s.focus : HWND{};
    if (!target) {
        target = realWindow(s.active) ? s.active : HWND{};
        if (!target) return false;
        if (m.message == WM_KEYDOWN) m.message = WM_SYSKEYDOWN;
        if (m.message == WM_KEYUP) m.message = WM_SYSKEYUP;
    }
    m.hwnd = target;
    return true;
}

void pointerInput(const host::InputEvent& e) {
    UserState& s = state();
    pointerMovedTo(e.x, e.y);
    UINT base = 0;  // the down message of the button
    int vk = 0;
    if (e.kind != host::InputEvent::Kind::PointerMove) {
        switch (e.button) {
            case host::Button::Left: base = WM_LBUTTONDOWN, vk = VK_LBUTTON; break;
            case host::Button::Right: base = WM_RBUTTONDOWN, vk = VK_RBUTTON; break;
            case host::Button::Middle: base = WM_MBUTTONDOWN, vk = VK_MBUTTON; break;
        }
        setKey(s.asyncKeyState, uint16_t(vk), e.kind == host::InputEvent::Kind::ButtonDown);
    }
    UINT message = WM_MOUSEMOVE;
    if (e.kind == host::InputEvent::Kind::ButtonDown) message = base;
    if (e.kind == host::InputEvent::Kind::ButtonUp) message = base + 1;
    // The buttons and keys held go with the message as they were now.
    queueInput(HWND{}, message, WPARAM(mouseKeyFlags()), MAKELPARAM(e.x, e.y));
}

// The input the queue holds ahead of the program: what comes after it stays
// with the machine until there is room (a script may type megabytes at one
// moment). Windows' own type-ahead was smaller still.
constexpr std::size_t kTypeAhead = 1024;

// Reads what the machine has ready, without waiting, until the queue holds
// `room` input messages. True when it stopped for want of room: the machine
// may have more.
bool drainHost(std::size_t room) {
    UserState& s = state();
    for (;;) {
        if (s.input.size() >= room) return true;
        auto event = s.system.host().nextEvent();
        if (!event) return false;
        using Kind = host::InputEvent::Kind;
        switch (event->kind) {
            case Kind::KeyDown:
            case Kind::KeyUp: keyInput(*event); break;
            case Kind::PointerMove:
            case Kind::ButtonDown:
            case Kind::ButtonUp: pointerInput(*event); break;
            case Kind::FocusLost: deactivateApp(); break;
            case Kind::FocusGained: {
                // The window the desktop gave the focus is the active one,
                // unless it cannot be (the owner of a modal dialog).
                Window* focused = event->surface != 0 && event->surface <= 0xFFFF
                                      ? realWindow(HWND(WORD(event->surface)))
                                      : nullptr;
                if (focused && focused->parent == s.desktop &&
                    activate(focused->handle, false, false))
                    break;
                reactivateApp();
                break;
            }
            case Kind::Moved: {
                Window* moved =
                    event->surface <= 0xFFFF ? realWindow(HWND(WORD(event->surface))) : nullptr;
                if (moved && moved->parent == s.desktop)
                    SetWindowPos(moved->handle, HWND{}, INT(event->x), INT(event->y), 0, 0,
                                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                break;
            }
            case Kind::Close: {
                // The user closed the machine's window: the active window is
                // asked to close as its system menu would ask it. Posted, so
                // that a modal loop running now sees it first (a dialog turns
                // it into IDCANCEL); with no window left, the task quits.
                // A machine with a window for each top-level window names
                // the one closed; a disabled one (the owner of a modal
                // dialog) takes no input, as with its system menu.
                HWND target;
                if (event->surface != 0 && event->surface <= 0xFFFF) {
                    Window* closed = realWindow(HWND(WORD(event->surface)));
                    if (!closed || closed->parent != s.desktop) {
                    } else if (closed->disabled()) {
                        break;
                    } else {
                        target = closed->handle;
                    }
                }
                if (!target) target = s.active ? topLevelOf(s.active) : HWND{};
                if (!target && !window(s.desktop)->children.empty())
                    target = window(s.desktop)->children.front();
                if (target)
                    PostMessage(target, WM_SYSCOMMAND, SC_CLOSE, 0);
                else
                    PostQuitMessage(0);
                break;
            }
        }
    }
}

// A pointer message is aimed when it is handed out, so that it goes to the
// window under the pointer then (or the capture), with the hit test, the
// cursor shape, mouse activation and double clicks settled as Windows does.
// False when the message is eaten (a disabled window, MA_ACTIVATEANDEAT).
bool aimPointerMessage(MSG& m) {
    UserState& s = state();
    const int x = SHORT(LOWORD(m.lParam));
    const int y = SHORT(HIWORD(m.lParam));
    HWND target = s.capture;
    INT hit = HTCLIENT;
    if (!target) {
        const PointHit found = windowAtPoint(x, y);
        target = found.window;
        hit = found.hit;
    }
    const bool down =
        m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN;
    Window* w = realWindow(target);
    if (!w) return false;
    if (!s.capture) {
        sendMessage(target, WM_SETCURSOR, target.value(), MAKELPARAM(hit, m.message));
        if (!realWindow(target)) return false;
    }
    // Input on a disabled window (the owner of a modal dialog, say) or on a
    // window that answered HTERROR is lost; WM_SETCURSOR has beeped for a
    // press. A capture held by a window disabled since loses the input too.
    if (hit == HTERROR || realWindow(target)->disabled()) {
        if (s.capture && down) MessageBeep(0);
        return false;
    }
    if (down) {
        HWND top = topLevelOf(target);
        if (top && top != s.active) {
            LRESULT answer =
                sendMessage(target, WM_MOUSEACTIVATE, top.value(), MAKELPARAM(hit, m.message));
            if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) activate(top, true, false);
            if (answer == MA_ACTIVATEANDEAT || answer == 4 /* MA_NOACTIVATEANDEAT */) return false;
            if (!realWindow(target)) return false;
        }
        // A second press of the same button on the same window, soon enough
        // and near enough, is a double click when the class asks for them.
        // The frame and caption make them whatever the class says.
        Window* t = realWindow(target);
        const UINT message = m.message;
        if (t && ((t->windowClass->style & CS_DBLCLKS) || hit != HTCLIENT) && s.lastClick.valid &&
            s.lastClick.window == target && s.lastClick.message == message &&
            m.time - s.lastClick.time <= GetDoubleClickTime() &&
            std::abs(x - s.lastClick.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
            std::abs(y - s.lastClick.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2) {
            m.message = message + 2;
            s.lastClick.valid = false;
        } else {
            s.lastClick = {target, message, m.time, x, y, true};
        }
    }
    m.hwnd = target;
    if (!s.capture) s.pointerWindow = target;
    Window* t = realWindow(target);
    if (hit == HTCLIENT) {
        m.lParam = MAKELPARAM(x - t->clientRect.left, y - t->clientRect.top);
    } else {
        // Over the frame: the non-client form, with the hit code and the
        // screen position.
        m.message = m.message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        m.wParam = WPARAM(hit);
    }
    return true;
}

void noteKeyHandedOut(const QueuedMessage& q) {
    UserState& s = state();
    const UINT m = q.msg.message;
    if (m >= WM_KEYFIRST && m <= WM_KEYLAST) {
        const uint16_t vk = q.msg.wParam & 0xFF;
        const bool down = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
        setKey(s.keyState, vk, down);
        const bool alt = (q.msg.lParam >> 29) & 1;
        if (vk != VK_MENU) setKey(s.keyState, VK_MENU, alt);
        // Shift and Control as they were when the key was pressed, not as
        // they are now.
        if (vk != VK_SHIFT) setKey(s.keyState, VK_SHIFT, q.modifiers & host::kShift);
        if (vk != VK_CONTROL) setKey(s.keyState, VK_CONTROL, q.modifiers & host::kControl);
        if (down) {
            s.recentKeys.push_back(q);
            if (s.recentKeys.size() > 32) s.recentKeys.pop_front();
        }
    }
    if (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK) {
        for (int vk : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON})
            setKey(s.keyState, uint16_t(vk), s.asyncKeyState[vk] & 0x80);
    }
}

// The next message that passes the filter, by priority; nullopt when there
// is none now. `remove` takes it out of the queue.
std::optional<MSG> findMessage(HWND filter, UINT first, UINT last, bool remove);

std::optional<MSG> nextMessage(HWND filter, UINT first, UINT last, bool remove) {
    const bool more = drainHost(kTypeAhead);
    blinkCaret();
    std::optional<MSG> found = findMessage(filter, first, last, remove);
    // A filter that nothing queued passes may want what the machine still
    // holds: all of it is read then, so that no wait goes on for ever.
    if (!found && more) {
        drainHost(SIZE_MAX);
        found = findMessage(filter, first, last, remove);
    }
    return found;
}

std::optional<MSG> findMessage(HWND filter, UINT first, UINT last, bool remove) {
    UserState& s = state();
    for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
        if (!matches(it->msg, filter, first, last)) continue;
        MSG m = it->msg;
        if (remove) s.posted.erase(it);
        return m;
    }
    // WM_QUIT belongs to no window: a loop filtering on a window never sees it.
    if (s.quitPosted && !filter && inRange(WM_QUIT, first, last)) {
        if (remove) s.quitPosted = false;
        return MSG{HWND{},
                   WM_QUIT,
                   WPARAM(s.quitCode),
                   0,
                   s.system.host().now(),
                   {INT(s.pointerX), INT(s.pointerY)}};
    }
    for (std::size_t i = 0; i < s.input.size();) {
        if (!s.input[i].msg.hwnd) {
            // Input not yet aimed. Aiming a pointer message sends messages,
            // which may change the queue: take it out, aim it, put it back.
            QueuedMessage q = s.input[i];
            s.input.erase(s.input.begin() + std::ptrdiff_t(i));
            const bool key = q.msg.message >= WM_KEYFIRST && q.msg.message <= WM_KEYLAST;
            if (key ? aimKeyMessage(q.msg) : aimPointerMessage(q.msg))
                s.input.insert(s.input.begin() + std::ptrdiff_t(std::min(i, s.input.size())), q);
            continue;
        }
        if (!matches(s.input[i].msg, filter, first, last)) {
            ++i;
            continue;
        }
        QueuedMessage q = s.input[i];
        if (remove) {
            s.input.erase(s.input.begin() + std::ptrdiff_t(i));
            noteKeyHandedOut(q);
        }
        return q.msg;
    }
    if (inRange(WM_PAINT, first, last)) {
        HWND h = windowNeedingPaint();
        if (h && (!filter || h == filter || IsChild(filter, h)))
            return MSG{
                h, WM_PAINT, 0, 0, s.system.host().now(), {INT(s.pointerX), INT(s.pointerY)}};
    }
    MSG timer{};
    if (inRange(WM_TIMER, first, last) && timerDue(filter, first, last, &timer, remove))
        return timer;
    return std::nullopt;
}

// The machine wants the task to end. While the task runs, the waiting call
// unwinds it to the program that started it. While USER takes down what a
// stopped task left, the waiting loop (a dialog opened by a window being
// destroyed) is asked to quit instead, as a loop is when its task quits, so
// that the clean-up goes on; a loop that keeps waiting past the quit is
// unwound after all.
void machineStopped(UserState& s) {
    constexpr unsigned kQuitsWhileEnding = 64;
    if (!s.endingTask || ++s.stoppedWaitsWhileEnding > kQuitsWhileEnding) throw TaskStopped{};
    s.quitPosted = true;
}

void waitForMore() {
    UserState& s = state();
    host::Host& machine = s.system.host();
    showSurfacesToMachine();
    // The caret's blink wakes the task too, without keeping a finished run
    // of the headless machine alive.
    const std::optional<uint32_t> redraw = caretRedrawAt();
    const host::WaitResult result = redraw ? machine.waitWithRedraw(nextTimerDeadline(), *redraw)
                                           : machine.wait(nextTimerDeadline());
    if (result == host::WaitResult::Stop) machineStopped(s);
}

}  // namespace

UserState& state() {
    return System::current().part<UserState>();
}

Window* window(HWND handle) {
    if (!handle) return nullptr;
    return System::current().handles().get<Window>(handle.value());
}

Window* realWindow(HWND handle) {
    Window* w = window(handle);
    return (w && !w->isDesktop) ? w : nullptr;
}

UserState::UserState(System& sys) : system(sys) {
    host::Framebuffer& screen = system.host().framebuffer();
    screenWidth = screen.width();
    screenHeight = screen.height();
    // What the screen shows before the first window is the desktop's
    // picture: when a window goes away, the desktop paints it back.
    desktopPicture = gdi::ScreenPicture::take(Rect{0, 0, screenWidth, screenHeight});
    auto d = std::make_unique<Window>();
    d->isDesktop = true;
    d->style = WS_VISIBLE | WS_CLIPCHILDREN;
    d->windowRect = d->clientRect = Rect{0, 0, screenWidth, screenHeight};
    auto c = std::make_shared<WindowClass>();
    c->name = "#32769";
    c->procedure = DefWindowProc;
    d->windowClass = c;
    d->procedure = DefWindowProc;
    desktop = HWND(system.handles().insert(std::move(d)));
    window(desktop)->handle = desktop;
    system.host().pointerPosition(pointerX, pointerY);
    // The machine starts with the arrow.
    cursor = systemCursor(*this, IDC_ARROW_ID);
    // A failure the program hears of only as FALSE is shown where the user
    // is: over the active window, which waits until it is dismissed.
    system.setFailureBox([](const std::string& text) {
        MessageBox(GetActiveWindow(), text.c_str(), "Write Error", MB_OK | MB_ICONHAND);
    });
}

UserState::~UserState() = default;

void UserState::account(std::vector<LiveResource>& out) const {
    for (const Timer& t : timers) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "id %u, window 0x%04X, every %u ms", t.id,
                      t.window.value(), t.interval);
        out.push_back({"timer", detail});
    }
    for (const Hook& h : hooks) {
        char detail[32];
        std::snprintf(detail, sizeof detail, "kind %d", h.kind);
        out.push_back({"hook", detail});
    }
}

void pointerOverChangedWindows() {
    UserState& s = state();
    int x = 0, y = 0;
    s.system.host().pointerPosition(x, y);
    const HWND under = windowAtPoint(x, y).window;
    if (under == s.pointerWindow) return;
    s.pointerWindow = under;
    if (!under) return;
    // One is enough: a move not yet aimed goes to whatever is under it then.
    for (const QueuedMessage& q : s.input)
        if (!q.msg.hwnd && q.msg.message == WM_MOUSEMOVE) return;
    queueInput(HWND{}, WM_MOUSEMOVE, WPARAM(mouseKeyFlags()), MAKELPARAM(x, y));
}

LRESULT sendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = window(handle);
    if (!w) return 0;
    WNDPROC procedure = w->procedure ? w->procedure : DefWindowProc;
    UserState& s = state();
    ++s.sendDepth;
    struct Leave {
        UserState& s;
        ~Leave() { --s.sendDepth; }
    } leave{s};
    return procedure(handle, message, wParam, lParam);
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

BOOL PostMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    UserState& s = state();
    if (handle == HWND(0xFFFF)) {
        for (HWND top : window(s.desktop)->children) PostMessage(top, message, wParam, lParam);
        return TRUE;
    }
    if (handle && !realWindow(handle)) return FALSE;
    // Windows 3.1 gave each task a queue of 8 messages; ours is larger, but
    // still bounded, so that a runaway poster fails instead of exhausting
    // memory.
    if (s.posted.size() >= 4096) return FALSE;
    QueuedMessage q;
    q.msg = {
        handle, message, wParam, lParam, s.system.host().now(), {INT(s.pointerX), INT(s.pointerY)}};
    s.posted.push_back(q);
    return TRUE;
}

BOOL PostAppMessage(HTASK task, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)task;  // one task: whatever the handle, it is ours
    return PostMessage(nullptr, message, wParam, lParam);
}

void PostQuitMessage(INT exitCode) {
    UserState& s = state();
    s.quitPosted = true;
    s.quitCode = exitCode;
}

LRESULT SendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (handle == HWND(0xFFFF)) {
        std::vector<HWND> tops = window(state().desktop)->children;
        for (HWND top : tops) sendMessage(top, message, wParam, lParam);
        return 0;
    }
    if (!realWindow(handle)) return 0;
    return sendMessage(handle, message, wParam, lParam);
}

BOOL GetMessage(MSG* out, HWND filter, UINT first, UINT last) {
    UserState& s = state();
    for (;;) {
        if (auto m = nextMessage(filter, first, last, true)) {
            s.lastMessage = *m;
            if (out) *out = *m;
            return m->message == WM_QUIT ? FALSE : TRUE;
        }
        waitForMore();
    }
}

BOOL PeekMessage(MSG* out, HWND filter, UINT first, UINT last, UINT flags) {
    UserState& s = state();
    auto m = nextMessage(filter, first, last, (flags & PM_REMOVE) != 0);
    if (!m) {
        // A loop of PeekMessage that finds nothing lets the machine's time
        // go on (Windows yields to other tasks here): a millisecond at most,
        // so such a loop never spins forever on virtual time, where the
        // clock moves only while the task waits, and timers still fire on
        // the millisecond they are due.
        if (!(flags & PM_NOYIELD)) {
            const uint32_t now = s.system.host().now();
            uint32_t deadline = now + 1;
            if (auto timer = nextTimerDeadline(); timer && int32_t(*timer - now) < 1)
                deadline = *timer;
            showSurfacesToMachine();
            const host::WaitResult result = s.system.host().wait(deadline);
            if (result == host::WaitResult::Stop) machineStopped(s);
        }
        return FALSE;
    }
    if (flags & PM_REMOVE) s.lastMessage = *m;
    if (out) *out = *m;
    return TRUE;
}

void WaitMessage() {
    UserState& s = state();
    for (;;) {
        if (nextMessage(nullptr, 0, 0, false)) return;
        (void)s;
        waitForMore();
    }
}

BOOL InSendMessage() {
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
    UserState& s = state();
    uint8_t character = 0;
    bool known = false;
    for (auto it = s.recentKeys.rbegin(); it != s.recentKeys.rend(); ++it) {
        const MSG& k = it->msg;
        if (k.hwnd == msg->hwnd && k.message == msg->message && k.wParam == msg->wParam &&
            k.lParam == msg->lParam && k.time == msg->time) {
            character = it->character;
            known = true;
            break;
        }
    }
    if (!known || !character) {
        // A key message the program made itself, or a key the machine gave
        // no character for because Alt or Control was held: the character
        // as a US keyboard types it. Alt+letter still makes its letter (a
        // WM_SYSCHAR, what menus and dialog mnemonics look for); Control+
        // letter makes the control code, as Windows makes it.
        const WPARAM vk = msg->wParam;
        const bool shift = (s.keyState[VK_SHIFT] & 0x80) != 0;
        const bool control = (s.keyState[VK_CONTROL] & 0x80) != 0;
        const bool alt = (msg->lParam >> 29) & 1;
        const bool letter = vk >= 'A' && vk <= 'Z';
        const bool digit = vk >= '0' && vk <= '9';
        const bool plain = vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB;
        if (control && !alt && letter)
            character = uint8_t(vk - 'A' + 1);
        else if (letter && (!known || alt))
            character = uint8_t(shift ? vk : vk + 32);
        else if ((digit || vk == VK_SPACE) && (!known || alt))
            character = uint8_t(vk);
        else if (plain && !known)
            character = uint8_t(vk);
    }
    if (!character) return FALSE;
    const UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    QueuedMessage q;
    q.msg = {msg->hwnd, charMessage, WPARAM(character), msg->lParam, msg->time, msg->pt};
    s.posted.push_back(q);
    return TRUE;
}

LONG DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // A timer with a procedure: the procedure instead of the window's.
        // Windows would jump to whatever lParam holds; we call only the
        // procedure of a timer of ours, so that a WM_TIMER made up by
        // anyone cannot send the task to an arbitrary address.
        if (msg->hwnd && !realWindow(msg->hwnd)) return 0;
        if (TIMERCALLBACK procedure = timerProcedure(msg->hwnd, msg->wParam, msg->lParam)) {
            procedure(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
            return 0;
        }
    }
    if (!realWindow(msg->hwnd)) return 0;
    if (msg->message == WM_PAINT) {
        // The frame first, so that a procedure that validates without
        // BeginPaint does not leave it pending (and WM_PAINT coming back
        // for ever).
        if (Window* w = realWindow(msg->hwnd); w && w->framePending) {
            w->framePending = false;
            sendMessage(msg->hwnd, WM_NCPAINT, 1, 0);
            if (!realWindow(msg->hwnd)) return 0;
        }
        return static_cast<LONG>(sendMessage(msg->hwnd, WM_PAINT, msg->wParam, msg->lParam));
    }
    return static_cast<LONG>(sendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam));
}

DWORD GetMessagePos() {
    const MSG& m = state().lastMessage;
    return DWORD(MAKELONG(m.pt.x, m.pt.y));
}

LONG GetMessageTime() {
    return static_cast<LONG>(state().lastMessage.time);
}

UINT RegisterWindowMessage(LPCSTR name) {
    if (!name || !*name) return 0;
    UserState& s = state();
    auto& names = s.registeredMessages;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (lstrcmpi(names[i].c_str(), name) == 0) return UINT(0xC000 + i);
    if (s.system.faults().shouldFail("RegisterWindowMessage", name)) return 0;
    if (names.size() >= 0x4000) return 0;
    names.emplace_back(name);
    return UINT(0xC000 + names.size() - 1);
}

INT GetKeyState(INT virtualKey) {
    const uint8_t k = state().keyState[virtualKey & 0xFF];
    return INT(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

INT GetAsyncKeyState(INT virtualKey) {
    const uint8_t k = state().asyncKeyState[virtualKey & 0xFF];
    return INT((k & 0x80) ? 0x8000 : 0);
}
