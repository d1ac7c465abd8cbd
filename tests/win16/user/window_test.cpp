// Windows: the messages of creation and destruction in their order, the
// tree, the z-order, window words and longs.
#include <gmock/gmock.h>

#include "user_fixture.h"

namespace usertest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WindowTest : public UserTest {
  protected:
    void SetUp() override { registerLogged(); }
};

TEST_F(WindowTest, VisiblePopupIsCreatedInTheDocumentedOrder) {
    HWND w = create("a", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50);
    ASSERT_TRUE(w);
    EXPECT_THAT(
        take(),
        ElementsAre("a:WM_GETMINMAXINFO", "a:WM_NCCREATE", "a:WM_NCCALCSIZE", "a:WM_CREATE",
                    "a:WM_SHOWWINDOW", "a:WM_WINDOWPOSCHANGING", "a:WM_WINDOWPOSCHANGED",
                    "a:WM_ACTIVATEAPP", "a:WM_WINDOWPOSCHANGING", "a:WM_WINDOWPOSCHANGED",
                    "a:WM_NCACTIVATE", "a:WM_ACTIVATE", "a:WM_SETFOCUS", "a:WM_SIZE", "a:WM_MOVE"));
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), w);
    EXPECT_TRUE(IsWindowVisible(w));
}

TEST_F(WindowTest, CreateAnswered_MinusOneFailsAndTheWindowIsDestroyed) {
    handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CREATE) return -1;
        return std::nullopt;
    };
    EXPECT_FALSE(create("a", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10));
    EXPECT_THAT(take(), ElementsAre("a:WM_GETMINMAXINFO", "a:WM_NCCREATE", "a:WM_NCCALCSIZE",
                                    "a:WM_CREATE", "a:WM_DESTROY", "a:WM_NCDESTROY"));
    EXPECT_EQ(system().describeLiveResources(), "");
    // Refused one step earlier, at WM_NCCREATE: only WM_NCDESTROY follows.
    handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_NCCREATE) return 0;
        return std::nullopt;
    };
    EXPECT_FALSE(create("b", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10));
    EXPECT_THAT(take(), ElementsAre("b:WM_GETMINMAXINFO", "b:WM_NCCREATE", "b:WM_NCDESTROY"));
    EXPECT_EQ(system().describeLiveResources(), "");
}

TEST_F(WindowTest, DestroyHidesThenTakesOwnedAndChildWindowsAlong) {
    HWND owner = create("owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, owner);
    HWND owned = create("owned", WS_POPUP | WS_VISIBLE, 20, 20, 50, 50, owner);
    SetTimer(owner, 7, 100, nullptr);
    take();
    ASSERT_TRUE(DestroyWindow(owner));
    std::vector<std::string> got = take();
    // The owned window goes whole before the owner; then the owner hides,
    // gets WM_DESTROY, its child is destroyed, and WM_NCDESTROY comes last.
    auto at = [&](const std::string& entry) {
        return std::find(got.begin(), got.end(), entry) - got.begin();
    };
    EXPECT_LT(at("owned:WM_NCDESTROY"), at("owner:WM_WINDOWPOSCHANGING"));
    EXPECT_LT(at("owner:WM_WINDOWPOSCHANGED"), at("owner:WM_DESTROY"));
    EXPECT_LT(at("owner:WM_DESTROY"), at("child:WM_DESTROY"));
    EXPECT_LT(at("child:WM_DESTROY"), at("child:WM_NCDESTROY"));
    EXPECT_LT(at("child:WM_NCDESTROY"), at("owner:WM_NCDESTROY"));
    EXPECT_EQ(got.back(), "owner:WM_NCDESTROY");
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_FALSE(DestroyWindow(owner));
    EXPECT_FALSE(GetActiveWindow());
    EXPECT_FALSE(GetFocus());
    // The window's timer went with it.
    EXPECT_EQ(system().describeLiveResources(), "");
}

TEST_F(WindowTest, TreeAndWordsAnswerAsWindowsDoes) {
    HWND top = create("top", WS_POPUP, 10, 20, 200, 100);
    HWND child = create("child", WS_CHILD, 5, 6, 30, 40, top, 0, HMENU(WORD(42)));
    HWND owned = create("owned", WS_POPUP, 0, 0, 10, 10, child);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetParent(owned), top);  // the owner is the child's top-level window
    EXPECT_EQ(GetWindowWord(child, GWW_HWNDPARENT), top.value());
    EXPECT_EQ(GetWindowWord(owned, GWW_HWNDPARENT), top.value());
    EXPECT_EQ(GetWindowWord(child, GWW_ID), 42);
    EXPECT_TRUE(IsChild(top, child));
    EXPECT_FALSE(IsChild(top, owned));
    EXPECT_EQ(GetWindow(top, GW_CHILD), child);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_TRUE(GetWindowLong(child, GWL_STYLE) & WS_CHILD);
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 26);
    // Extra bytes: within the class's count, and nothing past it.
    EXPECT_EQ(SetWindowWord(top, 2, 0x1234), 0);
    EXPECT_EQ(GetWindowWord(top, 2), 0x1234);
    EXPECT_EQ(GetWindowWord(top, 3), 0);
    EXPECT_EQ(GetWindowLong(top, 1), 0);
    // A stale handle fails quietly.
    DestroyWindow(top);
    DestroyWindow(owned);
    EXPECT_EQ(GetWindowLong(top, GWL_STYLE), 0);
    EXPECT_FALSE(GetParent(child));
}

