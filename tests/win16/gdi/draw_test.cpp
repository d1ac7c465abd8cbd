#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dc.h"
#include "gdi_state.h"
#include "objects.h"
#include "support/test_system.h"
#include "win16/gdi.h"
#include "win16/gdi/canvas.h"

namespace win16 {
namespace {

using DrawTest = wrecktest::PlatformTest;

// A small colour canvas drawn as text: '.' for white, '#' for black, '?'
// for anything else, so a figure's expected shape reads as a picture.
struct Canvas : MemoryCanvas {
    Canvas(int width, int height) : MemoryCanvas(width, height) {
        PatBlt(dc, 0, 0, width, height, WHITENESS);
    }
    std::string picture() {
        std::string out;
        for (int y = 0; y < surface().height(); ++y) {
            for (int x = 0; x < surface().width(); ++x) {
                const uint32_t p = surface().row(y)[x];
                out += p == 0xFFFFFF ? '.' : p == 0 ? '#' : '?';
            }
            out += '\n';
        }
        return out;
    }
};

TEST_F(DrawTest, LinesLeaveOutTheirLastPixel) {
    Canvas c(6, 4);
    MoveTo(c.dc, 0, 0);
    EXPECT_TRUE(LineTo(c.dc, 5, 0));
    MoveTo(c.dc, 0, 1);
    LineTo(c.dc, 3, 3);  // shallow diagonal
    EXPECT_EQ(GetCurrentPosition(c.dc), static_cast<DWORD>(MAKELONG(3, 3)));
    EXPECT_EQ(c.picture(),
              "#####.\n"
              "#.....\n"
              ".##...\n"
              "......\n");
}

TEST_F(DrawTest, PolylinesPolygonsAndDottedPens) {
    Canvas c(8, 5);
    const POINT bend[] = {{0, 0}, {4, 0}, {4, 3}};
    EXPECT_TRUE(Polyline(c.dc, bend, 3));
    EXPECT_EQ(GetCurrentPosition(c.dc), 0u);  // Polyline leaves the position alone
    EXPECT_FALSE(Polyline(c.dc, bend, 1));
    EXPECT_EQ(c.picture(),
              "#####...\n"  // the corner is the second segment's first pixel
              "....#...\n"
              "....#...\n"
              "........\n"
              "........\n");

    // A dotted pen: three on, three off; in TRANSPARENT mode the gaps stay.
    PatBlt(c.dc, 0, 0, 8, 5, WHITENESS);
    HPEN dots = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(c.dc, dots);
    SetBkMode(c.dc, TRANSPARENT);
    MoveTo(c.dc, 0, 0);
    LineTo(c.dc, 8, 0);
    EXPECT_EQ(c.picture().substr(0, 8), "###...##");
    SelectObject(c.dc, oldPen);
    DeleteObject(dots);

    // A filled triangle with its outline.
    PatBlt(c.dc, 0, 0, 8, 5, WHITENESS);
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    HGDIOBJ oldBrush = SelectObject(c.dc, grey);
    const POINT triangle[] = {{0, 0}, {6, 0}, {0, 4}};
    EXPECT_TRUE(Polygon(c.dc, triangle, 3));
    const std::string p = c.picture();
    EXPECT_EQ(p.substr(0, 8), "#######.");  // the top edge, closed at both ends
    EXPECT_EQ(p[9 * 1 + 1], '?');           // inside is the brush
    EXPECT_EQ(p[9 * 4 + 7], '.');           // outside is untouched
    SelectObject(c.dc, oldBrush);
    DeleteObject(grey);
}

TEST_F(DrawTest, Rop2ModesCombinePenAndScreen) {
    Canvas c(1, 1);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x0F, 0xF0, 0x33));
    HGDIOBJ old = SelectObject(c.dc, pen);
    const uint32_t penPixel = 0x0FF033;
    struct Mode {
        INT mode;
        uint32_t (*result)(uint32_t pen, uint32_t d);
    };
    const Mode modes[] = {
        {R2_BLACK, [](uint32_t, uint32_t) { return 0u; }},
        {R2_WHITE, [](uint32_t, uint32_t) { return 0xFFFFFFu; }},
        {R2_COPYPEN, [](uint32_t p, uint32_t) { return p; }},
        {R2_NOTCOPYPEN, [](uint32_t p, uint32_t) { return ~p & 0xFFFFFF; }},
        {R2_XORPEN, [](uint32_t p, uint32_t d) { return p ^ d; }},
        {R2_NOT, [](uint32_t, uint32_t d) { return ~d & 0xFFFFFF; }},
        {R2_NOP, [](uint32_t, uint32_t d) { return d; }},
        {R2_MASKPEN, [](uint32_t p, uint32_t d) { return p & d; }},
        {R2_MERGEPEN, [](uint32_t p, uint32_t d) { return p | d; }},
        {R2_MERGEPENNOT, [](uint32_t p, uint32_t d) { return (p | ~d) & 0xFFFFFF; }},
    };
    for (const Mode& m : modes) {
        c.surface().row(0)[0] = 0x5A5A5A;
        SetROP2(c.dc, m.mode);
        MoveTo(c.dc, 0, 0);
        LineTo(c.dc, 1, 0);
        EXPECT_EQ(c.surface().row(0)[0], m.result(penPixel, 0x5A5A5A)) << m.mode;
    }
    SelectObject(c.dc, old);
    DeleteObject(pen);
}

