// USER's own state in the System: classes, windows, the task's queue,
// timers, hooks, activation, focus, capture, the cursor and the keyboard.
//
// Everything a window is lives in a Window entry of the handle table; the
// state here holds the rest. Code of USER never keeps a Window* across a call
// into a window procedure: the procedure may destroy the window (or any
// other), so windows are looked up again by handle after every callback.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gdi/display.h"
#include "gdi/region.h"
#include "host/events.h"
#include "kernel/handles.h"
#include "kernel/system.h"
#include "win16/wintypes.h"

namespace win16::user {

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int classExtra = 0;
    int windowExtra = 0;
    HINSTANCE instance;
    HICON icon;
    HCURSOR cursor;
    HBRUSH background;  // a brush, or COLOR_xxx + 1
    std::string menuName;
    std::vector<uint8_t> extra;
    bool registered = true;  // false once unregistered while windows still use it
};

class Window : public HandleObject {
  public:
    Window() : HandleObject(HandleKind::Window) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Window; }
    std::string describe() const override;
    bool permanent() const override { return isDesktop; }

    HWND handle;
    std::shared_ptr<WindowClass> windowClass;
    DWORD style = 0;
    DWORD exStyle = 0;
    WNDPROC procedure = nullptr;
    HINSTANCE instance;
    HWND parent;  // the desktop for a top-level window
    HWND owner;   // top-level windows only
    WORD id = 0;  // a child's id (the hMenu argument of CreateWindow)
    std::string text;
    Rect windowRect;  // screen pixels
    Rect clientRect;  // screen pixels
    std::vector<uint8_t> extra;
    std::vector<HWND> children;  // z-order, top first

    // What must be painted: the client part in client coordinates, whether
    // WM_ERASEBKGND is due, whether the frame must be drawn again.
    Region update;
    bool erasePending = false;
    bool framePending = false;
    bool frameActive = false;  // as the last WM_NCACTIVATE left the caption

    // CS_SAVEBITS: the screen under the window when it was shown, put back
    // when it hides if nothing has made those pixels stale since.
    gdi::ScreenPicture savedBits;

    bool isDesktop = false;
    bool created = false;     // WM_NCCREATE answered
    bool destroying = false;  // DestroyWindow has begun

    bool isChild() const { return (style & WS_CHILD) != 0; }
    bool visibleStyle() const { return (style & WS_VISIBLE) != 0; }
    bool disabled() const { return (style & WS_DISABLED) != 0; }
    int clientOriginX() const { return clientRect.left; }
    int clientOriginY() const { return clientRect.top; }
};

struct QueuedMessage {
    MSG msg{};
    uint8_t character = 0;  // the ANSI character of a key-down, for TranslateMessage
    uint8_t modifiers = 0;  // the machine's modifiers when a key message was made
};

struct Timer {
    HWND window;
    UINT id = 0;
    UINT interval = 0;
    TIMERCALLBACK procedure = nullptr;
    uint32_t start = 0;  // the tick count it was set at: the grid it fires on
    uint32_t due = 0;
};

struct Hook {
    INT kind = 0;
    HOOKPROC procedure = nullptr;
    // Where the installer keeps what SetWindowsHook returned to it, learnt
    // from the first DefHookProc it makes; rewritten when hooks go.
    HOOKPROC* kept = nullptr;
};

// A DC that USER made and must keep in step with the windows.
struct DisplayDC {
    HDC dc;
    HWND window;         // 0: the whole screen
    bool wholeWindow;    // GetWindowDC: origin at the window's corner
    bool paint;          // BeginPaint's DC
    Region paintRegion;  // for BeginPaint: the update region taken, client coordinates
};

struct Cursor : HandleObject {
    Cursor() : HandleObject(HandleKind::Cursor) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Cursor; }
    bool permanent() const override { return true; }
    int hotX = 0, hotY = 0;
    // 32x32, one row per string: '#' black, '.' white, ' ' transparent,
    // '~' inverted.
    std::array<std::array<char, 32>, 32> shape{};
};

