/*
 * Exercises the life cycle of GDI objects and device contexts: creating, selecting, describing,
 * saving, deleting and accounting for them. A handle moves from its create call into a DC through
 * SelectObject, which hands back the object it displaced, and the tests keep that object because
 * putting it back is what frees the new one for deletion. Two pieces of shared state are read
 * along the way: the list of recorded misuses and the system's description of live resources. The
 * tests therefore release what they made before asking whether anything is left.
 */
#include <gtest/gtest.h>

#include "dc.h"
#include "gdi_state.h"
#include "objects.h"
#include "support/test_system.h"
#include "win16/gdi.h"
#include "win16/user.h"

namespace win16 {
namespace {

using ObjectTest = wrecktest::PlatformTest;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. If the call fails, the
// zeroed struct is still returned, so the caller's own checks run on.
BITMAP bitmapInfo(HBITMAP bitmap) {
    BITMAP bm{};
    EXPECT_EQ(GetObject(bitmap, sizeof bm, &bm), static_cast<INT>(sizeof bm));
    return bm;
}

TEST_F(ObjectTest, MemoryDCStartsWithOneMonochromePixelAndMakesMonochromeBitmaps) {
    HDC screen = gdi::createDisplayDC(0, 0, 0, Region(Rect{0, 0, 640, 480}));
    HDC memory = CreateCompatibleDC(screen);
    ASSERT_TRUE(memory);

    // A compatible bitmap takes its depth from the DC it is given. The new memory DC still holds
    // its monochrome pixel, so this one has 1 bit per pixel although that DC was itself made from
    // the 32-bit screen.
    HBITMAP fromMemory = CreateCompatibleBitmap(memory, 20, 10);
    HBITMAP fromScreen = CreateCompatibleBitmap(screen, 20, 10);
    EXPECT_EQ(bitmapInfo(fromMemory).bmBitsPixel, 1);
    EXPECT_EQ(bitmapInfo(fromScreen).bmBitsPixel, 32);

    // SelectObject returns what was selected before, here the bitmap the DC was born with. It is
    // kept so that it can go back in before the DC is deleted.
    HBITMAP first(SelectObject(memory, fromScreen));
    const BITMAP own = bitmapInfo(first);
    EXPECT_EQ(own.bmWidth, 1);
    EXPECT_EQ(own.bmHeight, 1);
    EXPECT_EQ(own.bmBitsPixel, 1);
    // Now holding a colour bitmap, the memory DC makes colour ones.
    HBITMAP colourAgain = CreateCompatibleBitmap(memory, 4, 4);
    EXPECT_EQ(bitmapInfo(colourAgain).bmBitsPixel, 32);

    // A selected bitmap cannot be deleted nor selected elsewhere.
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(SelectObject(other, fromScreen));
    EXPECT_FALSE(DeleteObject(fromScreen));
    // Putting the first bitmap back releases fromScreen, so the deletion refused just above now
    // succeeds.
    EXPECT_EQ(HGDIOBJ(SelectObject(memory, first)), HGDIOBJ(fromScreen));
    EXPECT_TRUE(DeleteObject(fromScreen));

    EXPECT_TRUE(DeleteObject(fromMemory));
    EXPECT_TRUE(DeleteObject(colourAgain));
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(gdi::releaseDisplayDC(screen));
    EXPECT_EQ(system().describeLiveResources(), "");
}

TEST_F(ObjectTest, SelectedObjectsCannotBeDeletedButStockObjectsShrugItOff) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(4, 5, 6));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_FALSE(DeleteObject(pen));
    // One record for each refused deletion above. The count is taken before the stale delete
    // further down, which is therefore not part of it.
    EXPECT_EQ(gdi::misuses().size(), 2u);

