#include <cstdio>
#include <cstring>
#include <utility>

#include "fonts.h"
#include "gdi_state.h"
#include "host/host.h"

namespace win16 {
namespace gdi {

namespace {

// The twenty colours every palette device reserves: Windows 3.1's default
// palette, in its order.
constexpr PALETTEENTRY kDefaultPalette[] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

struct StockFont {
    int index;
    const char* name;
    bool bold;
};
// The system font of 3.1 is bold; the others are the faces a VGA driver
// names. findFontFace gives the closest baked face for each.
constexpr StockFont kStockFonts[] = {
    {OEM_FIXED_FONT, "Terminal", false},   {ANSI_FIXED_FONT, "Courier", false},
    {ANSI_VAR_FONT, "Helv", false},        {SYSTEM_FONT, "System", true},
    {DEVICE_DEFAULT_FONT, "System", true}, {SYSTEM_FIXED_FONT, "Fixedsys", false},
};

uint16_t insertStock(System& system, std::unique_ptr<GdiObject> object) {
    object->stock = true;
    return system.handles().insert(std::move(object));
}

}  // namespace

GdiState::GdiState(System& system) : screen(system.host().framebuffer()) {
    auto brush = [&](UINT style, COLORREF color) {
        auto b = std::make_unique<BrushObject>();
        b->style = style;
        b->color = color;
        return insertStock(system, std::move(b));
    };
    stock[WHITE_BRUSH] = brush(BS_SOLID, RGB(255, 255, 255));
    stock[LTGRAY_BRUSH] = brush(BS_SOLID, RGB(192, 192, 192));
    stock[GRAY_BRUSH] = brush(BS_SOLID, RGB(128, 128, 128));
    stock[DKGRAY_BRUSH] = brush(BS_SOLID, RGB(64, 64, 64));
    stock[BLACK_BRUSH] = brush(BS_SOLID, RGB(0, 0, 0));
    stock[NULL_BRUSH] = brush(BS_NULL, 0);

    auto pen = [&](UINT style, COLORREF color) {
        auto p = std::make_unique<PenObject>();
        p->style = style;
        p->color = color;
        return insertStock(system, std::move(p));
    };
    stock[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
    stock[BLACK_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
    stock[NULL_PEN] = pen(PS_NULL, 0);

    for (const StockFont& f : kStockFonts) {
        auto font = std::make_unique<FontObject>();
        const FontFace& face =
            f.index == SYSTEM_FONT ? systemFontFace() : findFontFace(f.name, 0, f.bold);
        font->face = &face;
        LOGFONT& lf = font->logFont;
        lf.lfHeight = static_cast<INT>(face.height);
        lf.lfWidth = static_cast<INT>(face.aveCharWidth);
        lf.lfWeight = face.bold ? FW_BOLD : FW_NORMAL;
        lf.lfCharSet = f.index == OEM_FIXED_FONT ? OEM_CHARSET : ANSI_CHARSET;
        lf.lfPitchAndFamily =
            (f.index == ANSI_VAR_FONT || f.index == SYSTEM_FONT || f.index == DEVICE_DEFAULT_FONT)
                ? VARIABLE_PITCH | FF_SWISS
                : FIXED_PITCH | FF_MODERN;
        std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face.name);
        stock[f.index] = insertStock(system, std::move(font));
    }

    auto palette = std::make_unique<PaletteObject>();
    palette->entries.assign(std::begin(kDefaultPalette), std::end(kDefaultPalette));
    stock[DEFAULT_PALETTE] = insertStock(system, std::move(palette));
}

GdiState::~GdiState() = default;

GdiState& state() {
    return System::current().part<GdiState>();
}

void noteMisuse(std::string what) {
    state().misuse.push_back(std::move(what));
}

const std::vector<std::string>& misuses() {
    return state().misuse;
}

Surface& screenSurface() {
    return state().screen;
}

uint32_t monochromePixel(uint32_t pixel) {
    // Nearest of black and white by the sum of the channels, as a
    // monochrome driver's colour mapping picks them.
    const unsigned sum = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
    return sum >= 384 ? 0xFFFFFFu : 0u;
}

}  // namespace gdi
}  // namespace win16
