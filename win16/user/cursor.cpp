// The cursor: its shape (the system cursors are our own artwork), its
// display count, and its position, which is the machine's pointer.
#include <algorithm>
#include <cmath>

#include "host/host.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

constexpr WORD kCursorIds[] = {IDC_ARROW_ID,    IDC_IBEAM_ID,  IDC_WAIT_ID,  IDC_CROSS_ID,
                               IDC_UPARROW_ID,  IDC_SIZE_ID,   IDC_ICON_ID,  IDC_SIZENWSE_ID,
                               IDC_SIZENESW_ID, IDC_SIZEWE_ID, IDC_SIZENS_ID};

using Shape = std::array<std::array<char, 32>, 32>;

Shape blank() {
    Shape s;
    for (auto& row : s) row.fill(' ');
    return s;
}

void put(Shape& s, int x, int y, char c) {
    if (x >= 0 && x < 32 && y >= 0 && y < 32) s[y][x] = c;
}

// A black line with a white outline, as the system cursors are drawn.
void outlinedLine(Shape& s, int x0, int y0, int x1, int y1) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i <= steps; ++i) {
            const int x = x0 + (steps ? (x1 - x0) * i / steps : 0);
            const int y = y0 + (steps ? (y1 - y0) * i / steps : 0);
            if (pass == 0) {
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (x + dx >= 0 && x + dx < 32 && y + dy >= 0 && y + dy < 32 &&
                            s[y + dy][x + dx] == ' ')
                            put(s, x + dx, y + dy, '.');
            } else {
                put(s, x, y, '#');
            }
        }
}

void arrowHead(Shape& s, int cx, int cy, int dx, int dy) {
    // A small filled triangle pointing along (dx, dy) from its tip.
    for (int i = 0; i < 4; ++i)
        for (int j = -i; j <= i; ++j) {
            const int x = cx - dx * i + (dy ? j : 0);
            const int y = cy - dy * i + (dx ? j : 0);
            put(s, x, y, '#');
        }
}

Cursor makeCursor(WORD id) {
    Cursor c;
    Shape s = blank();
    switch (id) {
        case IDC_ARROW_ID: {
            // The arrow: black, outlined in white, tip at the hot spot.
            static const char* const arrow[] = {
                ".",        "..",       ".#.",       ".##.",       ".###.",       ".####.",
                ".#####.",  ".######.", ".#######.", ".########.", ".#####.....", ".##.##.",
                ".#. .##.", "..  .##.", ".    .##.", "     .##.",  "      .##.",  "      ...",
            };
            for (int y = 0; y < int(std::size(arrow)); ++y)
                for (int x = 0; arrow[y][x]; ++x)
                    if (arrow[y][x] != ' ') put(s, x, y, arrow[y][x]);
            break;
        }
        case IDC_IBEAM_ID:
            c.hotX = 16, c.hotY = 16;
            for (int y = 7; y <= 24; ++y) put(s, 16, y, '~');
            for (int x = 13; x <= 19; ++x) put(s, x, 7, '~'), put(s, x, 24, '~');
            break;
        case IDC_WAIT_ID:
            // The hourglass.
            c.hotX = 16, c.hotY = 16;
            for (int y = 4; y <= 28; ++y) {
                const int half = (y <= 16) ? (16 - y) * 9 / 12 : (y - 16) * 9 / 12;
                for (int x = 16 - half - 1; x <= 16 + half + 1; ++x)
                    put(s, x, y, (x == 16 - half - 1 || x == 16 + half + 1) ? '#' : '.');
            }
            for (int x = 6; x <= 26; ++x) put(s, x, 3, '#'), put(s, x, 29, '#');
            break;
        case IDC_CROSS_ID:
            c.hotX = 16, c.hotY = 16;
            outlinedLine(s, 16, 6, 16, 26);
            outlinedLine(s, 6, 16, 26, 16);
            break;
        case IDC_UPARROW_ID:
            c.hotX = 16, c.hotY = 4;
            outlinedLine(s, 16, 4, 16, 28);
            arrowHead(s, 16, 4, 0, -1);
            break;
        case IDC_SIZENWSE_ID:
            c.hotX = 16, c.hotY = 16;
            outlinedLine(s, 8, 8, 24, 24);
            break;
        case IDC_SIZENESW_ID:
            c.hotX = 16, c.hotY = 16;
            outlinedLine(s, 24, 8, 8, 24);
            break;
        case IDC_SIZEWE_ID:
            c.hotX = 16, c.hotY = 16;
            outlinedLine(s, 5, 16, 27, 16);
            arrowHead(s, 5, 16, -1, 0);
            arrowHead(s, 27, 16, 1, 0);
            break;
        case IDC_SIZENS_ID:
            c.hotX = 16, c.hotY = 16;
            outlinedLine(s, 16, 5, 16, 27);
            arrowHead(s, 16, 5, 0, -1);
            arrowHead(s, 16, 27, 0, 1);
            break;
        case IDC_SIZE_ID:
        case IDC_ICON_ID:
        default:
            c.hotX = 16, c.hotY = 16;
            outlinedLine(s, 16, 5, 16, 27);
            outlinedLine(s, 5, 16, 27, 16);
            if (id == IDC_ICON_ID)
                for (int y = 8; y <= 24; ++y) put(s, 8, y, '#'), put(s, 24, y, '#');
            break;
    }
    c.shape = s;
    return c;
}

