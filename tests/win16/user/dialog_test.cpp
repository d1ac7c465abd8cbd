// The dialog manager on the fixture dialogs: the keyboard interface (Tab,
// arrows, Enter, Escape, mnemonics, WM_GETDLGCODE), WM_NEXTDLGCTL and the
// default-button border, WM_INITDIALOG and the focus, EndDialog and the
// modal loop with its owner, nested dialogs and the message-filter hook.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include "dialog_fixture.h"
#include "dialog_template.h"
#include "headless/png.h"
#include "sysmenu.h"

namespace usertest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

void focusOn(HWND dialog, WORD id) {
    SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(WORD(GetDlgItem(dialog, id))), 1);
}

TEST_F(DialogTest, TabAndShiftTabVisitTheTabStopsThatCanTakeTheFocus) {
    HWND dialog = openKeys();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(focusId(), kNameEdit);  // the first tab stop
    // Hidden 105 and disabled 106 are passed over; the order wraps.
    const std::vector<WORD> forward{kClearBox, kAutoBox,  kThreeBox,     IDOK,
                                    IDCANCEL,  kGoButton, kPasswordEdit, kNameEdit};
    std::vector<WORD> seen;
    for (std::size_t i = 0; i < forward.size(); ++i) {
        press(VK_TAB);
        deliver(dialog);
        seen.push_back(focusId());
    }
    EXPECT_THAT(seen, ElementsAreArray(forward));
    seen.clear();
    for (std::size_t i = 0; i < forward.size(); ++i) {
        press(VK_TAB, host::kShift);
        deliver(dialog);
        seen.push_back(focusId());
    }
    EXPECT_THAT(seen, ElementsAre(kPasswordEdit, kGoButton, IDCANCEL, IDOK, kThreeBox, kAutoBox,
                                  kClearBox, kNameEdit));
    // A control shown or enabled later joins the order.
    ShowWindow(GetDlgItem(dialog, kHiddenBox), SW_SHOWNA);
    focusOn(dialog, kAutoBox);
    press(VK_TAB);
    deliver(dialog);
    EXPECT_EQ(focusId(), kHiddenBox);
    EXPECT_THAT(commands, IsEmpty());
}

TEST_F(DialogTest, ArrowsMoveWithinTheGroupAndWrapAtItsEnds) {
    HWND dialog = openKeys();
    ASSERT_TRUE(dialog);
    struct Case {
        WORD from;
        uint16_t key;
        WORD to;
    } cases[] = {
        {kClearBox, VK_DOWN, kAutoBox},
        {kAutoBox, VK_RIGHT, kThreeBox},  // 105, 106 skipped
        {kThreeBox, VK_DOWN, kClearBox},
        {kClearBox, VK_UP, kThreeBox},  // wrapping
        {kThreeBox, VK_LEFT, kAutoBox},
        {IDOK, VK_RIGHT, IDCANCEL},
        {kGoButton, VK_DOWN, IDOK},
        {IDOK, VK_UP, kGoButton},
        {kNameEdit, VK_DOWN, kNameEdit},  // the edit control keeps its arrows
        {kPasswordEdit, VK_UP, kPasswordEdit},
    };
    for (const Case& c : cases) {
        focusOn(dialog, c.from);
        press(c.key);
        deliver(dialog);
        EXPECT_EQ(focusId(), c.to) << "from " << c.from << " key " << c.key;
    }
    EXPECT_THAT(commands, IsEmpty());
}

