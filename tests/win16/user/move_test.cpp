// Moving a window: by a drag on its caption, with an outline following the
// pointer until the release, and from the system menu's Move with the
// arrows and Enter; Escape leaves it; a window whose Move is greyed, or
// which has no caption, stays. What the window uncovered is painted again.
#include <gmock/gmock.h>

#include "dialog_fixture.h"

namespace usertest {
namespace {

constexpr COLORREF kBelow = RGB(0, 128, 0);

std::vector<uint32_t> currentScreen() {
    const host::Framebuffer& f = win16::System::current().host().framebuffer();
    return {f.pixels(), f.pixels() + std::size_t(f.width()) * f.height()};
}

// What the move loop shows while it runs: the screen and where the window is
// as each message comes to it, through the message filter it calls.
struct Seen {
    UINT message;
    RECT window;
    std::vector<uint32_t> screen;
};
std::vector<Seen>* seen;
HWND moving;
HOOKPROC nextFilter;
LRESULT WatchMove(INT code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_MOVE && seen) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        Seen s{msg->message, {}, {}};
        GetWindowRect(moving, &s.window);
        s.screen = currentScreen();
        seen->push_back(std::move(s));
    }
    return LRESULT(DefHookProc(code, wParam, lParam, &nextFilter));
}

class MoveTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        brush = CreateSolidBrush(kBelow);
        registerLogged(0, brush);
        below = create("below", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
        pump();
        dialog = openKeys();
        ASSERT_TRUE(dialog);
        deliver(dialog);
        GetWindowRect(dialog, &before);
        moving = dialog;
        seen = &watched;
        nextFilter = SetWindowsHook(WH_MSGFILTER, WatchMove);
    }
    void TearDown() override {
        handler = nullptr;
        UnhookWindowsHook(WH_MSGFILTER, WatchMove);
        seen = nullptr;
        DialogTest::TearDown();
        DeleteObject(brush);
    }
    POINT caption() {
        return {INT((before.left + before.right) / 2),
                INT(before.top + GetSystemMetrics(SM_CYDLGFRAME) + 8)};
    }
    void mouse(host::InputEvent::Kind kind, POINT p, uint32_t after = 0) {
        host().schedule(host().elapsed() + after, pointer(kind, p.x, p.y));
    }
    using DialogTest::deliver;
    // Runs the dialog's loop until `after` ms from now.
    void deliver(HWND window, uint32_t after) {
        const uint32_t until = host().now() + after;
        while (int32_t(until - host().now()) > 0) {
            host().wait(until);
            DialogTest::deliver(window);
        }
    }
    // Whether the dialog stands at `want`; says where it stands when not.
    ::testing::AssertionResult standsAt(const RECT& want) {
        RECT r;
        GetWindowRect(dialog, &r);
        if (EqualRect(&r, &want)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "at " << r.left << "," << r.top << " for " << want.left << "," << want.top;
    }
    static RECT offset(RECT r, int dx, int dy) {
        OffsetRect(&r, INT(dx), INT(dy));
        return r;
    }
    // The screen is what painting everything again makes of it: nothing of
    // an outline is left, and what was uncovered has been painted.
    void expectScreenAsPainted() {
        const std::vector<uint32_t> shown = currentScreen();
        InvalidateRect(nullptr, nullptr, TRUE);
        deliver(dialog);
        const std::vector<uint32_t> painted = currentScreen();
        size_t differing = 0;
        for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != painted[i];
        EXPECT_EQ(differing, 0u);
    }
    // How many pixels of a screen row, from x to right, are inverted halves
    // of the halftone: XORed with white against `screen`.
    static int inverted(const std::vector<uint32_t>& during, const std::vector<uint32_t>& screen,
                        int y, int left, int right) {
        int count = 0;
        for (int x = left; x < right; ++x)
            count +=
                during[std::size_t(y) * 640 + x] == (screen[std::size_t(y) * 640 + x] ^ 0xFFFFFF);
        return count;
    }

    HBRUSH brush{};
    HWND below{}, dialog{};
    RECT before{};
    std::vector<Seen> watched;
};

