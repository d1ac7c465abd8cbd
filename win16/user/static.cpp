// The STATIC class: text with word wrap, line feeds and & prefixes, icons,
// and the plain rectangles and frames.
#include <map>

#include "controls.h"
#include "look.h"
#include "rect.h"

namespace win16::user {

namespace {

// Runs a control that shows text, an icon, a filled rectangle or a frame, picked by the low bits
// of its window style. StaticWindowProc takes the messages and keeps an icon and a font per window
// in a StaticState, which it drops at WM_NCDESTROY. Messages that change what is shown mark the
// window invalid, and the following WM_PAINT has paint draw it afresh from that state, the style
// and the window text.
struct StaticState {
    HICON icon = NULL;
    HFONT font = NULL;
};

StaticState& stateOf(HWND window) {
    return controlState<StaticState>(window);
}

// The low four bits hold one type number, to be compared whole. Flags such as SS_NOPREFIX lie
// above them and are masked off.
UINT staticType(HWND window) {
    return (UINT)(GetWindowLong(window, GWL_STYLE) & 0x0F);
}

// An icon control takes its icon's size, whatever its template said.
void sizeToIcon(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    POINT origin{frame.left, frame.top};
    HWND parent = GetParent(window);
    // GetWindowRect answers in screen coordinates but MoveWindow places a child relative to its
    // parent's client area. With that area at 100,50, a control at 110,70 keeps its place as
    // 10,20.
    if (parent) ScreenToClient(parent, &origin);
    MoveWindow(window, origin.x, origin.y, (INT)GetSystemMetrics(SM_CXICON),
               (INT)GetSystemMetrics(SM_CYICON), TRUE);
}

void paint(HWND window, HDC dc) {
    StaticState& state = stateOf(window);
    RECT area;
    GetClientRect(window, &area);
    const Rect client = fromRECT(area);
    const UINT type = staticType(window);
    const LONG style = GetWindowLong(window, GWL_STYLE);
    // Icons, rectangles and frames are finished inside this switch; the text types drop out of it
    // to the code below.
    switch (type) {
        case SS_ICON:
            fillSolid(dc, client, GetSysColor(COLOR_WINDOW));
            if (state.icon) DrawIcon(dc, 0, 0, state.icon);
            return;
        case SS_BLACKRECT: fillSolid(dc, client, GetSysColor(COLOR_WINDOWFRAME)); return;
        case SS_GRAYRECT: fillSolid(dc, client, GetSysColor(COLOR_BTNSHADOW)); return;
        case SS_WHITERECT: fillSolid(dc, client, GetSysColor(COLOR_WINDOW)); return;
        case SS_BLACKFRAME: drawOutline(dc, client, GetSysColor(COLOR_WINDOWFRAME)); return;
        case SS_GRAYFRAME: drawOutline(dc, client, GetSysColor(COLOR_BTNSHADOW)); return;
        case SS_WHITEFRAME: drawOutline(dc, client, GetSysColor(COLOR_WINDOW)); return;
    }
    // The background is filled here because WM_ERASEBKGND paints nothing.
    fillSolid(dc, client, GetSysColor(COLOR_WINDOW));
    // Text beyond 1023 characters is cut, the last place being for the terminating zero.
    CHAR text[1024];
    GetWindowText(window, text, sizeof text);
    UINT format = DT_EXPANDTABS;
    switch (type) {
        case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
        case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP: format |= DT_LEFT | DT_SINGLELINE; break;
        default: format |= DT_LEFT | DT_WORDBREAK; break;
    }
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    HGDIOBJ previousFont = state.font ? SelectObject(dc, state.font) : HGDIOBJ();
    drawWindowLabel(dc, text, client, format, IsWindowEnabled(window));
    // The control's font must not stay selected in the device context after painting.
    if (state.font) SelectObject(dc, previousFont);
}

}  // namespace

LRESULT StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            if (staticType(window) == SS_ICON) {
                // The template's text names the icon: "#n" or a name in the
                // creator's resources.
                const CREATESTRUCT* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
                if (create && create->lpszName && create->lpszName[0]) {
                    LPCSTR name = create->lpszName;
                    if (name[0] == '#') {
                        WORD number = 0;
                        // Reading stops at the first character that is no digit, so "#12" and
                        // "#12a" both give 12.
                        for (const char* p = name + 1; *p >= '0' && *p <= '9'; ++p)
                            number = (WORD)(number * 10 + (*p - '0'));
                        name = MAKEINTRESOURCE(number);
                    }
                    stateOf(window).icon = LoadIcon(create->hInstance, name);
                }
                // The size is set even when no icon was named or loaded.
                sizeToIcon(window);
            }
            break;
        case WM_NCDESTROY: forgetControlState<StaticState>(window); break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            paint(window, dc);
            EndPaint(window, &ps);
            return 0;
        }
        // Answering 1 claims the erasing is done; paint covers the background itself, which avoids
        // a flash between the two.
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT:
            stateOf(window).font = HFONT((WORD)wParam);
            // The low word of lParam says whether to redraw at once with the new font.
            if (LOWORD(lParam)) InvalidateRect(window, NULL, TRUE);
            return 0;
        case WM_GETFONT: return (LRESULT)(WORD)stateOf(window).font;
        case WM_SETTEXT:
        case WM_ENABLE: {
            LRESULT result = DefWindowProc(window, message, wParam, lParam);
            // Both the text and the enabled state change how the label is drawn, so either message
            // needs a repaint.
            InvalidateRect(window, NULL, TRUE);
            return result;
        }
        case WM_GETDLGCODE: return DLGC_STATIC;
        // The hit search in windowAtPoint then passes over this control, and the mouse goes to a
        // sibling beneath it or to the parent.
        case WM_NCHITTEST: return HTTRANSPARENT;
        case STM_SETICON: {
            StaticState& state = stateOf(window);
            // The old icon is handed back to the sender and not destroyed here.
            HICON previous = state.icon;
            state.icon = HICON((WORD)wParam);
            if (staticType(window) == SS_ICON) sizeToIcon(window);
            InvalidateRect(window, NULL, TRUE);
            return (LRESULT)(WORD)previous;
        }
        case STM_GETICON: return (LRESULT)(WORD)stateOf(window).icon;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace win16::user
