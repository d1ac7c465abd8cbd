// fontbake: turns X11 bitmap fonts into the glyph tables of our GDI.
//
//   fontbake --output=FILE.cpp --face=NAME,POINTS,regular|bold,CELL,FONTFILE ...
//
// Each face is one bitmap strike (a .pcf.gz of xfonts-75dpi / xfonts-100dpi,
// read with FreeType through its Unicode map) laid into character cells of
// CELL rows, the way a Windows raster font stores its glyphs: every glyph is
// as wide as its advance and as high as the cell, with no bearings left over.
// Rows the strike lacks go on top, as internal leading, so the cell height
// matches the VGA font being stood in for while the baseline stays put.
//
// All 256 codes of the ANSI code page (Windows 1252) get a glyph: the font's
// own where the code page defines the character and the font has it, the
// default character (a box, as Windows drew it) everywhere else.
//
// The output is one C++ file that defines win16::baked::kFaces. The program
// that links it reads no font file at run time.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

// Windows 1252 to Unicode. 0 marks the codes the code page leaves undefined:
// the C0 controls, DEL and five holes in 0x80-0x9F.
uint32_t unicodeOf(int code) {
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
    };
    if (code < 0x20 || code == 0x7F) return 0;
    if (code >= 0x80 && code < 0xA0) return kHigh[code - 0x80];
    return static_cast<uint32_t>(code);  // ISO 8859-1 and Unicode agree here
}

// Where a glyph sits in the output: its bitmap rows, one 32-bit mask per
// cell row, bit x set for an inked pixel in column x.
struct CellGlyph {
    int advance = 0;
    std::vector<uint32_t> rows;
    friend bool operator<(const CellGlyph& a, const CellGlyph& b) {
        return std::tie(a.advance, a.rows) < std::tie(b.advance, b.rows);
    }
};

struct FaceSpec {
    std::string name;
    int points = 0;
    bool bold = false;
    int cell = 0;
    std::string file;
};

struct BakedFace {
    FaceSpec spec;
    int ascent = 0, descent = 0, internalLeading = 0;
    int aveCharWidth = 0, maxCharWidth = 0, baseUnitX = 0;
    int glyphIndex[256] = {};
    std::vector<CellGlyph> glyphs;  // distinct glyphs, in first-use order
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "fontbake: %s\n", message.c_str());
    std::exit(1);
}

FaceSpec parseFace(std::string_view text) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in{std::string(text)};
    while (std::getline(in, part, ',')) parts.push_back(part);
    if (parts.size() != 5)
        fail("--face wants NAME,POINTS,regular|bold,CELL,FILE: " + std::string(text));
    FaceSpec spec;
    spec.name = parts[0];
    spec.points = std::atoi(parts[1].c_str());
    if (parts[2] != "regular" && parts[2] != "bold") fail("weight must be regular or bold");
    spec.bold = parts[2] == "bold";
    spec.cell = std::atoi(parts[3].c_str());
    spec.file = parts[4];
    if (spec.name.empty() || spec.points <= 0 || spec.cell <= 0 || spec.cell > 64)
        fail("bad face " + std::string(text));
    return spec;
}

class Baker {
  public:
    Baker() {
        if (FT_Init_FreeType(&library_)) fail("cannot start FreeType");
    }
    ~Baker() { FT_Done_FreeType(library_); }
    Baker(const Baker&) = delete;
    Baker& operator=(const Baker&) = delete;

    BakedFace bake(const FaceSpec& spec) {
        FT_Face face = nullptr;
        if (FT_New_Face(library_, spec.file.c_str(), 0, &face)) fail("cannot read " + spec.file);
        BakedFace out = bakeOpen(spec, face);
        FT_Done_Face(face);
        return out;
    }

