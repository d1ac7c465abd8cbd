// DrawText's layouts, measured with DT_CALCRECT and seen on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dc.h"
#include "support/test_system.h"
#include "win16/gdi.h"
#include "win16/user.h"

namespace {

using win16::Rect;
using win16::Region;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;
constexpr int kLine = 13;  // the height of 8-point Helv

class DrawTextTest : public wrecktest::PlatformTest {
  protected:
    void SetUp() override {
        dc = win16::gdi::createDisplayDC(0, 0, 0, Region(Rect{0, 0, 640, 480}));
        ASSERT_TRUE(dc);
        font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
        oldFont = SelectObject(dc, font);
        SetTextColor(dc, RGB(255, 0, 0));
        SetBkColor(dc, RGB(0, 0, 255));
        clear();
    }
    void TearDown() override {
        SelectObject(dc, oldFont);
        DeleteObject(font);
        win16::gdi::releaseDisplayDC(dc);
    }
    void clear() {
        auto& fb = host().framebuffer();
        std::fill_n(fb.pixels(), fb.width() * fb.height(), kWhite);
    }
    uint32_t pixel(int x, int y) { return host().framebuffer().row(y)[x]; }
    // The bounding box of the non-white pixels within `area`.
    Rect changed(Rect area = {0, 0, 640, 480}) {
        Rect box;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (pixel(x, y) != kWhite) box = box.united(Rect{x, y, x + 1, y + 1});
        return box;
    }
    int width(const std::string& text) {
        return LOWORD(GetTextExtent(dc, text.data(), static_cast<INT>(text.size())));
    }
    RECT calc(const std::string& text, int rectWidth, UINT format) {
        RECT rc{10, 20, static_cast<INT>(10 + rectWidth), 20};
        const INT height =
            DrawText(dc, text.data(), static_cast<INT>(text.size()), &rc, format | DT_CALCRECT);
        EXPECT_EQ(height, rc.bottom - rc.top) << text;
        return rc;
    }

