// The EDIT class, single line: typing within a limit, the caret and the
// selection by keys and by the mouse (a click places the caret, a drag
// selects, a double click selects a word), password characters, and the
// notifications a dialog listens to (EN_CHANGE also when the program sets
// the text).
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "controls.h"
#include "dialog.h"
#include "look.h"
#include "rect.h"

namespace win16::user {

namespace {

// What a single-line edit control takes when nobody set a limit.
constexpr std::size_t kDefaultLimit = 30000;

struct EditState {
    std::string text;
    std::size_t limit = kDefaultLimit;
    std::size_t anchor = 0;  // the selection runs from anchor to caret
    std::size_t caret = 0;
    int scroll = 0;  // pixels of the text scrolled off to the left
    HFONT font = NULL;
    bool focused = false;
    bool selecting = false;  // the left button went down inside
    bool modified = false;
    CHAR passwordChar = 0;

    std::size_t selectionStart() const { return std::min(anchor, caret); }
    std::size_t selectionEnd() const { return std::max(anchor, caret); }
};

EditState& stateOf(HWND window) {
    return controlState<EditState>(window);
}

std::string shown(const EditState& state) {
    return state.passwordChar ? std::string(state.text.size(), state.passwordChar) : state.text;
}

// Pixel offsets of each position of the shown text, from its start.
std::vector<int> positions(HWND window, const EditState& state) {
    const std::string text = shown(state);
    std::vector<int> out(text.size() + 1, 0);
    HDC dc = GetDC(window);
    HGDIOBJ previous = state.font ? SelectObject(dc, state.font) : HGDIOBJ();
    for (std::size_t i = 1; i <= text.size(); ++i)
        out[i] = LOWORD(GetTextExtent(dc, text.c_str(), (INT)i));
    if (state.font) SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return out;
}

void scrollToCaret(HWND window, EditState& state) {
    RECT client;
    GetClientRect(window, &client);
    const int visible = std::max(1, client.right - client.left - 2 * kEditMargin);
    const int caretX = positions(window, state)[state.caret];
    if (caretX < state.scroll) state.scroll = caretX;
    if (caretX > state.scroll + visible) state.scroll = caretX - visible;
}

// Drawn at once when it shows; a control of a dialog not shown yet is only
// marked, and drawn whole, frame and all, when the dialog appears.
void redraw(HWND window) {
    InvalidateRect(window, NULL, FALSE);
    if (IsWindowVisible(window)) UpdateWindow(window);
}

// A change of the text: EN_UPDATE before it shows, EN_CHANGE after.
void changed(HWND window, EditState& state) {
    state.modified = true;
    scrollToCaret(window, state);
    notifyParent(window, EN_UPDATE);
    redraw(window);
    notifyParent(window, EN_CHANGE);
}

void replaceSelection(EditState& state, const std::string& with) {
    const std::size_t start = state.selectionStart();
    state.text.replace(start, state.selectionEnd() - start, with);
    state.anchor = state.caret = start + with.size();
}

void typeCharacter(HWND window, CHAR c) {
    EditState& state = stateOf(window);
    const LONG style = GetWindowLong(window, GWL_STYLE);
    if (style & ES_READONLY) return;
    if (style & ES_UPPERCASE) c = AnsiUpperChar(c);
    if (style & ES_LOWERCASE) c = AnsiLowerChar(c);
    const std::size_t kept = state.text.size() - (state.selectionEnd() - state.selectionStart());
    // The limit is on what the user types; a longer text set by the program
    // stays whole and can still be edited down.
    if (kept + 1 > state.limit) {
        notifyParent(window, EN_MAXTEXT);
        return;
    }
    replaceSelection(state, std::string(1, c));
    changed(window, state);
}

void deleteAround(HWND window, bool before) {
    EditState& state = stateOf(window);
    if (GetWindowLong(window, GWL_STYLE) & ES_READONLY) return;
    if (state.anchor == state.caret) {
        if (before) {
            if (state.caret == 0) return;
            state.anchor = state.caret - 1;
        } else {
            if (state.caret >= state.text.size()) return;
            state.anchor = state.caret + 1;
        }
    }
    replaceSelection(state, "");
    changed(window, state);
}

void moveCaret(HWND window, std::size_t to, bool extend) {
    EditState& state = stateOf(window);
    state.caret = std::min(to, state.text.size());
    if (!extend) state.anchor = state.caret;
    scrollToCaret(window, state);
    redraw(window);
}

// The position nearest a point of the client area: the character under it
// when the point is in its left half, the one after it in its right half.
std::size_t positionAt(HWND window, const EditState& state, int x) {
    const std::vector<int> at = positions(window, state);
    const int textX = x - kEditMargin + state.scroll;
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
        if (textX < (at[i] + at[i + 1]) / 2) return i;
    return at.size() - 1;
}

// The character under a point of the client area (the last one past the
// end of the text, the first before its start).
std::size_t characterAt(HWND window, const EditState& state, int x) {
    const std::vector<int> at = positions(window, state);
    const int textX = x - kEditMargin + state.scroll;
    std::size_t i = 0;
    while (i + 2 < at.size() && textX >= at[i + 1]) ++i;
    return i;
}

// The word around a character: the run of characters that are not blanks
// (or, on a blank, the run of blanks), as the default word breaks of
// Windows 3.1 find it. A password field shows no blanks, and tells none:
// its word is the whole text.
std::pair<std::size_t, std::size_t> wordAround(const EditState& state, std::size_t under) {
    const std::string& text = state.text;
    if (state.passwordChar || text.empty()) return {0, text.size()};
    auto blank = [&text](std::size_t i) { return text[i] == ' ' || text[i] == '\t'; };
    under = std::min(under, text.size() - 1);
    const bool kind = blank(under);
    std::size_t start = under, end = under + 1;
    while (start > 0 && blank(start - 1) == kind) --start;
    while (end < text.size() && blank(end) == kind) ++end;
    return {start, end};
}

int textHeight(HWND window, const EditState& state) {
    HDC dc = GetDC(window);
    HGDIOBJ previous = state.font ? SelectObject(dc, state.font) : HGDIOBJ();
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    if (state.font) SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return metrics.tmHeight;
}

// The caret: a line one pixel wide and as high as the text, placed before
// the character at the caret's position when the text is painted.
void makeCaret(HWND window, const EditState& state) {
    CreateCaret(window, HBITMAP{}, 1, INT(textHeight(window, state)));
    ShowCaret(window);
}

void paint(HWND window, HDC dc) {
    EditState& state = stateOf(window);
    RECT client;
    GetClientRect(window, &client);
    const bool enabled = IsWindowEnabled(window);
    fillSolid(dc, fromRECT(client), GetSysColor(COLOR_WINDOW));
    HGDIOBJ previousFont = state.font ? SelectObject(dc, state.font) : HGDIOBJ();
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    const std::string text = shown(state);
    const std::vector<int> at = positions(window, state);
    const INT x = (INT)(kEditMargin - state.scroll);
    const INT y = (INT)std::max(0, (client.bottom - client.top - metrics.tmHeight) / 2);
    RECT clip = client;
    InflateRect(&clip, -1, 0);

    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    ExtTextOut(dc, x, y, ETO_CLIPPED, &clip, text.c_str(), (UINT)text.size(), nullptr);
    if (state.focused && state.anchor != state.caret) {
        const std::size_t start = state.selectionStart();
        const std::size_t end = state.selectionEnd();
        // Only the selected characters' cells turn to the highlight, the
        // text's height from the first one's left edge to the last one's
        // right edge; the rest of the field keeps its text.
        RECT cells{INT(x + at[start]), y, INT(x + at[end]), INT(y + metrics.tmHeight)};
        IntersectRect(&cells, &cells, &clip);
        SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        ExtTextOut(dc, (INT)(x + at[start]), y, ETO_CLIPPED | ETO_OPAQUE, &cells,
                   text.c_str() + start, (UINT)(end - start), nullptr);
    }
    // Painting follows every change of the text, the selection and the
    // scroll: the caret's place is settled here.
    if (state.focused) SetCaretPos(INT(x + at[state.caret]), y);
    if (state.font) SelectObject(dc, previousFont);
}

}  // namespace

LRESULT EditWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            EditState& state = stateOf(window);
            if (GetWindowLong(window, GWL_STYLE) & ES_PASSWORD) state.passwordChar = '*';
            const CREATESTRUCT* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
            if (create && create->lpszName) state.text = create->lpszName;
            return 0;
        }
        case WM_NCDESTROY: forgetControlState<EditState>(window); break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            paint(window, dc);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT: {
            EditState& state = stateOf(window);
            state.font = HFONT((WORD)wParam);
            // The caret takes the height of the new font.
            if (state.focused) makeCaret(window, state);
            if (LOWORD(lParam)) redraw(window);
            return 0;
        }
        case WM_GETFONT: return (LRESULT)(WORD)stateOf(window).font;
        case WM_SETTEXT: {
            EditState& state = stateOf(window);
            state.text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
            state.anchor = state.caret = 0;
            state.scroll = 0;
            changed(window, state);
            state.modified = false;
            return TRUE;
        }
        case WM_GETTEXT: {
            EditState& state = stateOf(window);
            LPSTR out = reinterpret_cast<LPSTR>(lParam);
            if (!out || wParam == 0) return 0;
            const std::size_t count = std::min<std::size_t>(state.text.size(), wParam - 1u);
            state.text.copy(out, count);
            out[count] = 0;
            return (LRESULT)count;
        }
        case WM_GETTEXTLENGTH: return (LRESULT)stateOf(window).text.size();
        case WM_ENABLE: redraw(window); return 0;
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case WM_SETFOCUS:
            stateOf(window).focused = true;
            // The caret is the focus's: made as it comes, destroyed as it goes.
            makeCaret(window, stateOf(window));
            // Clicked into: the default border goes back to the default button.
            if (HWND parent = GetParent(window)) setDialogFocus(parent, window, false);
            redraw(window);
            notifyParent(window, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            stateOf(window).focused = false;
            DestroyCaret();
            redraw(window);
            notifyParent(window, EN_KILLFOCUS);
            return 0;
        case WM_CHAR:
            if (wParam == VK_BACK) {
                deleteAround(window, true);
            } else if ((BYTE)wParam >= 0x20 && wParam != 0x7F) {
                typeCharacter(window, (CHAR)wParam);
            }
            return 0;
        case WM_KEYDOWN: {
            const bool shift = GetKeyState(VK_SHIFT) < 0;
            EditState& state = stateOf(window);
            switch (wParam) {
                case VK_LEFT:
                    if (!shift && state.anchor != state.caret)
                        moveCaret(window, state.selectionStart(), false);
                    else
                        moveCaret(window, state.caret ? state.caret - 1 : 0, shift);
                    return 0;
                case VK_RIGHT:
                    if (!shift && state.anchor != state.caret)
                        moveCaret(window, state.selectionEnd(), false);
                    else
                        moveCaret(window, state.caret + 1, shift);
                    return 0;
                case VK_HOME: moveCaret(window, 0, shift); return 0;
                case VK_END: moveCaret(window, state.text.size(), shift); return 0;
                case VK_DELETE: deleteAround(window, false); return 0;
            }
            break;
        }
        case WM_LBUTTONDOWN: {
            if (GetFocus() != window) SetFocus(window);
            if (GetFocus() != window) return 0;  // refused by whoever had it
            EditState& state = stateOf(window);
            // With Shift held the selection stretches from where it began.
            const bool extend = (wParam & MK_SHIFT) != 0;
            moveCaret(window, positionAt(window, state, (SHORT)LOWORD(lParam)), extend);
            stateOf(window).selecting = true;
            SetCapture(window);
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            // The second press of a double click selects the word under it.
            EditState& state = stateOf(window);
            const auto word = wordAround(state, characterAt(window, state, (SHORT)LOWORD(lParam)));
            state.anchor = word.first;
            moveCaret(window, word.second, true);
            return 0;
        }
        case WM_MOUSEMOVE: {
            EditState& state = stateOf(window);
            if (state.selecting)
                moveCaret(window, positionAt(window, state, (SHORT)LOWORD(lParam)), true);
            return 0;
        }
        case WM_LBUTTONUP:
            if (stateOf(window).selecting) {
                stateOf(window).selecting = false;
                ReleaseCapture();
            }
            return 0;
        case EM_GETSEL: {
            EditState& state = stateOf(window);
            return MAKELRESULT((WORD)state.selectionStart(), (WORD)state.selectionEnd());
        }
        case EM_SETSEL: {
            EditState& state = stateOf(window);
            // The start and end in lParam; an end past the text means its end.
            std::size_t start = LOWORD(lParam);
            std::size_t end = HIWORD(lParam);
            if (start > state.text.size()) start = state.text.size();
            if (end > state.text.size()) end = state.text.size();
            state.anchor = start;
            state.caret = end;
            scrollToCaret(window, state);
            redraw(window);
            return 0;
        }
        case EM_REPLACESEL: {
            EditState& state = stateOf(window);
            replaceSelection(state, lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
            changed(window, state);
            return 0;
        }
        case EM_LIMITTEXT: stateOf(window).limit = wParam ? wParam : 65535u; return 0;
        case EM_GETMODIFY: return stateOf(window).modified;
        case EM_SETMODIFY: stateOf(window).modified = wParam != 0; return 0;
        case EM_SETPASSWORDCHAR:
            stateOf(window).passwordChar = (CHAR)wParam;
            redraw(window);
            return 0;
        case EM_GETPASSWORDCHAR: return (BYTE)stateOf(window).passwordChar;
        case EM_GETLINECOUNT: return 1;
        case EM_LINELENGTH: return (LRESULT)stateOf(window).text.size();
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace win16::user