struct Icon : HandleObject {
    Icon() : HandleObject(HandleKind::Icon) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Icon; }
    bool permanent() const override { return system; }
    std::string describe() const override;
    int width = 32, height = 32;
    // XRGB colour of each pixel and whether the mask lets it through.
    std::vector<uint32_t> colour;
    std::vector<uint8_t> opaque;
    bool system = false;
    std::string name;
};

// The caret (caret.cpp): its owner, its shape, where it is and whether it
// is on the screen now.
struct Caret {
    HWND owner;  // none: there is no caret
    int width = 0, height = 0;
    // What each pixel of the shape is XORed with, rows top to bottom; 0
    // leaves the pixel alone.
    std::vector<COLORREF> shape;
    int x = 0, y = 0;   // in the owner's client coordinates
    int hideCount = 1;  // HideCaret adds, ShowCaret takes away; shown at 0
    int suspended = 0;  // off the screen while windows paint or change
    bool on = false;    // the blink's phase
    uint32_t nextBlink = 0;
    // The screen pixels it changed: where, what it put there, and what it
    // XORed them with.
    struct Pixel {
        int x, y;
        COLORREF drawn, inversion;
    };
    std::vector<Pixel> drawn;
};

// What WIN.INI's [windows] section sets of the mouse and the caret, with
// the values of the WIN.INI that Windows 3.1 installs where it sets nothing:
// the most milliseconds between the presses of a double click
// (DoubleClickSpeed) and between the caret's blinks (CursorBlinkRate).
inline constexpr uint32_t kDefaultDoubleClickTime = 452;
inline constexpr UINT kDefaultCaretBlinkTime = 530;
struct DesktopSettings {
    uint32_t doubleClickTime = kDefaultDoubleClickTime;
    UINT caretBlinkTime = kDefaultCaretBlinkTime;
};

class UserState : public SystemPart {
  public:
    explicit UserState(System& system);
    ~UserState() override;
    void account(std::vector<LiveResource>& out) const override;

    System& system;
    HWND desktop;
    std::vector<std::shared_ptr<WindowClass>> classes;

    // The queue: posted messages, then input in arrival order.
    std::deque<QueuedMessage> posted;
    std::deque<QueuedMessage> input;
    bool quitPosted = false;
    INT quitCode = 0;
    // cleanUpTask is taking down what the task left. A wait then that the
    // machine refuses (the task was stopped) asks the waiting loop to quit
    // instead of unwinding the clean-up; this counts those waits.
    bool endingTask = false;
    unsigned stoppedWaitsWhileEnding = 0;
    // Key-downs recently handed out, so that TranslateMessage finds the
    // character the machine reported for them.
    std::deque<QueuedMessage> recentKeys;
    MSG lastMessage{};
    int sendDepth = 0;

    std::vector<Timer> timers;
    UINT nextTimerId = 1;

    std::vector<Hook> hooks;  // newest first: the head of the chain
    // The hook being called now (an index into hooks) during CallMsgFilter.
    std::vector<HOOKPROC> hookStack;

    std::vector<std::string> registeredMessages;  // 0xC000 + index

    HWND active, focus, capture, lastActive;
    bool appActive = false;

    std::vector<DisplayDC> displayDCs;

    Caret caret;
    UINT caretBlinkTime = 0;  // SetCaretBlinkTime; 0: WIN.INI's
    // Read from WIN.INI once, when first wanted (the Windows directory is
    // settled by then), as Windows reads it once as it starts.
    mutable std::optional<DesktopSettings> desktopSettings;

    HCURSOR cursor;
    int cursorCount = 0;  // ShowCursor's display count; shown when >= 0
    std::array<uint16_t, 16> systemCursors{};
    std::array<uint16_t, 5> systemIcons{};