TEST_F(MoveTest, ADragOnTheCaptionMovesAnOutlineAndTheWindowWhereItIsReleased) {
    using Kind = host::InputEvent::Kind;
    const std::vector<uint32_t> screen = currentScreen();
    // The window below keeps drawing all over itself meanwhile, as the saver
    // does behind its prompt.
    int ticks = 0;
    handler = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_TIMER || h != below) return std::nullopt;
        ++ticks;
        HDC dc = GetDC(below);
        RECT all{0, 0, 640, 480};
        FillRect(dc, &all, brush);
        ReleaseDC(below, dc);
        return 0;
    };
    SetTimer(below, 1, 10, nullptr);
    const POINT grab = caption();
    mouse(Kind::PointerMove, grab);
    mouse(Kind::ButtonDown, grab);
    mouse(Kind::PointerMove, {INT(grab.x + 40), INT(grab.y + 20)}, 30);
    mouse(Kind::PointerMove, {INT(grab.x + 100), INT(grab.y + 60)}, 60);
    mouse(Kind::ButtonUp, {INT(grab.x + 100), INT(grab.y + 60)}, 90);
    deliver(dialog, 100);
    KillTimer(below, 1);
    EXPECT_GE(ticks, 5);

    // As the button comes up, the window is still where it was and the
    // outline stands where the pointer took it: its top edge a halftone.
    auto up = std::find_if(watched.begin(), watched.end(),
                           [](const Seen& s) { return s.message == WM_LBUTTONUP; });
    ASSERT_NE(up, watched.end());
    EXPECT_TRUE(EqualRect(&up->window, &before));
    const RECT outline = offset(before, 100, 60);
    const int width = outline.right - outline.left;
    EXPECT_EQ(inverted(up->screen, screen, outline.top, outline.left, outline.right), width / 2);
    EXPECT_EQ(inverted(up->screen, screen, outline.top + 60, outline.left + 10, outline.right - 10),
              0);  // inside the outline: the screen as it was

    const RECT moved = offset(before, 100, 60);
    EXPECT_TRUE(standsAt(moved));
    // Where the dialog stood, the window below shows again.
    EXPECT_EQ(pixel(before.left + 5, before.top + 5), uint32_t(0x008000));
    expectScreenAsPainted();
}

TEST_F(MoveTest, EscapeLeavesTheWindowAndTheScreenAsTheyWere) {
    using Kind = host::InputEvent::Kind;
    const std::vector<uint32_t> screen = currentScreen();
    const POINT grab = caption();
    mouse(Kind::ButtonDown, grab);
    mouse(Kind::PointerMove, {INT(grab.x + 50), INT(grab.y + 50)});
    press(VK_ESCAPE);
    mouse(Kind::ButtonUp, {INT(grab.x + 50), INT(grab.y + 50)});
    deliver(dialog);
    EXPECT_TRUE(standsAt(before));
    EXPECT_FALSE(watched.empty());
    EXPECT_EQ(currentScreen(), screen);
    EXPECT_TRUE(IsWindow(dialog));
}

TEST_F(MoveTest, TheSystemMenusMoveTakesTheArrowsAndEnter) {
    struct Case {
        std::vector<uint16_t> keys;
        int dx, dy;
    } cases[] = {
        {{VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}, 16, 8},
        {{VK_LEFT, VK_UP, VK_UP, VK_RETURN}, -8, -16},
        {{VK_RIGHT, VK_DOWN, VK_ESCAPE}, 0, 0},
    };
    for (const Case& c : cases) {
        GetWindowRect(dialog, &before);
        host().schedule(host().elapsed(), key(true, VK_SPACE, ' ', host::kAlt));
        host().schedule(host().elapsed(), key(false, VK_SPACE, 0, host::kAlt));
        press('M');  // the menu's &Move
        for (uint16_t k : c.keys) press(k);
        deliver(dialog);
        const RECT want = offset(before, c.dx, c.dy);
        EXPECT_TRUE(standsAt(want)) << c.dx << "," << c.dy;
    }
    EXPECT_FALSE(watched.empty());
    expectScreenAsPainted();
}

TEST_F(MoveTest, AGreyedMoveOrNoCaptionKeepsAWindowWhereItIs) {
    using Kind = host::InputEvent::Kind;
    EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_MOVE, MF_BYCOMMAND | MF_GRAYED);
    const POINT grab = caption();
    mouse(Kind::ButtonDown, grab);
    mouse(Kind::PointerMove, {INT(grab.x + 50), INT(grab.y + 50)});
    mouse(Kind::ButtonUp, {INT(grab.x + 50), INT(grab.y + 50)});
    deliver(dialog);
    EXPECT_TRUE(standsAt(before));
    SendMessage(dialog, WM_SYSCOMMAND, SC_MOVE, 0);
    EXPECT_TRUE(standsAt(before));
    EXPECT_TRUE(watched.empty());  // no move loop ran

    // A full-screen popup, as the saver's window is: nothing to hold it by,
    // and SC_MOVE does not start a loop for it.
    DestroyWindow(dialog);
    SendMessage(below, WM_SYSCOMMAND, SC_MOVE, 0);
    SendMessage(below, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, MAKELPARAM(320, 240));
    EXPECT_TRUE(watched.empty());
    EXPECT_EQ(GetCapture(), HWND{});
    RECT r;
    GetWindowRect(below, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
}

}  // namespace
}  // namespace usertest