TEST_F(DialogTest, EnterPressesTheFocusedPushButtonElseTheDefaultOne) {
    HWND dialog = openKeys();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(DWORD(SendMessage(dialog, DM_GETDEFID, 0, 0)), MAKELONG(IDOK, DC_HASDEFID));
    struct Case {
        WORD focus;
        WORD command;
    } cases[] = {
        {kNameEdit, IDOK}, {IDCANCEL, IDCANCEL}, {kGoButton, kGoButton},
        {kClearBox, IDOK}, {IDOK, IDOK},
    };
    for (const Case& c : cases) {
        commands.clear();
        focusOn(dialog, c.focus);
        press(VK_RETURN);
        deliver(dialog);
        EXPECT_THAT(commands, ElementsAre(Command{c.command, BN_CLICKED})) << "focus " << c.focus;
        EXPECT_EQ(focusId(), c.focus);
    }

    // DM_SETDEFID names another default; the border moves with it.
    commands.clear();
    EXPECT_EQ(SendMessage(dialog, DM_SETDEFID, kGoButton, 0), TRUE);
    EXPECT_EQ(DWORD(SendMessage(dialog, DM_GETDEFID, 0, 0)), MAKELONG(kGoButton, DC_HASDEFID));
    focusOn(dialog, kNameEdit);
    EXPECT_EQ(buttonType(dialog, kGoButton), UINT(BS_DEFPUSHBUTTON));
    EXPECT_EQ(buttonType(dialog, IDOK), UINT(BS_PUSHBUTTON));
    press(VK_RETURN);
    deliver(dialog);
    EXPECT_THAT(commands, ElementsAre(Command{kGoButton, BN_CLICKED}));

    // A disabled default button beeps and sends nothing; Escape still cancels.
    commands.clear();
    EnableWindow(GetDlgItem(dialog, kGoButton), FALSE);
    press(VK_RETURN);
    press(VK_ESCAPE);
    deliver(dialog);
    EXPECT_THAT(commands, ElementsAre(Command{IDCANCEL, BN_CLICKED}));
    EXPECT_EQ(focusId(), kNameEdit);
}

TEST_F(DialogTest, EscapeIsCancelAndADisabledCancelTakesNothing) {
    HWND dialog = openKeys();
    ASSERT_TRUE(dialog);
    focusOn(dialog, kAutoBox);
    press(VK_ESCAPE);
    deliver(dialog);
    EXPECT_THAT(commands, ElementsAre(Command{IDCANCEL, BN_CLICKED}));
    commands.clear();
    EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
    press(VK_ESCAPE);
    deliver(dialog);
    EXPECT_THAT(commands, IsEmpty());
}

TEST_F(DialogTest, TheDialogKeysWorkWhenTheFocusedControlWasDisabled) {
    struct Case {
        uint16_t key;
        WORD focusAfter;
        std::vector<Command> sent;
    } cases[] = {
        {VK_RETURN, 0, {{IDOK, BN_CLICKED}}},
        {VK_ESCAPE, 0, {{IDCANCEL, BN_CLICKED}}},
        {VK_TAB, kNameEdit, {}},  // from no control: the first tab stop
    };
    for (const Case& c : cases) {
        HWND dialog = openKeys();
        ASSERT_TRUE(dialog);
        focusOn(dialog, kGoButton);
        EnableWindow(GetDlgItem(dialog, kGoButton), FALSE);
        commands.clear();
        press(c.key);
        deliver(dialog);
        EXPECT_EQ(commands, c.sent) << c.key;
        if (c.focusAfter) {
            EXPECT_EQ(focusId(), c.focusAfter) << c.key;
        }
        DestroyWindow(dialog);
    }
}

TEST_F(DialogTest, MnemonicsMoveTheFocusOrPressTheirButton) {
    struct Case {
        const char* what;
        WORD focus;
        uint16_t key;
        uint8_t modifiers;
        WORD focusAfter;
        std::vector<Command> sent;
    } cases[] = {
        {"a label's letter goes to the next tab stop", kClearBox, 'N', 0, kNameEdit, {}},
        {"Alt works from an edit control", kNameEdit, 'W', host::kAlt, kPasswordEdit, {}},
        {"a push button's letter presses it",
         kClearBox,
         'G',
         0,
         kGoButton,
         {{kGoButton, BN_CLICKED}}},
        {"Alt with a button's letter presses it",
         kNameEdit,
         'C',
         host::kAlt,
         kClearBox,
         {{kClearBox, BN_CLICKED}}},
        {"an edit control keeps its characters", kNameEdit, 'G', 0, kNameEdit, {}},
        {"an unknown letter does nothing", IDOK, 'X', 0, IDOK, {}},
        {"a hidden control's letter does nothing", IDOK, 'H', 0, IDOK, {}},
        {"a disabled control's letter does nothing", IDOK, 'D', 0, IDOK, {}},
    };
    for (const Case& c : cases) {
        HWND dialog = openKeys();
        ASSERT_TRUE(dialog);
        focusOn(dialog, c.focus);
        commands.clear();
        press(c.key, c.modifiers);
        deliver(dialog);
        EXPECT_EQ(focusId(), c.focusAfter) << c.what;
        EXPECT_EQ(commands, c.sent) << c.what;
        DestroyWindow(dialog);
    }
}