TEST_F(WindowTest, SubclassingThroughTheProcedureToken) {
    HWND w = create("w", WS_POPUP, 0, 0, 10, 10);
    static LONG original;
    static int seen;
    original = GetWindowLong(w, GWL_WNDPROC);
    seen = 0;
    WNDPROC sub = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER) ++seen;
        return CallWindowProc(reinterpret_cast<WNDPROC>(intptr_t(original)), h, m, wp, lp);
    };
    LONG token = GetWindowLong(w, GWL_WNDPROC);
    (void)token;
    // A procedure is set through a token too: make one for `sub` by
    // registering a class with it.
    WNDCLASS wc{};
    wc.lpfnWndProc = sub;
    wc.lpszClassName = "Sub";
    RegisterClass(&wc);
    HWND other = CreateWindow("Sub", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SetWindowLong(w, GWL_WNDPROC, GetWindowLong(other, GWL_WNDPROC)), original);
    take();
    SendMessage(w, WM_USER, 0, 0);
    EXPECT_EQ(seen, 1);
    EXPECT_THAT(take(), ElementsAre("w:WM_?"));  // the original still got it
    // A value that is no token is refused.
    EXPECT_EQ(SetWindowLong(w, GWL_WNDPROC, 0x1234), 0);
    DestroyWindow(other);
}

