#include "dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dc.h"
#include "gdi_state.h"
#include "objects.h"
#include "support/test_system.h"
#include "win16/gdi.h"
#include "win16/gdi/canvas.h"
#include "win16/user.h"

namespace win16 {
namespace {

using DibTest = wrecktest::PlatformTest;

// A packed image built in the test: header, colour table, then bits.
struct Image {
    std::vector<uint8_t> info;  // header and table
    std::vector<uint8_t> bits;
    BITMAPINFOHEADER& header() { return *reinterpret_cast<BITMAPINFOHEADER*>(info.data()); }
    const BITMAPINFO* bitmapInfo() const {
        return reinterpret_cast<const BITMAPINFO*>(info.data());
    }
};

// The colour of image pixel (x, y), y counted from the top.
uint32_t colourOf(int index) {
    const auto channel = [](int v) { return static_cast<uint32_t>(v & 0xFF); };
    return channel(index * 40 + 10) << 16 | channel(index * 7) << 8 | channel(255 - index * 3);
}
int indexOf(int x, int y, int colours) {
    return (x + 2 * y) % colours;
}

Image makeImage(int bitCount, int width, int height, bool topDown) {
    Image image;
    const int colours = bitCount <= 8 ? 1 << bitCount : 0;
    image.info.resize(sizeof(BITMAPINFOHEADER) + 4 * static_cast<std::size_t>(colours));
    BITMAPINFOHEADER& h = image.header();
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = topDown ? -height : height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitCount);
    h.biCompression = BI_RGB;
    for (int i = 0; i < colours; ++i) {
        const uint32_t c = colourOf(i);
        uint8_t* q = image.info.data() + sizeof h + 4 * i;
        q[0] = c & 0xFF;
        q[1] = (c >> 8) & 0xFF;
        q[2] = (c >> 16) & 0xFF;
    }
    const int rowBytes = (width * bitCount + 31) / 32 * 4;
    image.bits.assign(static_cast<std::size_t>(rowBytes) * height, 0);
    for (int y = 0; y < height; ++y) {
        const int storage = topDown ? y : height - 1 - y;
        uint8_t* row = image.bits.data() + static_cast<std::size_t>(storage) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const int index = indexOf(x, y, colours ? colours : 16);
            switch (bitCount) {
                case 1: row[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8)); break;
                case 4: row[x / 2] |= static_cast<uint8_t>(index << (x % 2 ? 0 : 4)); break;
                case 8: row[x] = static_cast<uint8_t>(index); break;
                case 24: {
                    const uint32_t c = colourOf(index);
                    row[3 * x] = c & 0xFF;
                    row[3 * x + 1] = (c >> 8) & 0xFF;
                    row[3 * x + 2] = (c >> 16) & 0xFF;
                    break;
                }
            }
        }
    }
    return image;
}

struct Canvas : MemoryCanvas {
    Canvas(int width, int height) : MemoryCanvas(width, height) { fill(0x00ABCDEF); }
    bool untouched() {
        for (int y = 0; y < surface().height(); ++y)
            for (int x = 0; x < surface().width(); ++x)
                if (at(x, y) != 0x00ABCDEF) return false;
        return true;
    }
};

TEST_F(DibTest, EveryDepthAndOrientationLandsTopRowFirst) {
    for (int bitCount : {1, 4, 8, 24})
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << bitCount << " bits" << (topDown ? " top-down" : ""));
            Canvas canvas(12, 8);
            // 9 wide: rows of 1 and 4 bits end inside a byte.
            Image image = makeImage(bitCount, 9, 5, topDown);
            ASSERT_EQ(StretchDIBits(canvas.dc, 2, 1, 9, 5, 0, 0, 9, 5, image.bits.data(),
                                    image.bitmapInfo(), DIB_RGB_COLORS, SRCCOPY),
                      5);
            const int colours = bitCount <= 8 ? 1 << bitCount : 16;
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 9; ++x)
                    ASSERT_EQ(canvas.at(2 + x, 1 + y), colourOf(indexOf(x, y, colours)))
                        << x << "," << y;
            EXPECT_EQ(canvas.at(1, 1), 0x00ABCDEFu);
            EXPECT_EQ(canvas.at(2, 0), 0x00ABCDEFu);
            EXPECT_EQ(canvas.at(11, 6), 0x00ABCDEFu);
        }
}

