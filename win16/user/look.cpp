#include "look.h"

#include <algorithm>
#include <cstring>

#include "rect.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

// The dotted focus rectangle stands this far outside its label's text.
constexpr int kPushFocusMarginX = 2;
constexpr int kCheckFocusMarginX = 1;
constexpr int kFocusMarginY = 1;

// LineTo leaves out the last pixel.
void drawLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour) {
    // A line from x = 0 to x = 5 paints columns 0 to 4; callers pass an end one past the last
    // pixel they want. The old pen goes back before the delete, since a pen must not be deleted
    // while a DC holds it.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveTo(dc, INT(x1), INT(y1));
    LineTo(dc, INT(x2), INT(y2));
    SelectObject(dc, previous);
    DeleteObject(pen);
}

void drawLabelIn(HDC dc, const char* text, const Rect& rect, UINT format, COLORREF colour) {
    RECT r = toRECT(rect);
    const COLORREF previous = SetTextColor(dc, colour);
    // Transparent mode keeps the face or background already painted visible between the letters.
    // Both settings go back afterwards, as the DC belongs to the caller.
    const INT previousMode = SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text, -1, &r, format);
    SetBkMode(dc, previousMode);
    SetTextColor(dc, previous);
}

// The extent of a single line of text in the DC's font, from `rect`'s
// top-left corner.
Rect singleLineExtent(HDC dc, const char* text, const Rect& rect) {
    RECT extent = toRECT(rect);
    // DT_CALCRECT draws nothing and only resizes the rectangle, which stays at the top-left
    // corner. Callers that centre their label must therefore centre this extent themselves.
    DrawText(dc, text, -1, &extent, DT_CALCRECT | DT_SINGLELINE);
    return fromRECT(extent);
}

// What check boxes and radio buttons share: the background, where the
// square goes, and the label with its focus rectangle right of it. `drawBox`
// draws into the square between the two.
template <class DrawBox>
void drawBoxAndLabel(HDC dc, const Rect& bounds, const char* text, const ButtonLook& look,
                     DrawBox drawBox) {
    fillSolid(dc, bounds, GetSysColor(COLOR_WINDOW));
    // Centres the square vertically, rounding down: bounds 5 pixels taller than the square put it
    // 2 pixels below their top.
    const int top = bounds.top + (bounds.height() - kCheckBoxSize) / 2;
    drawBox(Rect::fromSize(bounds.left, top, kCheckBoxSize, kCheckBoxSize));
    const Rect textRect{bounds.left + kCheckBoxSize + kCheckBoxGap, bounds.top, bounds.right,
                        bounds.bottom};
    drawWindowLabel(dc, text, textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE, look.enabled);
    if (!look.focused) return;
    const Rect extent = singleLineExtent(dc, text, textRect);
    // The label was centred by DT_VCENTER but the extent starts at the top, so the centring is
    // repeated here. In bounds 20 high, text 16 high starts at 2, and the focus rectangle starts
    // at 1 and is 18 high.
    const int focusTop = bounds.top + (bounds.height() - extent.height()) / 2 - kFocusMarginY;
    drawFocusRect(dc,
                  {textRect.left - kCheckFocusMarginX, focusTop, extent.right + kCheckFocusMarginX,
                   focusTop + extent.height() + 2 * kFocusMarginY});
}

}  // namespace

// The tests run in order of precedence: a thick frame wins over a dialog frame, and that over a
// plain border.
FrameKind frameKindOf(DWORD style, DWORD exStyle) {
    if (style & WS_THICKFRAME) return FrameKind::Thick;
    // A dialog frame: the modal-frame extended style, or WS_DLGFRAME without
    // the border (WS_CAPTION is both bits).
    if ((exStyle & WS_EX_DLGMODALFRAME) || (style & WS_CAPTION) == WS_DLGFRAME)
        return FrameKind::Dialog;
    // WS_CAPTION contains WS_BORDER, so a captioned window with neither a thick nor a modal frame
    // ends here with a one-line border.
    if (style & WS_BORDER) return FrameKind::Border;
    return FrameKind::None;
}

bool hasCaption(DWORD style) {
    // Both bits must be set. Testing for a nonzero result would take a window with just a border
    // for a captioned one.
    return (style & WS_CAPTION) == WS_CAPTION;
}

// One value serves all four sides. It has to agree with the number of rings drawNonClient paints
// for each kind, or the client area would overlap the frame or leave a gap.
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