    HDC dc;
    HFONT font;
    HGDIOBJ oldFont;
};

// How many lines a text takes and how wide the rectangle comes back, for the
// cases that decide a layout: line feeds, word wrap at the right edge, words
// too long for any line, single-line mode.
TEST_F(DrawTextTest, CalcRectMeasuresLinesAndWidth) {
    const int two = width("abc abc");
    struct Case {
        std::string text;
        int rectWidth;
        UINT format;
        int lines;
        int right;  // the width that comes back; -1: any up to the rectangle's
    };
    const Case cases[] = {
        {"Hello", 300, 0, 1, width("Hello")},
        {"Hello", 300, DT_SINGLELINE, 1, width("Hello")},
        // Line feeds; the width is the widest line's.
        {"one\ntwo\n\nfour", 300, 0, 4, std::max({width("one"), width("two"), width("four")})},
        {"a\r\nbb", 300, 0, 2, width("bb")},
        {"a\n\rbb", 300, 0, 2, width("bb")},
        {"a\n\nbb", 300, 0, 3, width("bb")},
        {"trailing\n", 300, 0, 1, width("trailing")},
        // On a single line the breaks are blanks.
        {"a\r\nb", 300, DT_SINGLELINE, 1, width("a  b")},
        // The words that fit stay on the line; the break eats the blanks.
        {"abc abc abc", two, DT_WORDBREAK, 2, two},
        {"abc abc abc", two - 1, DT_WORDBREAK, 3, width("abc")},
        {"abc abc abc", 1000, DT_WORDBREAK, 1, width("abc abc abc")},
        {"abc    abc", width("abc"), DT_WORDBREAK, 2, width("abc")},
        // A word wider than the line is not split: it widens the rectangle.
        {"abcdefghijkl x", 10, DT_WORDBREAK, 2, width("abcdefghijkl")},
        {"Incorrect password;\n\nCheck your screen saver password and try again.", 195,
         DT_WORDBREAK, 4, -1},
        // Prefixes: "&&" is one '&'; DT_NOPREFIX keeps them all.
        {"&Old Password:", 300, 0, 1, width("Old Password:")},
        {"Fish && Chips", 300, 0, 1, width("Fish & Chips")},
        {"&Old", 300, DT_NOPREFIX, 1, width("&Old")},
        {"", 300, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RECT rc = calc(c.text, c.rectWidth, c.format);
        EXPECT_EQ(rc.top, 20);
        EXPECT_EQ(rc.bottom - rc.top, c.lines * kLine);
        if (c.right < 0)
            EXPECT_LE(rc.right - 10, c.rectWidth);
        else
            EXPECT_EQ(rc.right - 10, c.right);
    }
}

TEST_F(DrawTextTest, WrappedLinesAreDrawnOneUnderAnother) {
    const int two = width("abc abc");
    RECT rc{0, 0, static_cast<INT>(two), 100};
    EXPECT_EQ(DrawText(dc, "abc abc abc", -1, &rc, DT_WORDBREAK), 2 * kLine);
    // In opaque mode each line's box shows: the first is "abc abc", the
    // second "abc", and nothing is drawn below.
    EXPECT_EQ(changed({0, 0, 640, kLine}), Rect::fromSize(0, 0, two, kLine));
    EXPECT_EQ(changed({0, kLine, 640, 2 * kLine}), Rect::fromSize(0, kLine, width("abc"), kLine));
    EXPECT_TRUE(changed({0, 2 * kLine, 640, 480}).empty());
}

TEST_F(DrawTextTest, AlignmentFlagsPlaceTheLine) {
    const int w = width("Centre");
    const RECT area{100, 100, 300, 160};
    struct Case {
        UINT format;
        Rect box;
    };
    const Case cases[] = {
        {DT_LEFT, Rect::fromSize(100, 100, w, kLine)},
        {DT_CENTER, Rect::fromSize(100 + (200 - w) / 2, 100, w, kLine)},
        {DT_RIGHT, Rect::fromSize(300 - w, 100, w, kLine)},
        {DT_SINGLELINE | DT_VCENTER, Rect::fromSize(100, 100 + (60 - kLine) / 2, w, kLine)},
        {DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, Rect::fromSize(300 - w, 160 - kLine, w, kLine)},
        // Vertical placement is for single lines only.
        {DT_VCENTER, Rect::fromSize(100, 100, w, kLine)},
    };
    for (const Case& c : cases) {
        clear();
        RECT rc = area;
        DrawText(dc, "Centre", 6, &rc, c.format);
        EXPECT_EQ(changed(), c.box) << c.format;
    }
}

TEST_F(DrawTextTest, PrefixUnderlinesTheNextCharacter) {
    SetBkMode(dc, TRANSPARENT);
    RECT rc{50, 50, 300, 100};
    DrawText(dc, "&Old Password:", -1, &rc, 0);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    const int underline = 50 + tm.tmAscent + 1;
    const int o = width("O");
    // The row under the baseline is text colour under the 'O' and nowhere
    // else: descenders do not reach that far in "Old Password:".
    for (int x = 40; x < 300; ++x)
        EXPECT_EQ(pixel(x, underline) == kRed, x >= 50 && x < 50 + o - 1) << x;

    // "&&" is a plain '&', with nothing underlined; so is DT_NOPREFIX text.
    for (const char* text : {"&&Old", "&Old"}) {
        clear();
        RECT r2{50, 50, 300, 100};
        DrawText(dc, text, -1, &r2, text[1] == '&' ? 0 : DT_NOPREFIX);
        EXPECT_TRUE(changed({0, underline, 640, underline + 1}).empty()) << text;
    }
}

TEST_F(DrawTextTest, ClipsToTheRectangleUnlessNoClip) {
    const std::string text = "A line much wider than its rectangle";
    RECT rc{20, 20, 80, 30};
    DrawText(dc, text.data(), -1, &rc, DT_SINGLELINE);
    EXPECT_EQ(changed(), Rect({20, 20, 80, 30}));

    clear();
    DrawText(dc, text.data(), -1, &rc, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_EQ(changed(), Rect::fromSize(20, 20, width(text), kLine));
}

TEST_F(DrawTextTest, TabsExpandToStopsOfEightAverageCharacters) {
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    const int stop = 8 * tm.tmAveCharWidth;
    EXPECT_EQ(calc("a\tb", 300, DT_EXPANDTABS).right - 10, stop + width("b"));
    EXPECT_EQ(calc("a\tb\tc", 300, DT_EXPANDTABS).right - 10, 2 * stop + width("c"));
    // Without the flag a tab is a character like any other.
    EXPECT_EQ(calc("a\tb", 300, 0).right - 10, width("a\tb"));
    // DT_TABSTOP takes the stop from the high byte, where DT_CALCRECT and
    // the other high flags would be, so it is seen on the screen.
    SetBkMode(dc, TRANSPARENT);
    RECT all{0, 0, 300, 50};
    DrawText(dc, "a\tb", -1, &all, DT_EXPANDTABS | DT_TABSTOP | 0x0200);
    std::vector<uint32_t> drawn(host().framebuffer().pixels(),
                                host().framebuffer().pixels() + 640 * 480);
    clear();
    TextOut(dc, 0, 0, "a", 1);
    TextOut(dc, static_cast<INT>(2 * tm.tmAveCharWidth), 0, "b", 1);
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), host().framebuffer().pixels()));
    clear();