TEST_F(DialogTest, AButtonMnemonicTogglesAnAutomaticCheckBox) {
    HWND dialog = openKeys();
    ASSERT_TRUE(dialog);
    press('A');
    deliver(dialog);  // from the edit control: typed, not a mnemonic
    EXPECT_EQ(IsDlgButtonChecked(dialog, kAutoBox), 0u);
    focusOn(dialog, IDOK);
    press('A');
    deliver(dialog);
    EXPECT_EQ(focusId(), kAutoBox);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kAutoBox), 1u);
    char text[16];
    GetDlgItemText(dialog, kNameEdit, text, sizeof text);
    EXPECT_STREQ(text, "a");
}

// The control of class "Wanting" answers WM_GETDLGCODE with `wantedCode`
// and records the keys that reach it.
DWORD wantedCode;
std::vector<WPARAM> keysReached;
LRESULT WantingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE) return LRESULT(wantedCode);
    if (message == WM_KEYDOWN) keysReached.push_back(wParam);
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(DialogTest, WmGetDlgCodeKeepsTheKeysAControlWants) {
    WNDCLASS wc{};
    wc.lpfnWndProc = WantingProc;
    wc.lpszClassName = "Wanting";
    ASSERT_NE(RegisterClass(&wc), 0);
    struct Case {
        DWORD code;
        uint16_t key;
        bool reachesControl;
        WORD focusAfter;
        std::vector<Command> sent;
    } cases[] = {
        {0, VK_TAB, false, IDOK, {}},
        {DLGC_WANTTAB, VK_TAB, true, kWantingControl, {}},
        {0, VK_DOWN, false, IDOK, {}},  // no WS_GROUP in this dialog: one group
        {DLGC_WANTARROWS, VK_DOWN, true, kWantingControl, {}},
        {0, VK_RETURN, false, kWantingControl, {{IDOK, BN_CLICKED}}},
        {DLGC_WANTALLKEYS, VK_RETURN, true, kWantingControl, {}},
        {DLGC_WANTALLKEYS, VK_ESCAPE, true, kWantingControl, {}},
        {DLGC_WANTALLKEYS, VK_TAB, true, kWantingControl, {}},
        {DLGC_WANTCHARS, VK_ESCAPE, false, kWantingControl, {{IDCANCEL, BN_CLICKED}}},
    };
    for (const Case& c : cases) {
        wantedCode = c.code;
        HWND dialog = CreateDialog(instance, MAKEINTRESOURCE(kCodesDialog), nullptr, recordingProc);
        ASSERT_TRUE(dialog);
        ShowWindow(dialog, SW_SHOWNORMAL);
        EXPECT_EQ(focusId(), kWantingControl);
        keysReached.clear();
        commands.clear();
        press(c.key);
        deliver(dialog);
        EXPECT_EQ(!keysReached.empty() && keysReached[0] == c.key, c.reachesControl)
            << "code " << c.code << " key " << c.key;
        EXPECT_EQ(focusId(), c.focusAfter) << "code " << c.code << " key " << c.key;
        EXPECT_EQ(commands, c.sent) << "code " << c.code << " key " << c.key;
        DestroyWindow(dialog);
    }
}