  private:
    BakedFace bakeOpen(const FaceSpec& spec, FT_Face face) {
        if (face->num_fixed_sizes < 1 || FT_Select_Size(face, 0))
            fail(spec.file + " is not a bitmap font");
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE))
            fail(spec.file + " has no Unicode map (use the ISO 10646 files)");

        BakedFace out;
        out.spec = spec;
        const int fontAscent = static_cast<int>(face->size->metrics.ascender >> 6);
        const int fontDescent = static_cast<int>(-(face->size->metrics.descender >> 6));
        const int leading = spec.cell - (fontAscent + fontDescent);
        if (leading < 0) fail(spec.file + " is taller than its cell");
        out.ascent = fontAscent + leading;
        out.descent = fontDescent;
        // The em of the requested size at 96 dpi; what the cell holds beyond
        // it is the internal leading (accents and the room above capitals).
        const int em = (spec.points * 96 + 36) / 72;
        out.internalLeading = std::max(0, spec.cell - em);

        const int capHeight = inkTop(face, 'H');
        const int boxAdvance = advanceOf(face, 'n');
        const CellGlyph box = makeBox(out, boxAdvance, capHeight);

        std::map<CellGlyph, int> seen;
        auto intern = [&](const CellGlyph& glyph) {
            auto [it, added] = seen.emplace(glyph, static_cast<int>(out.glyphs.size()));
            if (added) out.glyphs.push_back(glyph);
            return it->second;
        };
        for (int code = 0; code < 256; ++code) {
            const uint32_t unicode = unicodeOf(code);
            const FT_UInt index = unicode ? FT_Get_Char_Index(face, unicode) : 0;
            CellGlyph glyph = index ? render(out, face, index) : box;
            if (unicode && !index)
                std::fprintf(stderr, "fontbake: %s has no U+%04X (code 0x%02X): a box\n",
                             spec.file.c_str(), unicode, code);
            out.glyphIndex[code] = intern(glyph);
        }

        const auto& glyphOf = [&](int code) -> const CellGlyph& {
            return out.glyphs[out.glyphIndex[code]];
        };
        // Raster fonts give the width of 'x' as their average width; the
        // dialog manager scales by the average of the 52 letters instead.
        out.aveCharWidth = glyphOf('x').advance;
        int letters = 0;
        for (int c = 'A'; c <= 'Z'; ++c) letters += glyphOf(c).advance + glyphOf(c + 32).advance;
        out.baseUnitX = (letters + 26) / 52;
        for (const CellGlyph& g : out.glyphs)
            out.maxCharWidth = std::max(out.maxCharWidth, g.advance);
        return out;
    }

    int inkTop(FT_Face face, FT_ULong c) {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT)) return 0;
        return face->glyph->bitmap_top;
    }
    int advanceOf(FT_Face face, FT_ULong c) {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT)) return 0;
        return static_cast<int>(face->glyph->advance.x >> 6);
    }

    // The default character: an outline from the capital height down to the
    // baseline, one column in from each side.
    static CellGlyph makeBox(const BakedFace& face, int advance, int capHeight) {
        CellGlyph box;
        box.advance = std::max(advance, 4);
        box.rows.assign(face.spec.cell, 0);
        const int top = std::max(0, face.ascent - std::max(capHeight, 3));
        const int bottom = face.ascent - 1;
        const int right = box.advance - 2;
        const uint32_t sides = (1u << 1) | (1u << right);
        uint32_t full = 0;
        for (int x = 1; x <= right; ++x) full |= 1u << x;
        for (int y = top; y <= bottom; ++y) box.rows[y] = (y == top || y == bottom) ? full : sides;
        return box;
    }

    CellGlyph render(const BakedFace& face, FT_Face ft, FT_UInt index) {
        if (FT_Load_Glyph(ft, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) ||
            FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_MONO))
            fail("cannot render a glyph of " + face.spec.file);
        const FT_GlyphSlot slot = ft->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        CellGlyph glyph;
        glyph.advance = static_cast<int>(slot->advance.x >> 6);
        glyph.rows.assign(face.spec.cell, 0);
        // A few glyphs reach left of their origin (a j's tail, an italic
        // overhang): the cell has no room there, so they move right by as
        // much and grow their advance to match, as a raster font would have
        // drawn them.
        const int shift = std::max(0, -slot->bitmap_left);
        glyph.advance = std::max(glyph.advance + shift,
                                 slot->bitmap_left + shift + static_cast<int>(bitmap.width));
        if (glyph.advance > 32) fail("a glyph wider than 32 pixels in " + face.spec.file);
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            const int y = face.ascent - slot->bitmap_top + static_cast<int>(r);
            const unsigned char* line =
                bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
            for (unsigned c = 0; c < bitmap.width; ++c) {
                if (!(line[c >> 3] & (0x80 >> (c & 7)))) continue;
                const int x = slot->bitmap_left + shift + static_cast<int>(c);
                if (y < 0 || y >= face.spec.cell) {
                    ++clipped_;
                    continue;
                }
                glyph.rows[y] |= 1u << x;
            }
        }
        return glyph;
    }

  public:
    int clipped() const { return clipped_; }

  private:
    FT_Library library_ = nullptr;
    int clipped_ = 0;
};