// The band lies inside the frame and excludes the line beneath it. A window without a caption gets
// an empty rectangle, which drawCaption ignores.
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
    // A window smaller than its frame would give a negative size. With a frame of 4 and a width of
    // 6, right comes out as 2 and is raised to 4, so the area is empty.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

Rect sysMenuBox(int width, int height, DWORD style, DWORD exStyle) {
    if (!(style & WS_SYSMENU) || !hasCaption(style)) return {};
    Rect band = captionBand(width, height, style, exStyle);
    // Cut off at the band's right end in a narrow window. drawCaption computes the same box for
    // painting, so a change to one needs the same change to the other.
    return {band.left, band.top, std::min(band.left + kSysMenuBox, band.right), band.bottom};
}

void fillSolid(HDC dc, const Rect& rect, COLORREF colour) {
    // Right and bottom are exclusive, so a rectangle from y to y + 1 is a line one pixel thick;
    // the frame marks and separators below are drawn that way.
    if (rect.empty()) return;
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r = toRECT(rect);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void drawOutline(HDC dc, const Rect& rect, COLORREF colour) {
    if (rect.empty()) return;
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r = toRECT(rect);
    // FrameRect paints a border one unit wide inside the rectangle, so nested outlines are made by
    // shrinking the rectangle a pixel at a time.
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
}

void drawBevel(HDC dc, const Rect& rect, int depth, bool pressed) {
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // A pressed button has only a single shadow line at the top and left, whatever the depth.
    if (pressed) {
        drawLine(dc, l, t, r, t, shadow);
        drawLine(dc, l, t, l, b, shadow);
        return;
    }
    // Each pass draws one ring further in. For a square of 10, highlight covers columns 0 to 8 of
    // the top row and shadow the whole bottom row, so the top-right and bottom-left corners belong
    // to the shadow.
    for (int i = 0; i < depth; ++i) {
        drawLine(dc, l + i, t + i, r - 1 - i, t + i, highlight);
        drawLine(dc, l + i, t + i, l + i, b - 1 - i, highlight);
        drawLine(dc, l + i, b - 1 - i, r - i, b - 1 - i, shadow);
        drawLine(dc, r - 1 - i, t + i, r - 1 - i, b - 1 - i, shadow);
    }
}

void drawFocusRect(HDC dc, const Rect& rect) {
    RECT r = toRECT(rect);
    // DrawFocusRect inverts what is there, so a second call at the same place removes the
    // rectangle. It therefore belongs after the background has been painted afresh.
    DrawFocusRect(dc, &r);
}

void drawButtonLabel(HDC dc, const char* text, const Rect& rect, UINT format, bool enabled) {
    if (enabled || GetSysColor(COLOR_GRAYTEXT) != GetSysColor(COLOR_BTNFACE)) {
        drawLabelIn(dc, text, rect, format, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        return;
    }
    // A grey text would not show on the face (the VGA colours make the two
    // the same): the label is greyed as GrayString greys, every other pixel
    // of it in the button text's colour, as Windows 3.1 draws it.
    if (rect.empty()) return;
    struct Label {
        const char* text;
        UINT format;
        int width, height;
    } label{text, format, rect.width(), rect.height()};
    auto drawLabel = [](HDC memory, LPARAM data, INT) -> BOOL {
        const Label& l = *reinterpret_cast<const Label*>(data);
        RECT r{0, 0, INT(l.width), INT(l.height)};
        DrawText(memory, l.text, -1, &r, l.format);
        return TRUE;
    };
    HBRUSH textBrush = CreateSolidBrush(GetSysColor(COLOR_BTNTEXT));
    GrayString(dc, textBrush, drawLabel, reinterpret_cast<LPARAM>(&label), 0, INT(rect.left),
               INT(rect.top), INT(rect.width()), INT(rect.height()));
    DeleteObject(textBrush);
}

void drawWindowLabel(HDC dc, const char* text, const Rect& rect, UINT format, bool enabled) {
    drawLabelIn(dc, text, rect, format, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
}

void drawSysMenuBox(HDC dc, const Rect& box) {
    if (box.empty()) return;
    fillSolid(dc, box, GetSysColor(COLOR_BTNFACE));
    // The bar: white with a black outline and a grey shadow under and right.
    const int left = box.left + (box.width() - kSysMenuBarWidth) / 2;
    const int top = box.top + (box.height() - kSysMenuBarHeight) / 2;
    Rect bar{left, top, left + kSysMenuBarWidth, top + kSysMenuBarHeight};
    // The order makes the shadow: the bar covers all of it but one pixel at the right and bottom,
    // and the outline goes on last.
    fillSolid(dc, bar.offset(1, 1), GetSysColor(COLOR_BTNSHADOW));
    fillSolid(dc, bar, GetSysColor(COLOR_BTNHIGHLIGHT));
    drawOutline(dc, bar, GetSysColor(COLOR_WINDOWFRAME));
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
        fillSolid(dc, {box.right, band.top, std::min(box.right + 1, band.right), band.bottom},
                  GetSysColor(COLOR_WINDOWFRAME));
        // The title is centred in what remains beside the box. If the box takes the whole band
        // this area is empty, and neither background nor text is drawn.
        textArea.left = std::min(box.right + 1, band.right);
    }
    fillSolid(dc, textArea, background);
    if (!text || !*text || textArea.empty()) return;
    // The title in the system font, centred in what is left of the bar.
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    const INT length = INT(std::min<std::size_t>(std::strlen(text), 255));
    // Measured after the font is selected, since the extent depends on it. Width comes in the low
    // word and height in the high one.
    const DWORD extent = GetTextExtent(dc, text, length);
    const int textWidth = LOWORD(extent), textHeight = HIWORD(extent);
    // In an area 100 wide, text 40 wide starts at 30. Text 120 wide would start at -10 and is
    // moved to 2 instead, so its beginning stays readable.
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
        case FrameKind::Border: drawOutline(dc, all, frameColour); break;
        case FrameKind::Thick: {
            // A black line, the border colour, a black line.
            const int f = GetSystemMetrics(SM_CXFRAME);
            drawOutline(dc, all, frameColour);
            const COLORREF band = GetSysColor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
            for (int i = 1; i < f - 1; ++i) drawOutline(dc, all.inflated(-i, -i), band);
            drawOutline(dc, all.inflated(-(f - 1), -(f - 1)), frameColour);
            // The sizing marks across the band, a caption's height from
            // each corner.
            const int mark = GetSystemMetrics(SM_CYCAPTION) + f - 1;
            if (width > 2 * mark && height > 2 * mark) {
                for (int y : {mark, height - mark - 1}) {
                    fillSolid(dc, {0, y, f, y + 1}, frameColour);
                    fillSolid(dc, {width - f, y, width, y + 1}, frameColour);
                }
                for (int x : {mark, width - mark - 1}) {
                    fillSolid(dc, {x, 0, x + 1, f}, frameColour);
                    fillSolid(dc, {x, height - f, x + 1, height}, frameColour);
                }
            }
            break;
        }
        case FrameKind::Dialog: {
            // A black line, then the caption's colour: the active caption's
            // navy while the dialog is active, the inactive caption's white
            // while it is not. A dialog frame has no colour of its own in
            // [colors]; it follows the title bar, whose two colours the
            // Control Panel's Active and Inactive Title Bar set.
            const int f = GetSystemMetrics(SM_CXDLGFRAME);
            drawOutline(dc, all, frameColour);
            const COLORREF band = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
            for (int i = 1; i < f; ++i) drawOutline(dc, all.inflated(-i, -i), band);
            if (style & WS_BORDER) drawOutline(dc, all.inflated(-f, -f), frameColour);
            break;
        }
    }
    if (hasCaption(style)) {
        Rect band = captionBand(width, height, style, exStyle);
        drawCaption(dc, band, text, active, (style & WS_SYSMENU) != 0);
        fillSolid(dc, {band.left, band.bottom, band.right, band.bottom + kCaptionLine},
                  frameColour);
    }
}

void drawPushButton(HDC dc, const Rect& bounds, const char* text, bool isDefault,
                    const ButtonLook& look) {
    const COLORREF outline = GetSysColor(COLOR_WINDOWFRAME);
    const int l = bounds.left, t = bounds.top, r = bounds.right, b = bounds.bottom;
    // The outline leaves out its corner pixels, so the button looks rounded;
    // they show the dialog's background, which the button paints itself,
    // since the dialog's erase leaves the whole button out.
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    SetPixel(dc, INT(l), INT(t), background);
    SetPixel(dc, INT(r - 1), INT(t), background);
    SetPixel(dc, INT(l), INT(b - 1), background);
    SetPixel(dc, INT(r - 1), INT(b - 1), background);
    // Each side starts one pixel in and stops one short, which leaves the four corner pixels just
    // set untouched.
    drawLine(dc, l + 1, t, r - 1, t, outline);
    drawLine(dc, l + 1, b - 1, r - 1, b - 1, outline);
    drawLine(dc, l, t + 1, l, b - 1, outline);
    drawLine(dc, r - 1, t + 1, r - 1, b - 1, outline);
    Rect inside = bounds.inflated(-1, -1);
    // The default button has a second outline inside the first, so its face is a pixel smaller on
    // every side.
    if (isDefault) {
        drawOutline(dc, inside, outline);
        inside = inside.inflated(-1, -1);
    }
    fillSolid(dc, inside, GetSysColor(COLOR_BTNFACE));
    drawBevel(dc, inside, kButtonBevel, look.pressed);

    Rect face = inside.inflated(-kButtonBevel, -kButtonBevel);
    // The label moves one pixel right and down with the press. The focus rectangle is worked out
    // from the same moved face, so it follows.
    if (look.pressed) face = face.offset(1, 1);
    drawButtonLabel(dc, text, face, DT_CENTER | DT_VCENTER | DT_SINGLELINE, look.enabled);
    if (!look.focused) return;
    const Rect extent = singleLineExtent(dc, text, face);
    // Repeats the centring DrawText did for the label. In a face 50 wide, text 30 wide starts at
    // 10, so the focus rectangle starts at 8 and is 34 wide.
    const int left = face.left + (face.width() - extent.width()) / 2 - kPushFocusMarginX;
    const int top = face.top + (face.height() - extent.height()) / 2 - kFocusMarginY;
    drawFocusRect(dc, Rect::fromSize(left, top, extent.width() + 2 * kPushFocusMarginX,
                                     extent.height() + 2 * kFocusMarginY));
}

void drawCheckBox(HDC dc, const Rect& bounds, const char* text, UINT check,
                  const ButtonLook& look) {
    // Held down, it shows greyed, as a third state would.
    const UINT shown = look.pressed ? 2 : check;
    drawBoxAndLabel(dc, bounds, text, look, [&](const Rect& box) {
        fillSolid(dc, box, GetSysColor(shown == 2 ? COLOR_BTNFACE : COLOR_WINDOW));
        drawOutline(dc, box, GetSysColor(COLOR_WINDOWFRAME));
        // Since a pressed box is shown as state 2, it gets a grey cross even when it is not
        // checked.
        if (!shown) return;
        const COLORREF mark = GetSysColor(shown == 2 ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT);
        // The cross from corner to corner inside the frame; each line runs one
        // past, as LineTo leaves out its last pixel.
        drawLine(dc, box.left + 1, box.top + 1, box.right - 1, box.bottom - 1, mark);
        drawLine(dc, box.right - 2, box.top + 1, box.left, box.bottom - 1, mark);
    });
}

void drawRadioButton(HDC dc, const Rect& bounds, const char* text, bool checked,
                     const ButtonLook& look) {
    drawBoxAndLabel(dc, bounds, text, look, [&](const Rect& box) {
        HBRUSH fill = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
        HGDIOBJ previousBrush = SelectObject(dc, fill);
        // Ellipse fills with the selected brush and draws the ring with whatever pen the DC
        // already holds. The brush must be swapped out again before it can be deleted.
        Ellipse(dc, INT(box.left), INT(box.top), INT(box.right), INT(box.bottom));
        SelectObject(dc, previousBrush);
        DeleteObject(fill);
        if (checked)
            fillSolid(dc, box.inflated(-kRadioDotInset, -kRadioDotInset),
                      GetSysColor(COLOR_WINDOWTEXT));
    });
}

void drawGroupFrame(HDC dc, const Rect& bounds, const char* text) {
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    // The top edge runs through the middle of the title's line: text 16 high puts it 8 below the
    // top of the bounds.
    drawOutline(dc, {bounds.left, bounds.top + metrics.tmHeight / 2, bounds.right, bounds.bottom},
                GetSysColor(COLOR_WINDOWFRAME));
    if (!text || !*text) return;
    // Measured only after the outline is drawn, because the background fill that follows must
    // erase the part of the edge behind the title.
    const Rect title = singleLineExtent(
        dc, text,
        {bounds.left + kGroupTextIndent, bounds.top, bounds.right, bounds.top + metrics.tmHeight});
    // The frame is broken a little wider than the title.
    fillSolid(dc, title.inflated(kGroupTextGap, 0), GetSysColor(COLOR_WINDOW));
    drawWindowLabel(dc, text, {title.left, title.top, title.right + kGroupTextGap, title.bottom},
                    DT_SINGLELINE, true);
}

}  // namespace win16::user
