// The caret: the one blinking mark of the system, owned by a window (the one
// with the focus, as a rule) and placed in its client coordinates. It is drawn
// by inverting the screen under its shape, so drawing it twice takes it away;
// it is taken off the screen while a window paints or windows change, and
// put back after, so that neither paints over it nor keeps a stale copy.
#include <algorithm>

#include "gdi/display.h"
#include "host/host.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

bool caretShows(const UserState& s) {
    const Caret& c = s.caret;
    return c.on && c.hideCount == 0 && c.suspended == 0 && realWindow(c.owner) &&
           isVisibleOnScreen(c.owner);
}

// Puts back the pixels the caret changed, where they still show what it put
// there: whatever has been drawn over it since stays.
void eraseCaret(UserState& s) {
    Caret& c = s.caret;
    if (c.drawn.empty()) return;
    HDC dc = gdi::createDisplayDC(HWND{}, 0, 0, Region(gdi::screenBounds()));
    if (dc) {
        for (const Caret::Pixel& p : c.drawn)
            if (GetPixel(dc, INT(p.x), INT(p.y)) == p.drawn)
                SetPixel(dc, INT(p.x), INT(p.y), p.drawn ^ p.inversion);
        gdi::releaseDisplayDC(dc);
    }
    c.drawn.clear();
}

// Inverts the screen under the caret's shape where its window shows.
void paintCaret(UserState& s) {
    Caret& c = s.caret;
    if (!c.drawn.empty() || !caretShows(s)) return;
    Window* w = realWindow(c.owner);
    HDC dc = gdi::createDisplayDC(c.owner, w->clientRect.left, w->clientRect.top,
                                  visibleRegion(c.owner, false, false));
    if (!dc) return;
    for (int row = 0; row < c.height; ++row)
        for (int column = 0; column < c.width; ++column) {
            const COLORREF inversion = c.shape[std::size_t(row) * c.width + column];
            if (!inversion) continue;
            const INT x = INT(c.x + column), y = INT(c.y + row);
            const COLORREF under = GetPixel(dc, x, y);
            if (under == CLR_INVALID) continue;  // covered, or off the window
            SetPixel(dc, x, y, under ^ inversion);
            c.drawn.push_back(
                {w->clientRect.left + x, w->clientRect.top + y, GetPixel(dc, x, y), inversion});
        }
    gdi::releaseDisplayDC(dc);
}

// The caret has just been shown or moved: it shows at once, and blinks from
// now on.
void restartBlink(UserState& s) {
    Caret& c = s.caret;
    c.on = true;
    c.nextBlink = s.system.host().now() + blinkTime(s);
    paintCaret(s);
}

// What each pixel of a bitmap's shape does to the screen: its colour is
// XORed on, as SRCINVERT would (a monochrome bitmap's white inverts, its
// black leaves alone). False when the bitmap is no bitmap.
bool shapeOfBitmap(HBITMAP bitmap, Caret& c) {
    BITMAP info{};
    if (GetObject(HGDIOBJ(bitmap.value()), sizeof info, &info) != sizeof info) return false;
    HDC memory = CreateCompatibleDC(HDC{});
    if (!memory) return false;
    HGDIOBJ previous = SelectObject(memory, HGDIOBJ(bitmap.value()));
    if (!previous) {
        DeleteDC(memory);
        return false;
    }
    c.width = info.bmWidth;
    c.height = info.bmHeight;
    c.shape.assign(std::size_t(c.width) * c.height, 0);
    for (int row = 0; row < c.height; ++row)
        for (int column = 0; column < c.width; ++column)
            c.shape[std::size_t(row) * c.width + column] =
                GetPixel(memory, INT(column), INT(row)) & 0xFFFFFF;
    SelectObject(memory, previous);
    DeleteDC(memory);
    return true;
}

bool ownsCaret(const UserState& s, HWND window) {
    return s.caret.owner && (!window || window == s.caret.owner);
}

}  // namespace

