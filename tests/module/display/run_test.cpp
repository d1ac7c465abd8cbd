// A whole run of saver mode: ten thousand ticks of the real timer at
// 1920x1080, ended by a key, and nothing left allocated afterwards.
#include <gtest/gtest.h>

#include "display/saver.h"
#include "support/module_fixture.h"

namespace {

class RunTest : public wrecktest::ModuleTest {};

UINT ticksSeen;
void CALLBACK CountTicks(HWND, UINT, UINT, DWORD) {
    ++ticksSeen;
}

TEST_F(RunTest, TenThousandTicksLeaveNothingBehind) {
    for (const char* clear : {"0", "1"}) {
        SCOPED_TRACE(clear);
        start(1920, 1080, 4242, 200000);
        writeControlIni(std::string("[Screen Saver.WHOA!]\nClear=") + clear + "\n");
        // The display's timer fires every 10 virtual milliseconds; a timer of
        // the test beside it counts them.
        ticksSeen = 0;
        UINT counter = SetTimer(NULL, 0, 10, CountTicks);
        press(100005, "Escape");
        EXPECT_EQ(runUntilStopped("/s"), std::optional<INT>(0));
        KillTimer(NULL, counter);
        EXPECT_GE(ticksSeen, 10000u);
        EXPECT_EQ(leaks(), "");
    }
}

}  // namespace