    // The expanded tab draws as blank, not as a box.
    RECT rc{0, 0, 300, 50};
    DrawText(dc, "a\tb", -1, &rc, DT_EXPANDTABS);
    EXPECT_TRUE(changed({width("a"), 0, stop, 50}).empty());
}

TEST_F(DrawTextTest, NothingToDrawIsHarmless) {
    RECT rc{0, 0, 100, 100};
    EXPECT_EQ(DrawText(dc, nullptr, -1, &rc, 0), 0);
    EXPECT_EQ(DrawText(dc, "abc", 3, nullptr, 0), 0);
    EXPECT_EQ(DrawText(dc, "", -1, &rc, 0), 0);
    EXPECT_EQ(DrawText(HDC(), "abc", 3, &rc, 0), 0);
    EXPECT_EQ(DrawText(dc, "&", -1, &rc, 0), 0);  // a lone prefix has nothing to mark
    EXPECT_TRUE(changed().empty());
    // The DC's alignment is its own again afterwards.
    SetTextAlign(dc, TA_BASELINE);
    DrawText(dc, "x", 1, &rc, 0);
    EXPECT_EQ(GetTextAlign(dc), TA_BASELINE);
}

// GrayString draws the string's pixels of one checkerboard's squares only,
// from the string's corner, in the brush's colour (the window text's without
// one), leaves everything else, and leaves the DC's colours as they were.
TEST_F(DrawTextTest, GrayStringDrawsEveryOtherPixelOfTheText) {
    const std::string text = "Set Password...";
    const int w = width(text);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    struct Case {
        HBRUSH brush;
        int x, y;
        uint32_t colour;
    } cases[] = {{red, 20, 30, kRed}, {HBRUSH{}, 21, 30, 0x000000}};
    for (const Case& c : cases) {
        clear();
        EXPECT_TRUE(GrayString(dc, c.brush, nullptr, reinterpret_cast<LPARAM>(text.c_str()), 0,
                               INT(c.x), INT(c.y), 0, 0));
        int drawn = 0, others = 0, parities[2] = {0, 0};
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 200; ++x) {
                const uint32_t p = pixel(x, y);
                if (p == kWhite) continue;
                if (p != c.colour) ++others;
                ++drawn;
                ++parities[(x - c.x + y - c.y) & 1];
            }
        EXPECT_GT(drawn, 40);
        EXPECT_EQ(others, 0);
        EXPECT_EQ(parities[1], 0) << "the squares of the string's own corner";
        EXPECT_TRUE(Rect(c.x, c.y, c.x + w, c.y + kLine).contains(changed()))
            << "inside the string's extent";
    }
    EXPECT_EQ(GetTextColor(dc), RGB(255, 0, 0));
    EXPECT_EQ(GetBkColor(dc), RGB(0, 0, 255));
    DeleteObject(red);
    // Nothing to draw from.
    EXPECT_FALSE(GrayString(dc, HBRUSH{}, nullptr, 0, 0, 0, 0, 0, 0));
}

}  // namespace
