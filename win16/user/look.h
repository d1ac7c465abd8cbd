// The one painter of the Windows 3.1 look: window frames, the caption bar
// and the system-menu box, and the dialog controls' faces: push buttons with
// their bevel, check boxes, radio buttons, group frames, labels and focus
// rectangles. Geometry, sizes and colours live here once; callers hand it a
// DC (which clips) and rectangles in that DC's coordinates.
#pragma once

#include "gdi/region.h"
#include "win16/wintypes.h"

namespace win16::user {

// The caption bar: the coloured band and the frame-coloured line below it.
inline constexpr int kCaptionBand = 18;
inline constexpr int kCaptionLine = 1;
// The system-menu box is a square as tall as the band, with a line right of it.
inline constexpr int kSysMenuBox = 18;
// The bar inside the system-menu box.
inline constexpr int kSysMenuBarWidth = 13;
inline constexpr int kSysMenuBarHeight = 3;

// The dialog controls.
inline constexpr int kButtonBevel = 2;    // highlight and shadow width of a push button
inline constexpr int kCheckBoxSize = 13;  // the square of a check box, the circle of a radio button
inline constexpr int kCheckBoxGap = 4;    // between the square and its text
inline constexpr int kRadioDotInset = 4;  // the dot of a chosen radio button, inside its circle
inline constexpr int kGroupTextIndent = 8;  // where a group box's title starts
inline constexpr int kGroupTextGap = 2;     // the frame left out on each side of the title
inline constexpr int kEditMargin = 2;       // text inset of an edit control

enum class FrameKind { None, Border, Dialog, Thick };

FrameKind frameKindOf(DWORD style, DWORD exStyle);
bool hasCaption(DWORD style);
// Pixels of frame on each side (the border line inside a dialog frame
// included).
int frameThickness(DWORD style, DWORD exStyle);
// Where things are, relative to the window's top-left corner, for a window
// of the given size.
Rect clientArea(int width, int height, DWORD style, DWORD exStyle);
Rect captionBand(int width, int height, DWORD style, DWORD exStyle);
Rect sysMenuBox(int width, int height, DWORD style, DWORD exStyle);

// Draws the whole non-client area, the border of an edit control included;
// `dc` is a window DC (origin at the window's corner).
void drawNonClient(HDC dc, int width, int height, DWORD style, DWORD exStyle, bool active,
                   const char* text);
// The caption band alone, as WM_NCACTIVATE and WM_SETTEXT redraw it.
void drawCaption(HDC dc, const Rect& band, const char* text, bool active, bool sysMenu);
void drawSysMenuBox(HDC dc, const Rect& box);

// Flat pieces.
void fillSolid(HDC dc, const Rect& rect, COLORREF colour);
// A one-pixel line around the inside of `rect`.
void drawOutline(HDC dc, const Rect& rect, COLORREF colour);
// The raised bevel of a button face: highlight top and left, shadow bottom
// and right, `depth` pixels deep, meeting on the diagonal at the corners;
// pressed swaps it for a one-pixel shadow at the top and left.
void drawBevel(HDC dc, const Rect& rect, int depth, bool pressed);
// The dotted focus rectangle.
void drawFocusRect(HDC dc, const Rect& rect);

// Text in the DC's font over what is there, its & prefix underlined (unless
// the format says DT_NOPREFIX): on a button's face, greyed when disabled in
// the grey text colour, or dithered as GrayString does where that colour is
// the face's own; on a window's background, in the grey text colour.
void drawButtonLabel(HDC dc, const char* text, const Rect& rect, UINT format, bool enabled);
void drawWindowLabel(HDC dc, const char* text, const Rect& rect, UINT format, bool enabled);

// What a button shows of its state.
struct ButtonLook {
    bool pressed = false;  // held down: by the mouse, the space bar or BM_SETSTATE
    bool enabled = true;
    bool focused = false;  // the focus rectangle around its label
};

// The controls of the BUTTON class, each filling all of `bounds` but the
// group frame, which leaves the parent's background inside it.
// A push button: outlined with its corners left out, the thick border when
// it is the default button, the bevelled face and the label centred on it.
void drawPushButton(HDC dc, const Rect& bounds, const char* text, bool isDefault,
                    const ButtonLook& look);
// A check box: the square at the left, crossed when `check` is 1, greyed
// when 2 and while held down; the label right of it.
void drawCheckBox(HDC dc, const Rect& bounds, const char* text, UINT check, const ButtonLook& look);
// A radio button: the circle at the left, with its dot when checked.
void drawRadioButton(HDC dc, const Rect& bounds, const char* text, bool checked,
                     const ButtonLook& look);
// A group box: the frame from half the font's height down, broken by the
// title near its top-left corner.
void drawGroupFrame(HDC dc, const Rect& bounds, const char* text);

}  // namespace win16::user
