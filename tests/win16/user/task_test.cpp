// The end of a task the machine stopped: USER takes down what it left, and
// the task's own code that runs then (a window's WM_DESTROY) may wait again,
// as the saver's close request does when its window loses the activation.
#include "user/task.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/test_system.h"
#include "win16/windows.h"

namespace {

// What the window does while it is destroyed.
std::function<void(HWND)> onDestroy;
bool destroyed = false;

LRESULT WaitingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        onDestroy(window);
        destroyed = true;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// A task with a window and a timer, run until the machine stops it.
class StoppedTaskTest : public ::testing::Test {
  protected:
    static host::HeadlessHost::Options shortRun() {
        host::HeadlessHost::Options options;
        options.duration = 50;
        return options;
    }
    wrecktest::TestSystem platform{shortRun()};
    HWND window;

    // Makes the window and its timer and runs the task's loop until the
    // machine stops it (the first time when its duration is over, at once
    // after that).
    void runUntilStopped() {
        destroyed = false;
        WNDCLASS wc{};
        wc.lpfnWndProc = WaitingWindowProc;
        wc.lpszClassName = "Waiting";
        ASSERT_NE(RegisterClass(&wc), 0);
        window = CreateWindow("Waiting", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_TRUE(window);
        ASSERT_NE(SetTimer(window, 1, 10, nullptr), 0);
        MSG msg;
        EXPECT_THROW(while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg),
                     win16::TaskStopped);
    }
    void TearDown() override { UnregisterClass("Waiting", nullptr); }
};

TEST_F(StoppedTaskTest, ItsWindowsAreTakenDownWholeThoughTheyWaitAsTheyGo) {
    const std::pair<const char*, std::function<void(HWND)>> waits[] = {
        {"a message box", [](HWND w) { MessageBox(w, "Going", "", MB_OK); }},
        {"a loop of its own",
         [](HWND) {
             MSG msg;
             while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
         }},
        {"a loop of PeekMessage",
         [](HWND) {
             MSG msg;
             while (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
             }
         }},
    };
    for (const auto& [name, wait] : waits) {
        ASSERT_NO_FATAL_FAILURE(runUntilStopped());
        onDestroy = wait;
        EXPECT_NO_THROW(win16::user::cleanUpTask()) << name;
        EXPECT_TRUE(destroyed) << name;
        EXPECT_FALSE(IsWindow(window)) << name;
        UnregisterClass("Waiting", nullptr);
        EXPECT_EQ(platform.system().describeLiveResources(), "") << name;
    }
}

// A loop that never takes the quit (it waits for one window's messages only)
// cannot keep the clean-up waiting for ever: it is unwound after all.
TEST_F(StoppedTaskTest, ALoopThatNeverQuitsIsUnwound) {
    ASSERT_NO_FATAL_FAILURE(runUntilStopped());
    onDestroy = [](HWND w) {
        MSG msg;
        while (GetMessage(&msg, w, 0, 0)) DispatchMessage(&msg);
    };
    EXPECT_THROW(win16::user::cleanUpTask(), win16::TaskStopped);
    // What it left is still taken down by the next clean-up.
    onDestroy = [](HWND) {};
    win16::user::cleanUpTask();
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
