// Text: fonts as objects, and drawing and measuring text with the baked
// raster faces.
//
// A string occupies a box as high as the font's cell and as wide as the sum
// of its advances (plus the DC's character extra, or as the caller's widths
// array says). The text alignment places that box against the reference
// point; in OPAQUE mode the box is filled with the background colour, and in
// both modes the glyphs' inked pixels take the text colour.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "dc.h"
#include "fonts.h"
#include "gdi_state.h"
#include "kernel/system.h"
#include "objects.h"
#include "surface.h"
#include "win16/gdi.h"

namespace win16 {

namespace gdi {

void drawGlyphRun(Surface& surface, const Rect& clip, const GlyphRun& run, uint32_t ink) {
    const FontFace& face = *run.face;
    const int top = std::max(clip.top, run.top);
    const int bottom = std::min(clip.bottom, run.top + face.height);
    if (top >= bottom) return;
    int cellLeft = run.left;
    for (std::size_t i = 0; i < run.text.size(); ++i) {
        const Glyph& glyph = face.glyph(static_cast<uint8_t>(run.text[i]));
        const int advance = run.advances ? run.advances[i] : glyph.width + run.extra;
        // The columns of this cell that the clip lets through.
        const int first = std::max(clip.left - cellLeft, 0);
        const int last = std::min(clip.right - cellLeft, static_cast<int>(glyph.width));
        if (first < last) {
            const uint32_t below = last >= 32 ? ~0u : (1u << last) - 1;
            const uint32_t columns = below & ~((1u << first) - 1);
            for (int y = top; y < bottom; ++y) {
                uint32_t inked = face.row(glyph, y - run.top) & columns;
                uint32_t* line = surface.row(y);
                while (inked) {
                    line[cellLeft + std::countr_zero(inked)] = ink;
                    inked &= inked - 1;
                }
            }
        }
        cellLeft += advance;
    }
}

}  // namespace gdi

namespace {

const FontFace& faceOf(DeviceContext& dc) {
    if (const FontObject* font = gdi::object<FontObject>(dc.font); font && font->face)
        return *font->face;
    return systemFontFace();
}

// The box a run covers, from its left edge: the furthest any cell reaches
// (so a widths array that steps backwards still gets its cells filled) and
// the distance to where the next text would start.
struct RunExtent {
    int minLeft = 0;
    int maxRight = 0;
    int advance = 0;
};

RunExtent measure(const FontFace& face, std::string_view text, const INT* widths, int extra) {
    RunExtent extent;
    int x = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph& glyph = face.glyph(static_cast<uint8_t>(text[i]));
        const int advance = widths ? widths[i] : glyph.width + extra;
        extent.minLeft = std::min(extent.minLeft, x);
        extent.maxRight = std::max({extent.maxRight, x + glyph.width, x + advance});
        x += advance;
    }
    extent.advance = x;
    return extent;
}

void fillDeviceRect(DeviceContext& dc, const Rect& rect, uint32_t pixel) {
    ScreenWrites writes(*dc.surface);
    dc.forEachClipped(rect, [&](const Rect& part) {
        for (int y = part.top; y < part.bottom; ++y)
            writes.row(y, part.left, part.width(),
                       [&](uint32_t* row) { std::fill_n(row, part.width(), pixel); });
    });
}

Rect deviceRect(DeviceContext& dc, const RECT& r) {
    Rect out{dc.deviceX(r.left), dc.deviceY(r.top), dc.deviceX(r.right), dc.deviceY(r.bottom)};
    if (out.left > out.right) std::swap(out.left, out.right);
    if (out.top > out.bottom) std::swap(out.top, out.bottom);
    return out;
}

// TextOut and ExtTextOut: one path. `clipRect` (device pixels) limits the
// glyphs and the opaque box when ETO_CLIPPED is given.
BOOL drawText(HDC hdc, INT x, INT y, UINT options, const RECT* rect, LPCSTR text, int count,
              const INT* widths) {
    DeviceContext* dc = gdi::dcFromHandle(hdc);
    if (!dc || !dc->surface) return FALSE;
    if (count < 0 || (count > 0 && !text)) return FALSE;

    const uint32_t background = gdi::pixelFor(*dc, dc->bkColor, dc->surface->monochrome());
    std::optional<Rect> clipRect;
    if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
        const Rect r = deviceRect(*dc, *rect);
        if (options & ETO_OPAQUE) fillDeviceRect(*dc, r, background);
        if (options & ETO_CLIPPED) clipRect = r;
    }
    if (count == 0) return TRUE;

