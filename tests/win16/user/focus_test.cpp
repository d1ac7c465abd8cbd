// Activation and focus: the order of the activation messages, a window
// keeping its activation by answering 0 to WM_NCACTIVATE, the application
// losing the machine's focus, activation moving on when a window goes.
#include <gmock/gmock.h>

#include "user_fixture.h"

namespace usertest {
namespace {

using ::testing::ElementsAre;

class FocusTest : public UserTest {
  protected:
    void SetUp() override { registerLogged(); }
    void deliverFocusLost() {
        host::InputEvent e;
        e.kind = host::InputEvent::Kind::FocusLost;
        host().schedule(host().elapsed(), e);
        host().wait(host().now());
        pump();
    }
};

TEST_F(FocusTest, SwitchingActivationSendsTheMessagesInOrder) {
    HWND a = create("a", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HWND b = create("b", WS_POPUP, 0, 0, 10, 10);
    ShowWindow(b, SW_SHOWNA);
    take();
    EXPECT_EQ(SetActiveWindow(b), a);
    EXPECT_THAT(take(), ElementsAre("a:WM_NCACTIVATE", "a:WM_ACTIVATE", "b:WM_WINDOWPOSCHANGING",
                                    "b:WM_WINDOWPOSCHANGED", "b:WM_NCACTIVATE", "b:WM_ACTIVATE",
                                    "a:WM_KILLFOCUS", "b:WM_SETFOCUS"));
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
}

TEST_F(FocusTest, AnsweringZeroToNcActivateKeepsTheActivation) {
    static bool refuse = true;
    refuse = true;
    handler = [](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_NCACTIVATE && wp == 0 && refuse) return 0;
        return std::nullopt;
    };
    HWND a = create("a", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    pump();
    take();
    // Another application takes the focus: the window keeps it.
    deliverFocusLost();
    EXPECT_THAT(take(), ElementsAre("a:WM_NCACTIVATE"));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    // A window of its own application cannot take it either.
    HWND b = create("b", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    EXPECT_EQ(GetActiveWindow(), a);
    // Once it agrees, the deactivation goes through.
    refuse = false;
    EXPECT_EQ(SetActiveWindow(b), a);
    EXPECT_EQ(GetActiveWindow(), b);
    pump();
    take();
    deliverFocusLost();
    EXPECT_THAT(take(), ElementsAre("b:WM_NCACTIVATE", "b:WM_ACTIVATE", "b:WM_ACTIVATEAPP",
                                    "a:WM_ACTIVATEAPP", "b:WM_KILLFOCUS"));
    EXPECT_FALSE(GetActiveWindow());
    EXPECT_FALSE(GetFocus());
}

TEST_F(FocusTest, ActivationGoesToTheOwnerWhenAWindowGoes) {
    HWND owner = create("owner", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    create("other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HWND owned = create("owned", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, owner);
    EXPECT_EQ(GetActiveWindow(), owned);
    DestroyWindow(owned);
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(GetFocus(), owner);
}

TEST_F(FocusTest, FocusOnAChildAndCapture) {
    HWND top = create("top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    take();
    EXPECT_EQ(SetFocus(child), top);
    EXPECT_THAT(take(), ElementsAre("top:WM_KILLFOCUS", "child:WM_SETFOCUS"));
    EXPECT_EQ(SetCapture(child), nullptr);
    EXPECT_EQ(GetCapture(), child);
    DestroyWindow(child);
    EXPECT_FALSE(GetCapture());
    EXPECT_EQ(GetFocus(), top);  // the focus goes up to the parent
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(FocusTest, AClickActivatesUnlessTheWindowEatsIt) {
    static LRESULT answer;
    static WPARAM activatedHow;
    handler = [](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_MOUSEACTIVATE) return answer;
        if (m == WM_ACTIVATE && wp) activatedHow = wp;
        return std::nullopt;
    };
    HWND a = create("a", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = create("b", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    EXPECT_EQ(GetActiveWindow(), b);
    pump();
    struct Case {
        LRESULT answer;
        bool activates;
        bool delivered;
    } cases[] = {
        {MA_ACTIVATE, true, true}, {MA_ACTIVATEANDEAT, true, false}, {MA_NOACTIVATE, false, true}};
    for (const Case& c : cases) {
        SetActiveWindow(b);
        answer = c.answer;
        activatedHow = 0;
        take();
        using Kind = host::InputEvent::Kind;
        host().schedule(host().elapsed(), pointer(Kind::ButtonDown, 50, 50));
        host().wait(host().now());
        pump();
        std::vector<std::string> got = take();
        EXPECT_EQ(GetActiveWindow() == a, c.activates) << c.answer;
        if (c.activates) {
            EXPECT_EQ(activatedHow, WA_CLICKACTIVE);
        }
        EXPECT_EQ(std::count(got.begin(), got.end(), "a:WM_LBUTTONDOWN"), c.delivered ? 1 : 0)
            << c.answer;
        host().schedule(host().elapsed(), pointer(Kind::ButtonUp, 50, 50));
        host().wait(host().now());
        pump();
    }
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(FocusTest, FocusGoesToAControlOfAWindowNotShownYet) {
    HWND owner = create("owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND hidden = create("hidden", WS_POPUP, 0, 0, 50, 50, owner);
    HWND control = create("control", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hidden);
    EXPECT_EQ(SetFocus(control), owner);
    EXPECT_EQ(GetFocus(), control);
    EXPECT_EQ(GetActiveWindow(), owner);
}

}  // namespace
}  // namespace usertest