TEST_F(WindowTest, TopmostWindowsStayAboveAndOwnedAboveTheirOwner) {
    HWND topmost = create("t", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, WS_EX_TOPMOST);
    HWND owner = create("o", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HWND owned = create("p", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, owner);
    HWND plain = create("q", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    auto order = [&] {
        std::vector<HWND> out;
        for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
        return out;
    };
    EXPECT_THAT(order(), ElementsAre(topmost, plain, owned, owner));
    BringWindowToTop(owner);
    EXPECT_THAT(order(), ElementsAre(topmost, owned, owner, plain));
    SetWindowPos(plain, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_THAT(order(), ElementsAre(plain, topmost, owned, owner));
    EXPECT_EQ(WindowFromPoint({5, 5}), plain);
}

TEST_F(WindowTest, TextGoesThroughTheWindowProcedure) {
    HWND w = create("w", WS_POPUP, 0, 0, 10, 10);
    take();
    SetWindowText(w, "Hello");
    char text[4];
    EXPECT_EQ(GetWindowText(w, text, sizeof text), 3);
    EXPECT_STREQ(text, "Hel");
    EXPECT_EQ(GetWindowTextLength(w), 5);
    EXPECT_THAT(take(true), ElementsAre("w:WM_SETTEXT", "w:WM_GETTEXT", "w:WM_GETTEXTLENGTH"));
}

TEST_F(WindowTest, EnableWindowSendsWmEnableAndDropsTheFocus) {
    HWND w = create("w", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HWND c = create("c", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, w);
    SetFocus(c);
    take();
    EXPECT_FALSE(EnableWindow(c, FALSE));
    EXPECT_FALSE(IsWindowEnabled(c));
    EXPECT_FALSE(GetFocus());
    EXPECT_THAT(take(), ElementsAre("c:WM_KILLFOCUS", "c:WM_ENABLE"));
    EXPECT_TRUE(EnableWindow(c, TRUE));
}

TEST_F(WindowTest, ClassesAreFoundByNameWithoutCaseAndRefusedTwice) {
    WNDCLASS info;
    ASSERT_TRUE(GetClassInfo(nullptr, "LOGGED", &info));
    EXPECT_EQ(info.cbWndExtra, 4);
    WNDCLASS again{};
    again.lpfnWndProc = DefWindowProc;
    again.lpszClassName = "logged";
    EXPECT_EQ(RegisterClass(&again), 0);
    HWND w = create("w", WS_POPUP, 0, 0, 1, 1);
    EXPECT_FALSE(UnregisterClass("Logged", nullptr));  // a window still uses it
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClass("Logged", nullptr));
    EXPECT_FALSE(
        CreateWindow("Logged", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(WindowTest, CleanUpTaskLeavesNothing) {
    HWND w = create("w", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    create("c", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, w);
    create("o", WS_POPUP | WS_VISIBLE, 0, 0, 5, 5, w);
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT, DWORD) {});
    SetWindowsHook(WH_MSGFILTER, [](INT, WPARAM, LPARAM) -> LRESULT { return 0; });
    EXPECT_NE(system().describeLiveResources(), "");
    win16::user::cleanUpTask();
    EXPECT_EQ(system().describeLiveResources(), "");
    EXPECT_FALSE(IsWindow(w));
    win16::user::cleanUpTask();  // again: nothing to do
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(WindowTest, OwnerChainsCannotLoop) {
    HWND a = create("a", WS_POPUP, 0, 0, 1, 1);
    HWND b = create("b", WS_POPUP, 0, 0, 1, 1, a);
    EXPECT_EQ(SetWindowWord(a, GWW_HWNDPARENT, b.value()), 0);
    EXPECT_FALSE(GetParent(a));
    EXPECT_EQ(SetWindowWord(a, GWW_HWNDPARENT, a.value()), 0);
    EXPECT_FALSE(GetParent(a));
}

TEST(MetricsTest, ScreenFromTheMachineTheRestAsVga) {
    wrecktest::TestSystem platform({.width = 800, .height = 600});
    struct Case {
        INT index;
        INT value;
    } cases[] = {{SM_CXSCREEN, 800},
                 {SM_CYSCREEN, 600},
                 {SM_CYCAPTION, 20},
                 {SM_CXBORDER, 1},
                 {SM_CXDLGFRAME, 4},
                 {SM_CXICON, 32},
                 {SM_CYICON, 32},
                 {SM_PENWINDOWS, 0},
                 {SM_CXVSCROLL, 17},
                 {SM_CMETRICS, 0},
                 {-1, 0}};
    for (const Case& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
    win16::user::setPenModule(HINSTANCE(WORD(0x1234)));
    EXPECT_EQ(GetSystemMetrics(SM_PENWINDOWS), 0x1234);
    EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), RGB(0, 0, 128));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    EXPECT_EQ(GetSysColor(99), 0u);
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(WindowTest, ChildrenStandInTheOrderTheyWereMade) {
    HWND top = create("top", WS_POPUP, 0, 0, 100, 100);
    HWND first = create("1", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    HWND second = create("2", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    EXPECT_EQ(GetWindow(top, GW_CHILD), first);
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);
    ShowWindow(top, SW_SHOW);
    EXPECT_EQ(WindowFromPoint({10, 10}), first);
    EXPECT_EQ(ChildWindowFromPoint(top, {60, 60}), top);
    EXPECT_FALSE(ChildWindowFromPoint(top, {200, 60}));
}

}  // namespace
}  // namespace usertest
