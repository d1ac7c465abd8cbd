#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_system.h"
#include "win16/kernel.h"

namespace {

using SysinfoTest = wrecktest::PlatformTest;

TEST(Sysinfo, TickCountIsTheHostClock) {
    wrecktest::TestSystem platform({.startTicks = 123456});
    EXPECT_EQ(GetTickCount(), 123456u);
    EXPECT_EQ(GetCurrentTime(), 123456u);
    platform.host().wait(platform.host().now() + 250);
    EXPECT_EQ(GetTickCount(), 123706u);
}

TEST(Sysinfo, VersionIsWindows310OnDos50) {
    const DWORD version = GetVersion();
    EXPECT_EQ(LOBYTE(LOWORD(version)), 3);
    EXPECT_EQ(HIBYTE(LOWORD(version)), 10);
    EXPECT_EQ(HIBYTE(HIWORD(version)), 5);
    EXPECT_EQ(LOBYTE(HIWORD(version)), 0);
    EXPECT_EQ(version, 0x05000A03u);
}

TEST_F(SysinfoTest, DirectoriesAndTooSmallBuffers) {
    system().setWindowsDirectory("/home/user/.config/wreck/");
    const std::string windows = "/home/user/.config/wreck";  // no trailing separator
    const std::string systemDir = windows + "/system";

    struct Case {
        UINT (*call)(LPSTR, UINT);
        const std::string& expected;
    };
    for (const Case& c :
         {Case{GetWindowsDirectory, windows}, Case{GetSystemDirectory, systemDir}}) {
        SCOPED_TRACE(c.expected);
        const UINT length = static_cast<UINT>(c.expected.size());
        char out[64];
        EXPECT_EQ(c.call(out, sizeof out), length);
        EXPECT_EQ(out, c.expected);
        // Too small, even by the null alone: the size needed, buffer untouched.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(c.call(out, length), length + 1);
        EXPECT_EQ(out[0], '#');
        EXPECT_EQ(c.call(nullptr, 0), length + 1);
        EXPECT_EQ(c.call(out, length + 1), length);
        EXPECT_EQ(out, c.expected);
    }

    system().setWindowsDirectory("/");
    char out[8];
    EXPECT_EQ(GetWindowsDirectory(out, sizeof out), 1);  // the root keeps its separator
    EXPECT_STREQ(out, "/");

    system().setWindowsDirectory("");
    EXPECT_EQ(GetWindowsDirectory(out, sizeof out), 0);  // none set: failure
    EXPECT_STREQ(out, "");
}

}  // namespace
