#include "rop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "dc.h"
#include "gdi_state.h"
#include "objects.h"
#include "support/test_system.h"
#include "win16/gdi.h"
#include "win16/gdi/canvas.h"

namespace win16 {
namespace {

using RopTest = wrecktest::PlatformTest;

// The result of a truth-table code for one bit of each input, straight from
// the definition of the index.
uint32_t byDefinition(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (int bit = 0; bit < 24; ++bit) {
        const int n = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
        r |= ((code >> n) & 1u) << bit;
    }
    return r;
}

std::vector<uint32_t> randomPixels(std::mt19937& random, std::size_t n) {
    std::vector<uint32_t> v(n);
    for (auto& p : v) p = random() & 0xFFFFFF;
    return v;
}

TEST(RopKernel, GeneralKernelFollowsTheTruthTableForAll256Codes) {
    std::mt19937 random(1);
    const auto p = randomPixels(random, 37), s = randomPixels(random, 37);
    for (int code = 0; code < 256; ++code) {
        auto d = randomPixels(random, 37);
        const auto before = d;
        gdi::ropGeneral(d.data(), s.data(), p.data(), 37, static_cast<uint8_t>(code));
        for (int i = 0; i < 37; ++i)
            ASSERT_EQ(d[i], byDefinition(static_cast<uint8_t>(code), p[i], s[i], before[i]))
                << "code " << code << " pixel " << i;
    }
}

TEST(RopKernel, EverySpecialisedKernelAgreesWithTheGeneralOne) {
    std::mt19937 random(2);
    for (uint8_t code : gdi::kSpecialisedRops) {
        EXPECT_NE(gdi::ropKernel(code), &gdi::ropGeneral) << int(code);
        // Lengths around vector widths, at odd offsets into the rows.
        for (int n : {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 75, 200}) {
            const int offset = static_cast<int>(random() % 5);
            auto p = randomPixels(random, n + 8), s = randomPixels(random, n + 8);
            auto d1 = randomPixels(random, n + 8);
            auto d2 = d1;
            gdi::ropKernel(code)(d1.data() + offset, s.data() + offset, p.data() + offset, n, code);
            gdi::ropGeneral(d2.data() + offset, s.data() + offset, p.data() + offset, n, code);
            ASSERT_EQ(d1, d2) << "code " << int(code) << " length " << n;
        }
    }
}

TEST(RopKernel, UsesSourcePatternDestination) {
    EXPECT_TRUE(gdi::ropUsesSource(0xCC));
    EXPECT_FALSE(gdi::ropUsesPattern(0xCC));
    EXPECT_FALSE(gdi::ropUsesDestination(0xCC));
    EXPECT_TRUE(gdi::ropUsesPattern(0xF0));
    EXPECT_FALSE(gdi::ropUsesSource(0x5A));
    EXPECT_TRUE(gdi::ropUsesDestination(0x5A));
    for (uint8_t code : {uint8_t{0x96}}) {
        EXPECT_TRUE(gdi::ropUsesSource(code) && gdi::ropUsesPattern(code) &&
                    gdi::ropUsesDestination(code));
    }
    EXPECT_FALSE(gdi::ropUsesSource(0x00) || gdi::ropUsesPattern(0xFF) ||
                 gdi::ropUsesDestination(0xAA) == false);
}

// A colour memory DC over a bitmap of its own, for blt tests.
struct Canvas : MemoryCanvas {
    using MemoryCanvas::MemoryCanvas;
    void randomise(std::mt19937& random) {
        for (int y = 0; y < surface().height(); ++y)
            for (int x = 0; x < surface().width(); ++x) surface().row(y)[x] = random() & 0xFFFFFF;
    }
    void load(const std::vector<uint32_t>& v) {
        const int w = surface().width();
        for (int y = 0; y < surface().height(); ++y)
            std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(y) * w, w, surface().row(y));
    }
    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> v;
        for (int y = 0; y < surface().height(); ++y)
            v.insert(v.end(), surface().row(y), surface().row(y) + surface().width());
        return v;
    }
};