    const FontFace& face = faceOf(*dc);
    const std::string_view run(text, static_cast<std::size_t>(count));
    const RunExtent extent = measure(face, run, widths, dc->textCharacterExtra);

    const bool updateCP = dc->textAlign & TA_UPDATECP;
    int refX = updateCP ? dc->currentPosition.x : x;
    const int refY = updateCP ? dc->currentPosition.y : y;
    int left = refX;
    switch (dc->textAlign & TA_CENTER) {
        case TA_RIGHT: left = refX - extent.advance; break;
        case TA_CENTER: left = refX - extent.advance / 2; break;
        default: break;
    }
    int top = refY;
    switch (dc->textAlign & TA_BASELINE) {
        case TA_BASELINE: top = refY - face.ascent; break;
        case TA_BOTTOM: top = refY - face.height; break;
        default: break;
    }
    if (updateCP) {
        // Left-aligned text leaves the position after itself, right-aligned
        // text before itself; centred text leaves it where it was.
        if ((dc->textAlign & TA_CENTER) == TA_LEFT) refX += extent.advance;
        if ((dc->textAlign & TA_CENTER) == TA_RIGHT) refX -= extent.advance;
        dc->currentPosition.x = static_cast<INT>(refX);
    }

    gdi::GlyphRun glyphs{
        &face, run, dc->deviceX(left), dc->deviceY(top), widths, dc->textCharacterExtra};
    Rect box{glyphs.left + extent.minLeft, glyphs.top, glyphs.left + extent.maxRight,
             glyphs.top + face.height};
    if (clipRect) box = box.intersected(*clipRect);
    if (box.empty()) return TRUE;

    const uint32_t ink = gdi::pixelFor(*dc, dc->textColor, dc->surface->monochrome());
    const bool opaque = dc->bkMode == OPAQUE;
    // A raster font has no underlined or struck-out form of its own: GDI
    // draws the line across the run, under the baseline with a row of air
    // between, or through the middle of the small letters.
    int decorations[2] = {INT32_MIN, INT32_MIN};
    if (const FontObject* font = gdi::object<FontObject>(dc->font)) {
        if (font->logFont.lfUnderline)
            decorations[0] = glyphs.top + std::min(face.ascent + 1, face.height - 1);
        if (font->logFont.lfStrikeOut)
            decorations[1] =
                glyphs.top + face.ascent - (face.ascent - face.internalLeading) * 3 / 8;
    }
    Surface& surface = *dc->surface;
    ScreenWrites writes(surface);
    dc->forEachClipped(box, [&](const Rect& part) {
        writes.area(part, [&] {
            if (opaque)
                for (int row = part.top; row < part.bottom; ++row)
                    std::fill_n(surface.row(row) + part.left, part.width(), background);
            gdi::drawGlyphRun(surface, part, glyphs, ink);
            for (int row : decorations) {
                if (row < part.top || row >= part.bottom) continue;
                const int from = std::max(part.left, glyphs.left);
                const int to = std::min(part.right, glyphs.left + extent.advance);
                if (from < to) std::fill_n(surface.row(row) + from, to - from, ink);
            }
        });
    });
    return TRUE;
}

HFONT makeFont(const LOGFONT& logFont, const char* operation) {
    System& system = System::current();
    if (system.faults().shouldFail(operation)) return HFONT();
    auto font = std::make_unique<FontObject>();
    font->logFont = logFont;
    // The name may fill all 32 bytes without a terminating null.
    const std::string_view name(logFont.lfFaceName,
                                strnlen(logFont.lfFaceName, sizeof logFont.lfFaceName));
    font->face = &findFontFace(name, logFont.lfHeight, logFont.lfWeight >= FW_SEMIBOLD);
    return HFONT(system.handles().insert(std::move(font)));
}

}  // namespace

}  // namespace win16

