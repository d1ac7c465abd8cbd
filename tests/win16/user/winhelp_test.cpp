// WinHelp over our help format: a topic found in a file of the Windows
// directory (or else of the program's help directories) shows in one help
// window beside its caller; HELP_QUIT closes it; a missing file, topic or a
// file of another format starts nothing.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "user_fixture.h"

namespace usertest {
namespace {

class WinHelpTest : public UserTest {
  protected:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() /
                    ("wreck-help-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
        system().setWindowsDirectory(directory);
        write("test.hlp",
              "WRECK HELP 1\r\n"
              "; a comment\n"
              "@10 First Topic\n"
              "Some words\n"
              "@20 Second Topic\n"
              "More words\n");
        registerLogged();
        caller = create("caller", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
        pump();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    void write(const char* name, const char* text) { write(directory, name, text); }
    static void write(const std::filesystem::path& folder, const char* name, const char* text) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    static HWND helpWindow() { return FindWindow("WreckHelp", nullptr); }
    static std::string caption(HWND window) {
        char text[64] = "";
        GetWindowText(window, text, sizeof text);
        return text;
    }
    std::filesystem::path directory;
    HWND caller{};
};

TEST_F(WinHelpTest, ATopicShowsInOneWindowBesideItsCallerUntilHelpQuit) {
    ASSERT_TRUE(WinHelp(caller, "test.hlp", HELP_CONTEXT, 20));
    HWND help = helpWindow();
    ASSERT_TRUE(help);
    EXPECT_TRUE(IsWindowVisible(help));
    EXPECT_EQ(caption(help), "Help - Second Topic");
    // Help does not take the keyboard from the dialog that asked.
    EXPECT_EQ(GetActiveWindow(), caller);
    // A second request shows its topic in the same window.
    ASSERT_TRUE(WinHelp(caller, "test.hlp", HELP_CONTEXT, 10));
    EXPECT_EQ(helpWindow(), help);
    EXPECT_EQ(caption(help), "Help - First Topic");

    EXPECT_TRUE(WinHelp(caller, "test.hlp", HELP_QUIT, 0));
    EXPECT_FALSE(IsWindow(help));
    EXPECT_FALSE(helpWindow());
    EXPECT_TRUE(WinHelp(caller, "test.hlp", HELP_QUIT, 0));  // nothing left to close
}

// Help opens at the top of its caller's monitor, in the middle of its width,
// and no taller than that monitor.
TEST_F(WinHelpTest, HelpOpensOnItsCallersMonitor) {
    RECT r;
    ASSERT_TRUE(WinHelp(caller, "test.hlp", HELP_CONTEXT, 20));
    GetWindowRect(helpWindow(), &r);
    EXPECT_EQ((r.left + r.right) / 2, 320);
    EXPECT_EQ(r.top, 4);
    WinHelp(caller, "test.hlp", HELP_QUIT, 0);

    host().setMonitors({{0, 0, 160, 120}, {160, 40, 640, 100}});
    MoveWindow(caller, 300, 50, 200, 40, FALSE);
    ASSERT_TRUE(WinHelp(caller, "test.hlp", HELP_CONTEXT, 20));
    GetWindowRect(helpWindow(), &r);
    EXPECT_EQ((r.left + r.right) / 2, 400);
    EXPECT_EQ(r.top, 44);
    EXPECT_EQ(r.bottom, 96);
}

TEST_F(WinHelpTest, NothingStartsWithoutTheFileOrTheTopic) {
    write("other.hlp", "{\\rtf1 a help file of another kind}\n@10 First Topic\ntext\n");
    write("empty.hlp", "");
    struct Case {
        const char* file;
        DWORD context;
    } cases[] = {
        {"missing.hlp", 10},
        {"test.hlp", 30},
        {"other.hlp", 10},
        {"empty.hlp", 10},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(WinHelp(caller, c.file, HELP_CONTEXT, c.context))
            << c.file << " " << c.context;
        EXPECT_FALSE(helpWindow()) << c.file;
    }
    EXPECT_FALSE(WinHelp(caller, nullptr, HELP_CONTEXT, 10));
    // A topic that is missing leaves the help already shown as it was.
    ASSERT_TRUE(WinHelp(caller, "test.hlp", HELP_CONTEXT, 10));
    EXPECT_FALSE(WinHelp(caller, "test.hlp", HELP_CONTEXT, 30));
    EXPECT_EQ(caption(helpWindow()), "Help - First Topic");
}

TEST_F(WinHelpTest, HelpCanBeToldToFail) {
    system().faults().failNext("WinHelp");
    EXPECT_FALSE(WinHelp(caller, "test.hlp", HELP_CONTEXT, 10));
    EXPECT_FALSE(helpWindow());
    EXPECT_TRUE(WinHelp(caller, "test.hlp", HELP_CONTEXT, 10));
}

// A bare name is the Windows directory's file when it has one, even a file
// that is not help; otherwise the first of the program's help directories
// that has it.
TEST_F(WinHelpTest, TheWindowsDirectoryComesBeforeTheProgramsHelpDirectories) {
    const auto first = directory / "first", second = directory / "second";
    system().setHelpDirectories({first, second});
    write("both.hlp", "WRECK HELP 1\n@10 Windows\ntext\n");
    write("broken.hlp", "not help\n");
    for (const char* name : {"both.hlp", "broken.hlp", "programs.hlp"})
        write(first, name, "WRECK HELP 1\n@10 First\ntext\n");
    for (const char* name : {"programs.hlp", "second.hlp"})
        write(second, name, "WRECK HELP 1\n@10 Second\ntext\n");
    struct Case {
        const char* file;
        const char* caption;  // none: no help
    } cases[] = {
        {"both.hlp", "Help - Windows"},  {"broken.hlp", nullptr},  {"programs.hlp", "Help - First"},
        {"second.hlp", "Help - Second"}, {"missing.hlp", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WinHelp(caller, c.file, HELP_CONTEXT, 10), c.caption != nullptr) << c.file;
        if (c.caption) {
            EXPECT_EQ(caption(helpWindow()), c.caption) << c.file;
        }
        WinHelp(caller, c.file, HELP_QUIT, 0);
    }
}

TEST_F(WinHelpTest, TheShippedControlPanelHelpHasThePasswordTopic) {
    std::filesystem::copy_file(std::filesystem::path(WRECK_SOURCE_DIR) / "win16/windir/control.hlp",
                               directory / "control.hlp");
    ASSERT_TRUE(WinHelp(caller, "control.hlp", HELP_CONTEXT, 9000));
    EXPECT_EQ(caption(helpWindow()), "Help - Screen Saver Password");
}

}  // namespace
}  // namespace usertest