void applyVisibility() {
    UserState& s = state();
    s.system.host().setPointerVisible(s.cursor && s.cursorCount >= 0);
}

}  // namespace

HCURSOR systemCursor(WORD id) {
    return systemCursor(state(), id);
}

HCURSOR systemCursor(UserState& s, WORD id) {
    for (std::size_t i = 0; i < std::size(kCursorIds); ++i) {
        if (kCursorIds[i] != id) continue;
        if (!s.systemCursors[i]) {
            auto made = std::make_unique<Cursor>(makeCursor(id));
            s.systemCursors[i] = s.system.handles().insert(std::move(made));
        }
        return HCURSOR(s.systemCursors[i]);
    }
    return nullptr;
}

void pointerMovedTo(int x, int y) {
    UserState& s = state();
    s.pointerX = x;
    s.pointerY = y;
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

HCURSOR SetCursor(HCURSOR cursor) {
    UserState& s = state();
    if (cursor && !s.system.handles().get<Cursor>(cursor.value())) return s.cursor;
    HCURSOR previous = s.cursor;
    s.cursor = cursor;
    applyVisibility();
    return previous;
}

INT ShowCursor(BOOL show) {
    UserState& s = state();
    s.cursorCount += show ? 1 : -1;
    applyVisibility();
    return INT(s.cursorCount);
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    // The module carries no cursors of its own; only the system's exist.
    if (instance || !name || !IS_INTRESOURCE(name)) return nullptr;
    return systemCursor(WORD(uintptr_t(name)));
}

void GetCursorPos(POINT* out) {
    if (!out) return;
    UserState& s = state();
    int x = 0, y = 0;
    s.system.host().pointerPosition(x, y);
    out->x = INT(x);
    out->y = INT(y);
}

void SetCursorPos(INT x, INT y) {
    UserState& s = state();
    // The cursor stays on the screen: a position past an edge stops at it.
    const int cx = std::clamp<int>(x, 0, std::max(s.screenWidth - 1, 0));
    const int cy = std::clamp<int>(y, 0, std::max(s.screenHeight - 1, 0));
    int oldX = 0, oldY = 0;
    s.system.host().pointerPosition(oldX, oldY);
    if (cx == oldX && cy == oldY) return;
    s.system.host().warpPointer(cx, cy);
    pointerMovedTo(cx, cy);
    // Windows makes a mouse move of it, as if the user had moved the mouse.
    QueuedMessage q;
    q.msg = {HWND{},
             WM_MOUSEMOVE,
             WPARAM(mouseKeyFlags()),
             MAKELPARAM(cx, cy),
             s.system.host().now(),
             {INT(cx), INT(cy)}};
    s.input.push_back(q);
}
