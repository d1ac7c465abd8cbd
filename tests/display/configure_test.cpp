// The configuration dialog and the Change Password dialog, driven with the
// keyboard as a user drives them, and what they leave in control.ini.
#include <gtest/gtest.h>

#include <string>

#include "shell/password.h"
#include "support/module_fixture.h"

namespace {

std::string encoded(const char* typed) {
    char buffer[PASSWORD_BUFFER_SIZE] = {};
    lstrcpyn(buffer, typed, sizeof buffer);
    EncodePassword(buffer);
    return buffer;
}

class ConfigureTest : public wrecktest::ModuleTest {};

TEST_F(ConfigureTest, OkWritesBothSettingsFromTheBoxes) {
    start();
    uint32_t t = press(100, "c", host::kAlt);  // "&Clear Screen First": on by default, now off
    t = press(t, "p", host::kAlt);             // "&Password Protected": off by default, now on
    press(t, "Return");                        // OK
    EXPECT_EQ(runWinMain("/c"), 1);
    EXPECT_EQ(readControlIni(), "[Screen Saver.WHOA!]\nPWProtected=1\nClear=0\n");
    EXPECT_EQ(leaks(), "");
}

TEST_F(ConfigureTest, CancelWritesNothing) {
    start();
    writeControlIni("[Screen Saver.WHOA!]\nClear=0\n");
    uint32_t t = press(100, "c", host::kAlt);
    press(t, "Escape");
    EXPECT_EQ(runWinMain(""), 1);
    EXPECT_EQ(readControlIni(), "[Screen Saver.WHOA!]\nClear=0\n");
}

TEST_F(ConfigureTest, TheFirstPasswordIsStoredEncodedAndNewAndRetypeMayDifferInCase) {
    start();
    uint32_t t = press(100, "p", host::kAlt);  // protection on enables Set Password
    t = press(t, "s", host::kAlt);             // opens Change Password, focus in New
    t = type(t + 50, "secret");
    t = press(t, "Tab");
    t = type(t, "SECRET");
    t = press(t, "Return");  // OK is the default once New holds text
    press(t + 50, "Return");  // back in the configuration dialog, on OK
    EXPECT_EQ(runWinMain("/c"), 1);
    const std::string ini = readControlIni();
    EXPECT_NE(ini.find("[ScreenSaver]\nPassword=" + encoded("SECRET") + "\n"), std::string::npos)
        << ini;
    EXPECT_NE(ini.find("PWProtected=1"), std::string::npos) << ini;
}

TEST_F(ConfigureTest, EnterWithAnEmptyNewPasswordPressesCancel) {
    start();
    uint32_t t = press(100, "p", host::kAlt);
    t = press(t, "s", host::kAlt);
    t = press(t + 50, "Return");  // Cancel is the default: nothing written
    press(t + 50, "Escape");
    EXPECT_EQ(runWinMain("/c"), 1);
    EXPECT_EQ(readControlIni().find("Password="), std::string::npos);
}

TEST_F(ConfigureTest, TheRightOldPasswordWithEmptyFieldsClearsIt) {
    start();
    writeControlIni("[Screen Saver.WHOA!]\nPWProtected=1\n[ScreenSaver]\nPassword=" +
                    encoded("HIDDEN") + "\n");
    uint32_t t = press(100, "s", host::kAlt);  // Set Password is enabled: protection is on
    t = type(t + 50, "hidden");                 // the old one, in other letter case
    t = press(t, "Return");
    press(t + 50, "Escape");
    EXPECT_EQ(runWinMain("/c"), 1);
    EXPECT_NE(readControlIni().find("[ScreenSaver]\nPassword=\n"), std::string::npos)
        << readControlIni();
}

}  // namespace