TEST_F(RopTest, NamedCodesGiveTheirDocumentedResults) {
    // With P = 0xF0, S = 0xCC and D = 0xAA in every channel, each channel of
    // the result is the formula applied to those bytes.
    struct Case {
        const char* name;
        DWORD rop;
        uint8_t (*formula)(uint8_t p, uint8_t s, uint8_t d);
    };
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, [](uint8_t, uint8_t s, uint8_t) -> uint8_t { return s; }},
        {"SRCPAINT", SRCPAINT, [](uint8_t, uint8_t s, uint8_t d) -> uint8_t { return s | d; }},
        {"SRCAND", SRCAND, [](uint8_t, uint8_t s, uint8_t d) -> uint8_t { return s & d; }},
        {"SRCINVERT", SRCINVERT, [](uint8_t, uint8_t s, uint8_t d) -> uint8_t { return s ^ d; }},
        {"SRCERASE", SRCERASE, [](uint8_t, uint8_t s, uint8_t d) -> uint8_t { return s & ~d; }},
        {"NOTSRCCOPY", NOTSRCCOPY, [](uint8_t, uint8_t s, uint8_t) -> uint8_t { return ~s; }},
        {"NOTSRCERASE", NOTSRCERASE,
         [](uint8_t, uint8_t s, uint8_t d) -> uint8_t { return ~(s | d); }},
        {"MERGECOPY", MERGECOPY, [](uint8_t p, uint8_t s, uint8_t) -> uint8_t { return p & s; }},
        {"MERGEPAINT", MERGEPAINT, [](uint8_t, uint8_t s, uint8_t d) -> uint8_t { return ~s | d; }},
        {"PATCOPY", PATCOPY, [](uint8_t p, uint8_t, uint8_t) -> uint8_t { return p; }},
        {"PATPAINT", PATPAINT,
         [](uint8_t p, uint8_t s, uint8_t d) -> uint8_t { return p | ~s | d; }},
        {"PATINVERT", PATINVERT, [](uint8_t p, uint8_t, uint8_t d) -> uint8_t { return p ^ d; }},
        {"DSTINVERT", DSTINVERT, [](uint8_t, uint8_t, uint8_t d) -> uint8_t { return ~d; }},
        {"BLACKNESS", BLACKNESS, [](uint8_t, uint8_t, uint8_t) -> uint8_t { return 0; }},
        {"WHITENESS", WHITENESS, [](uint8_t, uint8_t, uint8_t) -> uint8_t { return 0xFF; }},
        {"DPSxx", 0x00960169, [](uint8_t p, uint8_t s, uint8_t d) -> uint8_t { return p ^ s ^ d; }},
    };
    Canvas source(4, 4), dest(4, 4);
    source.fill(0xCCCCCC);
    HBRUSH brush = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
    HGDIOBJ oldBrush = SelectObject(dest.dc, brush);
    for (const Case& c : cases) {
        dest.fill(0xAAAAAA);
        ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 4, 4, source.dc, 0, 0, c.rop)) << c.name;
        const uint8_t byte = c.formula(0xF0, 0xCC, 0xAA);
        const uint32_t expected = byte * 0x010101u;
        for (uint32_t pixel : dest.pixels()) ASSERT_EQ(pixel, expected) << c.name;
    }
    SelectObject(dest.dc, oldBrush);
    DeleteObject(brush);
}

// What a blt of `code` must leave in `dest`, computed pixel by pixel from a
// copy of both surfaces taken before it: the source read first, the clip
// and both surfaces' bounds respected, the pattern aligned to (0, 0). A
// null `srcBefore` is a code that reads no source.
std::vector<uint32_t> expectedBlt(const std::vector<uint32_t>& destBefore, int dw, int dh,
                                  const std::vector<uint32_t>* srcBefore, int sw, int sh,
                                  const Rect& clip, int x, int y, int w, int h, int sx, int sy,
                                  const uint32_t tile[64], uint8_t code) {
    std::vector<uint32_t> out = destBefore;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int dx = x + i, dy = y + j, px = sx + i, py = sy + j;
            if (dx < 0 || dy < 0 || dx >= dw || dy >= dh || !clip.contains(dx, dy)) continue;
            if (srcBefore && (px < 0 || py < 0 || px >= sw || py >= sh)) continue;
            const uint32_t d = destBefore[dy * dw + dx];
            const uint32_t s = srcBefore ? (*srcBefore)[py * sw + px] : 0;
            const uint32_t p = tile[(dy & 7) * 8 + (dx & 7)];
            out[dy * dw + dx] = byDefinition(code, p, s, d);
        }
    return out;
}

