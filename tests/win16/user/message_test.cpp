// The queue: priorities, filters, quitting, timers on virtual time (also
// inside nested loops), registered messages.
#include <gmock/gmock.h>

#include "user_fixture.h"

namespace usertest {
namespace {

using ::testing::ElementsAre;

class MessageTest : public UserTest {
  protected:
    MessageTest() : UserTest() {}
    void SetUp() override { registerLogged(); }
};

std::vector<DWORD> ticks;
void recordTick(HWND window, UINT message, UINT, DWORD time) {
    EXPECT_FALSE(window);
    EXPECT_EQ(message, WM_TIMER);
    EXPECT_EQ(time, GetTickCount());
    ticks.push_back(GetTickCount());
}

TEST_F(MessageTest, PostedAndInputFirstThenPaintThenTimer) {
    HWND w = create("w", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    pump();  // the first paint
    SetTimer(w, 1, 10, nullptr);
    host().schedule(host().elapsed() + 10, key(true, 'A', 'a'));
    host().wait(host().now() + 10);  // the timer is due and the key has arrived
    InvalidateRect(w, nullptr, FALSE);
    PostMessage(w, WM_USER, 0, 0);
    std::vector<UINT> order;
    MSG msg;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        order.push_back(msg.message);
        if (msg.message != WM_TIMER) DispatchMessage(&msg);
    }
    EXPECT_THAT(order, ElementsAre(WM_USER, WM_KEYDOWN, WM_PAINT, WM_TIMER));
}

// Input that arrives faster than the program takes it (a script typing a
// long line at one moment) waits with the machine beyond the queue's
// type-ahead: it still comes in order, and a filter that passes only what
// waits behind all of it still finds it.
TEST_F(MessageTest, InputBeyondTheTypeAheadComesInOrderAndFiltersFindIt) {
    HWND w = create("w", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    SetFocus(w);
    pump();
    constexpr int kKeys = 3000;
    const uint32_t at = host().elapsed() + 10;
    for (int i = 0; i < kKeys; ++i) {
        const uint16_t vk = static_cast<uint16_t>('A' + i % 26);
        host().schedule(at, key(true, vk, static_cast<uint8_t>('a' + i % 26)));
        host().schedule(at, key(false, vk, static_cast<uint8_t>('a' + i % 26)));
    }
    host::InputEvent button;
    button.kind = host::InputEvent::Kind::ButtonDown;
    button.x = 5;
    button.y = 6;
    host().schedule(at, button);
    host().wait(host().now() + 10);
    MSG msg;
    int downs = 0;
    bool inOrder = true;
    auto take = [&](const MSG& m) {
        if (m.message != WM_KEYDOWN) return;
        inOrder = inOrder && m.wParam == static_cast<WPARAM>('A' + downs % 26);
        ++downs;
    };
    // Half of it as a message loop takes it, while the rest waits.
    while (downs < kKeys / 2 && GetMessage(&msg, nullptr, 0, 0)) take(msg);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_LBUTTONDOWN));
    while (PeekMessage(&msg, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE)) take(msg);
    EXPECT_EQ(downs, kKeys);
    EXPECT_TRUE(inOrder);
}

TEST_F(MessageTest, FiltersAndNoRemove) {
    HWND a = create("a", WS_POPUP, 0, 0, 10, 10);
    HWND b = create("b", WS_POPUP, 0, 0, 10, 10);
    PostMessage(a, WM_USER + 1, 0, 0);
    PostMessage(b, WM_USER + 2, 0, 0);
    PostMessage(nullptr, WM_USER + 3, 7, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_FALSE(msg.hwnd);
    EXPECT_EQ(msg.wParam, 7);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE | PM_NOYIELD));
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 2);  // NOREMOVE left it
    EXPECT_FALSE(PostMessage(HWND(WORD(0x1234)), WM_USER, 0, 0));
}

TEST_F(MessageTest, QuitEndsTheLoopWithItsCodeAndAnIdleTaskIsStopped) {
    HWND w = create("w", WS_POPUP, 0, 0, 10, 10);
    PostQuitMessage(3);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, w, 0, 0, PM_REMOVE | PM_NOYIELD));  // not the window's
    EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3);
    // Nothing can ever arrive: the machine stops the task.
    EXPECT_THROW(GetMessage(&msg, nullptr, 0, 0), win16::TaskStopped);
}

TEST_F(MessageTest, TaskTimerFiresOnItsGridAndNeverBunches) {
    ticks.clear();
    const DWORD start = GetTickCount();
    const UINT id = SetTimer(nullptr, 99, 10, recordTick);
    ASSERT_NE(id, 0);
    MSG msg;
    auto runUntil = [&](std::size_t count) {
        while (ticks.size() < count) {
            ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
            EXPECT_FALSE(msg.hwnd);
            EXPECT_EQ(msg.wParam, id);
            DispatchMessage(&msg);
        }
    };
    runUntil(3);
    EXPECT_THAT(ticks, ElementsAre(start + 10, start + 20, start + 30));
    // The task is busy for 25 ms (well past two periods): one WM_TIMER at
    // once, then the grid again.
    host().wait(start + 55);
    runUntil(5);
    EXPECT_EQ(ticks[3], start + 55);
    EXPECT_EQ(ticks[4], start + 60);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(KillTimer(nullptr, id));
}

