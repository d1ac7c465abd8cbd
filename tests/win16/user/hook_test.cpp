// The old message-filter chain: what SetWindowsHook returns, DefHookProc
// walking the chain, and removal rewriting the kept values.
#include <gmock/gmock.h>

#include "user_fixture.h"

namespace usertest {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> calls;
HOOKPROC keptByFirst;   // what installing `first` returned
HOOKPROC keptBySecond;  // what installing `second` returned

LRESULT first(INT code, WPARAM wParam, LPARAM lParam) {
    calls.push_back("first " + std::to_string(code));
    if (code < 0) return LRESULT(DefHookProc(code, wParam, lParam, &keptByFirst));
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (msg->message == WM_USER) return 1;  // handled: the loop skips it
    return LRESULT(DefHookProc(code, wParam, lParam, &keptByFirst));
}

LRESULT second(INT code, WPARAM wParam, LPARAM lParam) {
    calls.push_back("second " + std::to_string(code));
    return LRESULT(DefHookProc(code, wParam, lParam, &keptBySecond));
}

class HookTest : public UserTest {
  protected:
    void SetUp() override { calls.clear(); }
};

TEST_F(HookTest, ChainOfTwoWithDefHookProcAndRemoval) {
    MSG msg{};
    msg.message = WM_KEYDOWN;
    keptByFirst = SetWindowsHook(WH_MSGFILTER, first);
    EXPECT_EQ(keptByFirst, nullptr);
    keptBySecond = SetWindowsHook(WH_MSGFILTER, second);
    EXPECT_EQ(keptBySecond, first);
    EXPECT_EQ(system().liveResources().size(), 2u);

    // The newest hook is called first and passes down to the older one.
    EXPECT_FALSE(CallMsgFilter(&msg, MSGF_DIALOGBOX));
    EXPECT_THAT(calls, ElementsAre("second 0", "first 0"));
    calls.clear();
    msg.message = WM_USER;
    EXPECT_TRUE(CallMsgFilter(&msg, MSGF_DIALOGBOX));
    EXPECT_THAT(calls, ElementsAre("second 0", "first 0"));
    calls.clear();
    // A negative code goes straight down the chain.
    EXPECT_FALSE(CallMsgFilter(&msg, -1));
    EXPECT_THAT(calls, ElementsAre("second -1", "first -1"));
    calls.clear();

    // Removing the older hook rewrites what the newer one kept.
    EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, first));
    EXPECT_EQ(keptBySecond, nullptr);
    EXPECT_TRUE(CallMsgFilter(&msg, MSGF_DIALOGBOX) == FALSE);
    EXPECT_THAT(calls, ElementsAre("second 0"));
    EXPECT_FALSE(UnhookWindowsHook(WH_MSGFILTER, first));
    EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, second));
    EXPECT_EQ(system().describeLiveResources(), "");
    EXPECT_FALSE(CallMsgFilter(&msg, MSGF_DIALOGBOX));
}

TEST_F(HookTest, RemovingTheNewerHookLeavesTheOlderWhole) {
    MSG msg{};
    keptByFirst = SetWindowsHook(WH_MSGFILTER, first);
    keptBySecond = SetWindowsHook(WH_MSGFILTER, second);
    EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, second));
    CallMsgFilter(&msg, MSGF_DIALOGBOX);
    EXPECT_THAT(calls, ElementsAre("first 0"));
    // A hook installed now goes in front of the one left.
    EXPECT_EQ(SetWindowsHook(WH_MSGFILTER, second), first);
    UnhookWindowsHook(WH_MSGFILTER, second);
    UnhookWindowsHook(WH_MSGFILTER, first);
}

TEST_F(HookTest, FailuresAnswerMinusOne) {
    const HOOKPROC failed = reinterpret_cast<HOOKPROC>(intptr_t(-1));
    EXPECT_EQ(SetWindowsHook(WH_KEYBOARD, first), failed);
    EXPECT_EQ(SetWindowsHook(WH_MSGFILTER, nullptr), failed);
    system().faults().failNext("SetWindowsHook");
    EXPECT_EQ(SetWindowsHook(WH_MSGFILTER, first), failed);
    EXPECT_EQ(system().describeLiveResources(), "");
}

}  // namespace
}  // namespace usertest
