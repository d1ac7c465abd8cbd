// The system menu: GetSystemMenu and EnableMenuItem, a greyed Close on a
// dialog (Alt+F4 and the menu's Close do nothing), and the menu itself run
// with the keyboard and the mouse, with the hook called as MSGF_MENU.
#include <gmock/gmock.h>

#include "dialog_fixture.h"
#include "sysmenu.h"

namespace usertest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<INT> menuCodes;  // the hook's codes while the menu runs
HOOKPROC nextFilter;
LRESULT RecordCodes(INT code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0) menuCodes.push_back(code);
    return LRESULT(DefHookProc(code, wParam, lParam, &nextFilter));
}

std::vector<std::pair<HWND, HWND>> activeAndFocus;  // as the hook saw them in the menu
LRESULT RecordActive(INT code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0) activeAndFocus.emplace_back(GetActiveWindow(), GetFocus());
    return LRESULT(DefHookProc(code, wParam, lParam, &nextFilter));
}

class SystemMenuTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        dialog = openKeys();
        ASSERT_TRUE(dialog);
    }
    void greyClose() {
        EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE,
                       MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
    }
    // Runs the menu over the input scheduled so far, then the dialog's loop
    // over what the menu posted.
    void trackMenu() {
        win16::user::trackSystemMenu(dialog, false);
        deliver(dialog);
    }
    // The pointer off the menu, so that the popup does not pick the row
    // under it when it appears.
    void pointerAway() {
        host().schedule(host().elapsed(), pointer(host::InputEvent::Kind::PointerMove, 600, 460));
        deliver(dialog);
    }
    HWND dialog{};
};

TEST_F(SystemMenuTest, EnableMenuItemReturnsThePreviousState) {
    HMENU menu = GetSystemMenu(dialog, FALSE);
    ASSERT_TRUE(menu);
    EXPECT_EQ(GetSystemMenu(dialog, FALSE), menu);
    struct Case {
        UINT item;
        UINT flags;
        BOOL previous;
    } cases[] = {
        {SC_CLOSE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED, MF_ENABLED},
        {SC_CLOSE, MF_BYCOMMAND | MF_GRAYED, MF_DISABLED | MF_GRAYED},
        {SC_CLOSE, MF_BYCOMMAND | MF_ENABLED, MF_GRAYED},
        {0, MF_BYPOSITION | MF_GRAYED, MF_ENABLED},  // Move, by its place
        {SC_MOVE, MF_BYCOMMAND | MF_ENABLED, MF_GRAYED},
        {SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED, -1},  // not in a dialog's menu
        {7, MF_BYPOSITION | MF_GRAYED, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EnableMenuItem(menu, c.item, c.flags), c.previous) << c.item << " " << c.flags;
    EXPECT_EQ(EnableMenuItem(HMENU(), SC_CLOSE, MF_GRAYED), -1);
    // Reverting drops the changes; the handle goes with the menu.
    EXPECT_EQ(GetSystemMenu(dialog, TRUE), HMENU());
    EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_GRAYED), -1);
    EXPECT_EQ(EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_MOVE, MF_GRAYED), MF_ENABLED);
}

TEST_F(SystemMenuTest, AltF4CancelsADialogUnlessItsCloseIsGreyed) {
    press(VK_F4, host::kAlt);
    deliver(dialog);
    EXPECT_THAT(commands, ElementsAre(Command{IDCANCEL, BN_CLICKED}));
    commands.clear();
    greyClose();
    press(VK_F4, host::kAlt);
    deliver(dialog);
    EXPECT_THAT(commands, IsEmpty());
    EXPECT_TRUE(IsWindow(dialog));
    // A close request from the machine is refused the same way.
    PostMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    deliver(dialog);
    EXPECT_THAT(commands, IsEmpty());
}

TEST_F(SystemMenuTest, TheMenusCloseByKeyboardAndMouseUnlessGreyed) {
    RECT frame;
    GetWindowRect(dialog, &frame);
    HDC dc = GetDC(nullptr);
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    ReleaseDC(nullptr, dc);
    // The second row of the popup under the system-menu box: Close.
    const INT x = INT(frame.left + GetSystemMetrics(SM_CXDLGFRAME) + 20);
    const INT y = INT(frame.top + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION) +
                      1 + (metrics.tmHeight + 2) * 3 / 2);
    auto clickClose = [&] {
        host().schedule(host().elapsed(), pointer(host::InputEvent::Kind::PointerMove, x, y));
        host().schedule(host().elapsed(), pointer(host::InputEvent::Kind::ButtonDown, x, y));
        host().schedule(host().elapsed(), pointer(host::InputEvent::Kind::ButtonUp, x, y));
    };
    struct Way {
        const char* what;
        std::function<void()> input;
    } ways[] = {
        {"Down and Enter",
         [&] {
             press(VK_DOWN);
             press(VK_RETURN);
         }},
        {"its letter", [&] { press('C'); }},
        {"the mouse", clickClose},
    };
    for (const Way& way : ways) {
        commands.clear();
        pointerAway();
        way.input();
        trackMenu();
        EXPECT_THAT(commands, ElementsAre(Command{IDCANCEL, BN_CLICKED})) << way.what;
    }
    greyClose();
    for (const Way& way : ways) {
        commands.clear();
        pointerAway();
        way.input();
        press(VK_ESCAPE);  // what is left of the menu then
        trackMenu();
        EXPECT_THAT(commands, IsEmpty()) << way.what;
    }
}