TEST_F(MessageTest, TimerProcedureRunsInsideNestedLoops) {
    ticks.clear();
    const DWORD start = GetTickCount();
    SetTimer(nullptr, 0, 10, recordTick);
    HWND w = create("w", WS_POPUP, 0, 0, 10, 10);
    // A procedure that runs its own PeekMessage loop while a message is
    // being sent to it, as a modal loop does.
    handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_USER) return std::nullopt;
        MSG msg;
        while (ticks.size() < 3)
            if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        return 1;
    };
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 1);
    EXPECT_THAT(ticks, ElementsAre(start + 10, start + 20, start + 30));
}

TEST_F(MessageTest, KillTimerRemovesTheOneDue) {
    HWND w = create("w", WS_POPUP, 0, 0, 10, 10);
    SetTimer(w, 5, 10, nullptr);
    host().wait(host().now() + 50);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_EQ(msg.wParam, 5);
    KillTimer(w, 5);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE | PM_NOYIELD));
}

TEST_F(MessageTest, TaskTimersGetNewIdsUntilNoneIsFree) {
    std::vector<UINT> ids;
    for (int i = 0; i < 16; ++i) ids.push_back(SetTimer(nullptr, 1, 100, recordTick));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(SetTimer(nullptr, 1, 100, recordTick), 0);
    KillTimer(nullptr, ids[0]);
    system().faults().failNext("SetTimer");
    EXPECT_EQ(SetTimer(nullptr, 1, 100, recordTick), 0);
    EXPECT_NE(SetTimer(nullptr, 1, 100, recordTick), 0);
}

TEST_F(MessageTest, MadeUpTimerMessageCallsNoArbitraryAddress) {
    HWND w = create("w", WS_POPUP, 0, 0, 10, 10);
    take();
    MSG forged{w, WM_TIMER, 3, LPARAM(0x1234), 0, {0, 0}};
    DispatchMessage(&forged);  // would jump to 0x1234 if trusted
    EXPECT_THAT(take(), ElementsAre("w:WM_TIMER"));
}

TEST_F(MessageTest, RegisteredMessagesShareNumbersByNameWithoutCase) {
    const UINT a = RegisterWindowMessage("Screen Saver.WHOA!");
    EXPECT_GE(a, 0xC000);
    EXPECT_EQ(RegisterWindowMessage("SCREEN SAVER.whoa!"), a);
    EXPECT_NE(RegisterWindowMessage("other"), a);
    system().faults().failNext("RegisterWindowMessage");
    EXPECT_EQ(RegisterWindowMessage("third"), 0);
    EXPECT_EQ(RegisterWindowMessage(""), 0);
}

TEST_F(MessageTest, SendMessageIsADirectReentrantCall) {
    HWND w = create("w", WS_POPUP, 0, 0, 10, 10);
    handler = [](HWND h, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_USER) return std::nullopt;
        return wp ? SendMessage(h, WM_USER, WPARAM(wp - 1), 0) + 1 : 0;
    };
    EXPECT_EQ(SendMessage(w, WM_USER, 5, 0), 5);
    EXPECT_EQ(SendMessage(HWND(WORD(0x1234)), WM_USER, 5, 0), 0);
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(MessageTest, MessagePositionTimeAndKeyStatesFollowTheMessagesTaken) {
    HWND w = create("w", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
    pump();
    host::InputEvent move;
    move.kind = host::InputEvent::Kind::PointerMove;
    move.x = 30;
    move.y = 40;
    const uint32_t start = host().now() - host().elapsed();
    host().schedule(host().elapsed() + 7, move);
    host().schedule(host().elapsed() + 9, key(true, VK_SHIFT, 0, host::kShift));
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_MOUSEMOVE);
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_EQ(GetMessagePos(), DWORD(MAKELONG(30, 40)));
    // The key comes two milliseconds later: not down yet.
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_EQ(DWORD(GetMessageTime()), start + host().elapsed());
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0x8000);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0x8000);
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

HWND timerWindowSeen;
void windowTimerProc(HWND window, UINT, UINT id, DWORD) {
    timerWindowSeen = window;
    EXPECT_EQ(id, 4);
}

TEST_F(MessageTest, WindowTimerWithAProcedureCallsItWithTheWindow) {
    HWND w = create("w", WS_POPUP, 0, 0, 10, 10);
    timerWindowSeen = nullptr;
    EXPECT_EQ(SetTimer(w, 4, 10, windowTimerProc), 4);
    take();
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, w);
    DispatchMessage(&msg);
    EXPECT_EQ(timerWindowSeen, w);
    EXPECT_TRUE(take().empty());  // the procedure, not the window's
    EXPECT_EQ(SetTimer(HWND(WORD(0x1234)), 1, 10, nullptr), 0);
}

}  // namespace
}  // namespace usertest
