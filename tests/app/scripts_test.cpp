// Whole runs of the saver and its dialogs as a user makes them: the built
// `wreck` on the headless machine, driven by the input scripts in
// fixtures/scripts, each in a fresh Windows directory. What a run leaves
// behind is what counts: its exit status, the control.ini it wrote, the
// screenshots its script took, and nothing reported as left allocated.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "headless/png.h"

namespace {

namespace fs = std::filesystem;

const fs::path kWreck = fs::path(WRECK_BINARY_DIR) / "app" / "wreck";
const fs::path kScripts = fs::path(WRECK_FIXTURES_DIR) / "scripts";
const fs::path kHelpFile = fs::path(WRECK_SOURCE_DIR) / "win16" / "windir" / "control.hlp";

// The stored forms of the passwords these runs type, worked out apart from
// the module's code, step by step from the encoding's rules (upper-case,
// then the forward and the backward pass), as a user's control.ini holds
// them.
constexpr char kSecret42[] = "3Bv~P042";  // "Secret42" in any letter case
constexpr char kAxix[] = "'Lz'";          // "AXIX": wrapped in quotes
// "abcdefghijklmnopqrst", the whole line: the first twenty of the letters
// typed, no more.
constexpr char kFirstTwentyLine[] = "Password=ABCDEFGOUJKLMNUPQl>m\r\n";

struct Outcome {
    int status = -1;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A region of a screenshot, compared pixel for pixel between pictures.
struct Region {
    int x, y, width, height;
    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// The middle of a 640x480 screen, a little above the centre: the password
// prompt is centred on the screen and has its text there (not its edit
// control, whose caret blinks), and its notice, placed from the prompt,
// covers it too.
constexpr Region kMiddle{280, 205, 80, 30};
// Where the configuration dialog and Change Password stand, with room for
// their frames: what help and its box show beyond them is what counts.
constexpr Region kDialogs{168, 140, 312, 228};
// The configuration dialog's "Password Options" group, which Change Password
// and help cover while they are up.
constexpr Region kPasswordOptions{183, 283, 276, 52};

// The pixels inside `keep` and outside `hole`, row by row.
std::vector<uint32_t> pixelsOf(const fs::path& png, Region keep, Region hole = {0, 0, 0, 0}) {
    host::Picture picture;
    std::string error;
    if (!host::readPng(png, picture, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    std::vector<uint32_t> out;
    for (int y = keep.y; y < keep.y + keep.height; ++y)
        for (int x = keep.x; x < keep.x + keep.width; ++x)
            if (!hole.contains(x, y))
                out.push_back(picture.pixels[static_cast<size_t>(y) * picture.width + x]);
    return out;
}

std::vector<uint32_t> pixelsAround(const fs::path& png, Region hole) {
    return pixelsOf(png, {0, 0, 640, 480}, hole);
}

// Pixel lists compared without printing them: a failure says how many
// pixels differ.
::testing::AssertionResult same(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " pixels against " << b.size();
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
    if (differing == 0)
        return ::testing::AssertionSuccess() << "all " << a.size() << " pixels equal";
    return ::testing::AssertionFailure() << differing << " of " << a.size() << " pixels differ";
}

class ScriptRunTest : public ::testing::Test {
  protected:
    fs::path dir;      // the run's folder: its screenshots land here
    fs::path windows;  // the Windows directory, inside it
    // The program's data folder, empty, so that a run has only the help file
    // the Windows directory holds; none: the program's own, beside it.
    std::optional<fs::path> dataDir;

    void SetUp() override {
        char pattern[] = "/tmp/wreck-script-XXXXXX";
        dir = ::mkdtemp(pattern);
        windows = dir / "windows";
        dataDir = dir / "data";
        fs::create_directories(windows);
        fs::create_directories(dir / "tmp");
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path ini() const { return windows / "control.ini"; }
    void writeIni(const std::string& text) const { std::ofstream(ini(), std::ios::binary) << text; }
    void installHelp() const { fs::copy_file(kHelpFile, windows / "control.hlp"); }

    // Runs the saver's program headless with a script from the fixtures and
    // the module's command line. Leaks are errors whatever the build, and a
    // run that reports one fails the test here.
    Outcome run(const std::string& script, const std::string& commandLine,
                std::optional<unsigned> durationMs = std::nullopt) {
        const std::string data =
            dataDir ? " WRECK_DATA_DIR='" + dataDir->string() + "'" : " -u WRECK_DATA_DIR";
        std::string command = "cd '" + dir.string() + "' && env -u DISPLAY" + data +
                              " WRECK_LEAKS=error TMPDIR='" + (dir / "tmp").string() + "' '" +
                              kWreck.string() + "' --host=headless --windows-dir='" +
                              windows.string() + "' --input='" + (kScripts / script).string() + "'";
        if (durationMs) command += " --duration=" + std::to_string(*durationMs);
        command += " -- '" + commandLine + "' >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.err = slurp(dir / "err.txt");
        EXPECT_EQ(r.err.find("the program left"), std::string::npos) << script << ": " << r.err;
        EXPECT_EQ(r.err.find("not taken"), std::string::npos) << script << ": " << r.err;
        return r;
    }
};

// The whole protected path: the prompt, a wrong password and its notice, the
// saver going on, and the right password in other letter case ending it.
TEST_F(ScriptRunTest, ProtectedSaverClosesOnlyForTheRightPassword) {
    const std::string stored = std::string("[Screen Saver.WHOA!]\r\nPWProtected=1\r\n\r\n") +
                               "[ScreenSaver]\r\nPassword=" + kSecret42 + "\r\n";
    writeIni(stored);
    // Ended well before the bound: the right password closed it.
    Outcome r = run("protected-saver.txt", "/s", 10000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(ini()), stored);

    // The glitches go on around the prompt and never paint over it.
    const auto prompt = pixelsOf(dir / "prompt-a.png", kMiddle);
    EXPECT_TRUE(same(pixelsOf(dir / "prompt-b.png", kMiddle), prompt));
    // The notice stands over it.
    EXPECT_FALSE(same(pixelsOf(dir / "notice.png", kMiddle), prompt));
    // Dismissed, the notice takes the prompt with it, and the saver, still
    // running, goes on breaking the middle of the screen.
    const auto afterA = pixelsOf(dir / "after-a.png", kMiddle);
    const auto afterB = pixelsOf(dir / "after-b.png", kMiddle);
    EXPECT_FALSE(same(afterA, prompt));
    EXPECT_FALSE(same(afterB, prompt));
    EXPECT_FALSE(same(afterA, afterB));
}

// Runs that end without a password typed: the pointer moved beyond three
// pixels of where the saver first saw it (a move of three only is not
// enough), and Enter in the prompt when protection is on but no password
// is stored.
TEST_F(ScriptRunTest, SaverClosesWithNoPasswordToType) {
    struct Case {
        const char* script;
        const char* ini;
    } cases[] = {
        {"saver-pointer.txt", "[Screen Saver.WHOA!]\r\nClear=0\r\n"},
        {"protected-empty-password.txt", "[Screen Saver.WHOA!]\r\nPWProtected=1\r\n"},
    };
    for (const Case& c : cases) {
        writeIni(c.ini);
        Outcome r = run(c.script, "/s", 5000);
        EXPECT_EQ(r.status, 0) << c.script << r.err;
        EXPECT_EQ(slurp(ini()), c.ini) << c.script;
    }
}

// Passwords set through the dialogs unlock the saver: one whose stored form
// begins and ends with a quote, which a profile read takes off, and one
// typed longer than the 20 characters that every password field takes.
TEST_F(ScriptRunTest, PasswordsSetInTheDialogUnlockTheSaver) {
    struct Case {
        const char* set;
        const char* unlock;
        const char* stored;
    } cases[] = {
        {"set-quoted-password.txt", "unlock-quoted-password.txt", kAxix},
        {"set-long-password.txt", "unlock-long-password.txt", kFirstTwentyLine},
    };
    for (const Case& c : cases) {
        writeIni("[Screen Saver.WHOA!]\r\nPWProtected=1\r\n");
        Outcome set = run(c.set, "/c");
        EXPECT_EQ(set.status, 1) << c.set << set.err;
        const std::string ini = slurp(this->ini());
        EXPECT_NE(ini.find(c.stored), std::string::npos) << ini;
        Outcome unlock = run(c.unlock, "/s", 10000);
        EXPECT_EQ(unlock.status, 0) << c.unlock << unlock.err;
        EXPECT_EQ(slurp(this->ini()), ini);
    }
}

// Change Password from the configuration dialog with nothing stored: Cancel
// is the default button while New Password is empty; a mismatch clears both
// fields; the password stored is the encoding of the upper-cased text; and
// OK of the configuration dialog writes both settings from its check boxes.
TEST_F(ScriptRunTest, FirstPasswordFromTheConfigurationDialog) {
    const std::string other = "[current]\r\ncolor schemes=Windows Default\r\n";
    struct Case {
        const char* script;
        std::string expected;
    } cases[] = {
        // Enter on an empty New Password, then Cancel: nothing written.
        {"cancel-first-password.txt", other},
        {"first-password.txt", other + "\r\n[ScreenSaver]\r\nPassword=" + kSecret42 +
                                   "\r\n\r\n[Screen Saver.WHOA!]\r\nPWProtected=1\r\nClear=0\r\n"},
    };
    for (const Case& c : cases) {
        writeIni(other);
        Outcome r = run(c.script, "/c");
        EXPECT_EQ(r.status, 1) << c.script << r.err;
        EXPECT_EQ(slurp(ini()), c.expected) << c.script;
    }
}

// Change mode: a wrong old password brings up its box and clears the
// fields; the right one in other letter case with New and Retype empty
// removes the password; Cancel of the configuration dialog leaves the rest.
TEST_F(ScriptRunTest, RightOldPasswordWithNothingNewRemovesIt) {
    const std::string before = std::string("[current]\r\ncolor schemes=Windows Default\r\n\r\n") +
                               "[Screen Saver.WHOA!]\r\nPWProtected=1\r\nClear=0\r\n\r\n" +
                               "[ScreenSaver]\r\nPassword=";
    writeIni(before + kSecret42 + "\r\n");
    Outcome r = run("change-password.txt", "/c");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(slurp(ini()), before + "\r\n");
}

// F1 and the Help button open control.hlp when the Windows directory has it
// and show the box of the missing help when it does not. Which of the two
// came up shows in how many Escapes the dialogs take to end: help leaves the
// keyboard to the dialog, the box takes one for itself. Either way the first
// Escape takes away what came up beside the dialogs: the box, or help, which
// ends with Change Password.
TEST_F(ScriptRunTest, HelpOpensWithItsFileAndSaysSoWithout) {
    const std::string settings = "[Screen Saver.WHOA!]\r\nPWProtected=1\r\n";
    for (const char* script : {"help-f1.txt", "help-button.txt"}) {
        std::vector<uint32_t> shown[2];
        for (const bool withFile : {true, false}) {
            SCOPED_TRACE(std::string(script) + (withFile ? " with" : " without") + " the file");
            fs::remove_all(windows);
            fs::create_directories(windows);
            writeIni(settings);
            if (withFile) installHelp();
            Outcome r = run(script, "/c");
            // Without help the configuration dialog is still up when the
            // script runs out.
            EXPECT_EQ(r.status, withFile ? 1 : 124) << r.err;
            EXPECT_EQ(slurp(ini()), settings);
            const auto alone = pixelsAround(dir / "alone.png", kDialogs);
            shown[withFile] = pixelsAround(dir / "help.png", kDialogs);
            EXPECT_FALSE(same(shown[withFile], alone));
            EXPECT_TRUE(same(pixelsAround(dir / "closed.png", kDialogs), alone));
        }
        EXPECT_FALSE(same(shown[0], shown[1])) << script;
    }
}

// The help file comes from the Windows directory when it has one, else from
// the program's own copy that the build puts beside it, and the Windows
// directory is not written to for it: the same file shows the same help from
// either place, and a help file of the user's own in the Windows directory
// wins over the program's.
TEST_F(ScriptRunTest, HelpComesFromTheWindowsDirectoryElseFromTheProgramsOwnCopy) {
    const std::string settings = "[Screen Saver.WHOA!]\r\nPWProtected=1\r\n";
    struct Case {
        const char* name;
        std::optional<std::string> windowsHelp;  // the Windows directory's control.hlp
        bool programsCopy;
    } cases[] = {
        {"the Windows directory's", slurp(kHelpFile), false},
        {"the program's", std::nullopt, true},
        {"the user's own, over the program's",
         "WRECK HELP 1\n@9000 Screen Saver Password\nWords of the user's own.\n", true},
    };
    std::vector<uint32_t> shown[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        fs::remove_all(windows);
        fs::create_directories(windows);
        writeIni(settings);
        if (c.windowsHelp)
            std::ofstream(windows / "control.hlp", std::ios::binary) << *c.windowsHelp;
        if (c.programsCopy) dataDir.reset();
        // Help opened: the configuration dialog ends with the second Escape.
        Outcome r = run("help-f1.txt", "/c");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(fs::exists(windows / "control.hlp"), c.windowsHelp.has_value());
        shown[i] = pixelsAround(dir / "help.png", kDialogs);
    }
    EXPECT_TRUE(same(shown[1], shown[0]));
    EXPECT_FALSE(same(shown[2], shown[1]));
}

// Once Change Password has gone (cancelled, or with help, which goes with
// it), the configuration dialog's "Password Options" group that they covered
// is drawn again as it was: the check box inside the group box, the dialog's
// background under the box, and the corners of the buttons.
TEST_F(ScriptRunTest, ConfigurationDialogIsWholeAgainOnceChangePasswordHasGone) {
    struct Case {
        const char* script;
        const char* ini;
        bool help;
        const char* before;
        const char* after;
    } cases[] = {
        // Protection is turned on by the script.
        {"cancel-first-password.txt", "", false, "before.png", "after.png"},
        {"help-f1.txt", "[Screen Saver.WHOA!]\r\nPWProtected=1\r\n", true, "alone.png",
         "closed.png"},
    };
    for (const Case& c : cases) {
        fs::remove_all(windows);
        fs::create_directories(windows);
        writeIni(c.ini);
        if (c.help) installHelp();
        Outcome r = run(c.script, "/c");
        EXPECT_EQ(r.status, 1) << c.script << r.err;
        EXPECT_TRUE(same(pixelsOf(dir / c.after, kPasswordOptions),
                         pixelsOf(dir / c.before, kPasswordOptions)))
            << c.script;
    }
}

// The mouse alone, but for the typed text: the configuration conversation
// leaves control.ini as its keyboard twin does ("Password Protected" is
// clicked inside its group box); clicks on disabled controls (Set
// Password... while protection is off, OK and Old Password of a first
// password) do nothing; change mode takes a click into Old Password; the
// saver's prompt takes a click into its field and one on OK; and the dialog
// can be dragged by its caption and closed from its system-menu box.
TEST_F(ScriptRunTest, TheMouseAloneDoesWhatTheKeyboardDoes) {
    const std::string settingsOff = "[Screen Saver.WHOA!]\r\nClear=0\r\n";
    const std::string password = std::string("\r\n[ScreenSaver]\r\nPassword=") + kSecret42 + "\r\n";
    std::string keyboard;
    {
        writeIni(settingsOff);
        Outcome r = run("keys-configure.txt", "/c");
        EXPECT_EQ(r.status, 1) << r.err;
        keyboard = slurp(ini());
    }
    EXPECT_EQ(keyboard, "[Screen Saver.WHOA!]\r\nClear=1\r\nPWProtected=1\r\n" + password);
    struct Case {
        const char* script;
        const char* commandLine;
        std::string before;
        int status;
        std::string after;
    } cases[] = {
        {"mouse-configure.txt", "/c", settingsOff, 1, keyboard},
        {"mouse-disabled.txt", "/c", settingsOff, 1,
         "[Screen Saver.WHOA!]\r\nClear=0\r\nPWProtected=1\r\n" + password},
        {"mouse-change-password.txt", "/c",
         "[Screen Saver.WHOA!]\r\nPWProtected=1\r\nClear=0\r\n" + password, 1,
         std::string("[Screen Saver.WHOA!]\r\nPWProtected=1\r\nClear=0\r\n\r\n") +
             "[ScreenSaver]\r\nPassword=\"" + kAxix + "\"\r\n"},
        {"mouse-unlock.txt", "/s", "[Screen Saver.WHOA!]\r\nPWProtected=1\r\n" + password, 0,
         "[Screen Saver.WHOA!]\r\nPWProtected=1\r\n" + password},
        // Dragged by its caption, the dialog takes clicks where it went.
        {"mouse-move.txt", "/c", settingsOff, 1,
         "[Screen Saver.WHOA!]\r\nClear=1\r\nPWProtected=0\r\n"},
        // A double click on its system-menu box cancels it.
        {"mouse-close.txt", "/c", settingsOff, 1, settingsOff},
    };
    for (const Case& c : cases) {
        writeIni(c.before);
        // Ended well before the bound: by the last click.
        Outcome r = run(c.script, c.commandLine, 10000);
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        EXPECT_EQ(slurp(ini()), c.after) << c.script;
    }
}

}  // namespace
