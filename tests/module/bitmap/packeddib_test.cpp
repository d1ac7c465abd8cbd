// Packed images: bitmap files in "DIB" resources loaded into one block of
// header, colour table and bits, measured, drawn through a palette of their
// own, and freed. The resources are made here byte by byte, malformed ones
// included; the module's own four images are loaded at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/packeddib.h"
#include "kernel/module.h"
#include "support/dib_resources.h"
#include "support/test_system.h"
#include "win16/windows.h"

namespace {

using wrecktest::bitmapFile;
using wrecktest::BitmapFileHeaders;

std::size_t rowBytes(int width, int bitCount) {
    return (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
}

// Bytes that differ from their neighbours, so a shifted copy shows.
std::vector<uint8_t> patternBytes(std::size_t count, unsigned seed = 1) {
    std::vector<uint8_t> out(count);
    uint32_t state = seed;
    for (uint8_t& b : out) {
        state = state * 214013u + 2531011u;
        b = static_cast<uint8_t>(state >> 16);
    }
    return out;
}

// A table of distinct colours, 0x00RRGGBB.
std::vector<uint32_t> colourTable(std::size_t count) {
    std::vector<uint32_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint32_t>(((i * 53 + 17) & 0xFF) << 16 | ((i * 101 + 3) & 0xFF) << 8 |
                                       ((i * 29 + 200) & 0xFF));
    return out;
}

// An uncompressed image of the given size and depth with a full colour
// table (none above 8 bits) and biClrUsed and biSizeImage left 0.
std::vector<uint8_t> plainImage(int width, int height, int bitCount) {
    BitmapFileHeaders h;
    h.width = width;
    h.height = height;
    h.bitCount = static_cast<uint16_t>(bitCount);
    const auto table = colourTable(bitCount <= 8 ? std::size_t{1} << bitCount : 0);
    const auto bits = patternBytes(rowBytes(width, bitCount) * height);
    return bitmapFile(h, table, bits);
}

void put32(std::vector<uint8_t>& file, std::size_t at, uint32_t value) {
    wrecktest::putLittleEndian(file, at, value, 4);
}

// The colour a bottom-up bitmap file gives the pixel at (x, y), y from the
// top, read straight from the file.
COLORREF fileColour(const std::vector<uint8_t>& file, int x, int y) {
    auto field = [&](std::size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | file[at + i];
        return v;
    };
    const int width = static_cast<int>(field(18, 4));
    const int height = static_cast<int>(field(22, 4));
    const int bitCount = static_cast<int>(field(28, 2));
    const uint8_t* row = file.data() + field(10, 4) + rowBytes(width, bitCount) * (height - 1 - y);
    auto tableColour = [&](unsigned index) {
        const uint8_t* q = file.data() + 54 + 4 * index;
        return RGB(q[2], q[1], q[0]);
    };
    switch (bitCount) {
        case 1: return tableColour((row[x / 8] >> (7 - x % 8)) & 1);
        case 4: return tableColour((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
        case 8: return tableColour(row[x]);
        default: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
}

class PackedDibTest : public ::testing::Test {
  protected:
    void TearDown() override { unload(); }

    win16::System& system() { return platform.system(); }

    // A module of its own whose resource "DIB" 100 holds `file` exactly.
    void useResource(std::vector<uint8_t> file) {
        unload();
        const wrecktest::DibResource resource{100, std::move(file)};
        resFile = wrecktest::dibResourceFile({&resource, 1});
        image.definition.name = "DIBTEST";
        image.resources = resFile;
        std::string error;
        instance = win16::loadModule(system(), image, &error);
        ASSERT_TRUE(instance) << error;
    }
    PackedDib load(std::vector<uint8_t> file) {
        useResource(std::move(file));
        return DibLoadResource(instance, MAKEINTRESOURCE(100));
    }
    void unload() {
        if (instance) win16::unloadModule(system(), instance);
        instance = HINSTANCE();
    }

    // The image's header as its block holds it.
    BITMAPINFOHEADER header(PackedDib dib) {
        BITMAPINFOHEADER out{};
        if (const void* p = GlobalLock(dib)) {
            std::memcpy(&out, p, sizeof out);
            GlobalUnlock(dib);
        }
        return out;
    }

    wrecktest::TestSystem platform{{96, 64}};
    std::vector<std::byte> resFile;
    win16::ModuleImage image;
    HINSTANCE instance;
};

// ---- Loading ----

TEST_F(PackedDibTest, LoadingFillsInColoursAndSizeAndPacksTableAndBitsBehindTheHeader) {
    struct Case {
        const char* name;
        int32_t width, height;
        uint16_t bitCount;
        uint32_t fileColours, fileSizeImage;  // as the file gives them
        uint32_t colours, sizeImage;          // as the block must hold them
    };
    const Case cases[] = {
        {"400 by 200 at 4 bits", 400, 200, 4, 0, 0, 16, 40000},
        {"rows that end inside a word", 401, 3, 4, 0, 0, 16, 204 * 3},
        {"1 bit", 3, 2, 1, 0, 0, 2, 8},
        {"8 bits, a block over 64 KB", 400, 200, 8, 0, 0, 256, 80000},
        {"16 bits, no colour table", 3, 2, 16, 0, 0, 0, 16},
        {"24 bits, no colour table", 5, 3, 24, 0, 0, 0, 48},
        {"32 bits, no colour table", 3, 2, 32, 0, 0, 0, 24},
        {"the file's own colour count", 4, 2, 4, 5, 0, 5, 8},
        {"the file's own size, above the rows", 4, 2, 4, 0, 100, 16, 100},
        {"24 bits with a colour table", 2, 2, 24, 3, 0, 3, 16},
        {"wider than 16 bits", 70000, 1, 1, 0, 0, 2, 8752},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapFileHeaders h;
        h.width = c.width;
        h.height = c.height;
        h.bitCount = c.bitCount;
        h.colorsUsed = c.fileColours;
        h.sizeImage = c.fileSizeImage;
        const std::vector<uint8_t> file =
            bitmapFile(h, colourTable(c.colours), patternBytes(c.sizeImage));
        const PackedDib dib = load(file);
        ASSERT_TRUE(dib);
        EXPECT_EQ(GlobalFlags(dib) & GMEM_LOCKCOUNT, 0u);
        ASSERT_EQ(GlobalSize(dib), 40 + 4 * c.colours + c.sizeImage);

        const auto* block = static_cast<const uint8_t*>(GlobalLock(dib));
        BITMAPINFOHEADER expected;
        std::memcpy(&expected, file.data() + 14, sizeof expected);
        expected.biClrUsed = c.colours;
        expected.biSizeImage = c.sizeImage;
        EXPECT_EQ(std::memcmp(block, &expected, 40), 0);
        EXPECT_EQ(std::memcmp(block + 40, file.data() + 54, 4 * c.colours), 0) << "colour table";
        EXPECT_EQ(
            std::memcmp(block + 40 + 4 * c.colours, file.data() + 54 + 4 * c.colours, c.sizeImage),
            0)
            << "bits";
        GlobalUnlock(dib);

        EXPECT_EQ(DibGetSize(dib), static_cast<DWORD>(MAKELONG(LOWORD(c.width), LOWORD(c.height))));
        DibFree(dib);
        unload();
        EXPECT_EQ(system().describeLiveResources(), "");
    }
}

TEST_F(PackedDibTest, TheBitsOffsetIsReadAsSixteenBits) {
    // Bits more than 64 KB into a resource cannot be reached: an offset of
    // 0x10000 + n finds them at n.
    std::vector<uint8_t> file = plainImage(8, 4, 4);
    put32(file, 10, 0x10000 + 54 + 64);
    const PackedDib dib = load(file);
    ASSERT_TRUE(dib);
    const auto* block = static_cast<const uint8_t*>(GlobalLock(dib));
    EXPECT_EQ(std::memcmp(block + 40 + 64, file.data() + 54 + 64, 16), 0);
    GlobalUnlock(dib);
    DibFree(dib);
}

// Each way a resource is refused; nothing stays allocated and the resource
// is released (its loaded block would show in the accounting).
TEST_F(PackedDibTest, AResourceThatCannotBeLaidOutSafelyIsRefused) {
    // 8 by 4 at 4 bits: 54 bytes of headers, 64 of colour table, 16 of bits.
    const std::vector<uint8_t> good = plainImage(8, 4, 4);
    using Change = std::function<void(std::vector<uint8_t>&)>;
    auto field = [](std::size_t at, uint32_t value, int bytes = 4) -> Change {
        return [=](std::vector<uint8_t>& f) { wrecktest::putLittleEndian(f, at, value, bytes); };
    };
    auto cutTo = [](std::size_t size) -> Change {
        return [=](std::vector<uint8_t>& f) { f.resize(size); };
    };
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        {"not BM", field(0, 'M' | 'B' << 8, 2)},
        {"BA", field(1, 'A', 1)},
        {"empty", cutTo(0)},
        {"one byte", cutTo(1)},
        {"BM and too short for the headers", cutTo(40)},
        {"colour table past the end", cutTo(54 + 32)},
        {"bits past the end", cutTo(54 + 64 + 4)},
        {"bits offset past the end", field(10, 0x200)},
        {"image size too small for the rows", field(34, 15)},
        {"more than 256 colours", field(46, 257)},
        {"RLE8", field(30, BI_RLE8)},
        {"RLE4", field(30, BI_RLE4)},
        {"bit fields", field(30, 3)},
        {"0 bits a pixel", field(28, 0, 2)},
        {"2 bits a pixel", field(28, 2, 2)},
        {"15 bits a pixel", field(28, 15, 2)},
        {"64 bits a pixel", field(28, 64, 2)},
        {"width 0", field(18, 0)},
        {"negative width", field(18, static_cast<uint32_t>(-8))},
        {"height 0", field(22, 0)},
        {"rows times height past 64 bits",
         [](std::vector<uint8_t>& f) {
             wrecktest::putLittleEndian(f, 18, 0x7FFFFFFF, 4);
             wrecktest::putLittleEndian(f, 22, 0x7FFFFFFF, 4);
             wrecktest::putLittleEndian(f, 28, 32, 2);
             wrecktest::putLittleEndian(f, 34, 0xFFFFFFFF, 4);
         }},
        // The loader lays the block out for a 40-byte header whatever the
        // file says; a header claiming another size would send the drawing
        // code looking for the colour table elsewhere.
        {"core header size", field(14, 12)},
        {"version 4 header size", field(14, 108)},
        {"huge header size", field(14, 0x1028)},
    };
    const std::string before = system().describeLiveResources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = good;
        c.change(file);
        EXPECT_FALSE(load(file));
        EXPECT_EQ(system().describeLiveResources(), before);
    }
    const PackedDib unchanged = load(good);
    EXPECT_TRUE(unchanged) << "the unchanged image loads";
    DibFree(unchanged);
}

TEST_F(PackedDibTest, AFailureOfAnyAcquiringStepGivesZeroAndReleasesTheResource) {
    struct Case {
        const char* operation;
        unsigned nth;
    };
    const Case cases[] = {
        {"FindResource", 1},  {"LoadResource", 1}, {"GlobalLock", 1},  // LockResource
        {"GlobalAlloc", 1},                                            // the 40-byte header block
        {"GlobalLock", 2},                                             // ... and its lock
        {"GlobalReAlloc", 1},  // growing it to the whole image
        {"GlobalLock", 3},     // ... and locking the grown block
    };
    useResource(plainImage(8, 4, 4));
    const std::string before = system().describeLiveResources();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " #" + std::to_string(c.nth));
        system().faults().failNth(c.operation, c.nth);
        EXPECT_FALSE(DibLoadResource(instance, MAKEINTRESOURCE(100)));
        EXPECT_EQ(system().faults().failures(c.operation), 1u);
        EXPECT_EQ(system().describeLiveResources(), before);
        system().faults() = {};
    }
}

// ---- Drawing and measuring ----

class DibDrawTest : public PackedDibTest {
  protected:
    void SetUp() override {
        const HDC screen = GetDC(HWND());
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
        ReleaseDC(HWND(), screen);
        previousBitmap = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
        // A palette of the caller's own, which a draw must leave selected.
        std::vector<uint8_t> block(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
        auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = 4;
        callersPalette = CreatePalette(logical);
        ASSERT_TRUE(callersPalette);
        defaultPalette = SelectPalette(dc, callersPalette, FALSE);
    }
    void TearDown() override {
        SelectPalette(dc, defaultPalette, FALSE);
        DeleteObject(callersPalette);
        SelectObject(dc, previousBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        PackedDibTest::TearDown();
        EXPECT_EQ(system().describeLiveResources(), "");
    }

    // The palette selected into the DC now.
    HPALETTE selectedPalette() {
        const HPALETTE selected = SelectPalette(dc, defaultPalette, FALSE);
        SelectPalette(dc, selected, FALSE);
        return selected;
    }

    // Whether the DC shows the image with its top-left corner at (x, y), and
    // white everywhere else.
    void expectDrawnAt(const std::vector<uint8_t>& file, int x, int y, int width, int height) {
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px) {
                const bool inside = px >= x && px < x + width && py >= y && py < y + height;
                const COLORREF expected =
                    inside ? fileColour(file, px - x, py - y) : RGB(255, 255, 255);
                ASSERT_EQ(GetPixel(dc, px, py), expected) << "at " << px << "," << py;
            }
    }

    static constexpr int kWidth = 32, kHeight = 24;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previousBitmap;
    HPALETTE callersPalette, defaultPalette;
};

TEST_F(DibDrawTest, DrawsTheImageTopDownAtThePointInItsOwnColours) {
    for (int bitCount : {1, 4, 8, 24}) {
        SCOPED_TRACE(std::to_string(bitCount) + " bits");
        PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
        const std::vector<uint8_t> file = plainImage(11, 5, bitCount);
        const PackedDib dib = load(file);
        ASSERT_TRUE(dib);
        DibDraw(dc, dib, 7, 4, SRCCOPY);
        expectDrawnAt(file, 7, 4, 11, 5);
        DibFree(dib);
    }
}

TEST_F(DibDrawTest, TheRasterOperationIsTheCallers) {
    const std::vector<uint8_t> file = plainImage(6, 6, 4);
    const PackedDib dib = load(file);
    DibDraw(dc, dib, 2, 3, SRCINVERT);
    EXPECT_EQ(GetPixel(dc, 2, 3), fileColour(file, 0, 0) ^ 0xFFFFFFu);
    DibDraw(dc, dib, 2, 3, SRCINVERT);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(GetPixel(dc, x, y), RGB(255, 255, 255));
    DibFree(dib);
}

TEST_F(DibDrawTest, EachDrawMakesItsOwnPaletteAndLeavesTheCallersSelected) {
    const PackedDib dib = load(plainImage(4, 4, 4));
    const std::string before = system().describeLiveResources();
    const unsigned made = system().faults().calls("CreatePalette");
    DibDraw(dc, dib, 0, 0, SRCCOPY);
    DibDraw(dc, dib, 9, 9, SRCCOPY);
    EXPECT_EQ(system().faults().calls("CreatePalette"), made + 2);
    EXPECT_EQ(selectedPalette(), callersPalette);
    EXPECT_EQ(system().describeLiveResources(), before) << "the image's palettes are deleted";
    DibFree(dib);
}

TEST_F(DibDrawTest, WithoutAPaletteOfItsOwnTheImageIsStillDrawn) {
    struct Case {
        const char* operation;
        unsigned nth;
        bool paletteMade;
    };
    const Case cases[] = {
        {"GlobalAlloc", 1, false},  // the LOGPALETTE block
        {"GlobalLock", 2, false},   // its lock (the first is the image's)
        {"CreatePalette", 1, true},
    };
    const std::vector<uint8_t> file = plainImage(9, 7, 4);
    const PackedDib dib = load(file);
    const std::string before = system().describeLiveResources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
        const unsigned made = system().faults().calls("CreatePalette");
        system().faults().failNth(c.operation, c.nth);
        DibDraw(dc, dib, 5, 6, SRCCOPY);
        EXPECT_EQ(system().faults().failures(c.operation), 1u);
        EXPECT_EQ(system().faults().calls("CreatePalette"), made + (c.paletteMade ? 1 : 0));
        expectDrawnAt(file, 5, 6, 9, 7);
        EXPECT_EQ(selectedPalette(), callersPalette);
        EXPECT_EQ(system().describeLiveResources(), before);
        system().faults() = {};
    }
    DibFree(dib);
}

TEST_F(DibDrawTest, AnUnusableImageDrawsNothingAndMeasuresZero) {
    const PackedDib live = load(plainImage(4, 4, 8));
    const PackedDib freed = DibLoadResource(instance, MAKEINTRESOURCE(100));
    DibFree(freed);
    struct Case {
        const char* name;
        PackedDib dib;
        bool lockFails;
    };
    const Case cases[] = {
        {"zero", PackedDib(), false},
        {"freed", freed, false},
        {"live, but its lock fails", live, true},
    };
    const unsigned made = system().faults().calls("CreatePalette");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lockFails) system().faults().failNext("GlobalLock");
        DibDraw(dc, c.dib, 0, 0, SRCCOPY);
        if (c.lockFails) system().faults().failNext("GlobalLock");
        EXPECT_EQ(DibGetSize(c.dib), 0u);
    }
    EXPECT_EQ(system().faults().calls("CreatePalette"), made);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(GetPixel(dc, x, y), RGB(255, 255, 255));
    DibFree(live);
}