TEST_F(RopTest, BlitsMatchThePixelModelWithClippingAndOverlap) {
    std::mt19937 random(3);
    Canvas a(53, 41), b(37, 29);
    // A hatched brush makes pattern misalignment show.
    HBRUSH brush = CreateHatchBrush(HS_DIAGCROSS, RGB(10, 200, 30));
    HGDIOBJ oldBrush = SelectObject(a.dc, brush);
    SetBkColor(a.dc, RGB(90, 20, 140));
    uint32_t tile[64];
    {
        const auto* hatch = gdi::object<BrushObject>(brush.value());
        for (int i = 0; i < 64; ++i) tile[i] = hatch->pattern[i] ? 0x0AC81E : 0x5A148C;
    }
    std::vector<uint8_t> codes(std::begin(gdi::kSpecialisedRops), std::end(gdi::kSpecialisedRops));
    codes.push_back(0xB8);  // and two through the general kernel
    codes.push_back(0x1D);
    for (uint8_t code : codes) {
        for (int round = 0; round < 40; ++round) {
            const bool sameSurface = round % 3 == 0;
            const bool clipped = round % 4 == 1;
            Canvas& src = sameSurface ? a : b;
            a.randomise(random);
            b.randomise(random);
            SelectClipRgn(a.dc, nullptr);
            Rect clip{0, 0, 53, 41};
            if (clipped) {
                clip = {5, 7, 30, 33};
                IntersectClipRect(a.dc, clip.left, clip.top, clip.right, clip.bottom);
            }
            // Places and sizes that run off every edge, some negative.
            const int x = static_cast<int>(random() % 70) - 10,
                      y = static_cast<int>(random() % 60) - 10;
            const int sx = static_cast<int>(random() % 60) - 10,
                      sy = static_cast<int>(random() % 50) - 10;
            const int w = static_cast<int>(random() % 40), h = static_cast<int>(random() % 35);
            const auto destBefore = a.pixels();
            const auto srcBefore = src.pixels();
            const int sw = src.surface().width(), sh = src.surface().height();
            const DWORD rop = static_cast<DWORD>(code) << 16;
            ASSERT_TRUE(BitBlt(a.dc, x, y, w, h, src.dc, sx, sy, rop));
            const auto expected =
                expectedBlt(destBefore, 53, 41, gdi::ropUsesSource(code) ? &srcBefore : nullptr, sw,
                            sh, clip, x, y, w, h, sx, sy, tile, code);
            ASSERT_EQ(a.pixels(), expected)
                << "code " << int(code) << " round " << round
                << (sameSurface ? " same surface" : "") << (clipped ? " clipped" : "");
            // The same blt through the general kernel alone gives the same.
            a.load(destBefore);
            if (!sameSurface) src.load(srcBefore);
            gdi::useGeneralKernelOnly(true);
            BitBlt(a.dc, x, y, w, h, src.dc, sx, sy, rop);
            gdi::useGeneralKernelOnly(false);
            ASSERT_EQ(a.pixels(), expected) << "general kernel, code " << int(code);
        }
    }
    SelectClipRgn(a.dc, nullptr);
    SelectObject(a.dc, oldBrush);
    DeleteObject(brush);
}

