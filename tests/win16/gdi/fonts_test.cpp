// The baked faces: VGA metrics, a glyph for every code, and the face chosen
// for a request.
#include <gtest/gtest.h>

#include <string>

#include "fonts.h"

namespace {

using win16::bakedFaces;
using win16::findFontFace;
using win16::FontFace;
using win16::Glyph;
using win16::systemFontFace;

bool sameGlyph(const FontFace& face, uint8_t a, uint8_t b) {
    const Glyph& ga = face.glyph(a);
    const Glyph& gb = face.glyph(b);
    if (ga.width != gb.width) return false;
    for (int y = 0; y < face.height; ++y)
        if (face.row(ga, y) != face.row(gb, y)) return false;
    return true;
}

int inkedPixels(const FontFace& face, uint8_t code) {
    int n = 0;
    for (int y = 0; y < face.height; ++y) n += __builtin_popcount(face.row(face.glyph(code), y));
    return n;
}

std::string describe(const FontFace& f) {
    return std::string(f.name) + " " + std::to_string(f.points) + (f.bold ? " bold" : "");
}

// The cells and base units of the VGA fonts the faces stand in for: the
// system font 8 by 16, 8-point MS Sans Serif 6 by 13.
TEST(BakedFaces, HaveTheVgaCellsAndDialogBaseUnits) {
    struct Case {
        const char* name;
        bool bold;
        int height, ascent, baseUnitX;
    };
    const Case cases[] = {
        {"System", true, 16, 13, 8},
        {"MS Sans Serif", false, 13, 11, 6},
        {"MS Sans Serif", true, 13, 11, 6},
    };
    for (const Case& c : cases) {
        const FontFace& face = c.bold && std::string(c.name) == "System"
                                   ? systemFontFace()
                                   : findFontFace(c.name, -11, c.bold);
        SCOPED_TRACE(describe(face));
        EXPECT_STREQ(face.name, c.name);
        EXPECT_EQ(face.bold, c.bold);
        EXPECT_EQ(face.height, c.height);
        EXPECT_EQ(face.ascent, c.ascent);
        EXPECT_EQ(face.ascent + face.descent, face.height);
        EXPECT_EQ(face.baseUnitX, c.baseUnitX);
        // The base unit is what the letters really measure, not a label.
        int letters = 0;
        for (char ch = 'A'; ch <= 'Z'; ++ch)
            letters += face.textWidth(std::string{ch, static_cast<char>(ch + 32)});
        EXPECT_EQ((letters + 26) / 52, face.baseUnitX);
    }
    EXPECT_EQ(systemFontFace().aveCharWidth, 7);  // what the VGA system font reports
}

// Every code of every face has a cell that draws something, and the code
// page's holes draw the default character's box while its additions in
// 0x80-0x9F draw the font's own glyphs.
TEST(BakedFaces, EveryCodeHasAGlyphAndHolesDrawTheDefaultBox) {
    const int holes[] = {0x00, 0x01, 0x09, 0x0A, 0x0D, 0x1F, 0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D};
    const int additions[] = {0x80, 0x82, 0x85, 0x8A, 0x8C, 0x8E, 0x91, 0x93,
                             0x96, 0x97, 0x99, 0x9A, 0x9C, 0x9E, 0x9F};
    for (const FontFace& face : bakedFaces()) {
        SCOPED_TRACE(describe(face));
        EXPECT_EQ(face.defaultChar, 0x7F);
        for (int code = 0; code < 256; ++code) {
            const Glyph& g = face.glyph(static_cast<uint8_t>(code));
            ASSERT_GT(g.width, 0) << code;
            ASSERT_LE(g.width, 32) << code;
            // No ink beyond the cell: the renderer and the opaque box agree.
            if (g.width < 32) {
                for (int y = 0; y < face.height; ++y)
                    ASSERT_EQ(face.row(g, y) >> g.width, 0u) << code;
            }
            if (code == ' ' || code == 0xA0)
                EXPECT_EQ(inkedPixels(face, static_cast<uint8_t>(code)), 0);
            else
                EXPECT_GT(inkedPixels(face, static_cast<uint8_t>(code)), 0) << code;
        }
        for (int code : holes) EXPECT_TRUE(sameGlyph(face, code, face.defaultChar)) << code;
        for (int code : additions) EXPECT_FALSE(sameGlyph(face, code, face.defaultChar)) << code;
        EXPECT_FALSE(sameGlyph(face, 'A', face.defaultChar));
        EXPECT_FALSE(sameGlyph(face, 0x8A, 'S')) << "S caron is not a plain S";
        EXPECT_FALSE(sameGlyph(face, 0xE9, 'e')) << "e acute is not a plain e";
    }
}

TEST(FindFontFace, MapsNamesHeightsAndWeights) {
    struct Case {
        const char* name;
        int height;
        bool bold;
        const char* face;
        int cell;
        bool faceBold;
    };
    const Case cases[] = {
        // The dialog templates' fonts: 8 points is a character height of 11
        // pixels at 96 dpi, a cell of 13.
        {"Helv", -11, false, "MS Sans Serif", 13, false},
        {"MS Sans Serif", -11, true, "MS Sans Serif", 13, true},
        {"helv", 13, false, "MS Sans Serif", 13, false},
        {"Helv", 0, false, "MS Sans Serif", 13, false},
        // Larger requests get the larger face, the nearest one beyond it.
        {"MS Sans Serif", -13, false, "MS Sans Serif", 16, false},
        {"MS Sans Serif", 16, true, "MS Sans Serif", 16, true},
        {"MS Sans Serif", 200, false, "MS Sans Serif", 16, false},
        {"MS Sans Serif", -1, false, "MS Sans Serif", 13, false},
        // Unknown names fall back on the dialog face.
        {"Arial", -11, false, "MS Sans Serif", 13, false},
        {"", 0, true, "MS Sans Serif", 13, true},
        {"System", 0, false, "System", 16, true},
        {"SYSTEM", -11, false, "System", 16, true},
    };
    for (const Case& c : cases) {
        const FontFace& face = findFontFace(c.name, c.height, c.bold);
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.height));
        EXPECT_STREQ(face.name, c.face);
        EXPECT_EQ(face.height, c.cell);
        EXPECT_EQ(face.bold, c.faceBold);
    }
    EXPECT_EQ(&findFontFace("System", 0, true), &systemFontFace());
    EXPECT_EQ(&bakedFaces().front(), &systemFontFace());
}

}  // namespace
