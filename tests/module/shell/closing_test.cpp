// How input ends the saver: the movement threshold, the cursor nudge, the
// close request and its password gate.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/context.h"
#include "shell/password.h"
#include "support/module_fixture.h"

namespace {

std::string encoded(const char* typed) {
    char buffer[PASSWORD_BUFFER_SIZE] = {};
    lstrcpyn(buffer, typed, sizeof buffer);
    EncodePassword(buffer);
    return buffer;
}

// Dialogs the task showed, seen through a message-filter hook of the test.
std::set<WORD> dialogsSeen;
HOOKPROC nextTestHook;

LRESULT CALLBACK CountDialogs(INT code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_DIALOGBOX) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        HWND window = msg->hwnd;
        while (window && (GetWindowLong(window, GWL_STYLE) & WS_CHILD)) window = GetParent(window);
        char className[16] = "";
        if (window) GetClassName(window, className, sizeof className);
        if (lstrcmp(className, "#32770") == 0) dialogsSeen.insert(window.value());
    }
    return (LRESULT)DefHookProc(code, wParam, lParam, &nextTestHook);
}

class ClosingTest : public wrecktest::ModuleTest {
  protected:
    void startSaver(const std::string& ini = "") {
        start(640, 480, 0, 2000);
        if (!ini.empty()) writeControlIni(ini);
        dialogsSeen.clear();
        nextTestHook = SetWindowsHook(WH_MSGFILTER, CountDialogs);
    }
    std::optional<INT> runSaver() {
        std::optional<INT> result = runUntilStopped("/s");
        UnhookWindowsHook(WH_MSGFILTER, CountDialogs);
        return result;
    }
};

TEST_F(ClosingTest, MovementBeyondThreeFromTheFirstPositionCloses) {
    struct Case {
        std::vector<std::pair<int, int>> moves;
        bool closes;
    } cases[] = {
        // The saver window appears under the pointer at the middle of the
        // screen (320, 240): that first mouse move only records the position.
        {{}, false},
        {{{322, 240}}, false},                                     // distance 2
        {{{323, 240}}, false},                                     // distance 3
        {{{322, 242}}, true},                                      // distance 4
        {{{321, 240}, {322, 240}, {322, 241}, {323, 241}}, true},  // small steps add up
        {{{322, 240}, {320, 240}, {318, 239}}, false},             // back and forth within 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.moves.size() << " moves");
        startSaver();
        uint32_t t = 100;
        for (auto [x, y] : c.moves) moveTo(t += 100, x, y);
        std::optional<INT> result = runSaver();
        EXPECT_EQ(result.has_value(), c.closes);
        if (result) {
            EXPECT_EQ(*result, 0);
        }
        EXPECT_EQ(leaks(), "");
    }
}