    // GetKeyState: as of the input messages handed out; GetAsyncKeyState: as
    // the machine last reported. Bit 7 down, bit 0 toggled.
    std::array<uint8_t, 256> keyState{};
    std::array<uint8_t, 256> asyncKeyState{};

    // The last button press, for double clicks: a second within the
    // double-click time and SM_CXDOUBLECLK by SM_CYDOUBLECLK of it.
    struct Click {
        HWND window;
        UINT message = 0;
        uint32_t time = 0;
        int x = 0, y = 0;
        bool valid = false;
    } lastClick;
    int pointerX = 0, pointerY = 0;
    HWND pointerWindow;  // the window the last pointer message went to

    // What saved bits put back just now: the exposure that follows leaves
    // it alone.
    Region restored;

    // The screen as it was before any window: what the desktop paints.
    gdi::ScreenPicture desktopPicture;
    int screenWidth = 0, screenHeight = 0;

    bool penModuleKnown = false;
    HINSTANCE penModule;

    // The top-level windows as the machine was last told of them, and the
    // icon they show it (desktopIconOf).
    std::vector<host::Surface> surfacesShown;
    bool desktopIconKnown = false;
    HINSTANCE desktopIconInstance;
    std::vector<uint32_t> desktopIcon;
};

UserState& state();
const DesktopSettings& desktopSettings(const UserState& s);
// The monitors of the screen (metrics.cpp), as the machine gives them: the
// one holding a point (else the nearest), the one holding the pointer, and
// a window's (the one holding its centre; the pointer's for no window). On a
// screen of one monitor, each is the whole screen.
Rect monitorAt(int x, int y);
Rect monitorOfPointer();
Rect monitorOfWindow(HWND handle);
// The window of a handle (any live window, the desktop included), or nullptr.
Window* window(HWND handle);
// The same, refusing the desktop: what most interface functions act on.
Window* realWindow(HWND handle);

// Window classes (class.cpp): a class name argument, a string or an atom
// made with MAKEINTATOM; a class of the instance wins over a global one.
std::shared_ptr<WindowClass> findClass(LPCSTR name, HINSTANCE instance);

// Windows (window.cpp).
HWND topLevelOf(HWND handle);
// Tells the machine where the visible top-level windows stand now, when that
// changed since it was last told (surfaces.cpp).
void showSurfacesToMachine();
// A module's icon as a desktop shows it beside a window: width, height, then
// the pixels as ARGB, rows top first; empty for a module without an icon
// (icon.cpp).
std::vector<uint32_t> desktopIconOf(HINSTANCE instance);
void destroyWindowsOfTask();
// GetWindowLong hands out a token in place of a procedure, which is wider
// than a LONG; CallWindowProc and SetWindowLong take it back.
LONG procedureToken(WNDPROC procedure);
WNDPROC procedureFromToken(LONG token);

// Position and z-order (position.cpp).
// Moves `handle` within its parent's list: to the top of its band
// (top-most windows, then the rest), to the bottom, or just below `after`.
void placeInZOrder(HWND handle, HWND after);
// A window rectangle given in the parent's client coordinates (the screen's
// for a top-level window), in screen pixels; and a screen point back.
Rect rectFromParent(const Window& w, int x, int y, int width, int height);
POINT pointInParent(const Window& w, int screenX, int screenY);
// The client rectangle the window's WM_NCCALCSIZE gives it inside
// `windowRect` (screen pixels). The window may be gone afterwards.
Rect calcClientRect(HWND handle, const Rect& windowRect);
// Moves a window and its descendants so its window rectangle becomes `rect`
// (screen pixels); the client rectangle follows the window's frame.
void setWindowGeometry(HWND handle, const Rect& rect, const Rect& client);
// The window under a screen point as the mouse finds it, and the hit code it
// answered to WM_NCHITTEST: hidden and disabled children are passed over,
// and a window answering HTTRANSPARENT passes the point on to the windows
// beneath it. A disabled top-level window is HTERROR without being asked
// (when `disabledTopLevelHit`; otherwise passed over too). The windows asked
// may do anything, so the answer may name a window that is gone.
struct PointHit {
    HWND window;
    INT hit = HTNOWHERE;
};
PointHit windowAtPoint(int x, int y, bool disabledTopLevelHit = true);