    EXPECT_EQ(SelectObject(dc, oldBrush), HGDIOBJ(brush));
    EXPECT_EQ(SelectObject(dc, oldPen), HGDIOBJ(pen));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(brush));  // stale now

    // Deleting a stock object reports success but does nothing: the same index gives the same
    // handle afterwards, and that handle still describes a live object.
    for (int index :
         {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN,
          BLACK_PEN, NULL_PEN, OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT,
          DEVICE_DEFAULT_FONT, DEFAULT_PALETTE, SYSTEM_FIXED_FONT}) {
        HGDIOBJ stock = GetStockObject(index);
        ASSERT_TRUE(stock) << index;
        EXPECT_TRUE(DeleteObject(stock)) << index;
        EXPECT_EQ(GetStockObject(index), stock) << index;
        // With a null buffer GetObject copies nothing and returns the size the description needs.
        EXPECT_GT(GetObject(stock, 0, nullptr), 0) << index;
    }
    // 9 is a gap in the stock numbering, between NULL_PEN at 8 and OEM_FIXED_FONT at 10.
    EXPECT_FALSE(GetStockObject(9));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(ObjectTest, GetObjectDescribesWhatWasMade) {
    HPEN pen = CreatePen(PS_DOT, 3, RGB(9, 8, 7));
    LOGPEN lp{};
    EXPECT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<INT>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, PS_DOT);
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(lp.lopnColor, RGB(9, 8, 7));

    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(1, 1, 1));
    LOGBRUSH lb{};
    EXPECT_EQ(GetObject(hatch, sizeof lb, &lb), static_cast<INT>(sizeof lb));
    EXPECT_EQ(lb.lbStyle, BS_HATCHED);
    EXPECT_EQ(lb.lbHatch, HS_CROSS);
    // HS_DIAGCROSS is the last hatch style, so one past it is out of range and yields a null
    // handle.
    EXPECT_FALSE(CreateHatchBrush(HS_DIAGCROSS + 1, 0));

    const BYTE bits[] = {0xA5, 0, 0x5A, 0};  // 8x2, rows of one word
    HBITMAP mono = CreateBitmap(8, 2, 1, 1, bits);
    BYTE back[4] = {};
    EXPECT_EQ(GetBitmapBits(mono, sizeof back, back), 4);
    // Eight monochrome pixels fill one byte, and a second byte pads the row to a word. The pixels
    // of the two rows are thus in bytes 0 and 2.
    EXPECT_EQ(back[0], 0xA5);
    EXPECT_EQ(back[2], 0x5A);
    EXPECT_FALSE(CreateBitmap(4, 4, 1, 8, nullptr));  // not a format we keep

    // The screen's format: blue, green, red and an unused byte per pixel.
    const BYTE colourBits[8] = {0x30, 0x20, 0x10, 0xEE, 1, 2, 3, 0};
    HBITMAP colour = CreateBitmap(2, 1, 1, 32, colourBits);
    HDC dc = CreateCompatibleDC(HDC());
    HGDIOBJ first = SelectObject(dc, colour);
    // Bytes 0x30, 0x20, 0x10 are blue, green and red, so the colour reads back as RGB(0x10, 0x20,
    // 0x30).
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(3, 2, 1));
    BYTE colourBack[8] = {};
    EXPECT_EQ(GetBitmapBits(colour, sizeof colourBack, colourBack), 8);
    // The fourth byte went in as 0xEE and comes back as 0: the unused byte is not preserved. Index
    // 6 below is the red of the second pixel, 4 + 2.
    EXPECT_EQ(colourBack[3], 0);
    EXPECT_EQ(colourBack[6], 3);
    SelectObject(dc, first);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(colour));

    // A short buffer gets what fits.
    BITMAP bm{};
    // Four bytes cover bmType and bmWidth, two bytes each. bmHeight comes next and keeps the zero
    // it was initialised with.
    EXPECT_EQ(GetObject(mono, 4, &bm), 4);
    EXPECT_EQ(bm.bmWidth, 8);
    EXPECT_EQ(bm.bmHeight, 0);

    for (HGDIOBJ made : {HGDIOBJ(pen), HGDIOBJ(hatch), HGDIOBJ(mono)})
        EXPECT_TRUE(DeleteObject(made));
    EXPECT_EQ(system().describeLiveResources(), "");
}

TEST_F(ObjectTest, EveryAcquiringCallHonoursTheFaultPlan) {
    HDC dc = CreateCompatibleDC(nullptr);
    struct Case {
        const char* operation;
        // A plain function pointer is enough because the lambdas capture nothing; the DC is passed
        // in for the one call that needs it.
        HGDIOBJ (*make)(HDC);
    };
    const Case cases[] = {
        {"CreateSolidBrush", [](HDC) { return HGDIOBJ(CreateSolidBrush(0)); }},
        {"CreateHatchBrush", [](HDC) { return HGDIOBJ(CreateHatchBrush(HS_CROSS, 0)); }},
        {"CreatePen", [](HDC) { return HGDIOBJ(CreatePen(PS_SOLID, 1, 0)); }},
        {"CreateBitmap", [](HDC) { return HGDIOBJ(CreateBitmap(2, 2, 1, 1, nullptr)); }},
        {"CreateCompatibleBitmap", [](HDC d) { return HGDIOBJ(CreateCompatibleBitmap(d, 2, 2)); }},
        {"CreateRectRgn", [](HDC) { return HGDIOBJ(CreateRectRgn(0, 0, 1, 1)); }},
    };
    for (const Case& c : cases) {
        // The planned failure is used up by one call. The first make returns null, and the second,
        // with the same arguments, must succeed. The operation string has to match the name of the
        // call that is to fail.
        system().faults().failNext(c.operation);
        EXPECT_FALSE(c.make(dc)) << c.operation;
        HGDIOBJ made = c.make(dc);
        EXPECT_TRUE(made) << c.operation;
        EXPECT_TRUE(DeleteObject(made)) << c.operation;
    }
    // Kept out of the table because it yields a DC, which is freed with DeleteDC and not
    // DeleteObject.
    system().faults().failNext("CreateCompatibleDC");
    EXPECT_FALSE(CreateCompatibleDC(nullptr));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(system().describeLiveResources(), "");
}

