// The one painter of the Windows 3.1 look: frames, borders, the caption bar
// and the system-menu box, and the flat fills and bevels that controls use.
// Geometry and colours live here once; callers hand it a DC (which clips)
// and rectangles in that DC's coordinates.
#pragma once

#include "gdi/region.h"
#include "win16/wintypes.h"

namespace win16::user::look {

// The caption bar: the coloured band and the frame-coloured line below it.
inline constexpr int kCaptionBand = 18;
inline constexpr int kCaptionLine = 1;
// The system-menu box is a square as tall as the band, with a line right of it.
inline constexpr int kSysMenuBox = 18;
// The bar inside the system-menu box.
inline constexpr int kSysMenuBarWidth = 13;
inline constexpr int kSysMenuBarHeight = 3;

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

// Draws the whole non-client area; `dc` is a window DC (origin at the
// window's corner).
void drawNonClient(HDC dc, int width, int height, DWORD style, DWORD exStyle, bool active,
                   const char* text);
// The caption band alone, as WM_NCACTIVATE and WM_SETTEXT redraw it.
void drawCaption(HDC dc, const Rect& band, const char* text, bool active, bool sysMenu);
void drawSysMenuBox(HDC dc, const Rect& box);

// Flat pieces.
void fill(HDC dc, const Rect& rect, COLORREF colour);
void outline(HDC dc, const Rect& rect, COLORREF colour);
// The raised bevel of a button face: highlight top and left, shadow bottom
// and right, `depth` pixels deep; pressed swaps them for a flat shadow.
void bevel(HDC dc, const Rect& rect, int depth, bool pressed);

}  // namespace win16::user::look
