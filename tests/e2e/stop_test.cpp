// SIGTERM and SIGINT end `wreck /s` on a display the way a key ends it: the
// saver window destroyed, the display and saver stopped by their own
// clean-up, nothing left allocated, and status 0. Where the pointer is and
// whether the password prompt is up make no difference: once the machine has
// let go of the input, the saver sees the pointer elsewhere, and that used to
// open a prompt in the middle of the clean-up.
// The platform's headers before Xlib's, whose macros (None, Bool) would
// rename parts of them.
#include <cstdio>

#include "shell/password.h"
#include "support/test_system.h"
//
#include "e2e_fixture.h"

namespace {

using namespace e2e;

std::string encodedPassword(const char* typed) {
    wrecktest::TestSystem platform;
    char buffer[PASSWORD_BUFFER_SIZE] = {};
    std::snprintf(buffer, sizeof buffer, "%s", typed);
    EncodePassword(buffer);
    return buffer;
}

// Whether the password prompt is on the screen: its frame, 265 by 185 pixels
// centred on the screen, a black line around a line of the active caption's
// colour. No glitch draws inside the prompt, and none makes that ring whole.
bool promptShown(const Picture& screen) {
    constexpr int kPromptWidth = 265, kPromptHeight = 185;
    const int left = screen.width / 2 - kPromptWidth / 2,
              top = screen.height / 2 - kPromptHeight / 2;
    const int right = left + kPromptWidth - 1, bottom = top + kPromptHeight - 1;
    for (int ring = 0; ring < 2; ++ring) {
        const uint32_t colour = ring == 0 ? 0x000000 : 0x000080;
        for (int x = left + ring; x <= right - ring; ++x)
            if (screen.at(x, top + ring) != colour || screen.at(x, bottom - ring) != colour)
                return false;
        for (int y = top + ring; y <= bottom - ring; ++y)
            if (screen.at(left + ring, y) != colour || screen.at(right - ring, y) != colour)
                return false;
    }
    return true;
}

TEST_F(EndToEndTest, StopSignalsEndAProtectedSaverThroughItsCleanUp) {
    writeProfile("[Screen Saver.WHOA!]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" +
                 encodedPassword("Secret 42") + "\r\n");
    struct Case {
        const char* name;
        int signal;
        int x, y;  // where the pointer is when the saver starts
        bool promptUp;
    } cases[] = {
        {"SIGTERM, the pointer off the centre", SIGTERM, 100, 100, false},
        {"SIGINT, the pointer off the centre", SIGINT, 600, 20, false},
        {"SIGTERM, the pointer at the centre", SIGTERM, kWidth / 2, kHeight / 2, false},
        {"SIGTERM with the password prompt up", SIGTERM, 100, 100, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(c.x), std::to_string(c.y)}));
        startWreck({"/s"});
        // Generous: a sanitizer build on a busy machine starts slowly.
        ASSERT_TRUE(waitUntil([this] { return saverWindow() != 0 || !wreck->running(); }, 10000ms))
            << c.name << ": no saver window: " << wreckErrors();
        if (c.promptUp) {
            ASSERT_TRUE(xdotool({"key", "space"}));
            EXPECT_TRUE(waitUntil([this] { return promptShown(screen()); }))
                << c.name << ": the prompt did not open";
        }
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(wreck->running()) << c.name << ": " << wreckErrors();
        EXPECT_EQ(promptShown(screen()), c.promptUp) << c.name;

        wreck->signal(c.signal);
        auto status = wreck->waitExit(3000ms);
        ASSERT_TRUE(status.has_value()) << c.name << ": the signal did not end it";
        EXPECT_EQ(wreck->killedBy(), 0) << c.name;
        EXPECT_EQ(*status, 0) << c.name << ": " << wreckErrors();
        EXPECT_EQ(wreckErrors().find("left"), std::string::npos) << c.name << ": " << wreckErrors();
        EXPECT_EQ(saverWindow(), 0u) << c.name;
    }
}

}  // namespace