TEST_F(ObjectTest, DCMisuseFailsAndIsRecorded) {
    HDC window = gdi::createDisplayDC(HWND(0x1234), 10, 10, Region(Rect{10, 10, 50, 50}));
    HDC memory = CreateCompatibleDC(window);
    EXPECT_FALSE(DeleteDC(window));               // a window DC is released, not deleted
    EXPECT_FALSE(gdi::releaseDisplayDC(memory));  // a memory DC is deleted, not released
    EXPECT_TRUE(gdi::releaseDisplayDC(window));
    EXPECT_FALSE(gdi::releaseDisplayDC(window));  // twice
    // The three are the wrong call on each DC and the second release. The repeated DeleteDC below
    // comes after this count.
    EXPECT_EQ(gdi::misuses().size(), 3u);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_FALSE(DeleteDC(memory));
    EXPECT_EQ(system().describeLiveResources(), "");
}

TEST_F(ObjectTest, LeftoverDCsAndObjectsAreAccounted) {
    HDC memory = CreateCompatibleDC(nullptr);
    HBRUSH brush = CreateSolidBrush(0);
    // The description is taken while both are still alive; the deletions at the end leave nothing
    // behind.
    const std::string live = system().describeLiveResources();
    EXPECT_NE(live.find("DC"), std::string::npos);
    EXPECT_NE(live.find("brush"), std::string::npos);
    // The DC's own first bitmap is part of the DC, not a leak of its own.
    EXPECT_EQ(live.find("bitmap"), std::string::npos);
    DeleteObject(brush);
    DeleteDC(memory);
}

TEST_F(ObjectTest, SaveAndRestoreBringBackStateAndObjects) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SetTextColor(dc, RGB(1, 2, 3));
    const INT level = SaveDC(dc);
    EXPECT_EQ(level, 1);
    SelectObject(dc, red);
    SetTextColor(dc, RGB(9, 9, 9));
    SetBkMode(dc, TRANSPARENT);
    SetWindowOrg(dc, 5, 6);
    EXPECT_EQ(SaveDC(dc), 2);
    // A negative level counts back from the newest save. With two saved, -2 returns to the first,
    // made before the brush, colour, mode and origin changed, and discards both. -1 would have
    // brought back the second, with red still selected.
    EXPECT_TRUE(RestoreDC(dc, -2));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetWindowOrg(dc), 0u);
    EXPECT_TRUE(DeleteObject(red));  // no longer selected
    EXPECT_FALSE(RestoreDC(dc, 1));  // nothing saved any more
    EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(ObjectTest, StateCallsReturnThePreviousValue) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The expected values on the right are the defaults of a new DC, so each setter must be called
    // here for the first time.
    EXPECT_EQ(SetBkColor(dc, RGB(1, 1, 1)), RGB(255, 255, 255));
    EXPECT_EQ(SetTextColor(dc, RGB(2, 2, 2)), RGB(0, 0, 0));
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    // An invalid mode returns 0, which is distinct from the previous value, TRANSPARENT. SetROP2
    // below reports a bad code the same way.
    EXPECT_EQ(SetBkMode(dc, 7), 0);
    EXPECT_EQ(SetROP2(dc, R2_XORPEN), R2_COPYPEN);
    EXPECT_EQ(SetROP2(dc, 0), 0);
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
    EXPECT_EQ(SetTextAlign(dc, TA_BASELINE), static_cast<UINT>(TA_TOP));
    EXPECT_EQ(SetWindowOrg(dc, -3, 4), 0u);
    // Origins come back packed, x in the low word and y in the high word, each 16 bits: (-3, 4) is
    // 0x0004FFFD.
    EXPECT_EQ(SetWindowOrg(dc, 0, 0), static_cast<DWORD>(MAKELONG(-3, 4)));
    EXPECT_EQ(SetViewportOrg(dc, 7, 8), 0u);
    EXPECT_EQ(GetViewportOrg(dc), static_cast<DWORD>(MAKELONG(7, 8)));
    EXPECT_EQ(MoveTo(dc, 3, 4), 0u);
    EXPECT_EQ(GetCurrentPosition(dc), static_cast<DWORD>(MAKELONG(3, 4)));
    // No DC has this handle, so the call returns CLR_INVALID in place of a previous colour.
    EXPECT_EQ(SetTextColor(HDC(0x7777), 0), CLR_INVALID);
    // The memory DC still holds its monochrome bitmap, yet it reports the capabilities of the
    // screen: 640 by 480 at 32 bits.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 480);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace
}  // namespace win16
