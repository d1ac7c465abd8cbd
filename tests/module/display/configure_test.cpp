// The configuration dialog and the Change Password dialog, driven with the
// keyboard as a user drives them, and what they leave in control.ini.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/password.h"
#include "support/module_fixture.h"

namespace {

std::string encoded(const char* typed) {
    char buffer[PASSWORD_BUFFER_SIZE] = {};
    lstrcpyn(buffer, typed, sizeof buffer);
    EncodePassword(buffer);
    return buffer;
}

// What a timer of the test saw while the dialogs ran.
struct Seen {
    bool writeError = false;
    std::string boxText;
    // The dialog that was active next after the write error's box.
    std::string activeAfterBox;
    bool help = false;
    bool messageBox = false;
    bool about = false;
    bool aboutEnabledAtEnd = true;
} seen;

void CALLBACK Look(HWND, UINT, UINT, DWORD) {
    if (FindWindow("WreckHelp", NULL)) seen.help = true;
    HWND active = GetActiveWindow();
    char caption[64] = "";
    if (active) GetWindowText(active, caption, sizeof caption);
    if (lstrcmp(caption, "Write Error") == 0) {
        seen.writeError = true;
        for (HWND child = GetWindow(active, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            char text[512] = "";
            GetWindowText(child, text, sizeof text);
            if (lstrlen(text) > (int)seen.boxText.size()) seen.boxText = text;
        }
    } else if (seen.writeError && seen.activeAfterBox.empty() && active)
        seen.activeAfterBox = caption;
    if (lstrcmp(caption, "Change Password") == 0 && !GetDlgItem(active, 104))
        seen.messageBox = true;
    if (active && GetDlgItem(active, 101) && !GetDlgItem(active, 100)) seen.about = true;
    HWND configure = FindWindow("#32770", "WHOA!");
    if (configure && GetDlgItem(configure, 104))
        seen.aboutEnabledAtEnd = IsWindowEnabled(GetDlgItem(configure, 104));
}

class ConfigureTest : public wrecktest::ModuleTest {
  protected:
    void watch() {
        seen = {};
        watchTimer_ = SetTimer(NULL, 0, 10, Look);
    }
    // What the module left, the test's own timer aside.
    std::string moduleLeaks() {
        if (watchTimer_) KillTimer(NULL, watchTimer_);
        watchTimer_ = 0;
        return leaks();
    }
    void installHelpFile() {
        std::filesystem::copy_file(std::string(WRECK_SOURCE_DIR) + "/win16/windir/control.hlp",
                                   windowsDirectory() / "control.hlp");
    }

  private:
    UINT watchTimer_ = 0;
};

TEST_F(ConfigureTest, OkWritesBothSettingsFromTheBoxes) {
    start(640, 480, 0, 20000);
    uint32_t t = press(100, "c", host::kAlt);  // "&Clear Screen First": on by default, now off
    t = press(t, "p", host::kAlt);             // "&Password Protected": off by default, now on
    press(t, "Return");                        // OK
    EXPECT_EQ(runUntilStopped("/c"), std::optional<INT>(1));
    EXPECT_EQ(readControlIni(), "[Screen Saver.WHOA!]\nPWProtected=1\nClear=0\n");
    EXPECT_EQ(moduleLeaks(), "");
}

// Settings that cannot be saved (here: they would make control.ini larger
// than a profile may be) are said in a box, and the dialog that saves them
// stays open; the file is as it was.
TEST_F(ConfigureTest, ASaveThatFailsIsShownAndTheDialogStaysOpen) {
    std::string full = "[Screen Saver.WHOA!]\nClear=1\n[Padding]\n";
    for (int i = 0; full.size() + 1100 < (std::size_t{16} << 20); ++i)
        full += "line" + std::to_string(i) + "=" + std::string(1000, 'x') + "\n";
    full += std::string((std::size_t{16} << 20) - 4 - full.size(), '#') + "\n";
    struct Case {
        const char* name;
        const char* stillOpen;  // the dialog active after the box
        std::vector<std::pair<const char*, uint8_t>> keys;
        std::string typed;
    } cases[] = {
        // Protection on, then OK: the settings do not fit.
        {"OK", "WHOA!", {{"p", host::kAlt}, {"Return", 0}}, ""},
        // Protection on, Set Password, a new password: it does not fit.
        {"Change Password", "Change Password", {{"p", host::kAlt}, {"s", host::kAlt}}, "secret"},
    };
    for (const Case& c : cases) {
        start(640, 480, 0, 30000);
        writeControlIni(full);
        watch();
        uint32_t t = 100;
        for (const auto& [key, modifiers] : c.keys) t = press(t, key, modifiers) + 50;
        if (!c.typed.empty()) {
            t = type(t, c.typed);
            t = press(t, "Tab");
            t = type(t, c.typed);
            t = press(t, "Return") + 50;
        }
        t = press(t + 200, "Return");  // the box is dismissed
        t = press(t + 200, "Escape");  // then the dialog is cancelled
        press(t + 100, "Escape");      // and the configuration dialog, if still open
        EXPECT_EQ(runUntilStopped("/c"), std::optional<INT>(1)) << c.name;
        EXPECT_TRUE(seen.writeError) << c.name;
        // It names the file and says why.
        EXPECT_NE(seen.boxText.find((windowsDirectory() / "control.ini").string()),
                  std::string::npos)
            << seen.boxText;
        EXPECT_NE(seen.boxText.find("16 MiB"), std::string::npos) << seen.boxText;
        EXPECT_EQ(seen.activeAfterBox, c.stillOpen) << c.name;
        EXPECT_TRUE(readControlIni() == full) << c.name;
        EXPECT_EQ(moduleLeaks(), "") << c.name;
        stop();
    }
}

TEST_F(ConfigureTest, CancelWritesNothing) {
    start(640, 480, 0, 20000);
    writeControlIni("[Screen Saver.WHOA!]\nClear=0\n");
    uint32_t t = press(100, "c", host::kAlt);
    press(t, "Escape");
    EXPECT_EQ(runUntilStopped(""), std::optional<INT>(1));
    EXPECT_EQ(readControlIni(), "[Screen Saver.WHOA!]\nClear=0\n");
}

TEST_F(ConfigureTest, TheFirstPasswordIsStoredEncodedAndNewAndRetypeMayDifferInCase) {
    start(640, 480, 0, 20000);
    uint32_t t = press(100, "p", host::kAlt);  // protection on enables Set Password
    t = press(t, "s", host::kAlt);             // opens Change Password, focus in New
    t = type(t + 50, "secret");
    t = press(t, "Tab");
    t = type(t, "SECRET");
    t = press(t, "Return");   // OK is the default once New holds text
    press(t + 50, "Return");  // back in the configuration dialog, on OK
    EXPECT_EQ(runUntilStopped("/c"), std::optional<INT>(1));
    const std::string ini = readControlIni();
    EXPECT_NE(ini.find("[ScreenSaver]\nPassword=" + encoded("SECRET") + "\n"), std::string::npos)
        << ini;
    EXPECT_NE(ini.find("PWProtected=1"), std::string::npos) << ini;
}

TEST_F(ConfigureTest, EnterWithAnEmptyNewPasswordPressesCancel) {
    start(640, 480, 0, 20000);
    uint32_t t = press(100, "p", host::kAlt);
    t = press(t, "s", host::kAlt);
    t = press(t + 50, "Return");  // Cancel is the default: nothing written
    press(t + 50, "Escape");
    EXPECT_EQ(runUntilStopped("/c"), std::optional<INT>(1));
    EXPECT_EQ(readControlIni().find("Password="), std::string::npos);
}

TEST_F(ConfigureTest, TheRightOldPasswordWithEmptyFieldsClearsIt) {
    start(640, 480, 0, 20000);
    writeControlIni(
        "[Screen Saver.WHOA!]\nPWProtected=1\n[ScreenSaver]\nPassword=" + encoded("HIDDEN") + "\n");
    uint32_t t = press(100, "s", host::kAlt);  // Set Password is enabled: protection is on
    t = type(t + 50, "hidden");                // the old one, in other letter case
    t = press(t, "Return");
    press(t + 50, "Escape");
    EXPECT_EQ(runUntilStopped("/c"), std::optional<INT>(1));
    EXPECT_NE(readControlIni().find("[ScreenSaver]\nPassword=\n"), std::string::npos)
        << readControlIni();
}

TEST_F(ConfigureTest, AWrongOldPasswordIsRefusedAndTheFieldsCleared) {
    start(640, 480, 0, 20000);
    writeControlIni(
        "[Screen Saver.WHOA!]\nPWProtected=1\n[ScreenSaver]\nPassword=" + encoded("HIDDEN") + "\n");
    watch();
    uint32_t t = press(100, "s", host::kAlt);
    t = type(t + 50, "nope");
    t = press(t, "Return");        // the message box of a wrong old password
    t = press(t + 100, "Return");  // dismissed; the fields are empty, focus in Old
    t = type(t + 50, "hidden");
    t = press(t, "Tab");
    t = type(t, "new");
    t = press(t, "Tab");
    t = type(t, "NEW");
    t = press(t, "Return");
    press(t + 50, "Escape");
    EXPECT_EQ(runUntilStopped("/c"), std::optional<INT>(1));
    EXPECT_TRUE(seen.messageBox);
    EXPECT_NE(readControlIni().find("Password=" + encoded("NEW") + "\n"), std::string::npos)
        << readControlIni();
    EXPECT_EQ(moduleLeaks(), "");
}

TEST_F(ConfigureTest, FOneAndTheHelpButtonOpenTheTopicAndTheEndClosesIt) {
    for (bool useF1 : {true, false}) {
        start(640, 480, 0, 20000);
        installHelpFile();
        writeControlIni("[Screen Saver.WHOA!]\nPWProtected=1\n");
        watch();
        uint32_t t = press(100, "s", host::kAlt);
        t = useF1 ? press(t + 50, "F1") : press(t + 50, "h", host::kAlt);
        t = press(t + 200, "Escape");  // Cancel: HELP_QUIT closes the help
        press(t + 100, "Escape");
        EXPECT_EQ(runUntilStopped("/c"), std::optional<INT>(1));
        EXPECT_TRUE(seen.help) << (useF1 ? "F1" : "Help");
        EXPECT_FALSE(FindWindow("WreckHelp", NULL));
        EXPECT_EQ(moduleLeaks(), "");
    }
}

TEST_F(ConfigureTest, WithoutTheHelpFileAMessageBoxSaysSo) {
    start(640, 480, 0, 20000);
    writeControlIni("[Screen Saver.WHOA!]\nPWProtected=1\n");
    watch();
    uint32_t t = press(100, "s", host::kAlt);
    t = press(t + 50, "F1");
    t = press(t + 200, "Return");  // the box of the missing help
    t = press(t + 100, "Escape");
    press(t + 100, "Escape");
    EXPECT_EQ(runUntilStopped("/c"), std::optional<INT>(1));
    EXPECT_FALSE(seen.help);
    EXPECT_EQ(moduleLeaks(), "");
}

TEST_F(ConfigureTest, AboutWithoutTheLibraryDisablesItsButton) {
    start(640, 480, 0, 20000);
    watch();
    uint32_t t = press(100, "Tab");  // from Clear Screen First to Password Protected
    t = press(t, "Tab");             // Cancel (Set Password is disabled)
    t = press(t, "Tab");             // About...
    t = press(t, "space");
    press(t + 100, "Escape");
    EXPECT_EQ(runUntilStopped("/c"), std::optional<INT>(1));
    EXPECT_FALSE(seen.about);
    EXPECT_FALSE(seen.aboutEnabledAtEnd);
}

TEST_F(ConfigureTest, AboutWithTheLibraryShowsItsBox) {
    start(640, 480, 0, 20000);
    std::filesystem::copy_file(std::string(WRECK_BINARY_DIR) + "/app/pxwabout.so",
                               windowsDirectory() / "pxwabout.so");
    watch();
    uint32_t t = press(100, "Tab");
    t = press(t, "Tab");
    t = press(t, "Tab");
    t = press(t, "space");
    t = press(t + 200, "Return");  // the About box's OK
    press(t + 100, "Escape");
    EXPECT_EQ(runUntilStopped("/c"), std::optional<INT>(1));
    EXPECT_TRUE(seen.about);
    EXPECT_TRUE(seen.aboutEnabledAtEnd);
    EXPECT_EQ(moduleLeaks(), "");
}

}  // namespace
