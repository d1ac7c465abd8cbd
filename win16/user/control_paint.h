// The Windows 3.1 look of the dialog controls, drawn in one place: bevels,
// check boxes, group frames, edit borders and focus rectangles. Sizes are
// named here once.
#pragma once

#include "win16/windows.h"

namespace win16::look {

inline constexpr int kCheckBoxSize = 13;    // the square of a check box
inline constexpr int kCheckBoxGap = 4;      // between the square and its text
inline constexpr int kButtonBevel = 2;      // highlight and shadow width of a push button
inline constexpr int kGroupTextIndent = 8;  // where a group box's title starts
inline constexpr int kEditMargin = 2;       // text inset of an edit control

// A solid rectangle in a system colour.
void fillSysColor(HDC dc, const RECT& rect, INT colorIndex);
// A one-pixel rectangle outline.
void frame(HDC dc, const RECT& rect, COLORREF color);
// A push button's outline, bevel and face; `pressed` draws it pushed in,
// `isDefault` with the thick default border. Returns the face's rectangle,
// where the label goes.
RECT pushButton(HDC dc, const RECT& bounds, bool pressed, bool isDefault);
// The square of a check box with its cross when checked (2: greyed).
void checkBox(HDC dc, const RECT& box, UINT check);
// The dotted focus rectangle.
void focusRect(HDC dc, const RECT& rect);
// Text with its & prefix underlined, in the DC's font and colours.
void label(HDC dc, LPCSTR text, RECT rect, UINT format, bool enabled);

}  // namespace win16::look