TEST_F(DrawTest, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
    Canvas c(6, 5);
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    HGDIOBJ oldBrush = SelectObject(c.dc, grey);
    EXPECT_TRUE(Rectangle(c.dc, 0, 0, 5, 4));
    EXPECT_EQ(c.picture(),
              "#####.\n"
              "#???#.\n"
              "#???#.\n"
              "#####.\n"
              "......\n");
    // No pen: the fill alone, one pixel smaller on the right and bottom.
    PatBlt(c.dc, 0, 0, 6, 5, WHITENESS);
    HGDIOBJ oldPen = SelectObject(c.dc, GetStockObject(NULL_PEN));
    Rectangle(c.dc, 0, 0, 5, 4);
    EXPECT_EQ(c.picture(),
              "????..\n"
              "????..\n"
              "????..\n"
              "......\n"
              "......\n");
    // No brush: the outline alone.
    PatBlt(c.dc, 0, 0, 6, 5, WHITENESS);
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    Rectangle(c.dc, 1, 1, 4, 4);
    EXPECT_EQ(c.picture(),
              "......\n"
              ".###..\n"
              ".#.#..\n"
              ".###..\n"
              "......\n");
    SelectObject(c.dc, oldBrush);
    DeleteObject(grey);
}

TEST_F(DrawTest, EllipseIsSymmetricAndStaysInItsBox) {
    Canvas c(9, 7);
    HGDIOBJ old = SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(Ellipse(c.dc, 1, 1, 8, 6));
    const std::string p = c.picture();
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < p.size(); at = p.find('\n', at) + 1)
        rows.push_back(p.substr(at, p.find('\n', at) - at));
    EXPECT_EQ(rows[0], ".........");
    EXPECT_EQ(rows[6], ".........");
    for (const auto& row : rows) {
        EXPECT_EQ(row.front(), '.');
        EXPECT_EQ(row.back(), '.');
        EXPECT_EQ(row, std::string(row.rbegin(), row.rend()));
    }
    EXPECT_EQ(rows[1], rows[5]);
    EXPECT_EQ(rows[3], ".#######.");
    SelectObject(c.dc, old);
}

TEST_F(DrawTest, PixelsOnMonochromeBitmapsAreBlackOrWhite) {
    HDC dc = CreateCompatibleDC(HDC());
    HBITMAP mono = CreateBitmap(4, 1, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, mono);
    EXPECT_EQ(SetPixel(dc, 0, 0, RGB(250, 240, 230)), RGB(255, 255, 255));
    EXPECT_EQ(SetPixel(dc, 1, 0, RGB(100, 20, 200)), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 4, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(dc, -1, 0, 0), CLR_INVALID);
    SelectObject(dc, old);
    DeleteObject(mono);
    DeleteDC(dc);
}

TEST_F(DrawTest, OriginsMoveLogicalCoordinates) {
    Canvas c(4, 4);
    SetWindowOrg(c.dc, 1, 0);
    SetViewportOrg(c.dc, 0, 2);
    SetPixel(c.dc, 1, 0, RGB(0, 0, 0));  // device (0, 2)
    EXPECT_EQ(c.surface().row(2)[0], 0u);
    EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(0, 0, 0));
}