TEST_F(DibTest, ScalesByNearestAndTakesASourceRectangleFromTheBottom) {
    Canvas canvas(8, 8);
    Image image = makeImage(8, 4, 4, false);
    ASSERT_TRUE(StretchDIBits(canvas.dc, 0, 0, 8, 8, 0, 0, 4, 4, image.bits.data(),
                              image.bitmapInfo(), DIB_RGB_COLORS, SRCCOPY));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(canvas.at(x, y), colourOf(indexOf(x / 2, y / 2, 256))) << x << "," << y;
    // In a bottom-up image the source y counts from the bottom row: the
    // bottom-left 2x1 pixels are image rows 3.
    canvas.fill(0x00ABCDEF);
    ASSERT_TRUE(StretchDIBits(canvas.dc, 0, 0, 2, 1, 0, 0, 2, 1, image.bits.data(),
                              image.bitmapInfo(), DIB_RGB_COLORS, SRCCOPY));
    EXPECT_EQ(canvas.at(0, 0), colourOf(indexOf(0, 3, 256)));
    EXPECT_EQ(canvas.at(1, 0), colourOf(indexOf(1, 3, 256)));
    EXPECT_EQ(canvas.at(0, 1), 0x00ABCDEFu);
}

TEST_F(DibTest, AnImagePartlyOffTheBitmapDrawsWhatFallsInside) {
    Canvas canvas(3, 3);
    Image image = makeImage(8, 6, 5, true);
    ASSERT_TRUE(StretchDIBits(canvas.dc, -2, -1, 6, 5, 0, 0, 6, 5, image.bits.data(),
                              image.bitmapInfo(), DIB_RGB_COLORS, SRCCOPY));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(canvas.at(x, y), colourOf(indexOf(x + 2, y + 1, 256))) << x << "," << y;
}

TEST_F(DibTest, PaletteIndicesReadTheSelectedPalette) {
    Canvas canvas(4, 1);
    Image image = makeImage(4, 4, 1, false);
    // The table now holds indices (WORDs) into the DC's palette: entry i
    // names palette index 3 - i.
    auto* table = reinterpret_cast<WORD*>(image.info.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < 16; ++i) table[i] = static_cast<WORD>(i < 4 ? 3 - i : 0);
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + 4 * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 4;
    for (int i = 0; i < 4; ++i) logical->palPalEntry[i] = {static_cast<BYTE>(i * 50), 1, 2, 0};
    HPALETTE palette = CreatePalette(logical);
    HPALETTE previous = SelectPalette(canvas.dc, palette, FALSE);
    EXPECT_EQ(HGDIOBJ(previous), GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(canvas.dc), 0u);
    ASSERT_TRUE(StretchDIBits(canvas.dc, 0, 0, 4, 1, 0, 0, 4, 1, image.bits.data(),
                              image.bitmapInfo(), DIB_PAL_COLORS, SRCCOPY));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(canvas.at(x, 0), (static_cast<uint32_t>((3 - x) * 50) << 16) | 0x0102u) << x;
    EXPECT_FALSE(DeleteObject(palette));  // still selected
    EXPECT_EQ(SelectPalette(canvas.dc, previous, FALSE), palette);
    EXPECT_TRUE(DeleteObject(palette));
}

