// GDI objects: bitmaps, brushes, pens, fonts, palettes, regions. Each is an
// entry of the System's handle table.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gdi/region.h"
#include "kernel/handles.h"
#include "surface.h"
#include "win16/wintypes.h"

namespace win16 {

struct FontFace;  // a baked bitmap font (gdi/fonts.h)

class GdiObject : public HandleObject {
  public:
    using HandleObject::HandleObject;
    static bool accepts(HandleKind kind) { return isGdiObjectKind(kind); }

    // Stock objects live as long as the system; deleting one does nothing.
    bool stock = false;
    bool permanent() const override { return stock; }
    // How many DCs hold this object selected; DeleteObject refuses while
    // any does.
    int selectCount = 0;
};

class BitmapObject : public GdiObject {
  public:
    BitmapObject(int width, int height, bool monochrome)
        : GdiObject(HandleKind::Bitmap), surface(width, height, monochrome) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Bitmap; }
    std::string describe() const override;

    Surface surface;
    // A bitmap is selected into at most one memory DC at a time.
    uint16_t selectedInto = 0;
};

class BrushObject : public GdiObject {
  public:
    BrushObject() : GdiObject(HandleKind::Brush) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Brush; }
    std::string describe() const override;

    UINT style = BS_SOLID;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN
    COLORREF color = 0;
    INT hatch = 0;
    // The 8x8 pattern for BS_PATTERN and BS_HATCHED brushes (for hatched
    // ones, 1 where the hatch colour goes); solid brushes leave it empty.
    std::vector<uint32_t> pattern;
    bool patternMonochrome = false;
};

class PenObject : public GdiObject {
  public:
    PenObject() : GdiObject(HandleKind::Pen) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Pen; }
    std::string describe() const override;

    UINT style = PS_SOLID;
    INT width = 1;
    COLORREF color = 0;
};

class FontObject : public GdiObject {
  public:
    FontObject() : GdiObject(HandleKind::Font) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Font; }
    std::string describe() const override;

    LOGFONT logFont{};
    const FontFace* face = nullptr;  // the baked face that realises it
};

class PaletteObject : public GdiObject {
  public:
    PaletteObject() : GdiObject(HandleKind::Palette) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Palette; }
    std::string describe() const override;

    std::vector<PALETTEENTRY> entries;
};

class RegionObject : public GdiObject {
  public:
    RegionObject() : GdiObject(HandleKind::Region) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Region; }
    std::string describe() const override;

    Region region;
};

}  // namespace win16
