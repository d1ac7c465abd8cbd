// Bitmap fonts baked into the program at build time (tools/fontbake reads
// Debian's X11 bitmap Helvetica fonts with FreeType and writes the tables).
//
// A face is a raster font in the Windows manner: every glyph fills a cell as
// high as the font (tmHeight) and as wide as its advance, with no bearings,
// so drawing a glyph is copying its cell and the opaque background of a
// string is exactly the union of its cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gdi/region.h"

namespace win16 {

class Surface;

struct Glyph {
    uint8_t width;    // advance in pixels; the cell is this wide (at most 32)
    uint32_t offset;  // into FontFace::bits: `height` row masks, bit x = column x
};

// The code every face reports as its default character: DEL, which the ANSI
// code page leaves undefined, so it draws the box like every undefined code.
inline constexpr uint8_t kDefaultChar = 0x7F;
inline constexpr uint8_t kBreakChar = 0x20;

struct FontFace {
    const char* name;  // "System", "MS Sans Serif"
    int points;
    bool bold;
    int height;  // tmHeight: ascent + descent
    int ascent;
    int descent;
    int internalLeading;
    int externalLeading;
    int aveCharWidth;  // tmAveCharWidth: the width of 'x', as raster fonts give it
    int maxCharWidth;
    int baseUnitX;        // the rounded average width of A-Z a-z: the dialog base unit
    uint8_t defaultChar;  // drawn for codes the code page leaves undefined
    Glyph glyphs[256];    // every code 0..255 has an entry
    const uint32_t* bits;

    const Glyph& glyph(uint8_t code) const { return glyphs[code]; }
    // Row `y` (0 at the top of the cell) of a glyph's cell.
    uint32_t row(const Glyph& g, int y) const { return bits[g.offset + static_cast<uint32_t>(y)]; }
    // The width of a run of text: the sum of its advances.
    int textWidth(std::string_view text) const {
        int width = 0;
        for (char c : text) width += glyphs[static_cast<uint8_t>(c)].width;
        return width;
    }
};

// The tables fontbake writes (a generated file of the build).
namespace baked {
extern const FontFace kFaces[];
extern const std::size_t kFaceCount;
}  // namespace baked

// Every baked face, the system font first.
std::span<const FontFace> bakedFaces();

// The face for a request; never null. `height` is a LOGFONT height at 96
// dpi: negative for the character height (the em), positive for the cell
// height (tmHeight), 0 for the default size (8 points). An unknown name
// gives MS Sans Serif, the face a dialog asks for; "Helv" is MS Sans Serif
// under its Windows 3.0 name.
const FontFace& findFontFace(std::string_view name, int height, bool bold);
// The stock SYSTEM_FONT and the font of every new DC.
const FontFace& systemFontFace();

namespace gdi {

// A run of text laid out on a surface: the cells of `text` side by side from
// device pixel (left, top), each `advances[i]` pixels after the one before
// (or its glyph's width plus `extra` when `advances` is null).
struct GlyphRun {
    const FontFace* face;
    std::string_view text;
    int left, top;
    const int16_t* advances = nullptr;
    int extra = 0;
};

// Sets the inked pixels of the run that fall inside `clip` (device pixels,
// already within the surface) to `ink`; the cells' other pixels are left as
// they are. The caller fills the background and marks what changed.
void drawGlyphRun(Surface& surface, const Rect& clip, const GlyphRun& run, uint32_t ink);

}  // namespace gdi

}  // namespace win16
