#include "look.h"

#include <algorithm>
#include <cstring>

#include "win16/windows.h"

namespace win16::user::look {

namespace {

RECT toRECT(const Rect& r) {
    return {INT(r.left), INT(r.top), INT(r.right), INT(r.bottom)};
}

}  // namespace

FrameKind frameKindOf(DWORD style, DWORD exStyle) {
    if (style & WS_THICKFRAME) return FrameKind::Thick;
    // A dialog frame: the modal-frame extended style, or WS_DLGFRAME without
    // the border (WS_CAPTION is both bits).
    if ((exStyle & WS_EX_DLGMODALFRAME) || (style & WS_CAPTION) == WS_DLGFRAME)
        return FrameKind::Dialog;
    if (style & WS_BORDER) return FrameKind::Border;
    return FrameKind::None;
}

bool hasCaption(DWORD style) {
    return (style & WS_CAPTION) == WS_CAPTION;
}

int frameThickness(DWORD style, DWORD exStyle) {
    switch (frameKindOf(style, exStyle)) {
        case FrameKind::Thick: return GetSystemMetrics(SM_CXFRAME);
        case FrameKind::Dialog:
            // A modal frame around a captioned window keeps the caption's
            // border line inside it.
            return GetSystemMetrics(SM_CXDLGFRAME) + ((style & WS_BORDER) ? 1 : 0);
        case FrameKind::Border: return GetSystemMetrics(SM_CXBORDER);
        case FrameKind::None: return 0;
    }
    return 0;
}

Rect captionBand(int width, int height, DWORD style, DWORD exStyle) {
    if (!hasCaption(style)) return {};
    const int f = frameThickness(style, exStyle);
    (void)height;
    return {f, f, width - f, f + kCaptionBand};
}

Rect clientArea(int width, int height, DWORD style, DWORD exStyle) {
    const int f = frameThickness(style, exStyle);
    int top = f;
    if (hasCaption(style)) top += kCaptionBand + kCaptionLine;
    Rect r{f, top, width - f, height - f};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

Rect sysMenuBox(int width, int height, DWORD style, DWORD exStyle) {
    if (!(style & WS_SYSMENU) || !hasCaption(style)) return {};
    Rect band = captionBand(width, height, style, exStyle);
    return {band.left, band.top, std::min(band.left + kSysMenuBox, band.right), band.bottom};
}

void fill(HDC dc, const Rect& rect, COLORREF colour) {
    if (rect.empty()) return;
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r = toRECT(rect);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void outline(HDC dc, const Rect& rect, COLORREF colour) {
    if (rect.empty()) return;
    fill(dc, {rect.left, rect.top, rect.right, rect.top + 1}, colour);
    fill(dc, {rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
    fill(dc, {rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1}, colour);
    fill(dc, {rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1}, colour);
}

void bevel(HDC dc, const Rect& rect, int depth, bool pressed) {
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    if (pressed) {
        fill(dc, {rect.left, rect.top, rect.right, rect.top + 1}, shadow);
        fill(dc, {rect.left, rect.top, rect.left + 1, rect.bottom}, shadow);
        return;
    }
    for (int i = 0; i < depth; ++i) {
        fill(dc, {rect.left + i, rect.top + i, rect.right - i - 1, rect.top + i + 1}, light);
        fill(dc, {rect.left + i, rect.top + i, rect.left + i + 1, rect.bottom - i - 1}, light);
        fill(dc, {rect.left + i, rect.bottom - i - 1, rect.right - i, rect.bottom - i}, shadow);
        fill(dc, {rect.right - i - 1, rect.top + i, rect.right - i, rect.bottom - i}, shadow);
    }
}

void drawSysMenuBox(HDC dc, const Rect& box) {
    if (box.empty()) return;
    fill(dc, box, GetSysColor(COLOR_BTNFACE));
    // The bar: white with a black outline and a grey shadow under and right.
    const int left = box.left + (box.width() - kSysMenuBarWidth) / 2;
    const int top = box.top + (box.height() - kSysMenuBarHeight) / 2;
    Rect bar{left, top, left + kSysMenuBarWidth, top + kSysMenuBarHeight};
    fill(dc, bar.offset(1, 1), GetSysColor(COLOR_BTNSHADOW));
    fill(dc, bar, GetSysColor(COLOR_BTNHIGHLIGHT));
    outline(dc, bar, GetSysColor(COLOR_WINDOWFRAME));
}

void drawCaption(HDC dc, const Rect& band, const char* text, bool active, bool sysMenu) {
    if (band.empty()) return;
    const COLORREF background = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    const COLORREF foreground = GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT);
    Rect textArea = band;
    if (sysMenu) {
        Rect box{band.left, band.top, std::min(band.left + kSysMenuBox, band.right), band.bottom};
        drawSysMenuBox(dc, box);
        // The line between the box and the bar.
        fill(dc, {box.right, band.top, std::min(box.right + 1, band.right), band.bottom},
             GetSysColor(COLOR_WINDOWFRAME));
        textArea.left = std::min(box.right + 1, band.right);
    }
    fill(dc, textArea, background);
    if (!text || !*text || textArea.empty()) return;
    // The title in the system font, centred in what is left of the bar.
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    const INT length = INT(std::min<std::size_t>(std::strlen(text), 255));
    const DWORD extent = GetTextExtent(dc, text, length);
    const int textWidth = LOWORD(extent), textHeight = HIWORD(extent);
    int x = textArea.left + (textArea.width() - textWidth) / 2;
    if (x < textArea.left + 2) x = textArea.left + 2;  // too long: from the left, cut at the right
    const int y = textArea.top + (textArea.height() - textHeight) / 2;
    const COLORREF oldText = SetTextColor(dc, foreground);
    const INT oldMode = SetBkMode(dc, TRANSPARENT);
    RECT clip = toRECT(textArea);
    ExtTextOut(dc, INT(x), INT(y), ETO_CLIPPED, &clip, text, UINT(length), nullptr);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldText);
    SelectObject(dc, oldFont);
}

void drawNonClient(HDC dc, int width, int height, DWORD style, DWORD exStyle, bool active,
                   const char* text) {
    const Rect all{0, 0, width, height};
    const COLORREF frameColour = GetSysColor(COLOR_WINDOWFRAME);
    switch (frameKindOf(style, exStyle)) {
        case FrameKind::None: break;
        case FrameKind::Border: outline(dc, all, frameColour); break;
        case FrameKind::Thick: {
            // A black line, the border colour, a black line.
            const int f = GetSystemMetrics(SM_CXFRAME);
            outline(dc, all, frameColour);
            const COLORREF band = GetSysColor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
            for (int i = 1; i < f - 1; ++i) outline(dc, all.inflated(-i, -i), band);
            outline(dc, all.inflated(-(f - 1), -(f - 1)), frameColour);
            // The sizing marks across the band, a caption's height from
            // each corner.
            const int mark = GetSystemMetrics(SM_CYCAPTION) + f - 1;
            if (width > 2 * mark && height > 2 * mark) {
                for (int y : {mark, height - mark - 1}) {
                    fill(dc, {0, y, f, y + 1}, frameColour);
                    fill(dc, {width - f, y, width, y + 1}, frameColour);
                }
                for (int x : {mark, width - mark - 1}) {
                    fill(dc, {x, 0, x + 1, f}, frameColour);
                    fill(dc, {x, height - f, x + 1, height}, frameColour);
                }
            }
            break;
        }
        case FrameKind::Dialog: {
            // A black line, then the active caption's navy while the dialog
            // is active and the border grey while it is not.
            const int f = GetSystemMetrics(SM_CXDLGFRAME);
            outline(dc, all, frameColour);
            const COLORREF band = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_ACTIVEBORDER);
            for (int i = 1; i < f; ++i) outline(dc, all.inflated(-i, -i), band);
            if (style & WS_BORDER) outline(dc, all.inflated(-f, -f), frameColour);
            break;
        }
    }
    if (hasCaption(style)) {
        Rect band = captionBand(width, height, style, exStyle);
        drawCaption(dc, band, text, active, (style & WS_SYSMENU) != 0);
        fill(dc, {band.left, band.bottom, band.right, band.bottom + kCaptionLine}, frameColour);
    }
}

}  // namespace win16::user::look
