// What the lock's keeper asks of the profile before the saver runs: whether
// it clears the screen first (then the desktop's picture is not needed).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "run_settings.h"

namespace {

namespace fs = std::filesystem;

TEST(SaverProfile, ClearScreenFirstIsOnUnlessTheProfileSaysOff) {
    char pattern[] = "/tmp/wreck-profile-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    struct Case {
        const char* profile;  // nullptr: no control.ini
        bool clears;
    } cases[] = {
        {nullptr, true},
        {"[Screen Saver.WHOA!]\r\nPWProtected=1\r\n", true},
        {"[Screen Saver.WHOA!]\r\nClear=1\r\n", true},
        {"[Screen Saver.WHOA!]\r\nClear=0\r\n", false},
        {"[screen saver.whoa!]\r\nclear=0\r\n", false},  // as the platform reads names
        {"[Other]\r\nClear=0\r\n", true},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "control.ini");
        if (c.profile) std::ofstream(dir / "control.ini", std::ios::binary) << c.profile;
        EXPECT_EQ(wreck::clearsScreenFirst(dir), c.clears) << (c.profile ? c.profile : "none");
    }
    // One that is there and cannot be read starts black, the safe guess.
    std::ofstream(dir / "control.ini", std::ios::binary) << "[Screen Saver.WHOA!]\r\nClear=0\r\n";
    ::chmod((dir / "control.ini").c_str(), 0);
    // (root reads it all the same: nothing to see there.)
    if (::access((dir / "control.ini").c_str(), R_OK) != 0) {
        EXPECT_TRUE(wreck::clearsScreenFirst(dir));
    }
    fs::remove_all(dir);
}

}  // namespace