TEST_F(DibDrawTest, DrawingOntoAnUnusableDCLeavesNoPaletteBehind) {
    // The tick draws on whatever DC it was given, a failed GetDC's 0
    // included; the palette made for the draw must go all the same.
    const PackedDib dib = load(plainImage(4, 4, 4));
    const HDC deleted = CreateCompatibleDC(HDC());
    DeleteDC(deleted);
    const std::string before = system().describeLiveResources();
    for (const HDC target : {HDC(), deleted}) {
        DibDraw(target, dib, 0, 0, SRCCOPY);
        EXPECT_EQ(system().describeLiveResources(), before);
    }
    DibFree(dib);
}

// ---- The module's own images ----

// The resources as the build compiled them into this program. Its exports
// are left out: this program links none of the module's procedures.
TEST_F(PackedDibTest, TheModulesFourErrorBoxesLoadAs400WideSixteenColourImages) {
    std::string error;
    auto compiled = win16::embeddedModuleImage(error);
    ASSERT_TRUE(compiled) << error;
    image = *compiled;
    image.definition.exports.clear();
    instance = win16::loadModule(system(), image, &error);
    ASSERT_TRUE(instance) << error;
    const struct {
        WORD number;
        WORD height;
    } boxes[] = {{100, 200}, {101, 100}, {102, 150}, {103, 200}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.number);
        const PackedDib dib = DibLoadResource(instance, MAKEINTRESOURCE(box.number));
        ASSERT_TRUE(dib);
        EXPECT_EQ(DibGetSize(dib), static_cast<DWORD>(MAKELONG(400, box.height)));
        EXPECT_EQ(GlobalSize(dib), 40u + 64u + 200u * box.height);
        const auto* info = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
        EXPECT_EQ(info->biClrUsed, 16u);
        EXPECT_EQ(info->biSizeImage, 200u * box.height);
        GlobalUnlock(dib);
        DibFree(dib);
    }
    unload();
    EXPECT_EQ(system().describeLiveResources(), "");
}

}  // namespace