TEST_F(RopTest, OverlappingCopyBehavesAsIfTheSourceWereReadFirst) {
    Canvas c(16, 1);
    for (int x = 0; x < 16; ++x) c.surface().row(0)[x] = static_cast<uint32_t>(x);
    // Right by 3 and left by 3: a naive forward loop would smear the first.
    ASSERT_TRUE(BitBlt(c.dc, 3, 0, 10, 1, c.dc, 0, 0, SRCCOPY));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(c.surface().row(0)[3 + x], static_cast<uint32_t>(x));
    ASSERT_TRUE(BitBlt(c.dc, 0, 0, 10, 1, c.dc, 3, 0, SRCCOPY));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(c.surface().row(0)[x], static_cast<uint32_t>(x));
}

TEST_F(RopTest, ExtentsZeroNegativeAndAMissingSource) {
    Canvas dest(8, 8), src(8, 8);
    src.fill(0x123456);
    dest.fill(0);
    // Zero extents draw nothing and succeed.
    EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 0, 5, src.dc, 0, 0, SRCCOPY));
    EXPECT_TRUE(PatBlt(dest.dc, 0, 0, 5, 0, WHITENESS));
    EXPECT_EQ(dest.pixels(), std::vector<uint32_t>(64, 0));
    // A negative width covers the pixels left of x.
    EXPECT_TRUE(PatBlt(dest.dc, 4, 0, -2, 1, WHITENESS));
    EXPECT_EQ(dest.surface().row(0)[1], 0u);
    EXPECT_EQ(dest.surface().row(0)[2], 0xFFFFFFu);
    EXPECT_EQ(dest.surface().row(0)[3], 0xFFFFFFu);
    EXPECT_EQ(dest.surface().row(0)[4], 0u);
    // BitBlt moves both corners alike: no mirror.
    src.surface().row(1)[2] = 0xAAAAAA;
    EXPECT_TRUE(BitBlt(dest.dc, 4, 1, -2, 1, src.dc, 4, 1, SRCCOPY));
    EXPECT_EQ(dest.surface().row(1)[2], 0xAAAAAAu);
    EXPECT_EQ(dest.surface().row(1)[3], 0x123456u);
    // A code that reads the source needs a source DC; PatBlt refuses those
    // codes altogether.
    EXPECT_FALSE(BitBlt(dest.dc, 0, 0, 4, 4, HDC(), 0, 0, SRCCOPY));
    EXPECT_FALSE(PatBlt(dest.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 4, 4, HDC(), 0, 0, BLACKNESS));
}

