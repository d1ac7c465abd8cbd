// Drawing and measuring text through a DC on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dc.h"
#include "fonts.h"
#include "support/test_system.h"
#include "win16/gdi.h"

namespace {

using win16::Rect;
using win16::Region;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;   // as the framebuffer stores it
constexpr uint32_t kBlue = 0x0000FF;  // likewise

class TextTest : public wrecktest::PlatformTest {
  protected:
    void SetUp() override {
        dc = win16::gdi::createDisplayDC(0, 0, 0, Region(Rect{0, 0, 640, 480}));
        ASSERT_TRUE(dc);
        clear();
        SetTextColor(dc, RGB(255, 0, 0));
        SetBkColor(dc, RGB(0, 0, 255));
    }
    void TearDown() override { EXPECT_TRUE(win16::gdi::releaseDisplayDC(dc)); }

    void clear() {
        auto& fb = host().framebuffer();
        std::fill_n(fb.pixels(), fb.width() * fb.height(), kWhite);
    }
    uint32_t pixel(int x, int y) { return host().framebuffer().row(y)[x]; }
    std::vector<uint32_t> screen() {
        auto& fb = host().framebuffer();
        return {fb.pixels(), fb.pixels() + fb.width() * fb.height()};
    }
    // The bounding box of the pixels that are not white, and their count.
    Rect changed(int* count = nullptr) {
        auto& fb = host().framebuffer();
        Rect box;
        int n = 0;
        for (int y = 0; y < fb.height(); ++y)
            for (int x = 0; x < fb.width(); ++x)
                if (fb.row(y)[x] != kWhite) {
                    box = box.united(Rect{x, y, x + 1, y + 1});
                    ++n;
                }
        if (count) *count = n;
        return box;
    }
    int extentWidth(const char* text) { return LOWORD(GetTextExtent(dc, text, std::strlen(text))); }

    HDC dc;
};

TEST_F(TextTest, ExtentIsTheSumOfAdvancesAndTheCellHeight) {
    const win16::FontFace& face = win16::systemFontFace();
    for (const char* text :
         {"W", "Hello, world", "iiii", "WWWW", "\x80\x8A\xE9", "&Set Password..."}) {
        int sum = 0;
        for (const char* p = text; *p; ++p) sum += face.glyph(static_cast<uint8_t>(*p)).width;
        const DWORD extent = GetTextExtent(dc, text, std::strlen(text));
        EXPECT_EQ(LOWORD(extent), sum) << text;
        EXPECT_EQ(HIWORD(extent), 16) << text;
    }
    // Proportional: narrow letters are narrower.
    EXPECT_LT(extentWidth("iiii"), extentWidth("WWWW"));
    // Character extra adds to every character.
    const int plain = extentWidth("abc");
    EXPECT_EQ(SetTextCharacterExtra(dc, 2), 0u);
    EXPECT_EQ(extentWidth("abc"), plain + 6);
    EXPECT_EQ(SetTextCharacterExtra(dc, 0), 2u);
    // Nothing to measure still has the font's height; a dead DC has nothing.
    EXPECT_EQ(GetTextExtent(dc, nullptr, 0), MAKELONG(0, 16));
    EXPECT_EQ(GetTextExtent(dc, "abc", -3), MAKELONG(0, 16));
    EXPECT_EQ(GetTextExtent(HDC(), "abc", 3), 0u);
}

TEST_F(TextTest, MetricsAndFaceFollowTheSelectedFont) {
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 16);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, 16);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    EXPECT_EQ(tm.tmDefaultChar, 0x7F);
    EXPECT_EQ(tm.tmFirstChar, 0);
    EXPECT_EQ(tm.tmLastChar, 255);
    EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
    char name[32];
    EXPECT_EQ(GetTextFace(dc, sizeof name, name), 6);
    EXPECT_STREQ(name, "System");

    // A dialog's font: "Helv" at 8 points is MS Sans Serif, 13 pixels high.
    HFONT helv = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                            VARIABLE_PITCH | FF_SWISS, "Helv");
    ASSERT_TRUE(helv);
    HGDIOBJ old = SelectObject(dc, helv);
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 13);
    EXPECT_EQ(tm.tmWeight, FW_NORMAL);
    EXPECT_EQ(HIWORD(GetTextExtent(dc, "x", 1)), 13);
    EXPECT_EQ(GetTextFace(dc, sizeof name, name), 13);
    EXPECT_STREQ(name, "MS Sans Serif");
    // A short buffer gets what fits, terminated.
    EXPECT_EQ(GetTextFace(dc, 4, name), 3);
    EXPECT_STREQ(name, "MS ");

    LOGFONT lf{};
    lf.lfHeight = -11;
    lf.lfWeight = FW_BOLD;
    std::strcpy(lf.lfFaceName, "MS Sans Serif");
    HFONT bold = CreateFontIndirect(&lf);
    ASSERT_TRUE(bold);
    SelectObject(dc, bold);
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    EXPECT_EQ(tm.tmHeight, 13);

    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(helv));
    EXPECT_TRUE(DeleteObject(bold));
    EXPECT_FALSE(GetTextMetrics(HDC(), &tm));
    EXPECT_FALSE(CreateFontIndirect(nullptr));
}