TEST_F(DibTest, MalformedHeadersDrawNothingAndFail) {
    struct Case {
        const char* name;
        void (*spoil)(BITMAPINFOHEADER&);
    };
    const Case cases[] = {
        {"header size 0", [](BITMAPINFOHEADER& h) { h.biSize = 0; }},
        {"header size between the two kinds", [](BITMAPINFOHEADER& h) { h.biSize = 24; }},
        {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
        {"2 bits per pixel", [](BITMAPINFOHEADER& h) { h.biBitCount = 2; }},
        {"0 bits per pixel", [](BITMAPINFOHEADER& h) { h.biBitCount = 0; }},
        {"run-length compressed", [](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE4; }},
        {"unknown compression", [](BITMAPINFOHEADER& h) { h.biCompression = 77; }},
        {"width 0", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
        {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -4; }},
        {"height 0", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }},
        {"width whose row size overflows 32 bits",
         [](BITMAPINFOHEADER& h) { h.biWidth = 0x7FFFFFFF; }},
        {"most negative height", [](BITMAPINFOHEADER& h) { h.biHeight = -0x7FFFFFFF - 1; }},
        {"image size smaller than the rows", [](BITMAPINFOHEADER& h) { h.biSizeImage = 7; }},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        Image image = makeImage(4, 4, 4, false);
        c.spoil(image.header());
        EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 4, 0, 0, 4, 4, image.bits.data(),
                                image.bitmapInfo(), DIB_RGB_COLORS, SRCCOPY),
                  0)
            << c.name;
        EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 4, 4, 0, 0, 0, 4, image.bits.data(),
                                    image.bitmapInfo(), DIB_RGB_COLORS),
                  0)
            << c.name;
        EXPECT_TRUE(canvas.untouched()) << c.name;
    }
    Canvas canvas(8, 8);
    Image image = makeImage(4, 4, 4, false);
    EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 4, 0, 0, 4, 4, image.bits.data(), nullptr,
                            DIB_RGB_COLORS, SRCCOPY),
              0);
    EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 4, 0, 0, 4, 4, image.bits.data(),
                            image.bitmapInfo(), 7, SRCCOPY),
              0);
    EXPECT_TRUE(canvas.untouched());
}

TEST_F(DibTest, ABlockTooSmallForItsHeaderIsRefusedWithoutReadingPastIt) {
    Canvas canvas(8, 8);
    Image image = makeImage(8, 4, 4, false);
    struct Case {
        const char* name;
        std::size_t infoBytes, bitsBytes;
    };
    const Case cases[] = {
        {"no room for the header", 20, image.bits.size()},
        {"no room for the colour table", sizeof(BITMAPINFOHEADER) + 100, image.bits.size()},
        {"one row short", image.info.size(), image.bits.size() - 4},
    };
    for (const Case& c : cases) {
        // Exact-size copies, so that the sanitizer sees any read past them.
        std::vector<uint8_t> info(
            image.info.begin(), image.info.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(c.infoBytes, image.info.size())));
        std::vector<uint8_t> bits(image.bits.begin(),
                                  image.bits.begin() + static_cast<std::ptrdiff_t>(c.bitsBytes));
        EXPECT_EQ(gdi::stretchDIBits(canvas.dc, 0, 0, 4, 4, 0, 0, 4, 4, bits.data(), bits.size(),
                                     reinterpret_cast<const BITMAPINFO*>(info.data()), info.size(),
                                     DIB_RGB_COLORS, SRCCOPY),
                  0)
            << c.name;
    }
    EXPECT_TRUE(canvas.untouched());
    EXPECT_EQ(
        gdi::stretchDIBits(canvas.dc, 0, 0, 4, 4, 0, 0, 4, 4, image.bits.data(), image.bits.size(),
                           image.bitmapInfo(), image.info.size(), DIB_RGB_COLORS, SRCCOPY),
        4);
}