TEST_F(DialogTest, NextDlgCtlMovesTheFocusAndTheDefaultBorderWithIt) {
    HWND dialog = openKeys();
    ASSERT_TRUE(dialog);
    auto bordered = [&](WORD id) {
        return (SendDlgItemMessage(dialog, id, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
    };
    EXPECT_TRUE(bordered(IDOK));
    // By handle (lParam's low word nonzero).
    EXPECT_EQ(SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(WORD(GetDlgItem(dialog, IDCANCEL))), 1), 0);
    EXPECT_EQ(focusId(), IDCANCEL);
    EXPECT_TRUE(bordered(IDCANCEL));
    EXPECT_FALSE(bordered(IDOK));
    EXPECT_EQ(buttonType(dialog, IDCANCEL), UINT(BS_DEFPUSHBUTTON));
    // Next (wParam 0) and previous (wParam nonzero) tab stop.
    SendMessage(dialog, WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(focusId(), kGoButton);
    EXPECT_TRUE(bordered(kGoButton));
    EXPECT_FALSE(bordered(IDCANCEL));
    SendMessage(dialog, WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(focusId(), kPasswordEdit);
    // Off the push buttons the border goes back to the default button, which
    // Enter still presses.
    EXPECT_TRUE(bordered(IDOK));
    EXPECT_FALSE(bordered(kGoButton));
    SendMessage(dialog, WM_NEXTDLGCTL, 1, 0);
    EXPECT_EQ(focusId(), kGoButton);
    SendMessage(dialog, WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(DWORD(SendMessage(dialog, DM_GETDEFID, 0, 0)), MAKELONG(IDOK, DC_HASDEFID));
    press(VK_RETURN);
    deliver(dialog);
    EXPECT_THAT(commands, ElementsAre(Command{IDOK, BN_CLICKED}));
    // Reached by Tab or WM_NEXTDLGCTL, an edit control selects all its text.
    SetDlgItemText(dialog, kNameEdit, "abc");
    SendMessage(dialog, WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(focusId(), kNameEdit);
    EXPECT_EQ(DWORD(SendDlgItemMessage(dialog, kNameEdit, EM_GETSEL, 0, 0)), MAKELONG(0, 3));
}

TEST_F(DialogTest, InitDialogOffersTheFirstTabStopAndItsAnswerDecidesTheFocus) {
    struct Case {
        const char* what;
        std::function<BOOL(HWND)> init;
        WORD focus;
    } cases[] = {
        {"nonzero: the offered control", [](HWND) { return TRUE; }, kNameEdit},
        {"nonzero after disabling it: the next one",
         [](HWND d) {
             EnableWindow(GetDlgItem(d, kNameEdit), FALSE);
             return TRUE;
         },
         kClearBox},
        {"zero, with the focus put by the procedure after showing the dialog",
         [](HWND d) {
             ShowWindow(d, SW_SHOWNORMAL);
             SetFocus(GetDlgItem(d, kGoButton));
             return FALSE;
         },
         kGoButton},
    };
    for (const Case& c : cases) {
        HWND offered{};
        dialogHandler = [&](HWND d, UINT m, WPARAM wParam, LPARAM) -> std::optional<BOOL> {
            if (m != WM_INITDIALOG) return std::nullopt;
            offered = HWND(WORD(wParam));
            return c.init(d);
        };
        HWND dialog = openKeys();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(offered, GetDlgItem(dialog, kNameEdit)) << c.what;
        EXPECT_EQ(focusId(), c.focus) << c.what;
        DestroyWindow(dialog);
    }
}

// The usual WM_INITDIALOG: SetFocus on a control while the dialog is still
// hidden, then FALSE; the focus and the default border stay there when the
// dialog shows.
TEST_F(DialogTest, FocusSetWhileTheDialogIsHiddenIsKept) {
    dialogHandler = [&](HWND d, UINT m, WPARAM, LPARAM) -> std::optional<BOOL> {
        if (m != WM_INITDIALOG) return std::nullopt;
        SetFocus(GetDlgItem(d, kGoButton));
        return FALSE;
    };
    HWND dialog = openKeys();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(focusId(), kGoButton);
    EXPECT_EQ(buttonType(dialog, kGoButton), UINT(BS_DEFPUSHBUTTON));
}

// Keys typed ahead: each is for the control that has the focus when it is
// taken, so the second Tab moves on from where the first one went.
TEST_F(DialogTest, KeysTypedAheadFollowTheFocus) {
    HWND dialog = openKeys();
    ASSERT_TRUE(dialog);
    press(VK_TAB);
    press(VK_TAB);
    deliver(dialog);
    EXPECT_EQ(focusId(), kAutoBox);
}

TEST_F(DialogTest, DialogBoxReturnsEndDialogsValueAndMinusOneWithoutATemplate) {
    EXPECT_EQ(DialogBox(instance, MAKEINTRESOURCE(999), nullptr, recordingProc), -1);
    EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(kKeysDialog), nullptr, recordingProc), -1);
    EXPECT_FALSE(CreateDialog(instance, MAKEINTRESOURCE(999), nullptr, recordingProc));

    // Ended during WM_INITDIALOG: never waits for input, and is gone after.
    HWND seen{};
    dialogHandler = [&](HWND d, UINT m, WPARAM, LPARAM) -> std::optional<BOOL> {
        if (m == WM_INITDIALOG) {
            seen = d;
            EndDialog(d, 42);
        }
        return std::nullopt;
    };
    EXPECT_EQ(DialogBox(instance, MAKEINTRESOURCE(kKeysDialog), nullptr, recordingProc), 42);
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(host().elapsed(), 0u);
}

TEST_F(DialogTest, TheTemplateIsReadWholeOrNotAtAll) {
    HRSRC found = FindResource(instance, MAKEINTRESOURCE(kKeysDialog), MAKEINTRESOURCE(RT_DIALOG));
    ASSERT_TRUE(found);
    HGLOBAL loaded = LoadResource(instance, found);
    const auto* bytes = static_cast<const std::byte*>(LockResource(loaded));
    ASSERT_TRUE(bytes);
    const std::vector<std::byte> whole(bytes, bytes + SizeofResource(instance, found));
    FreeResource(loaded);
    const auto parsed = win16::user::parseDialogTemplate(whole);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->caption, "Keys");
    EXPECT_EQ(parsed->faceName, "Helv");
    EXPECT_EQ(parsed->pointSize, 8);
    ASSERT_EQ(parsed->items.size(), 12u);
    EXPECT_EQ(parsed->items[1].className, "EDIT");
    EXPECT_EQ(parsed->items[10].text, "Pass&word:");
    EXPECT_EQ(parsed->items[4].style & WS_VISIBLE, 0u);
    // Every shorter piece (each copied, so that a read past it is caught) is
    // refused, but for the last item's missing padding.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::vector<std::byte> piece(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        const auto partial = win16::user::parseDialogTemplate(piece);
        if (partial) {
            EXPECT_EQ(partial->items.size(), parsed->items.size()) << size;
        }
    }
}

TEST_F(DialogTest, TheOwnerIsDisabledWhileTheDialogRunsAndEnabledAfter) {
    registerLogged();
    HWND owner = create("owner", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
    std::vector<bool> ownerEnabled;
    dialogHandler = [&](HWND d, UINT m, WPARAM wParam, LPARAM) -> std::optional<BOOL> {
        if (m == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
            ownerEnabled.push_back(IsWindowEnabled(owner));
            EndDialog(d, INT(1000 + wParam));
            return TRUE;
        }
        return std::nullopt;
    };
    later(50, VK_ESCAPE);
    EXPECT_EQ(DialogBox(instance, MAKEINTRESOURCE(kKeysDialog), owner, recordingProc),
              1000 + IDCANCEL);
    EXPECT_THAT(ownerEnabled, ElementsAre(false));
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(DialogTest, NestedDialogsEachReturnTheirOwnValue) {
    registerLogged();
    HWND window = create("w", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
    HWND outer{};
    INT innerResult = 0;
    std::vector<bool> enabledDuringInner;  // the window, then the outer dialog
    dialogHandler = [&](HWND d, UINT m, WPARAM wParam, LPARAM) -> std::optional<BOOL> {
        if (m == WM_INITDIALOG && !outer) outer = d;
        if (m != WM_COMMAND || (wParam != IDOK && wParam != IDCANCEL)) return std::nullopt;
        if (d == outer) {
            if (wParam == IDOK) {
                innerResult =
                    DialogBox(instance, MAKEINTRESOURCE(kKeysDialog), outer, recordingProc);
                EndDialog(d, 11);
            }
        } else {
            enabledDuringInner = {bool(IsWindowEnabled(window)), bool(IsWindowEnabled(outer))};
            EndDialog(d, 22);
        }
        return TRUE;
    };
    later(10, VK_RETURN);  // the outer dialog opens the inner one
    later(20, VK_ESCAPE);  // which this ends
    EXPECT_EQ(DialogBox(instance, MAKEINTRESOURCE(kKeysDialog), window, recordingProc), 11);
    EXPECT_EQ(innerResult, 22);
    EXPECT_THAT(enabledDuringInner, ElementsAre(false, false));
    EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(DialogTest, TimersAndOtherWindowsMessagesAreDispatchedWhileADialogRuns) {
    registerLogged();
    HWND window = create("w", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    ASSERT_TRUE(SetTimer(window, 1, 10, nullptr));
    PostMessage(window, WM_CLOSE, 0, 0);
    take();
    dialogHandler = [&](HWND d, UINT m, WPARAM wParam, LPARAM) -> std::optional<BOOL> {
        if (m == WM_COMMAND && wParam == IDCANCEL) EndDialog(d, 0);
        return std::nullopt;
    };
    handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CLOSE) return 0;  // keep the window
        return std::nullopt;
    };
    later(100, VK_ESCAPE);
    EXPECT_EQ(DialogBox(instance, MAKEINTRESOURCE(kKeysDialog), nullptr, recordingProc), 0);
    const std::vector<std::string> seen = take();
    EXPECT_THAT(seen, Contains("w:WM_CLOSE"));
    EXPECT_GE(std::count(seen.begin(), seen.end(), "w:WM_TIMER"), 5);
    KillTimer(window, 1);
}

// The message-filter hook: what it saw, and which key it swallows.
std::vector<std::pair<INT, UINT>> filtered;  // code, then the key of a WM_KEYDOWN
HOOKPROC nextFilter;
UINT swallowedKey;
LRESULT Filter(INT code, WPARAM wParam, LPARAM lParam) {
    if (code < 0) return LRESULT(DefHookProc(code, wParam, lParam, &nextFilter));
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (msg->message == WM_KEYDOWN) {
        filtered.emplace_back(code, UINT(msg->wParam));
        if (msg->wParam == swallowedKey) return 1;
    }
    return LRESULT(DefHookProc(code, wParam, lParam, &nextFilter));
}

TEST_F(DialogTest, TheMessageFilterHookSeesTheDialogsKeysAndCanSwallowThem) {
    filtered.clear();
    swallowedKey = VK_ESCAPE;
    nextFilter = SetWindowsHook(WH_MSGFILTER, Filter);
    dialogHandler = [&](HWND d, UINT m, WPARAM wParam, LPARAM) -> std::optional<BOOL> {
        if (m == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) EndDialog(d, INT(wParam));
        return std::nullopt;
    };
    later(10, VK_F1);
    later(20, VK_ESCAPE);  // swallowed: the dialog goes on
    later(30, VK_RETURN);
    EXPECT_EQ(DialogBox(instance, MAKEINTRESOURCE(kKeysDialog), nullptr, recordingProc), IDOK);
    EXPECT_THAT(filtered, ElementsAre(std::pair<INT, UINT>{MSGF_DIALOGBOX, VK_F1},
                                      std::pair<INT, UINT>{MSGF_DIALOGBOX, VK_ESCAPE},
                                      std::pair<INT, UINT>{MSGF_DIALOGBOX, VK_RETURN}));
    EXPECT_THAT(commands, ElementsAre(Command{IDOK, BN_CLICKED}));
    EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, Filter));
}

TEST_F(DialogTest, ControlsThatPaintBeforeTheDialogsFirstPaintStayOnTheScreen) {
    fillScreen(0x008080);
    HWND dialog = CreateDialog(instance, MAKEINTRESOURCE(kControlsDialog), nullptr, recordingProc);
    ASSERT_TRUE(dialog);
    ShowWindow(dialog, SW_SHOWNORMAL);
    // The focus moves before the dialog has painted: the two controls draw
    // themselves at once, and the dialog's background comes after.
    SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(WORD(GetDlgItem(dialog, 207))), 1);
    deliver(dialog);
    RECT edit, box, group;
    GetWindowRect(GetDlgItem(dialog, 203), &edit);
    GetWindowRect(GetDlgItem(dialog, 207), &box);
    GetWindowRect(GetDlgItem(dialog, 206), &group);
    const int middle = (edit.top + edit.bottom) / 2;
    EXPECT_EQ(pixel(edit.left, middle), 0x000000u);                     // the edit control's border
    EXPECT_EQ(pixel(box.left, (box.top + box.bottom) / 2), 0x000000u);  // the check box
    // The group box does not fill its inside: the dialog's white is there.
    EXPECT_EQ(pixel(group.left + 3, group.bottom - 3), 0xFFFFFFu);
}

// The pictures of docs/dialogs: every control kind in the fixture dialog,
// a selection in its password field, its system menu, and a message box
// with the hand icon. Run by hand:
//   user_tests --gtest_also_run_disabled_tests --gtest_filter='*WritePictures'
// WRECK_PICTURES_DIR names another folder for them.
std::filesystem::path picturesDirectory() {
    const char* chosen = std::getenv("WRECK_PICTURES_DIR");
    return chosen ? std::filesystem::path(chosen)
                  : std::filesystem::path(WRECK_SOURCE_DIR) / "docs" / "dialogs";
}

std::string picturesError;
LRESULT ShootOnF1(INT code, WPARAM wParam, LPARAM lParam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code >= 0 && msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
        const auto& fb = win16::System::current().host().framebuffer();
        const char* name = code == MSGF_MENU ? "sysmenu.png" : "messagebox.png";
        if (!host::writePng(picturesDirectory() / name, fb, picturesError))
            ADD_FAILURE() << picturesError;
        return 1;
    }
    return LRESULT(DefHookProc(code, wParam, lParam, &nextFilter));
}

