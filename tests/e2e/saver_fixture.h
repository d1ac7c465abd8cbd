// The saver under a real X server: starting it, waiting for its window, and
// the stored form of a password for the tests that set one.
#pragma once

// The platform's headers before Xlib's, whose macros (None, Bool) would
// rename parts of them.
#include <cstdio>

#include "shell/password.h"
#include "support/test_system.h"
//
#include "e2e_fixture.h"

namespace e2e {

// A desktop colour that no glitch makes in quantity: the saver's copies of
// the snapshot are the only way it stays on the screen.
constexpr uint32_t kDesktop = 0x3366CC;

// The stored form of a password, as the configuration dialog writes it.
inline std::string encodedPassword(const char* typed) {
    wrecktest::TestSystem platform;
    char buffer[PASSWORD_BUFFER_SIZE] = {};
    std::snprintf(buffer, sizeof buffer, "%s", typed);
    EncodePassword(buffer);
    return buffer;
}

class SaverTest : public EndToEndTest {
  protected:
    // Starts the saver and waits until its window is up and holds the input.
    void startSaver(const std::vector<std::string>& args = {"/s"}) {
        startWreck(args);
        // Generous: a sanitizer build on a busy machine starts slowly.
        ASSERT_TRUE(waitUntil([this] { return saverWindow() != 0 || !wreck->running(); }, 10000ms))
            << "no saver window: " << wreckErrors();
        ASSERT_TRUE(wreck->running()) << wreckErrors();
    }

    // control.ini with "Password Protected" on and this password.
    void protect(const char* password) {
        writeProfile("[Screen Saver.WHOA!]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" +
                     encodedPassword(password) + "\r\n");
    }

    // The same, on black ("Clear Screen First"): any pixel of the desktop's
    // colour is then the desktop showing through.
    void protectCleared(const char* password) {
        writeProfile(
            "[Screen Saver.WHOA!]\r\nPWProtected=1\r\nClear=1\r\n[ScreenSaver]\r\nPassword=" +
            encodedPassword(password) + "\r\n");
    }

    // What another client's grab of the keyboard gets now (it lets go of
    // one it got): AlreadyGrabbed while the lock holds the keyboard.
    int anotherClientsKeyboardGrab() {
        const int grab =
            XGrabKeyboard(client, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (grab == GrabSuccess) XUngrabKeyboard(client, CurrentTime);
        return grab;
    }

    void expectEndsWithZero() {
        auto status = wreck->waitExit(2000ms);
        ASSERT_TRUE(status.has_value()) << "the saver did not end: " << wreckErrors();
        EXPECT_EQ(*status, 0) << wreckErrors();
    }

    // The saver child of the lock, once there is one (0 when none comes).
    pid_t saverChild(pid_t other = 0) {
        pid_t child = 0;
        waitUntil(
            [&] {
                for (pid_t pid : childrenOf(wreck->pid()))
                    if (pid != other) child = pid;
                return child != 0;
            },
            10000ms);
        return child;
    }

    // Types the password as a user would: a key to open the prompt, the
    // password, Enter.
    void typePassword(const std::string& password) {
        ASSERT_TRUE(xdotool({"key", "space"}));
        ASSERT_TRUE(xdotool({"type", "--delay", "20", password}));
        ASSERT_TRUE(xdotool({"key", "Return"}));
    }
};

}  // namespace e2e