TEST_F(DibTest, CoreHeadersAndScanBands) {
    // A 2x2 8-bit image with the old 12-byte header and RGB triples.
    std::vector<uint8_t> info(sizeof(BITMAPCOREHEADER) + 3 * 256, 0);
    BITMAPCOREHEADER core{sizeof(BITMAPCOREHEADER), 2, 2, 1, 8};
    std::memcpy(info.data(), &core, sizeof core);
    uint8_t* triples = info.data() + sizeof core;
    triples[3 * 1 + 2] = 0xFF;                         // index 1: red
    triples[3 * 2 + 1] = 0xFF;                         // index 2: green
    const uint8_t bits[8] = {1, 2, 0, 0, 2, 1, 0, 0};  // bottom row first
    Canvas canvas(4, 4);
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.data());
    ASSERT_EQ(StretchDIBits(canvas.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, bmi, DIB_RGB_COLORS, SRCCOPY),
              2);
    EXPECT_EQ(canvas.at(0, 1), 0xFF0000u);
    EXPECT_EQ(canvas.at(1, 1), 0x00FF00u);
    EXPECT_EQ(canvas.at(0, 0), 0x00FF00u);
    // SetDIBitsToDevice of only the bottom scan line leaves the top row.
    canvas.fill(0x00ABCDEF);
    ASSERT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 2, 2, 0, 0, 0, 1, bits, bmi, DIB_RGB_COLORS), 1);
    EXPECT_EQ(canvas.at(0, 0), 0x00ABCDEFu);
    EXPECT_EQ(canvas.at(0, 1), 0xFF0000u);
    EXPECT_EQ(canvas.at(1, 1), 0x00FF00u);
}

TEST_F(DibTest, DrawingAnImageThroughItsOwnPaletteLeavesNothingBehind) {
    // The module's whole order: a palette made from the table, unrealized,
    // selected and realized; the image drawn; the old palette put back and
    // the new one deleted.
    HDC dc = gdi::createDisplayDC(0, 0, 0, Region(Rect{0, 0, 640, 480}));
    Image image = makeImage(4, 400, 200, false);
    std::vector<uint8_t> block(4 * (16 + 2));
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 16;
    HPALETTE mine = CreatePalette(logical);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(UnrealizeObject(mine));
    HPALETTE previous = SelectPalette(dc, mine, FALSE);
    RealizePalette(dc);
    EXPECT_EQ(StretchDIBits(dc, 120, 140, 400, 200, 0, 0, 400, 200, image.bits.data(),
                            image.bitmapInfo(), DIB_RGB_COLORS, SRCCOPY),
              200);
    Surface& screen = gdi::screenSurface();
    EXPECT_EQ(screen.row(140)[120], colourOf(indexOf(0, 0, 16)));
    EXPECT_EQ(screen.row(339)[519], colourOf(indexOf(399, 199, 16)));
    UnrealizeObject(previous);
    EXPECT_TRUE(DeleteObject(SelectPalette(dc, previous, FALSE)));
    RealizePalette(dc);
    gdi::releaseDisplayDC(dc);
    EXPECT_EQ(system().describeLiveResources(), "");
}

TEST_F(DibTest, PaletteEntriesAndTheNearestIndex) {
    std::vector<uint8_t> block(4 * (3 + 2));
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 3;
    logical->palPalEntry[0] = {0, 0, 0, 0};
    (&logical->palPalEntry[0])[1] = {255, 0, 0, 0};
    (&logical->palPalEntry[0])[2] = {250, 250, 250, 0};
    HPALETTE palette = CreatePalette(logical);
    WORD count = 0;
    EXPECT_EQ(GetObject(palette, sizeof count, &count), 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(200, 30, 20)), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(255, 255, 255)), 2u);
    PALETTEENTRY entries[4] = {};
    EXPECT_EQ(GetPaletteEntries(palette, 1, 4, entries), 2u);  // only what exists
    EXPECT_EQ(entries[0].peRed, 255);
    const PALETTEENTRY blue{0, 0, 255, 0};
    EXPECT_EQ(SetPaletteEntries(palette, 2, 1, &blue), 1u);
    EXPECT_EQ(SetPaletteEntries(palette, 3, 1, &blue), 0u);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(0, 0, 200)), 2u);
    logical->palVersion = 0x200;
    EXPECT_FALSE(CreatePalette(logical));
    system().faults().failNext("CreatePalette");
    logical->palVersion = 0x300;
    EXPECT_FALSE(CreatePalette(logical));
    EXPECT_TRUE(DeleteObject(palette));
}

}  // namespace
}  // namespace win16
