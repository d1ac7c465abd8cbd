// The Windows 3.1 look of frames and captions, checked pixel by pixel where
// it matters and written as a picture (user_look.png in the build folder)
// for the eye.
#include <gmock/gmock.h>

#include "headless/png.h"
#include "look.h"
#include "user_fixture.h"

namespace usertest {
namespace {

constexpr uint32_t kNavy = 0x000080, kWhite = 0xFFFFFF, kBlack = 0x000000, kGrey = 0xC0C0C0;

class LookTest : public UserTest {
  protected:
    void SetUp() override {
        fillScreen(0x808000);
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
    EXPECT_EQ(pixel(bandLeft + win16::user::look::kSysMenuBox, bandTop + 4),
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

}  // namespace
}  // namespace usertest
