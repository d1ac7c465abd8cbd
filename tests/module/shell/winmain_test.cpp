// The module's entry: the run mode chosen by the whole command line, the exit
// codes, and the F1 hook inside dialogs.
#include <gtest/gtest.h>

#include <string>

#include "core/keys.h"
#include "display/saver.h"
#include "shell/context.h"
#include "support/module_fixture.h"

namespace {

// What a timer of the test saw while the module ran.
struct Observation {
    bool saverWindow = false;
    bool dialog = false;
    bool ownerDisabled = false;
};
Observation observed;
HWND testOwner;

void CALLBACK Observe(HWND, UINT, UINT, DWORD) {
    observed.saverWindow = FindWindow("WindowsScreenSaverClass", NULL) != NULL;
    HWND active = GetActiveWindow();
    observed.dialog = active && active != testOwner && !FindWindow("WindowsScreenSaverClass", NULL);
    observed.ownerDisabled = testOwner && !IsWindowEnabled(testOwner);
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

class WinMainTest : public wrecktest::ModuleTest {
  protected:
    void pressAt(uint32_t at, uint32_t keysym, uint8_t modifiers = 0) {
        host().schedule(at, host::keyEvent(host::InputEvent::Kind::KeyDown, keysym, modifiers));
        host().schedule(at + 1, host::keyEvent(host::InputEvent::Kind::KeyUp, keysym, modifiers));
    }

    // Runs WinMain with a key pressed after a while; the timer of the test
    // looks at the screen before that.
    INT run(const char* commandLine, bool withActiveWindow) {
        observed = {};
        testOwner = NULL;
        if (withActiveWindow) {
            WNDCLASS windowClass{};
            windowClass.lpfnWndProc = OwnerProc;
            windowClass.lpszClassName = "TestOwner";
            RegisterClass(&windowClass);
            testOwner = CreateWindow("TestOwner", "owner", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0,
                                     200, 100, NULL, NULL, NULL, NULL);
            SetActiveWindow(testOwner);
        }
        UINT timer = SetTimer(NULL, 0, 50, Observe);
        pressAt(200, 0xFF1B);  // Escape
        std::string line = commandLine;
        INT result = WinMain(instance(), NULL, line.data(), SW_SHOWNORMAL);
        KillTimer(NULL, timer);
        if (testOwner) DestroyWindow(testOwner);
        return result;
    }
};

TEST_F(WinMainTest, TheWholeCommandLineChoosesTheMode) {
    struct Case {
        const char* line;
        bool saver;
        bool owned;
    } cases[] = {
        {"/s", true, false},   {"-s", true, false},    {"s", true, false},   {"/S", true, false},
        {"-S", true, false},   {"S", true, false},     {"/c", false, true},  {"-c", false, true},
        {"c", false, true},    {"/C", false, true},    {"", false, false},   {"/s ", false, false},
        {" /s", false, false}, {"/s 5", false, false}, {"/p", false, false}, {"/c 1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\"");
        start();
        const INT result = run(c.line, true);
        EXPECT_EQ(result, c.saver ? 0 : 1);
        EXPECT_EQ(observed.saverWindow, c.saver);
        EXPECT_EQ(observed.dialog, !c.saver);
        if (!c.saver) {
            EXPECT_EQ(observed.ownerDisabled, c.owned);
        }
        // The hook and everything else is undone at the end.
        EXPECT_EQ(leaks(), "");
    }
}

TEST_F(WinMainTest, ASecondInstanceEndsAtOnceWithoutAWindow) {
    start();
    std::string line = "/s";
    observed = {};
    UINT timer = SetTimer(NULL, 0, 5, Observe);
    // A previous instance: nothing is made, the loop never runs.
    const INT result = WinMain(instance(), instance(), line.data(), SW_SHOWNORMAL);
    KillTimer(NULL, timer);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(observed.saverWindow);
    EXPECT_FALSE(FindWindow("WindowsScreenSaverClass", NULL));
    EXPECT_EQ(leaks(), "");
}

TEST_F(WinMainTest, TheHookAnswersByCode) {
    start();
    saverContext.helpMessage = RegisterWindowMessage("Screen Saver.WHOA!");
    MSG key{};
    key.message = WM_KEYDOWN;
    key.wParam = VK_F1;
    // Positive codes (menus, scroll bars, ...) are answered 0 and not passed on.
    EXPECT_EQ(HELPMESSAGEFILTERHOOKFUNCTION(MSGF_MENU, 0, (LPARAM)&key), 0);
    EXPECT_EQ(HELPMESSAGEFILTERHOOKFUNCTION(MSGF_SCROLLBAR, 0, (LPARAM)&key), 0);
    // F1 with no window: nothing posted, still handled.
    EXPECT_EQ(HELPMESSAGEFILTERHOOKFUNCTION(MSGF_DIALOGBOX, 0, (LPARAM)&key), 1);
    MSG posted;
    EXPECT_FALSE(PeekMessage(&posted, NULL, 0, 0, PM_REMOVE));
}

TEST_F(WinMainTest, FOnePostsTheHelpMessageToTheDialogNotTheControl) {
    start();
    saverContext.helpMessage = RegisterWindowMessage("Screen Saver.WHOA!");
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = OwnerProc;
    windowClass.lpszClassName = "TestDialog";
    RegisterClass(&windowClass);
    HWND dialog = CreateWindow("TestDialog", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, NULL, NULL,
                               NULL, NULL);
    HWND edit = CreateWindow("TestDialog", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dialog, NULL,
                             NULL, NULL);
    MSG key{};
    key.hwnd = edit;
    key.message = WM_KEYDOWN;
    key.wParam = VK_F1;
    EXPECT_EQ(HELPMESSAGEFILTERHOOKFUNCTION(MSGF_DIALOGBOX, 0, (LPARAM)&key), 1);
    MSG posted;
    ASSERT_TRUE(PeekMessage(&posted, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(posted.hwnd, dialog);
    EXPECT_EQ(posted.message, saverContext.helpMessage);
    // A window that is not a child gets the message itself.
    key.hwnd = dialog;
    EXPECT_EQ(HELPMESSAGEFILTERHOOKFUNCTION(MSGF_DIALOGBOX, 0, (LPARAM)&key), 1);
    ASSERT_TRUE(PeekMessage(&posted, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(posted.hwnd, dialog);
    DestroyWindow(dialog);
}

}  // namespace