// Underlined and struck-out fonts get a line the whole width of the run.
TEST_F(TextTest, UnderlineAndStrikeOutCrossTheRun) {
    SetBkMode(dc, TRANSPARENT);
    for (BYTE strike : {0, 1}) {
        clear();
        HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, !strike, strike, 0, 0, 0, 0, 0, "Helv");
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        ASSERT_TRUE(TextOut(dc, 30, 40, "Lined", 5));
        const int lineWidth = LOWORD(GetTextExtent(dc, "Lined", 5));
        // Some row of the cell is ink from end to end, and only there.
        int fullRows = 0;
        for (int y = 40; y < 40 + tm.tmHeight; ++y) {
            bool full = true;
            for (int x = 30; x < 30 + lineWidth; ++x) full = full && pixel(x, y) == kRed;
            fullRows += full;
            if (!full) continue;
            if (strike) {
                EXPECT_LT(y, 40 + tm.tmAscent);
            } else {
                EXPECT_EQ(y, 40 + tm.tmAscent + 1);
            }
        }
        EXPECT_EQ(fullRows, 1) << static_cast<int>(strike);
        EXPECT_TRUE(Rect::fromSize(30, 40, lineWidth, tm.tmHeight).contains(changed()));
        SelectObject(dc, old);
        DeleteObject(font);
    }
}