TEST_F(DialogTest, DISABLED_WritePictures) {
    std::filesystem::create_directories(picturesDirectory());
    const uint32_t desktop = 0x008080;  // the Windows 3.1 default desktop, teal
    fillScreen(desktop);
    dialogHandler = [&](HWND d, UINT m, WPARAM, LPARAM) -> std::optional<BOOL> {
        if (m != WM_INITDIALOG) return std::nullopt;
        SendDlgItemMessage(d, 201, STM_SETICON, WPARAM(WORD(LoadIcon(nullptr, IDI_EXCLAMATION))),
                           0);
        CheckDlgButton(d, 208, 1);
        return TRUE;
    };
    HWND dialog = CreateDialog(instance, MAKEINTRESOURCE(kControlsDialog), nullptr, recordingProc);
    ASSERT_TRUE(dialog);
    ShowWindow(dialog, SW_SHOWNORMAL);
    SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(WORD(GetDlgItem(dialog, 207))), 1);
    deliver(dialog);
    std::string error;
    EXPECT_TRUE(host::writePng(picturesDirectory() / "controls.png", host().framebuffer(), error))
        << error;
    // The last three of the password's six stars selected.
    SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(WORD(GetDlgItem(dialog, 205))), 1);
    SendDlgItemMessage(dialog, 205, EM_SETSEL, 0, MAKELPARAM(3, 6));
    deliver(dialog);
    EXPECT_TRUE(host::writePng(picturesDirectory() / "selection.png", host().framebuffer(), error))
        << error;
    // Its system menu, with Close greyed as the password prompt has it.
    nextFilter = SetWindowsHook(WH_MSGFILTER, ShootOnF1);
    EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    later(10, VK_F1);
    later(20, VK_ESCAPE);
    win16::user::trackSystemMenu(dialog, false);
    UnhookWindowsHook(WH_MSGFILTER, ShootOnF1);
    DestroyWindow(dialog);
    deliver(nullptr);

    fillScreen(desktop);
    nextFilter = SetWindowsHook(WH_MSGFILTER, ShootOnF1);
    later(50, VK_F1);
    later(60, VK_RETURN);
    EXPECT_EQ(MessageBox(nullptr,
                         "The value for Old Password is not correct.\n\nCheck your screen-saver "
                         "password, and then try again.",
                         "Change Password", MB_ICONHAND),
              IDOK);
}

}  // namespace
}  // namespace usertest
