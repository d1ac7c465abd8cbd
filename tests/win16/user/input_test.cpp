// The machine's input as messages: keys with their lParam and characters,
// the system keys, pointer messages, the cursor position, activation when
// the application loses the focus.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "user_fixture.h"

namespace usertest {
namespace {

using ::testing::ElementsAre;

class InputTest : public UserTest {
  protected:
    void SetUp() override {
        registerLogged();
        w = create("w", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
        pump();
        take();
    }
    // Lets the input scheduled up to `offset` (ms since the start; now by
    // default) arrive, and runs the loop over it.
    void deliver(std::optional<uint32_t> offset = std::nullopt) {
        const uint32_t start = host().now() - host().elapsed();
        const uint32_t until = offset ? *offset : host().elapsed();
        do {
            host().wait(start + until);
            pump();
        } while (host().elapsed() < until);
    }
    HWND w;
    std::vector<MSG> seen;
    void recordAll() {
        handler = [this](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
            if ((m >= WM_KEYFIRST && m <= WM_KEYLAST) || m == WM_MOUSEMOVE || m == WM_SYSCOMMAND ||
                (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK))
                seen.push_back(MSG{nullptr, m, wp, lp, 0, {0, 0}});
            return std::nullopt;
        };
    }
};

TEST_F(InputTest, KeysBecomeKeyDownCharAndKeyUpWithTheirLParam) {
    recordAll();
    host().schedule(host().elapsed(), key(true, 'A', 'a'));
    host().schedule(host().elapsed(), key(true, 'A', 'a'));  // held: a repeat
    host().schedule(host().elapsed(), key(false, 'A'));
    host().schedule(host().elapsed(), key(true, VK_LEFT));
    deliver();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(seen[0].wParam, 'A');
    EXPECT_EQ(DWORD(seen[0].lParam), 0x001E0001u);  // one press, scan code 0x1E
    EXPECT_EQ(seen[1].message, WM_CHAR);
    EXPECT_EQ(seen[1].wParam, 'a');
    EXPECT_EQ(seen[2].message, WM_KEYDOWN);
    EXPECT_EQ(DWORD(seen[2].lParam), 0x401E0001u);  // the key was already down
    EXPECT_EQ(seen[3].message, WM_CHAR);
    EXPECT_EQ(seen[4].message, WM_KEYUP);
    EXPECT_EQ(DWORD(seen[4].lParam), 0xC01E0001u);  // previous state and transition
    EXPECT_EQ(seen[5].message, WM_KEYDOWN);         // an arrow makes no character
    EXPECT_EQ(DWORD(seen[5].lParam), 0x014B0001u);  // extended key
    EXPECT_EQ(GetKeyState(VK_LEFT) & 0x8000, 0x8000);
    EXPECT_EQ(GetKeyState('A') & 0x8000, 0);
}

TEST_F(InputTest, AltF4ReachesScCloseAndClosesTheWindow) {
    recordAll();
    host().schedule(host().elapsed(), key(true, VK_F4, 0, host::kAlt));
    deliver();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_SYSKEYDOWN);
    EXPECT_EQ(seen[0].wParam, VK_F4);
    EXPECT_EQ(DWORD(seen[0].lParam), 0x203E0001u);  // the Alt context bit
    EXPECT_EQ(seen[1].message, WM_SYSCOMMAND);
    EXPECT_EQ(seen[1].wParam, SC_CLOSE);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(InputTest, SystemKeyCommands) {
    struct Case {
        uint16_t vk;
        uint8_t modifiers;
        WPARAM command;
    } cases[] = {
        {VK_TAB, host::kAlt, SC_NEXTWINDOW},
        {VK_TAB, host::kAlt | host::kShift, SC_PREVWINDOW},
        {VK_ESCAPE, host::kAlt, SC_NEXTWINDOW},
        {VK_ESCAPE, host::kControl, SC_TASKLIST},
    };
    for (const Case& c : cases) {
        seen.clear();
        recordAll();
        host().schedule(host().elapsed(), key(true, c.vk, 0, c.modifiers));
        host().schedule(host().elapsed(), key(false, c.vk, 0, c.modifiers));
        deliver();
        auto command = std::find_if(seen.begin(), seen.end(),
                                    [](const MSG& m) { return m.message == WM_SYSCOMMAND; });
        ASSERT_NE(command, seen.end()) << c.vk;
        EXPECT_EQ(command->wParam, c.command) << c.vk;
    }
}

TEST_F(InputTest, SetCursorPosStaysOnTheScreenAndMakesAMouseMove) {
    recordAll();
    struct Case {
        int x, y, wantX, wantY;
    } cases[] = {{-5, -5, 0, 0}, {700, 500, 639, 479}, {639, 0, 639, 0}, {10, 600, 10, 479}};
    for (const Case& c : cases) {
        seen.clear();
        SetCursorPos(INT(c.x), INT(c.y));
        POINT p;
        GetCursorPos(&p);
        EXPECT_EQ(p.x, c.wantX);
        EXPECT_EQ(p.y, c.wantY);
        pump();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, WM_MOUSEMOVE);
        EXPECT_EQ(LOWORD(seen[0].lParam), c.wantX);
        EXPECT_EQ(HIWORD(seen[0].lParam), c.wantY);
    }
    // A move to where the cursor is already makes no message.
    seen.clear();
    SetCursorPos(10, 479);
    pump();
    EXPECT_TRUE(seen.empty());
}

TEST_F(InputTest, ButtonsGoToTheWindowUnderThePointerInClientCoordinates) {
    recordAll();
    HWND child = create("child", WS_CHILD | WS_VISIBLE, 100, 100, 50, 50, w);
    using Kind = host::InputEvent::Kind;
    host().schedule(host().elapsed(), pointer(Kind::ButtonDown, 110, 120));
    host().schedule(host().elapsed(), pointer(Kind::ButtonUp, 110, 120));
    pump();
    take();
    deliver();
    EXPECT_THAT(take(), ElementsAre("child:WM_LBUTTONDOWN", "child:WM_LBUTTONUP"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].lParam, MAKELPARAM(10, 20));
    EXPECT_EQ(seen[0].wParam, MK_LBUTTON);
    // With the capture, everything goes to the capturing window.
    SetCapture(w);
    host().schedule(host().elapsed(), pointer(Kind::PointerMove, 120, 130));
    deliver();
    EXPECT_THAT(take(), ElementsAre("w:WM_MOUSEMOVE"));
    ReleaseCapture();
    (void)child;
}

TEST_F(InputTest, DoubleClicksOnlyForClassesThatAskAndOnlyWhenQuick) {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Dbl";
    RegisterClass(&wc);
    recordAll();
    using Kind = host::InputEvent::Kind;
    auto click = [&](uint32_t at, int x) {
        host().schedule(at, pointer(Kind::ButtonDown, x, 10));
        host().schedule(at, pointer(Kind::ButtonUp, x, 10));
    };
    // The plain class: two quick clicks are two clicks.
    click(host().elapsed(), 10);
    click(host().elapsed() + 100, 10);
    deliver(host().elapsed() + 100);
    EXPECT_THAT(take(), ElementsAre("w:WM_LBUTTONDOWN", "w:WM_LBUTTONUP", "w:WM_LBUTTONDOWN",
                                    "w:WM_LBUTTONUP"));
    DestroyWindow(w);
    HWND d = CreateWindow("Dbl", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                          nullptr, nullptr);
    std::vector<UINT> got;
    pump();
    (void)d;
    MSG msg;
    auto collect = [&] {
        host().wait(host().now());
        while (PeekMessage(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, PM_REMOVE | PM_NOYIELD))
            got.push_back(msg.message);
    };
    const uint32_t t = host().elapsed() + 1000;
    click(t, 10);
    click(t + 300, 11);   // quick and near: a double click
    click(t + 2000, 10);  // slow: a new click
    click(t + 2600, 10);  // too slow again
    const uint32_t start = host().now() - host().elapsed();
    for (uint32_t at : {t, t + 300, t + 2000, t + 2600}) {
        host().wait(start + at);
        collect();
    }
    EXPECT_THAT(got, ElementsAre(WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                 WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP));
}

// WIN.INI's [windows] section sets the double-click time and the caret's
// blink, read once when first wanted; where it sets nothing, or there is no
// WIN.INI, they are those of the WIN.INI Windows 3.1 installs: 452 and 530.
class DesktopSettingsTest : public InputTest {
  protected:
    void TearDown() override {
        std::error_code ignored;
        if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
        InputTest::TearDown();
    }
    void useWinIni(const char* contents) {
        directory = std::filesystem::temp_directory_path() /
                    ("wreck-winini-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
        system().setWindowsDirectory(directory);
        if (contents) std::ofstream(directory / "win.ini") << contents;
    }
    // Whether two clicks `gap` milliseconds apart make a double click.
    bool doubleClickAfter(uint32_t gap) {
        using Kind = host::InputEvent::Kind;
        WNDCLASS wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Dbl";
        RegisterClass(&wc);
        HWND d = CreateWindow("Dbl", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
        pump();
        const uint32_t t = host().elapsed() + 1000;
        for (uint32_t at : {t, t + gap}) {
            host().schedule(at, pointer(Kind::ButtonDown, 10, 10));
            host().schedule(at, pointer(Kind::ButtonUp, 10, 10));
        }
        bool sawDouble = false;
        const uint32_t start = host().now() - host().elapsed();
        for (uint32_t at : {t, t + gap}) {
            host().wait(start + at);
            MSG msg;
            while (PeekMessage(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK,
                               PM_REMOVE | PM_NOYIELD))
                sawDouble |= msg.message == WM_LBUTTONDBLCLK;
        }
        DestroyWindow(d);
        return sawDouble;
    }
    std::filesystem::path directory;
};

TEST_F(DesktopSettingsTest, WithoutWinIniTheInstalledValues) {
    useWinIni(nullptr);
    EXPECT_EQ(GetDoubleClickTime(), 452u);
    EXPECT_EQ(GetCaretBlinkTime(), 530u);
    EXPECT_TRUE(doubleClickAfter(452));
    EXPECT_FALSE(doubleClickAfter(480));  // within the 500 ms of other systems, not here
}

TEST_F(DesktopSettingsTest, WinIniSetsTheDoubleClickTimeAndTheBlink) {
    useWinIni("[Windows]\r\nBeep=yes\r\ndoubleclickspeed=200\r\nCursorBlinkRate=300\r\n");
    EXPECT_EQ(GetDoubleClickTime(), 200u);
    EXPECT_EQ(GetCaretBlinkTime(), 300u);
    EXPECT_TRUE(doubleClickAfter(200));
    EXPECT_FALSE(doubleClickAfter(300));
    // SetCaretBlinkTime still has the last word.
    SetCaretBlinkTime(100);
    EXPECT_EQ(GetCaretBlinkTime(), 100u);
}

TEST_F(DesktopSettingsTest, ValuesThatAreNoTimesLeaveTheDefaults) {
    useWinIni("[windows]\nDoubleClickSpeed=fast\nCursorBlinkRate=0\n");
    EXPECT_EQ(GetDoubleClickTime(), 452u);
    EXPECT_EQ(GetCaretBlinkTime(), 530u);
}

TEST_F(InputTest, DisabledWindowGetsNoInput) {
    EnableWindow(w, FALSE);
    take();
    using Kind = host::InputEvent::Kind;
    host().schedule(host().elapsed(), pointer(Kind::ButtonDown, 10, 10));
    host().schedule(host().elapsed(), pointer(Kind::PointerMove, 20, 10));
    deliver();
    EXPECT_THAT(take(), ElementsAre());
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(InputTest, ClosingTheMachinesWindowAsksTheActiveWindowToClose) {
    recordAll();
    host::InputEvent close;
    close.kind = host::InputEvent::Kind::Close;
    host().schedule(host().elapsed(), close);
    deliver();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(seen[0].wParam, SC_CLOSE);
    EXPECT_FALSE(IsWindow(w));
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(InputTest, AltAndControlLettersStillMakeTheirCharacters) {
    struct Case {
        uint16_t vk;
        uint8_t modifiers;
        UINT message;
        WPARAM character;
    } cases[] = {
        {'N', host::kAlt, WM_SYSCHAR, 'n'},
        {'N', host::kAlt | host::kShift, WM_SYSCHAR, 'N'},
        {'3', host::kAlt, WM_SYSCHAR, '3'},
        {'C', host::kControl, WM_CHAR, 0x03},
    };
    for (const Case& c : cases) {
        seen.clear();
        recordAll();
        // The machine reports no character for these, as the key table does.
        host().schedule(host().elapsed(), key(true, c.vk, 0, c.modifiers));
        host().schedule(host().elapsed(), key(false, c.vk, 0, c.modifiers));
        deliver();
        auto found = std::find_if(seen.begin(), seen.end(),
                                  [&](const MSG& m) { return m.message == c.message; });
        ASSERT_NE(found, seen.end()) << char(c.vk);
        EXPECT_EQ(found->wParam, c.character) << char(c.vk);
    }
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

class CursorTest : public UserTest {};

TEST_F(CursorTest, AWindowAppearingUnderThePointerSetsItsCursor) {
    // The saver's way: no class cursor, and SetCursor(NULL) on WM_SETCURSOR.
    registerLogged();
    handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SETCURSOR) SetCursor(nullptr);
        return std::nullopt;
    };
    EXPECT_TRUE(host().pointerVisible());
    HWND w = create("w", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
    pump();
    EXPECT_FALSE(host().pointerVisible());
    // The first mouse move came by itself, before the user moved anything.
    std::vector<std::string> got = take();
    EXPECT_NE(std::find(got.begin(), got.end(), "w:WM_MOUSEMOVE"), got.end());
    DestroyWindow(w);
}

TEST_F(CursorTest, TheClassCursorInTheClientAreaAndNoneLeavesItAlone) {
    HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
    registerLogged(0, nullptr, wait);
    create("w", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
    pump();
    EXPECT_EQ(SetCursor(nullptr), wait);
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Bare";
    RegisterClass(&wc);
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    SetCursor(arrow);
    CreateWindow("Bare", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                 nullptr);
    pump();
    EXPECT_EQ(SetCursor(nullptr), arrow);
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(InputTest, AGreyedCloseInTheSystemMenuKeepsTheWindowAndTheMenuGoesWithIt) {
    HWND boxed = create("boxed", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 10, 10, 200, 100);
    pump();
    HMENU menu = GetSystemMenu(boxed, FALSE);
    ASSERT_TRUE(menu);
    EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    host().schedule(host().elapsed(), key(true, VK_F4, 0, host::kAlt));
    deliver();
    EXPECT_TRUE(IsWindow(boxed));
    DestroyWindow(boxed);
    for (const auto& r : system().liveResources()) EXPECT_NE(r.kind, "menu");
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(InputTest, AltSpaceOpensTheSystemMenuAndEscapeClosesIt) {
    HWND boxed = create("boxed", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 10, 10, 200, 100);
    pump();
    take();
    const uint32_t at = host().elapsed();
    host().schedule(at, key(true, VK_SPACE, ' ', host::kAlt));
    host().schedule(at, key(false, VK_SPACE, 0, host::kAlt));
    host().schedule(at + 20, key(true, VK_ESCAPE, 0x1B));
    host().schedule(at + 20, key(false, VK_ESCAPE));
    deliver(at + 30);
    std::vector<std::string> got = take();
    EXPECT_NE(std::find(got.begin(), got.end(), "boxed:WM_SYSCOMMAND"), got.end());
    EXPECT_TRUE(IsWindow(boxed));
    // The menu's own window is gone again.
    for (const auto& r : system().liveResources())
        EXPECT_EQ(r.detail.find("#32768"), std::string::npos) << r.detail;
    EXPECT_FALSE(FindWindow("#32768", nullptr));
}

}  // namespace
}  // namespace usertest

namespace usertest {
namespace {

TEST_F(InputTest, KeysTypedAheadGoWhereTheFocusIsWhenTheyAreTaken) {
    HWND other = create("other", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w);
    handler = [other](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_KEYDOWN && h != other) SetFocus(other);  // as Tab in a dialog
        return std::nullopt;
    };
    pump();
    take();
    host().schedule(host().elapsed(), key(true, VK_TAB, '\t'));
    host().schedule(host().elapsed(), key(false, VK_TAB));
    host().schedule(host().elapsed(), key(true, 'X', 'x'));
    deliver();
    EXPECT_THAT(take(),
                ElementsAre("w:WM_KEYDOWN", "w:WM_KILLFOCUS", "other:WM_SETFOCUS", "w:WM_CHAR",
                            "other:WM_KEYUP", "other:WM_KEYDOWN", "other:WM_CHAR"));
}

}  // namespace
}  // namespace usertest