using namespace win16;

BOOL TextOut(HDC dc, INT x, INT y, LPCSTR text, INT count) {
    return drawText(dc, x, y, 0, nullptr, text, count, nullptr);
}

BOOL ExtTextOut(HDC dc, INT x, INT y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const INT* widths) {
    return drawText(dc, x, y, options, rect, text, count, widths);
}

DWORD GetTextExtent(HDC hdc, LPCSTR text, INT count) {
    DeviceContext* dc = gdi::dcFromHandle(hdc);
    if (!dc) return 0;
    const FontFace& face = faceOf(*dc);
    int width = 0;
    if (count > 0 && text)
        width = measure(face, std::string_view(text, static_cast<std::size_t>(count)), nullptr,
                        dc->textCharacterExtra)
                    .advance;
    return MAKELONG(static_cast<WORD>(width), static_cast<WORD>(face.height));
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics) {
    DeviceContext* dc = gdi::dcFromHandle(hdc);
    if (!dc || !metrics) return FALSE;
    const FontFace& face = faceOf(*dc);
    TEXTMETRIC tm{};
    tm.tmHeight = static_cast<INT>(face.height);
    tm.tmAscent = static_cast<INT>(face.ascent);
    tm.tmDescent = static_cast<INT>(face.descent);
    tm.tmInternalLeading = static_cast<INT>(face.internalLeading);
    tm.tmExternalLeading = static_cast<INT>(face.externalLeading);
    tm.tmAveCharWidth = static_cast<INT>(face.aveCharWidth);
    tm.tmMaxCharWidth = static_cast<INT>(face.maxCharWidth);
    tm.tmWeight = face.bold ? FW_BOLD : FW_NORMAL;
    tm.tmFirstChar = 0;
    tm.tmLastChar = 255;
    tm.tmDefaultChar = face.defaultChar;
    tm.tmBreakChar = kBreakChar;
    // The low bit set means a variable-pitch font (the name of the bit
    // notwithstanding); both families are Swiss.
    tm.tmPitchAndFamily = FF_SWISS | 1;
    tm.tmCharSet = ANSI_CHARSET;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    *metrics = tm;
    return TRUE;
}

INT GetTextFace(HDC hdc, INT size, LPSTR out) {
    DeviceContext* dc = gdi::dcFromHandle(hdc);
    if (!dc || !out || size <= 0) return 0;
    const std::string_view name = faceOf(*dc).name;
    const std::size_t copied = std::min(name.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, name.data(), copied);
    out[copied] = '\0';
    return static_cast<INT>(copied);
}

DWORD SetTextCharacterExtra(HDC hdc, INT extra) {
    DeviceContext* dc = gdi::dcFromHandle(hdc);
    if (!dc) return 0x80000000;
    const INT previous = static_cast<INT>(dc->textCharacterExtra);
    dc->textCharacterExtra = extra;
    return static_cast<DWORD>(static_cast<WORD>(previous));
}

HFONT CreateFontIndirect(const LOGFONT* logFont) {
    if (!logFont) return HFONT();
    return makeFont(*logFont, "CreateFontIndirect");
}

HFONT CreateFont(INT height, INT width, INT escapement, INT orientation, INT weight, BYTE italic,
                 BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR faceName) {
    LOGFONT logFont{};
    logFont.lfHeight = height;
    logFont.lfWidth = width;
    logFont.lfEscapement = escapement;
    logFont.lfOrientation = orientation;
    logFont.lfWeight = weight;
    logFont.lfItalic = italic;
    logFont.lfUnderline = underline;
    logFont.lfStrikeOut = strikeOut;
    logFont.lfCharSet = charSet;
    logFont.lfOutPrecision = outPrecision;
    logFont.lfClipPrecision = clipPrecision;
    logFont.lfQuality = quality;
    logFont.lfPitchAndFamily = pitchAndFamily;
    if (faceName) std::strncpy(logFont.lfFaceName, faceName, LF_FACESIZE - 1);
    return makeFont(logFont, "CreateFont");
}
