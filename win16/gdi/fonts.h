// Bitmap fonts baked into the program at build time (tools/fontbake reads
// Debian's X11 bitmap Helvetica fonts with FreeType and writes the tables).
#pragma once

#include <cstdint>
#include <string_view>

namespace win16 {

struct Glyph {
    uint8_t width;    // advance in pixels; the bitmap is this wide
    uint32_t offset;  // into FontFace::bits: `height` rows of (width+7)/8 bytes, MSB first
};

struct FontFace {
    const char* name;  // "System", "Helv", "MS Sans Serif"
    int points;
    bool bold;
    int height;  // tmHeight: ascent + descent
    int ascent;
    int descent;
    int internalLeading;
    int externalLeading;
    int aveCharWidth;
    int maxCharWidth;
    uint8_t defaultChar;  // drawn for codes the code page leaves undefined
    Glyph glyphs[256];    // every code 0..255 has an entry
    const uint8_t* bits;
};

// The face for a request; never null: an unknown name gives the closest
// face. `height` is a LOGFONT height (negative: character height; 0: the
// default size).
const FontFace& findFontFace(std::string_view name, int height, bool bold);
const FontFace& systemFontFace();

}  // namespace win16
