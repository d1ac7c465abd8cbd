// The Windows 3.1 look of frames, captions and the controls' faces, checked
// pixel by pixel where it matters; the frames are also written as a picture
// (user_look.png in the build folder) for the eye.
#include <gmock/gmock.h>

#include "headless/png.h"
#include "look.h"
#include "user_fixture.h"

namespace usertest {
namespace {

constexpr uint32_t kNavy = 0x000080, kWhite = 0xFFFFFF, kBlack = 0x000000, kGrey = 0xC0C0C0,
                   kShadow = 0x808080, kTeal = 0x808000;

class LookTest : public UserTest {
  protected:
    void SetUp() override {
        fillScreen(kTeal);
        registerLogged(0, HBRUSH(WORD(COLOR_WINDOW + 1)));
    }
    // How many pixels of a colour a rectangle holds.
    int count(int l, int t, int r, int b, uint32_t colour) {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) n += pixel(x, y) == colour;
        return n;
    }
};

TEST_F(LookTest, CaptionedWindowsActiveAndInactive) {
    const DWORD dialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    HWND inactive = create("Control Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 200);
    HWND active = CreateWindowEx(WS_EX_DLGMODALFRAME, "Logged", "Screen Saver Setup", dialogStyle,
                                 200, 150, 320, 180, inactive, nullptr, nullptr, nullptr);
    HWND bordered = create("Border", WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 300, 120, 60);
    SetActiveWindow(active);
    pump();
    EXPECT_EQ(GetActiveWindow(), active);
    std::string error;
    EXPECT_TRUE(host::writePng(WRECK_BINARY_DIR "/user_look.png", host().framebuffer(), error))
        << error;

    // The modal frame: a black line, then navy while active.
    EXPECT_EQ(pixel(200, 200), kBlack);
    EXPECT_EQ(pixel(201, 200), kNavy);
    EXPECT_EQ(pixel(203, 200), kNavy);
    // Inside it the caption's border line, then the caption band.
    const int bandTop = 150 + 5, bandLeft = 200 + 5;
    EXPECT_EQ(pixel(bandLeft - 1, bandTop + 5), kBlack);
    // The system-menu box: grey, with its white bar in the middle.
    EXPECT_EQ(pixel(bandLeft + 1, bandTop + 1), kGrey);
    EXPECT_EQ(pixel(bandLeft + 9, bandTop + 8), kWhite);
    EXPECT_EQ(pixel(bandLeft + win16::user::kSysMenuBox, bandTop + 4),
              kBlack);  // the line beside it
    // A navy band with white caption text in its middle, and a black line below.
    EXPECT_EQ(pixel(bandLeft + 30, bandTop + 2), kNavy);
    EXPECT_GT(count(bandLeft + 60, bandTop, 200 + 320 - 60, bandTop + 18, kWhite), 50);
    EXPECT_EQ(pixel(bandLeft + 30, bandTop + 18), kBlack);
    // The client area starts below that line, painted with its class brush.
    EXPECT_EQ(pixel(bandLeft + 30, bandTop + 19), kWhite);
    RECT client;
    GetClientRect(active, &client);
    EXPECT_EQ(client.right, 320 - 10);
    EXPECT_EQ(client.bottom, 180 - 10 - 19);

    // The inactive overlapped window: white caption with black text, grey
    // sizing frame.
    const int f = GetSystemMetrics(SM_CXFRAME);
    EXPECT_EQ(pixel(20, 100), kBlack);
    EXPECT_EQ(pixel(21, 100), kGrey);
    EXPECT_EQ(pixel(20 + f - 1, 100), kBlack);
    EXPECT_EQ(pixel(20 + f + 40, 20 + f + 2), kWhite);
    EXPECT_GT(count(20 + f + 40, 20 + f, 20 + 180, 20 + f + 18, kBlack), 30);

    // A plain border: one black line around the client area.
    EXPECT_EQ(pixel(40, 330), kBlack);
    EXPECT_EQ(pixel(41, 330), kWhite);
    (void)bordered;
}

// A dialog behind another (the configuration dialog behind Change Password):
// its modal frame takes the inactive caption's white, as its caption does,
// between the black outline and the caption's border line; the one in front
// keeps the navy.
TEST_F(LookTest, AnInactiveDialogsFrameTakesTheInactiveCaptionsColour) {
    const DWORD dialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    HWND behind = CreateWindowEx(WS_EX_DLGMODALFRAME, "Logged", "Screen Saver Setup", dialogStyle,
                                 40, 40, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND front = CreateWindowEx(WS_EX_DLGMODALFRAME, "Logged", "Change Password", dialogStyle, 200,
                                160, 260, 160, behind, nullptr, nullptr, nullptr);
    SetActiveWindow(front);
    pump();
    ASSERT_EQ(GetActiveWindow(), front);
    const int f = GetSystemMetrics(SM_CXDLGFRAME);
    struct Probe {
        int x, y;
        uint32_t colour;
        const char* what;
    } probes[] = {
        {40, 120, kBlack, "the outline of the one behind"},
        {41, 120, kWhite, "its frame, white"},
        {40 + f - 1, 120, kWhite, "its frame, white"},
        {40 + f, 120, kBlack, "the caption's border line inside it"},
        {120, 41, kWhite, "its frame at the top"},
        {120, 40 + 200 - 2, kWhite, "its frame at the bottom"},
        {201, 250, kNavy, "the frame of the one in front"},
        {40 + f + 60, 40 + f + 3, kWhite, "the inactive caption"},
    };
    for (const Probe& p : probes) EXPECT_EQ(pixel(p.x, p.y), p.colour) << p.what;
    // Activated again, it takes the navy back.
    SetActiveWindow(behind);
    pump();
    EXPECT_EQ(pixel(41, 120), kNavy);
    DestroyWindow(front);
    DestroyWindow(behind);
}

TEST_F(LookTest, HitTestsFollowTheFrame) {
    HWND w = create("W", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
    const int f = GetSystemMetrics(SM_CXFRAME);
    struct Case {
        int x, y;
        LRESULT hit;
    } cases[] = {
        {100 + f + 5, 100 + f + 5, HTSYSMENU},
        {200, 100 + f + 5, HTCAPTION},
        {200, 200, HTCLIENT},
        {100, 175, HTLEFT},
        {299, 175, HTRIGHT},
        {200, 100, HTTOP},
        {200, 249, HTBOTTOM},
        {100, 100, HTTOPLEFT},
        {299, 249, HTBOTTOMRIGHT},
        {50, 50, HTNOWHERE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.hit)
            << c.x << "," << c.y;
}

// The states the dialogs of the module never show on screen are drawn here:
// pressed and default push buttons, greyed and pressed check boxes, radio
// buttons. Each piece is 60 pixels wide at its own place; each probe is a
// pixel from the piece's corner.
TEST_F(LookTest, ControlFacesShowTheirStates) {
    using namespace win16::user;
    enum Piece { Push, Pressed, Default, Group, Checked, Empty, Greyed, HeldBox, Chosen, Radio };
    auto at = [](Piece piece, int height) {
        return win16::Rect::fromSize(10 + 100 * (piece % 6), 10 + 50 * (piece / 6), 60, height);
    };
    const ButtonLook up{}, down{.pressed = true};
    fillScreen(kTeal);
    HDC dc = GetDC(nullptr);
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    const int frameTop = metrics.tmHeight / 2;
    drawPushButton(dc, at(Push, 24), "", false, up);
    drawPushButton(dc, at(Pressed, 24), "", false, down);
    drawPushButton(dc, at(Default, 24), "", true, up);
    drawGroupFrame(dc, at(Group, 24), "Options");
    drawCheckBox(dc, at(Checked, 13), "", 1, up);
    drawCheckBox(dc, at(Empty, 13), "", 0, up);
    drawCheckBox(dc, at(Greyed, 13), "", 2, up);
    drawCheckBox(dc, at(HeldBox, 13), "", 0, down);
    drawRadioButton(dc, at(Chosen, 13), "", true, up);
    drawRadioButton(dc, at(Radio, 13), "", false, up);
    ReleaseDC(nullptr, dc);

    struct Probe {
        Piece piece;
        int x, y;
        uint32_t colour;
        const char* what;
    } probes[] = {
        {Push, 0, 0, kWhite, "a corner left out"},
        {Push, 1, 0, kBlack, "the outline"},
        {Push, 0, 1, kBlack, "the outline"},
        {Push, 59, 23, kWhite, "a corner left out"},
        {Push, 1, 1, kWhite, "the bevel's light"},
        {Push, 56, 2, kWhite, "the inner light, up to the diagonal"},
        {Push, 57, 2, kShadow, "the inner shadow, from the diagonal"},
        {Push, 58, 1, kShadow, "the outer shadow, from the diagonal"},
        {Push, 1, 22, kShadow, "the outer shadow, from the diagonal"},
        {Push, 3, 3, kGrey, "the face"},
        {Pressed, 1, 1, kShadow, "the shadow at the top and left"},
        {Pressed, 58, 1, kShadow, "the shadow at the top and left"},
        {Pressed, 1, 22, kShadow, "the shadow at the top and left"},
        {Pressed, 2, 2, kGrey, "no light"},
        {Pressed, 57, 21, kGrey, "no shadow at the bottom and right"},
        {Default, 0, 0, kWhite, "a corner left out"},
        {Default, 1, 1, kBlack, "the thick border"},
        {Default, 58, 22, kBlack, "the thick border"},
        {Default, 2, 2, kWhite, "the bevel inside the border"},
        {Default, 56, 20, kShadow, "the bevel inside the border"},
        {Group, 0, frameTop, kBlack, "the frame at half the font's height"},
        {Group, 5, frameTop, kBlack, "the frame up to the title's gap"},
        {Group, 6, frameTop, kWhite, "the gap before the title"},
        {Group, 59, 23, kBlack, "the frame"},
        {Group, 30, 20, kTeal, "the inside left alone"},
        {Checked, 0, 0, kBlack, "the square's frame"},
        {Checked, 12, 12, kBlack, "the square's frame"},
        {Checked, 1, 1, kBlack, "the cross"},
        {Checked, 6, 6, kBlack, "the cross"},
        {Checked, 11, 1, kBlack, "the cross"},
        {Checked, 1, 11, kBlack, "the cross"},
        {Checked, 2, 1, kWhite, "the square"},
        {Empty, 0, 0, kBlack, "the square's frame"},
        {Empty, 6, 6, kWhite, "no cross"},
        {Greyed, 6, 6, kShadow, "the grey cross"},
        {Greyed, 2, 1, kGrey, "the grey square"},
        {HeldBox, 6, 6, kShadow, "greyed while held down"},
        {HeldBox, 2, 1, kGrey, "greyed while held down"},
        {Chosen, 4, 4, kBlack, "the dot"},
        {Chosen, 8, 8, kBlack, "the dot"},
        {Chosen, 9, 6, kWhite, "the circle around the dot"},
        {Radio, 6, 6, kWhite, "no dot"},
    };
    for (const Probe& p : probes) {
        const win16::Rect piece = at(p.piece, 0);
        EXPECT_EQ(pixel(piece.left + p.x, piece.top + p.y), p.colour)
            << p.what << ": piece " << p.piece << " at " << p.x << "," << p.y;
    }
}

// Under the VGA colours the grey text colour is the face's own, so a
// disabled push button's label is greyed as GrayString greys: every other
// pixel of its letters, in a checkerboard, in the button text's black, the
// pixels between left to the face; no solid grey.
TEST_F(LookTest, ADisabledPushButtonsLabelIsDitheredOnTheFace) {
    using namespace win16::user;
    ASSERT_EQ(GetSysColor(COLOR_GRAYTEXT), GetSysColor(COLOR_BTNFACE));
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    const win16::Rect bounds = win16::Rect::fromSize(40, 40, 140, 28);
    drawPushButton(dc, bounds, "Set Password...", false, ButtonLook{.enabled = false});
    const win16::Rect enabled = win16::Rect::fromSize(40, 100, 140, 28);
    drawPushButton(dc, enabled, "Set Password...", false, ButtonLook{});
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);

    // Inside the bevel: the face and the label only.
    const win16::Rect face = bounds.inflated(-1 - kButtonBevel, -1 - kButtonBevel);
    int black = 0, otherColours = 0, blackNeighbours = 0, parities[2] = {0, 0};
    for (int y = face.top; y < face.bottom; ++y)
        for (int x = face.left; x < face.right; ++x) {
            const uint32_t colour = pixel(x, y);
            if (colour == kGrey) continue;
            if (colour != kBlack) {
                ++otherColours;
                continue;
            }
            ++black;
            ++parities[(x + y) & 1];
            blackNeighbours += pixel(x + 1, y) == kBlack;
            blackNeighbours += pixel(x, y + 1) == kBlack;
        }
    EXPECT_GT(black, 40) << "the label shows";
    EXPECT_EQ(otherColours, 0) << "no solid grey, nothing but the face and black";
    EXPECT_EQ(blackNeighbours, 0) << "no two black pixels side by side or one above the other";
    EXPECT_TRUE(parities[0] == 0 || parities[1] == 0) << "one checkerboard's squares only";
    // The same label enabled has about twice the black, solid.
    EXPECT_GT(
        count(enabled.left + 3, enabled.top + 3, enabled.right - 3, enabled.bottom - 3, kBlack),
        black * 3 / 2);
}

}  // namespace
}  // namespace usertest