TEST_F(TextTest, FontCreationFailsWhenThePlanSaysSo) {
    system().faults().failNext("CreateFont");
    EXPECT_FALSE(CreateFont(-11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Helv"));
    system().faults().failNext("CreateFontIndirect");
    LOGFONT lf{};
    EXPECT_FALSE(CreateFontIndirect(&lf));
}

// The random-characters effect draws any code from 0 to 254 with TextOut:
// each one must put ink on the screen, inside its own cell.
TEST_F(TextTest, EveryCodeDrawsInsideItsCell) {
    SetBkMode(dc, TRANSPARENT);
    for (int code = 0; code < 256; ++code) {
        clear();
        const char c = static_cast<char>(code);
        const int width = LOWORD(GetTextExtent(dc, &c, 1));
        ASSERT_TRUE(TextOut(dc, 100, 50, &c, 1));
        int inked = 0;
        const Rect box = changed(&inked);
        if (code == ' ' || code == 0xA0) {
            EXPECT_EQ(inked, 0) << code;
            continue;
        }
        EXPECT_GT(inked, 0) << code;
        EXPECT_TRUE(Rect::fromSize(100, 50, width, 16).contains(box)) << code;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                ASSERT_TRUE(pixel(x, y) == kWhite || pixel(x, y) == kRed) << code;
    }
}

TEST_F(TextTest, OpaqueFillsTheCellsAndTransparentLeavesThem) {
    const char* text = "Hi!";
    const int width = extentWidth(text);
    ASSERT_TRUE(TextOut(dc, 20, 30, text, 3));
    const std::vector<uint32_t> opaque = screen();
    int count = 0;
    EXPECT_EQ(changed(&count), Rect::fromSize(20, 30, width, 16));
    EXPECT_EQ(count, width * 16) << "every pixel of the box is ink or background";

    clear();
    SetBkMode(dc, TRANSPARENT);
    ASSERT_TRUE(TextOut(dc, 20, 30, text, 3));
    const std::vector<uint32_t> transparent = screen();
    for (std::size_t i = 0; i < opaque.size(); ++i) {
        // The same ink in both modes; no background in transparent mode.
        ASSERT_EQ(opaque[i] == kRed, transparent[i] == kRed) << i;
        ASSERT_NE(transparent[i], kBlue) << i;
    }
}

TEST_F(TextTest, AlignmentPlacesTheBoxAroundTheReferencePoint) {
    const char* text = "Align";
    const int w = extentWidth(text);
    struct Case {
        UINT align;
        Rect box;
    };
    const Case cases[] = {
        {TA_LEFT | TA_TOP, Rect::fromSize(200, 100, w, 16)},
        {TA_LEFT | TA_BASELINE, Rect::fromSize(200, 100 - 13, w, 16)},
        {TA_LEFT | TA_BOTTOM, Rect::fromSize(200, 100 - 16, w, 16)},
        {TA_CENTER | TA_TOP, Rect::fromSize(200 - w / 2, 100, w, 16)},
        {TA_RIGHT | TA_TOP, Rect::fromSize(200 - w, 100, w, 16)},
    };
    for (const Case& c : cases) {
        clear();
        SetTextAlign(dc, c.align);
        ASSERT_TRUE(TextOut(dc, 200, 100, text, 5));
        EXPECT_EQ(changed(), c.box) << c.align;
    }

    // Logical coordinates go through the DC's origins.
    clear();
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetViewportOrg(dc, 50, 60);
    SetWindowOrg(dc, 5, 7);
    ASSERT_TRUE(TextOut(dc, 0, 0, text, 5));
    EXPECT_EQ(changed(), Rect::fromSize(45, 53, w, 16));
    SetViewportOrg(dc, 0, 0);
    SetWindowOrg(dc, 0, 0);

    // With TA_UPDATECP the text starts at the current position and leaves
    // it after itself.
    clear();
    SetTextAlign(dc, TA_UPDATECP);
    MoveTo(dc, 10, 10);
    ASSERT_TRUE(TextOut(dc, 300, 300, "ab", 2));
    ASSERT_TRUE(TextOut(dc, 300, 300, "cd", 2));
    EXPECT_EQ(changed(), Rect::fromSize(10, 10, extentWidth("abcd"), 16));
    EXPECT_EQ(LOWORD(GetCurrentPosition(dc)), 10 + extentWidth("abcd"));
}

TEST_F(TextTest, TextStaysInsideTheClip) {
    const char* text = "Clipped text";
    ASSERT_TRUE(TextOut(dc, 40, 40, text, 12));
    const std::vector<uint32_t> whole = screen();

    // ETO_CLIPPED: only the pixels inside the rectangle, exactly as the
    // unclipped text has them.
    const RECT rc{60, 44, 90, 50};
    clear();
    ASSERT_TRUE(ExtTextOut(dc, 40, 40, ETO_CLIPPED, &rc, text, 12, nullptr));
    const std::vector<uint32_t> clipped = screen();
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
            ASSERT_EQ(clipped[y * 640 + x], inside ? whole[y * 640 + x] : kWhite) << x << "," << y;
        }

    // The DC's own clip: a window partly covered by another draws around it.
    Region visible(Rect{0, 0, 640, 480});
    visible.subtract(Rect{50, 0, 70, 480});
    HDC covered = win16::gdi::createDisplayDC(0, 0, 0, visible);
    SetTextColor(covered, RGB(255, 0, 0));
    SetBkColor(covered, RGB(0, 0, 255));
    clear();
    ASSERT_TRUE(TextOut(covered, 40, 40, text, 12));
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(pixel(x, y), x >= 50 && x < 70 ? kWhite : whole[y * 640 + x]);
    EXPECT_TRUE(win16::gdi::releaseDisplayDC(covered));

    // Text past the screen's edges is cut, not wrapped or overrun.
    clear();
    ASSERT_TRUE(TextOut(dc, 630, 470, text, 12));
    ASSERT_TRUE(TextOut(dc, -30, -5, text, 12));
    EXPECT_TRUE(Rect({0, 0, 640, 480}).contains(changed()));
}

TEST_F(TextTest, ExtTextOutFillsItsRectangleAndSpacesByTheWidthsArray) {
    // ETO_OPAQUE with no text is the quick way to fill a rectangle; it
    // uses the background colour whatever the background mode.
    SetBkMode(dc, TRANSPARENT);
    const RECT rc{10, 10, 30, 20};
    ASSERT_TRUE(ExtTextOut(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr));
    int count = 0;
    EXPECT_EQ(changed(&count), Rect({10, 10, 30, 20}));
    EXPECT_EQ(count, 200);
    EXPECT_EQ(pixel(10, 10), kBlue);

    // Each cell starts where the widths array says.
    clear();
    const INT widths[] = {25, 25};
    ASSERT_TRUE(ExtTextOut(dc, 100, 100, 0, nullptr, "AB", 2, widths));
    const std::vector<uint32_t> spaced = screen();
    clear();
    ASSERT_TRUE(TextOut(dc, 100, 100, "A", 1));
    ASSERT_TRUE(TextOut(dc, 125, 100, "B", 1));
    EXPECT_EQ(screen(), spaced);
}

TEST_F(TextTest, BadArgumentsDrawNothing) {
    EXPECT_TRUE(TextOut(dc, 10, 10, nullptr, 0));
    EXPECT_TRUE(TextOut(dc, 10, 10, "abc", 0));
    EXPECT_FALSE(TextOut(dc, 10, 10, "abc", -1));
    EXPECT_FALSE(TextOut(dc, 10, 10, nullptr, 3));
    EXPECT_FALSE(TextOut(HDC(), 10, 10, "abc", 3));
    EXPECT_FALSE(ExtTextOut(HDC(), 10, 10, 0, nullptr, "abc", 3, nullptr));
    EXPECT_EQ(SetTextCharacterExtra(HDC(), 1), 0x80000000u);
    int count = 0;
    changed(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(TextTest, MonochromeBitmapsGetBlackAndWhiteText) {
    HDC memory = CreateCompatibleDC(HDC());
    ASSERT_TRUE(memory);
    HBITMAP bitmap = CreateBitmap(64, 16, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetTextColor(memory, RGB(200, 0, 0));  // dark enough to be black
    SetBkColor(memory, RGB(250, 250, 250));
    ASSERT_TRUE(TextOut(memory, 0, 0, "Mono", 4));
    const int w = LOWORD(GetTextExtent(memory, "Mono", 4));
    ASSERT_LT(w, 64);
    BYTE bits[8 * 16];  // rows of 64 pixels, most significant bit first
    ASSERT_EQ(GetBitmapBits(bitmap, sizeof bits, bits), static_cast<LONG>(sizeof bits));
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool white = bits[y * 8 + x / 8] & (0x80 >> (x % 8));
            if (x >= w)
                ASSERT_FALSE(white) << "past the text the new bitmap is still black";
            else
                ink += !white;
        }
    // The box is white background with black ink: some ink, mostly paper.
    EXPECT_GT(ink, 0);
    EXPECT_LT(ink, w * 16 / 2);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

}  // namespace
