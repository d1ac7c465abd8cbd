// The two faces the error boxes are lettered in, drawn for them: sans-serif
// capitals 12 pixels high, one bold (every stroke two pixels) and one regular
// (two-pixel uprights, one-pixel horizontals), each with only the characters
// the boxes spell.
#pragma once

#include <string_view>

#include "canvas.h"

namespace art {

enum class Weight { Regular, Bold };

// Where a character of a laid-out line landed, for the mnemonic underline.
struct InkSpan {
    int x0 = 0;
    int x1 = -1;
};

// The ink width of `text` at the face's natural spacing.
int naturalWidth(std::string_view text, Weight weight);

// Draws `text` with the top of its capitals at row `top`, its ink from
// column x0 to x1 exactly: the difference from the natural width is spread
// over the gaps, word spaces first. Returns the ink span of character
// `mark` (or an empty span for -1).
InkSpan drawText(Canvas& canvas, std::string_view text, Weight weight, int x0, int x1, int top,
                 uint8_t colour, int mark = -1);

}  // namespace art