UINT blinkTime(const UserState& s) {
    // Nobody set one: WIN.INI's CursorBlinkRate.
    return s.caretBlinkTime ? s.caretBlinkTime : desktopSettings(s).caretBlinkTime;
}

void suspendCaret() {
    UserState& s = state();
    if (s.caret.suspended++ == 0) eraseCaret(s);
}

void resumeCaret() {
    UserState& s = state();
    if (s.caret.suspended > 0 && --s.caret.suspended == 0) paintCaret(s);
}

std::optional<uint32_t> caretRedrawAt() {
    UserState& s = state();
    const Caret& c = s.caret;
    if (c.hideCount != 0 || !realWindow(c.owner) || !isVisibleOnScreen(c.owner))
        return std::nullopt;
    return c.nextBlink;
}

void blinkCaret() {
    UserState& s = state();
    const std::optional<uint32_t> due = caretRedrawAt();
    const uint32_t now = s.system.host().now();
    if (!due || int32_t(now - *due) < 0) return;
    Caret& c = s.caret;
    c.on = !c.on;
    c.nextBlink = now + blinkTime(s);
    if (c.on)
        paintCaret(s);
    else
        eraseCaret(s);
}

void caretWindowGoing(HWND handle) {
    UserState& s = state();
    if (s.caret.owner == handle) DestroyCaret();
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

void CreateCaret(HWND window, HBITMAP bitmap, INT width, INT height) {
    if (!realWindow(window)) return;
    // One caret in the system: a new one takes the place of the old.
    DestroyCaret();
    UserState& s = state();
    Caret& c = s.caret;
    if (bitmap && bitmap.value() != 1) {
        if (!shapeOfBitmap(bitmap, c)) return;
    } else {
        // A width or height of 0 is the window border's.
        c.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
        c.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
        c.shape.assign(std::size_t(c.width) * c.height, 0xFFFFFF);
        // (HBITMAP)1 is the grey caret: every other pixel, as a 50% pattern.
        if (bitmap.value() == 1)
            for (int row = 0; row < c.height; ++row)
                for (int column = 0; column < c.width; ++column)
                    if ((row + column) % 2) c.shape[std::size_t(row) * c.width + column] = 0;
    }
    c.owner = window;
    c.x = c.y = 0;
    // Made hidden: ShowCaret shows it.
    c.hideCount = 1;
    c.on = false;
}

void DestroyCaret() {
    UserState& s = state();
    eraseCaret(s);
    Caret& c = s.caret;
    c.owner = HWND{};
    c.shape.clear();
    c.width = c.height = 0;
    c.hideCount = 1;
    c.on = false;
}

void HideCaret(HWND window) {
    UserState& s = state();
    if (!ownsCaret(s, window)) return;
    // The hides add up: as many ShowCaret calls bring it back.
    if (s.caret.hideCount++ == 0) eraseCaret(s);
}

void ShowCaret(HWND window) {
    UserState& s = state();
    if (!ownsCaret(s, window) || s.caret.hideCount == 0) return;
    if (--s.caret.hideCount == 0) restartBlink(s);
}

void SetCaretPos(INT x, INT y) {
    UserState& s = state();
    Caret& c = s.caret;
    if (!c.owner || (c.x == x && c.y == y)) return;
    eraseCaret(s);
    c.x = x;
    c.y = y;
    if (c.hideCount == 0) restartBlink(s);
}

void GetCaretPos(POINT* out) {
    if (!out) return;
    const Caret& c = state().caret;
    *out = {INT(c.x), INT(c.y)};
}

void SetCaretBlinkTime(UINT milliseconds) {
    UserState& s = state();
    s.caretBlinkTime = milliseconds;
    if (s.caret.owner && s.caret.hideCount == 0) {
        eraseCaret(s);
        restartBlink(s);
    }
}

UINT GetCaretBlinkTime() {
    return blinkTime(state());
}