TEST_F(ClosingTest, AButtonNudgesTheCursorUpAndAwayFromTheEdge) {
    struct Case {
        int x, y;
        int endX, endY;
    } cases[] = {
        {320, 240, 321, 239},
        {639, 479, 638, 478},
        {0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        startSaver();
        host::InputEvent down;
        down.kind = host::InputEvent::Kind::ButtonDown;
        down.x = c.x;
        down.y = c.y;
        host().schedule(100, down);
        down.kind = host::InputEvent::Kind::ButtonUp;
        host().schedule(110, down);
        EXPECT_EQ(runSaver(), std::optional<INT>(0));
        int x, y;
        host().pointerPosition(x, y);
        EXPECT_EQ(x, c.endX) << c.x;
        EXPECT_EQ(y, c.endY) << c.y;
    }
}

TEST_F(ClosingTest, AnyKeyClosesWithoutProtection) {
    for (const char* ini : {"", "[Screen Saver.WHOA!]\nPWProtected=0\n"}) {
        startSaver(ini);
        press(300, "space");
        EXPECT_EQ(runSaver(), std::optional<INT>(0));
        EXPECT_TRUE(dialogsSeen.empty());
    }
}

TEST_F(ClosingTest, TheProtectedSaverClosesOnlyOnTheRightPassword) {
    startSaver("[Screen Saver.WHOA!]\nPWProtected=1\n[ScreenSaver]\nPassword=" +
               encoded("Secret 42") + "\n");
    uint32_t t = press(100, "a");  // the prompt
    t = type(t + 100, "wrong");
    t = press(t, "Return");          // the notice
    t = press(t + 100, "Return");    // dismissed: the prompt ends, the saver goes on
    t = press(t + 200, "b");         // a new prompt
    t = type(t + 100, "sECRET 42");  // right, in other letter case
    press(t, "Return");
    EXPECT_EQ(runSaver(), std::optional<INT>(0));
    // Prompt, notice, second prompt.
    EXPECT_EQ(dialogsSeen.size(), 3u);
    EXPECT_EQ(leaks(), "");
}

TEST_F(ClosingTest, ARefusedPasswordAfterAMoveRecordsANewPosition) {
    startSaver("[Screen Saver.WHOA!]\nPWProtected=1\n[ScreenSaver]\nPassword=X\n");
    moveTo(100, 321, 240);  // 1 from the position recorded when the saver appeared
    moveTo(200, 330, 240);  // the prompt
    press(400, "Escape");   // refused
    moveTo(600, 331, 240);  // records anew
    moveTo(700, 333, 240);  // 2 from the new position: nothing
    EXPECT_EQ(runSaver(), std::nullopt);
    EXPECT_EQ(dialogsSeen.size(), 1u);
}

TEST_F(ClosingTest, ARefusedPasswordAfterAKeyKeepsTheRecordedPosition) {
    startSaver("[Screen Saver.WHOA!]\nPWProtected=1\n[ScreenSaver]\nPassword=X\n");
    moveTo(100, 321, 240);  // 1 from the position recorded when the saver appeared
    press(200, "a");        // the prompt
    press(400, "Escape");   // refused
    moveTo(600, 324, 240);  // 4 from the first position: a second prompt
    press(800, "Escape");
    EXPECT_EQ(runSaver(), std::nullopt);
    EXPECT_EQ(dialogsSeen.size(), 2u);
}

// Messages sent to the saver window from inside its own run.
struct Probe {
    LRESULT closeResult = -1, screenSaveResult = -1, doubleClickResult = -1;
    bool aliveAfter = false;
    INT closingAfterDoubleClick = -1;
} probe;

void CALLBACK ProbeSaver(HWND, UINT, UINT id, DWORD) {
    KillTimer(NULL, id);
    HWND saver = saverContext.saverWindow;
    probe.closeResult = SendMessage(saver, WM_SYSCOMMAND, SC_CLOSE, 0);
    probe.screenSaveResult = SendMessage(saver, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    probe.doubleClickResult = SendMessage(saver, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    probe.closingAfterDoubleClick = saverContext.closing;
    probe.aliveAfter = IsWindow(saver);
}

TEST_F(ClosingTest, CloseAndScreenSaveCommandsAndDoubleClicksAreRefused) {
    startSaver();
    probe = {};
    SetTimer(NULL, 0, 100, ProbeSaver);
    press(500, "Escape");
    EXPECT_EQ(runSaver(), std::optional<INT>(0));
    EXPECT_EQ(probe.closeResult, 0);
    EXPECT_EQ(probe.screenSaveResult, 0);
    EXPECT_EQ(probe.closingAfterDoubleClick, 0);
    EXPECT_TRUE(probe.aliveAfter);
}

// A key message while the prompt is up opens no second prompt.
LRESULT keyWhilePrompt = -1;
void CALLBACK KeyWhilePrompt(HWND, UINT, UINT id, DWORD) {
    if (!saverContext.closing) return;
    KillTimer(NULL, id);
    keyWhilePrompt = SendMessage(saverContext.saverWindow, WM_KEYDOWN, 'Q', 0);
}

TEST_F(ClosingTest, ACloseRequestWhileThePromptIsUpReturnsAtOnce) {
    startSaver("[Screen Saver.WHOA!]\nPWProtected=1\n[ScreenSaver]\nPassword=X\n");
    keyWhilePrompt = -1;
    SetTimer(NULL, 0, 50, KeyWhilePrompt);
    press(100, "a");
    press(600, "Escape");
    EXPECT_EQ(runSaver(), std::nullopt);
    EXPECT_EQ(keyWhilePrompt, 0);
    EXPECT_EQ(dialogsSeen.size(), 1u);
}

}  // namespace
