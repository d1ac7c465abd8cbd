#include "control_paint.h"

namespace win16::look {

namespace {

void line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveTo(dc, (INT)x1, (INT)y1);
    LineTo(dc, (INT)x2, (INT)y2);
    SelectObject(dc, previous);
    DeleteObject(pen);
}

void fillColor(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

}  // namespace

void fillSysColor(HDC dc, const RECT& rect, INT colorIndex) {
    fillColor(dc, rect, GetSysColor(colorIndex));
}

void frame(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
}

RECT pushButton(HDC dc, const RECT& bounds, bool pressed, bool isDefault) {
    const COLORREF outline = GetSysColor(COLOR_WINDOWFRAME);
    RECT r = bounds;
    // The outline leaves out its corner pixels, so the button looks rounded;
    // they show the dialog's background, which the button paints itself,
    // since the dialog's erase leaves the whole button out.
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    SetPixel(dc, r.left, r.top, background);
    SetPixel(dc, (INT)(r.right - 1), r.top, background);
    SetPixel(dc, r.left, (INT)(r.bottom - 1), background);
    SetPixel(dc, (INT)(r.right - 1), (INT)(r.bottom - 1), background);
    line(dc, r.left + 1, r.top, r.right - 1, r.top, outline);
    line(dc, r.left + 1, r.bottom - 1, r.right - 1, r.bottom - 1, outline);
    line(dc, r.left, r.top + 1, r.left, r.bottom - 1, outline);
    line(dc, r.right - 1, r.top + 1, r.right - 1, r.bottom - 1, outline);
    InflateRect(&r, -1, -1);
    if (isDefault) {
        frame(dc, r, outline);
        InflateRect(&r, -1, -1);
    }
    fillSysColor(dc, r, COLOR_BTNFACE);
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    if (pressed) {
        line(dc, r.left, r.top, r.right, r.top, shadow);
        line(dc, r.left, r.top, r.left, r.bottom, shadow);
    } else {
        for (int i = 0; i < kButtonBevel; ++i) {
            // Highlight top and left, shadow bottom and right, meeting on
            // the diagonal at the corners.
            line(dc, r.left + i, r.top + i, r.right - 1 - i, r.top + i, highlight);
            line(dc, r.left + i, r.top + i, r.left + i, r.bottom - 1 - i, highlight);
            line(dc, r.left + i, r.bottom - 1 - i, r.right - i, r.bottom - 1 - i, shadow);
            line(dc, r.right - 1 - i, r.top + i, r.right - 1 - i, r.bottom - 1 - i, shadow);
        }
    }
    RECT face = r;
    InflateRect(&face, -kButtonBevel, -kButtonBevel);
    if (pressed) OffsetRect(&face, 1, 1);
    return face;
}

void checkBox(HDC dc, const RECT& box, UINT check) {
    fillSysColor(dc, box, check == 2 ? COLOR_BTNFACE : COLOR_WINDOW);
    frame(dc, box, GetSysColor(COLOR_WINDOWFRAME));
    if (check) {
        const COLORREF mark = GetSysColor(check == 2 ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT);
        // The cross from corner to corner inside the frame; LineTo leaves out
        // its last pixel, so each line runs one past.
        line(dc, box.left + 1, box.top + 1, box.right - 1, box.bottom - 1, mark);
        line(dc, box.right - 2, box.top + 1, box.left, box.bottom - 1, mark);
    }
}

void focusRect(HDC dc, const RECT& rect) { DrawFocusRect(dc, &rect); }

void label(HDC dc, LPCSTR text, RECT rect, UINT format, bool enabled) {
    COLORREF previous = SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
    INT previousMode = SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text, -1, &rect, format);
    SetBkMode(dc, previousMode);
    SetTextColor(dc, previous);
}

}  // namespace win16::look