std::string cString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void write(const std::string& path, const std::vector<BakedFace>& faces) {
    std::ostringstream o;
    o << "// Generated by tools/fontbake from Debian's X11 bitmap fonts. Do not edit.\n"
         "#include \"fonts.h\"\n\n"
         "namespace win16::baked {\n"
         "namespace {\n";
    std::vector<std::vector<uint32_t>> offsets(faces.size());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const BakedFace& face = faces[f];
        o << "\n// " << face.spec.name << " " << face.spec.points << " points"
          << (face.spec.bold ? " bold" : "") << ", from " << face.spec.file << "\n";
        o << "constexpr uint32_t kBits" << f << "[] = {\n";
        uint32_t offset = 0;
        for (const CellGlyph& g : face.glyphs) {
            offsets[f].push_back(offset);
            o << "   ";
            for (uint32_t row : g.rows) o << " 0x" << std::hex << row << std::dec << ",";
            o << "\n";
            offset += static_cast<uint32_t>(g.rows.size());
        }
        o << "};\n";
    }
    o << "\n}  // namespace\n\n"
         "extern const FontFace kFaces[] = {\n";
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const BakedFace& face = faces[f];
        o << "    {" << cString(face.spec.name) << ", " << face.spec.points << ", "
          << (face.spec.bold ? "true" : "false") << ", " << face.spec.cell << ", " << face.ascent
          << ", " << face.descent << ", " << face.internalLeading << ", 0, " << face.aveCharWidth
          << ", " << face.maxCharWidth << ", " << face.baseUnitX << ", kDefaultChar,\n     {";
        for (int code = 0; code < 256; ++code) {
            const int g = face.glyphIndex[code];
            o << (code % 8 == 0 ? "\n      " : " ") << "{" << face.glyphs[g].advance << ", "
              << offsets[f][g] << "},";
        }
        o << "\n     },\n     kBits" << f << "},\n";
    }
    o << "};\n"
         "extern const std::size_t kFaceCount = "
      << faces.size()
      << ";\n\n"
         "}  // namespace win16::baked\n";

    // Written only when it changes, so that a rebuild of the tool alone does
    // not recompile what includes nothing new.
    const std::string text = o.str();
    {
        std::ifstream old(path, std::ios::binary);
        std::ostringstream was;
        was << old.rdbuf();
        if (old && was.str() == text) return;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    std::vector<FaceSpec> specs;
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--output="))
            output = arg.substr(9);
        else if (arg.starts_with("--face="))
            specs.push_back(parseFace(arg.substr(7)));
        else if (arg == "--report")
            report = true;
        else
            fail("unknown argument " + std::string(arg));
    }
    if (specs.empty() || (output.empty() && !report))
        fail(
            "usage: fontbake --output=FILE.cpp [--report] --face=NAME,POINTS,WEIGHT,CELL,FILE ...");

    Baker baker;
    std::vector<BakedFace> faces;
    for (const FaceSpec& spec : specs) faces.push_back(baker.bake(spec));
    if (report) {
        for (const BakedFace& f : faces)
            std::printf(
                "%-14s %2d %-7s height %2d ascent %2d descent %d leading %d ave %d max %2d "
                "base units %dx%d glyphs %zu\n",
                f.spec.name.c_str(), f.spec.points, f.spec.bold ? "bold" : "regular", f.spec.cell,
                f.ascent, f.descent, f.internalLeading, f.aveCharWidth, f.maxCharWidth, f.baseUnitX,
                f.spec.cell, f.glyphs.size());
    }
    if (baker.clipped())
        std::fprintf(stderr, "fontbake: warning: %d inked pixels fall outside their cells\n",
                     baker.clipped());
    if (!output.empty()) write(output, faces);
    return 0;
}