TEST_F(SystemMenuTest, TheMenuLeavesItsWindowActiveAndFocused) {
    HWND focus = GetFocus();
    ASSERT_TRUE(focus);
    activeAndFocus.clear();
    nextFilter = SetWindowsHook(WH_MSGFILTER, RecordActive);
    press(VK_DOWN);
    press(VK_ESCAPE);
    trackMenu();
    ASSERT_FALSE(activeAndFocus.empty());
    for (const auto& [active, focused] : activeAndFocus) {
        EXPECT_EQ(active, dialog);
        EXPECT_EQ(focused, focus);
    }
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(GetFocus(), focus);
}

TEST_F(SystemMenuTest, EscapeOrAClickOutsideLeavesTheMenuWithNothingChosen) {
    press(VK_ESCAPE);
    trackMenu();
    host().schedule(host().elapsed(), pointer(host::InputEvent::Kind::ButtonDown, 600, 460));
    host().schedule(host().elapsed(), pointer(host::InputEvent::Kind::ButtonUp, 600, 460));
    trackMenu();
    EXPECT_THAT(commands, IsEmpty());
    EXPECT_TRUE(IsWindow(dialog));
}

TEST_F(SystemMenuTest, TheHookIsCalledWithMsgfMenu) {
    menuCodes.clear();
    nextFilter = SetWindowsHook(WH_MSGFILTER, RecordCodes);
    press(VK_ESCAPE);
    win16::user::trackSystemMenu(dialog, false);
    EXPECT_THAT(menuCodes, Contains(MSGF_MENU));
    EXPECT_THAT(menuCodes, ::testing::Each(MSGF_MENU));
}

TEST_F(SystemMenuTest, AMenuLeftByAStoppedTaskDoesNotBlockTheNext) {
    // Nothing can happen any more: the machine stops the task in the menu.
    EXPECT_ANY_THROW(win16::user::trackSystemMenu(dialog, false));
    // The next run of the platform has its own menu.
    wrecktest::TestSystem next;
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Plain";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND window = CreateWindow("Plain", "w", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 10,
                               10, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    menuCodes.clear();
    nextFilter = SetWindowsHook(WH_MSGFILTER, RecordCodes);
    next.host().schedule(0, key(true, VK_ESCAPE, 0x1B));
    win16::user::trackSystemMenu(window, false);
    EXPECT_THAT(menuCodes, Contains(MSGF_MENU));
    win16::user::cleanUpTask();
}

// A click on the system-menu box opens the menu, which stays open when the
// button is released there; its letter C then closes the dialog.
TEST_F(SystemMenuTest, AClickOnTheSystemMenuBoxOpensTheMenu) {
    RECT frame;
    GetWindowRect(dialog, &frame);
    const INT x = INT(frame.left + GetSystemMetrics(SM_CXDLGFRAME) + 4);
    const INT y =
        INT(frame.top + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2);
    host().schedule(host().elapsed(), pointer(host::InputEvent::Kind::PointerMove, x, y));
    host().schedule(host().elapsed(), pointer(host::InputEvent::Kind::ButtonDown, x, y));
    host().schedule(host().elapsed(), pointer(host::InputEvent::Kind::ButtonUp, x, y));
    press('C');
    deliver(dialog);
    EXPECT_THAT(commands, ElementsAre(Command{IDCANCEL, BN_CLICKED}));
}

// A double click on the system-menu box closes the window: the dialog is
// cancelled, but not when its Close is greyed, nor for two clicks too far
// apart in time, the second of which only takes the menu away.
TEST_F(SystemMenuTest, ADoubleClickOnTheSystemMenuBoxCloses) {
    RECT frame;
    GetWindowRect(dialog, &frame);
    const INT x = INT(frame.left + GetSystemMetrics(SM_CXDLGFRAME) + 4);
    const INT y =
        INT(frame.top + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2);
    using Kind = host::InputEvent::Kind;
    auto twoClicks = [&](uint32_t apart) {
        const uint32_t at = host().elapsed();
        host().schedule(at, pointer(Kind::PointerMove, x, y));
        for (uint32_t when : {at, at + apart}) {
            host().schedule(when, pointer(Kind::ButtonDown, x, y));
            host().schedule(when, pointer(Kind::ButtonUp, x, y));
        }
        deliver(dialog);
        if (apart) {
            host().wait(host().now() + apart);
            deliver(dialog);
        }
    };
    struct Case {
        uint32_t apart;
        bool greyed;
        std::vector<Command> commands;
    } cases[] = {
        {0, false, {Command{IDCANCEL, BN_CLICKED}}},
        {400, false, {Command{IDCANCEL, BN_CLICKED}}},
        {600, false, {}},
        {0, true, {}},
    };
    for (const Case& c : cases) {
        commands.clear();
        if (c.greyed) greyClose();
        twoClicks(c.apart);
        EXPECT_EQ(commands, c.commands) << c.apart << (c.greyed ? " greyed" : "");
        EXPECT_FALSE(FindWindow("#32768", nullptr)) << "the menu is still open";
    }
}

// Alt+Space opens the system menu, whose letter C then closes the dialog.
TEST_F(SystemMenuTest, AltSpaceOpensTheMenu) {
    press(VK_SPACE, host::kAlt);
    press('C');
    deliver(dialog);
    EXPECT_THAT(commands, ElementsAre(Command{IDCANCEL, BN_CLICKED}));
}

}  // namespace
}  // namespace usertest