TEST_F(RopTest, MonochromeAndColourConvertAtTheBoundary) {
    Canvas colour(4, 1);
    HDC memory = CreateCompatibleDC(HDC());
    HBITMAP mono = CreateBitmap(4, 1, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(memory, mono);
    Surface& m = gdi::object<BitmapObject>(mono.value())->surface;
    m.row(0)[0] = 0xFFFFFF;
    m.row(0)[1] = 0;
    // Mono to colour: 1 bits take the destination's background colour, 0
    // bits its text colour.
    SetBkColor(colour.dc, RGB(1, 2, 3));
    SetTextColor(colour.dc, RGB(4, 5, 6));
    ASSERT_TRUE(BitBlt(colour.dc, 0, 0, 2, 1, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(colour.dc, 0, 0), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(colour.dc, 1, 0), RGB(4, 5, 6));
    // Colour to mono: the source's background colour becomes white, all
    // else black, however light.
    colour.surface().row(0)[0] = 0x102030;
    colour.surface().row(0)[1] = 0xFFFFFF;
    colour.surface().row(0)[2] = 0x102030;
    SetBkColor(colour.dc, RGB(0x10, 0x20, 0x30));
    ASSERT_TRUE(BitBlt(memory, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(m.row(0)[0], 0xFFFFFFu);
    EXPECT_EQ(m.row(0)[1], 0u);
    EXPECT_EQ(m.row(0)[2], 0xFFFFFFu);
    // A colour brush on a monochrome bitmap is black or white, never grey.
    HBRUSH light = CreateSolidBrush(RGB(200, 200, 200));
    HGDIOBJ oldBrush = SelectObject(memory, light);
    ASSERT_TRUE(PatBlt(memory, 0, 0, 4, 1, PATCOPY));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(m.row(0)[x], 0xFFFFFFu);
    SelectObject(memory, oldBrush);
    DeleteObject(light);
    SelectObject(memory, old);
    DeleteObject(mono);
    DeleteDC(memory);
}

TEST_F(RopTest, StretchBltScalesByNearestAndMirrors) {
    Canvas src(2, 1), dest(4, 2);
    src.surface().row(0)[0] = 0x111111;
    src.surface().row(0)[1] = 0x222222;
    ASSERT_TRUE(StretchBlt(dest.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
    const std::vector<uint32_t> doubled = {0x111111, 0x111111, 0x222222, 0x222222,
                                           0x111111, 0x111111, 0x222222, 0x222222};
    EXPECT_EQ(dest.pixels(), doubled);
    // A negative width covers x - 4 .. x - 1, as PatBlt's does, read right
    // to left.
    ASSERT_TRUE(StretchBlt(dest.dc, 4, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(dest.surface().row(0)[0], 0x222222u);
    EXPECT_EQ(dest.surface().row(0)[3], 0x111111u);
}

TEST_F(RopTest, WindowDCsDrawOnlyOnTheirVisibleRegionAndMarkTheScreenDirty) {
    Region visible(Rect{100, 100, 200, 200});
    visible.subtract(Rect{150, 100, 200, 150});  // a window above covers a corner
    HDC dc = gdi::createDisplayDC(HWND(0x2222), 100, 100, visible);
    host().framebuffer().takeDirty();
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    RECT all{0, 0, 100, 100};
    gdi::screenSurface().row(120)[170] = 0x777777;
    ASSERT_TRUE(gdi::fillRect(dc, all, black));
    Surface& screen = gdi::screenSurface();
    EXPECT_EQ(screen.row(120)[170], 0x777777u);  // covered: untouched
    EXPECT_EQ(screen.row(120)[120], 0u);
    EXPECT_EQ(GetPixel(dc, 70, 20), CLR_INVALID);
    EXPECT_EQ(SetPixel(dc, 70, 20, RGB(1, 1, 1)), CLR_INVALID);
    EXPECT_EQ(SetPixel(dc, 10, 10, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(screen.row(110)[110], 0x010203u);
    EXPECT_TRUE(host().framebuffer().dirty());
    EXPECT_TRUE(gdi::releaseDisplayDC(dc));
}

// What drawing on the screen marks for the presenter: the pixels it changed,
// joined where sending them together costs less, and nothing where it
// wrote what was there already.
TEST_F(RopTest, DrawingOnTheScreenMarksOnlyWhatItChanged) {
    host::Framebuffer& fb = host().framebuffer();
    Surface& screen = gdi::screenSurface();
    HDC dc = gdi::createDisplayDC(HWND(0x2222), 0, 0, Region(screen.bounds()));
    auto marked = [&] {
        std::vector<host::PixelRect> rects = fb.takeDirty();
        std::sort(rects.begin(), rects.end(), [](const auto& a, const auto& b) {
            return std::tie(a.top, a.left) < std::tie(b.top, b.left);
        });
        return rects;
    };
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    RECT all{0, 0, static_cast<INT>(screen.width()), static_cast<INT>(screen.height())};
    ASSERT_TRUE(gdi::fillRect(dc, all, black));
    marked();

    // Black over black changes nothing; one pixel that was not black is all
    // there is to send, and two far apart are two rectangles.
    screen.row(30)[40] = 0x123456;
    screen.row(200)[300] = 0x654321;
    ASSERT_TRUE(gdi::fillRect(dc, all, black));
    EXPECT_EQ(marked(), (std::vector<host::PixelRect>{{40, 30, 41, 31}, {300, 200, 301, 201}}));
    ASSERT_TRUE(gdi::fillRect(dc, all, black));
    EXPECT_TRUE(marked().empty());

    // A copy of a block onto pixels of the same colour: only the rows where
    // the block differs.
    Canvas block(20, 10);
    block.surface().row(4)[3] = 0xFFFFFF;
    block.surface().row(6)[17] = 0xFFFFFF;
    ASSERT_TRUE(BitBlt(dc, 100, 50, 20, 10, block.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(marked(), (std::vector<host::PixelRect>{{103, 54, 118, 57}}));
    // Drawing it again, and a pixel set to what it is, change nothing.
    ASSERT_TRUE(BitBlt(dc, 100, 50, 20, 10, block.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(SetPixel(dc, 5, 5, RGB(0, 0, 0)), RGB(0, 0, 0));
    EXPECT_TRUE(marked().empty());
    // An inversion changes every pixel it touches; an XOR only where what it
    // XORs with is not black, whether it knows that before it writes
    // (SRCINVERT) or finds it after (a code of no kernel of its own).
    ASSERT_TRUE(PatBlt(dc, 10, 10, 5, 3, DSTINVERT));
    EXPECT_EQ(marked(), (std::vector<host::PixelRect>{{10, 10, 15, 13}}));
    const std::pair<DWORD, host::PixelRect> xors[] = {
        {SRCINVERT, {103, 54, 118, 57}},  // S ^ D
        {0x990066, {100, 50, 120, 60}},   // ~(S ^ D)
    };
    for (const auto& [rop, changed] : xors) {
        ASSERT_TRUE(BitBlt(dc, 100, 50, 20, 10, block.dc, 0, 0, rop));
        EXPECT_EQ(marked(), (std::vector<host::PixelRect>{changed})) << std::hex << rop;
    }
    EXPECT_TRUE(gdi::releaseDisplayDC(dc));
}

// The mark of a row is exact whatever its width and wherever in it the
// changes lie: on either side of each group of pixels the comparison looks
// at together, for the codes that compare before they write (SRCCOPY over
// the screen, SRCINVERT against black) and for one that compares after.
TEST_F(RopTest, ARowsMarkRunsFromItsFirstChangedPixelToItsLast) {
    host::Framebuffer& fb = host().framebuffer();
    Surface& screen = gdi::screenSurface();
    HDC dc = gdi::createDisplayDC(HWND(0x2222), 0, 0, Region(screen.bounds()));
    const int x = 13, y = 21;  // not on a multiple of any vector's width
    struct Code {
        DWORD rop;
        uint32_t screen, source, changed;  // the changed pixels' source
    };
    const Code codes[] = {
        {SRCCOPY, 0x000000, 0x000000, 0x00FF00},
        {SRCINVERT, 0x123456, 0x000000, 0x00FF00},
        {SRCAND, 0xFFFFFF, 0xFFFFFF, 0x000000},  // a kernel of its own, no look before
    };
    for (const Code& code : codes) {
        for (int width : {1, 2, 7, 8, 9, 16, 17, 31, 32, 33, 40, 41, 64, 75, 100}) {
            Canvas row(width, 1);
            for (int first = 0; first < width; ++first) {
                for (int last : {first, first + 1, first + 7, first + 8, first + 9, first + 32,
                                 first + 33, width - 9, width - 8, width - 1}) {
                    if (last < first || last >= width) continue;
                    std::fill_n(screen.row(y) + x, width, code.screen);
                    row.fill(code.source);
                    row.surface().row(0)[first] = code.changed;
                    row.surface().row(0)[last] = code.changed;
                    fb.takeDirty();
                    ASSERT_TRUE(BitBlt(dc, x, y, width, 1, row.dc, 0, 0, code.rop));
                    ASSERT_EQ(fb.takeDirty(),
                              (std::vector<host::PixelRect>{{x + first, y, x + last + 1, y + 1}}))
                        << std::hex << code.rop << std::dec << " width " << width << " pixels "
                        << first << " and " << last;
                }
            }
            // Nothing changes: nothing is marked.
            std::fill_n(screen.row(y) + x, width, code.screen);
            row.fill(code.source);
            fb.takeDirty();
            ASSERT_TRUE(BitBlt(dc, x, y, width, 1, row.dc, 0, 0, code.rop));
            EXPECT_TRUE(fb.takeDirty().empty()) << std::hex << code.rop << " width " << width;
        }
    }
    EXPECT_TRUE(gdi::releaseDisplayDC(dc));
}

}  // namespace
}  // namespace win16