// Visible regions (visible.cpp).
bool isVisibleOnScreen(HWND handle);
// The parts of the window not covered by any window above it, in screen
// pixels. `clipChildren`: leave out its children as well (what a window
// really shows); otherwise as its style says (what its DCs may draw on).
Region visibleRegion(HWND handle, bool whole, bool clipChildren);
// Every visible window, top first in painting order reversed: parents
// before their children, top-level windows top first.
std::vector<HWND> allWindows();
// Takes a picture of what every window shows, makes the change, and then
// invalidates what each window newly shows and updates the live DCs.
class ExposureScope {
  public:
    ExposureScope();
    ~ExposureScope();
    ExposureScope(const ExposureScope&) = delete;
    ExposureScope& operator=(const ExposureScope&) = delete;

  private:
    struct Seen {
        HWND window;
        Rect windowRect;
        Region shown;
    };
    std::vector<Seen> before_;
};
void updateDisplayDCs();

// Non-client geometry (defwnd.cpp).
Rect clientFromWindow(const Rect& windowRect, DWORD style, DWORD exStyle);
INT hitTest(HWND handle, int screenX, int screenY);

// Moving a window with the mouse (held at screen point `grab`) or the
// keyboard: the loop of SC_MOVE (move.cpp).
void moveWindowByUser(HWND handle, bool byMouse, POINT grab);

// Painting (paint.cpp).
void invalidate(HWND handle, const Region& clientRegion, bool erase, bool includeChildren);
void invalidateFrame(HWND handle);
void paintDesktop(const Region& screenRegion);
HWND windowNeedingPaint();
void forgetDisplayDCsOf(HWND handle);
// CS_SAVEBITS (paint.cpp): keep the screen under a window being shown; put it
// back as it hides; forget what an invalidation below or a screen DC makes
// stale.
void saveBitsUnder(HWND handle);
void restoreSavedBits(HWND handle);
void discardSavedBits(const Rect& screenArea, HWND changed);

// Activation and focus (focus.cpp).
bool activate(HWND handle, bool byMouse, bool force);
void windowGoing(HWND handle);
void deactivateApp();
void reactivateApp();

// Timers and hooks of a window or of the task (timer.cpp, hook.cpp).
void killTimersOf(HWND handle);
void killAllTimers();
void removeAllHooks();
bool timerDue(HWND filterWindow, UINT first, UINT last, MSG* out, bool remove);
std::optional<uint32_t> nextTimerDeadline();
// The procedure of the task's timer (window, id) when it is `lParam`.
TIMERCALLBACK timerProcedure(HWND window, UINT id, LPARAM lParam);

// Messages (message.cpp).
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The MK_ flags of the buttons and keys held now.
UINT mouseKeyFlags();
// Windows appeared, went or moved: when another window is now under the
// pointer, it gets a mouse move (and so sets its cursor), as in Windows.
void pointerOverChangedWindows();

// The caret (caret.cpp). Suspending takes it off the screen until as many
// resumes have come: around painting and changes of the windows.
void suspendCaret();
void resumeCaret();
// When it blinks next, while it is shown in a window on the screen.
std::optional<uint32_t> caretRedrawAt();
// Blinks it when that time has come.
void blinkCaret();
// The caret goes with its window.
void caretWindowGoing(HWND handle);
UINT blinkTime(const UserState& s);

// Cursor (cursor.cpp).
HCURSOR systemCursor(WORD id);
HCURSOR systemCursor(UserState& s, WORD id);
void pointerMovedTo(int x, int y);

}  // namespace win16::user