TEST_F(DrawTest, ClipRegionsCombineAndReportTheirKind) {
    Canvas c(10, 10);
    HRGN a = CreateRectRgn(0, 0, 6, 6);
    HRGN b = CreateRectRgn(3, 3, 9, 9);
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    RECT box{};
    struct Case {
        INT mode, kind;
        RECT box;
    };
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, {3, 3, 6, 6}},   {RGN_OR, COMPLEXREGION, {0, 0, 9, 9}},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 6, 6}}, {RGN_XOR, COMPLEXREGION, {0, 0, 9, 9}},
        {RGN_COPY, SIMPLEREGION, {0, 0, 6, 6}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CombineRgn(out, a, b, k.mode), k.kind) << k.mode;
        EXPECT_EQ(GetRgnBox(out, &box), k.kind);
        EXPECT_EQ(box.left, k.box.left);
        EXPECT_EQ(box.bottom, k.box.bottom);
    }
    EXPECT_EQ(CombineRgn(out, a, b, 9), ERROR);
    CombineRgn(out, a, b, RGN_XOR);
    EXPECT_FALSE(PtInRegion(out, 4, 4));
    EXPECT_TRUE(PtInRegion(out, 1, 1));

    // Selecting copies the region: deleting it afterwards is fine.
    EXPECT_EQ(SelectClipRgn(c.dc, out), COMPLEXREGION);
    EXPECT_TRUE(DeleteObject(out));
    PatBlt(c.dc, 0, 0, 10, 10, BLACKNESS);
    EXPECT_EQ(GetPixel(c.dc, 4, 4), CLR_INVALID);
    EXPECT_FALSE(PtVisible(c.dc, 4, 4));
    EXPECT_EQ(c.surface().row(4)[4], 0xFFFFFFu);
    EXPECT_EQ(c.surface().row(1)[1], 0u);
    EXPECT_EQ(c.surface().row(8)[8], 0u);
    EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 9);

    EXPECT_EQ(SelectClipRgn(c.dc, HRGN()), SIMPLEREGION);
    EXPECT_EQ(ExcludeClipRect(c.dc, 0, 0, 10, 5), SIMPLEREGION);
    const RECT top{0, 0, 10, 5}, bottom{0, 5, 10, 6};
    EXPECT_FALSE(RectVisible(c.dc, &top));
    EXPECT_TRUE(RectVisible(c.dc, &bottom));
    EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 10, 5), NULLREGION);
    EXPECT_EQ(GetClipBox(c.dc, &box), NULLREGION);
    // SelectObject of a region is SelectClipRgn and answers with the kind.
    EXPECT_EQ(SelectObject(c.dc, a), HGDIOBJ(static_cast<WORD>(SIMPLEREGION)));
    DeleteObject(a);
    DeleteObject(b);
}

TEST_F(DrawTest, OneOfEachKindMadeAndDeletedLeavesNothing) {
    HDC dc = CreateCompatibleDC(HDC());
    const BYTE bits[2] = {0x55, 0};
    std::vector<uint8_t> block(4 * 3);
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 1;
    HBITMAP bitmap = CreateBitmap(8, 1, 1, 1, bits);
    const LOGBRUSH hatch{BS_HATCHED, RGB(1, 2, 3), HS_BDIAGONAL};
    const LOGPEN dashed{PS_DASH, {1, 0}, RGB(4, 5, 6)};
    const HGDIOBJ made[] = {
        CreateCompatibleBitmap(dc, 3, 3),
        bitmap,
        CreateSolidBrush(RGB(1, 1, 1)),
        CreatePatternBrush(bitmap),
        CreateBrushIndirect(&hatch),
        CreatePen(PS_SOLID, 2, 0),
        CreatePenIndirect(&dashed),
        CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Helv"),
        CreatePalette(logical),
        CreateRectRgn(0, 0, 4, 4),
    };
    for (HGDIOBJ object : made) ASSERT_TRUE(object);
    EXPECT_NE(system().describeLiveResources(), "");
    for (HGDIOBJ object : made) EXPECT_TRUE(DeleteObject(object));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(system().describeLiveResources(), "");
}

}  // namespace
}  // namespace win16
