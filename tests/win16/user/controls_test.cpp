// The built-in controls in the fixture dialog: buttons and check boxes by
// mouse, Space and BM_SETCHECK; the single-line edit control's typing,
// limit, selection, keys and notifications; the icon control.
#include <gmock/gmock.h>

#include "dialog_fixture.h"
#include "gdi/region.h"

namespace usertest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ControlsTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        dialog = openKeys();
        ASSERT_TRUE(dialog);
    }
    HWND item(WORD id) { return GetDlgItem(dialog, id); }
    void focusOn(WORD id) { SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(WORD(item(id))), 1); }
    // The left button pressed at the middle of a control and released at
    // the middle of `releaseOn` (the same control by default).
    void click(WORD id, std::optional<WORD> releaseOn = std::nullopt) {
        auto middle = [&](WORD of) {
            RECT r;
            GetWindowRect(item(of), &r);
            return POINT{INT((r.left + r.right) / 2), INT((r.top + r.bottom) / 2)};
        };
        const POINT down = middle(id);
        const POINT up = middle(releaseOn.value_or(id));
        const uint32_t now = host().elapsed();
        host().schedule(now, pointer(host::InputEvent::Kind::PointerMove, down.x, down.y));
        host().schedule(now, pointer(host::InputEvent::Kind::ButtonDown, down.x, down.y));
        host().schedule(now, pointer(host::InputEvent::Kind::PointerMove, up.x, up.y));
        host().schedule(now, pointer(host::InputEvent::Kind::ButtonUp, up.x, up.y));
        deliver(dialog);
    }
    std::string text(WORD id) {
        char buffer[128];
        GetDlgItemText(dialog, id, buffer, sizeof buffer);
        return buffer;
    }
    DWORD selection(WORD id) { return DWORD(SendDlgItemMessage(dialog, id, EM_GETSEL, 0, 0)); }
    long changes() {
        return std::count(editNotices.begin(), editNotices.end(), Command{kNameEdit, EN_CHANGE});
    }
    HWND dialog{};
};

TEST_F(ControlsTest, ClicksToggleOnlyTheAutomaticBoxesAndAlwaysNotify) {
    struct Case {
        WORD id;
        std::vector<UINT> checks;  // after each of three clicks
    } cases[] = {
        {kClearBox, {0, 0, 0}},  // BS_CHECKBOX: its parent sets the check
        {kAutoBox, {1, 0, 1}},
        {kThreeBox, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        commands.clear();
        std::vector<UINT> seen;
        for (int i = 0; i < 3; ++i) {
            click(c.id);
            seen.push_back(IsDlgButtonChecked(dialog, c.id));
        }
        EXPECT_EQ(seen, c.checks) << c.id;
        EXPECT_EQ(commands, std::vector<Command>(3, Command{c.id, BN_CLICKED})) << c.id;
        EXPECT_EQ(focusId(), c.id);
    }
}

TEST_F(ControlsTest, BnClickedCarriesTheIdTheWindowAndTheCode) {
    std::vector<std::pair<WPARAM, DWORD>> raw;
    dialogHandler = [&](HWND, UINT m, WPARAM wParam, LPARAM lParam) -> std::optional<BOOL> {
        if (m == WM_COMMAND && wParam == kGoButton) raw.emplace_back(wParam, DWORD(lParam));
        return std::nullopt;
    };
    click(kGoButton);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].second, MAKELONG(WORD(item(kGoButton)), BN_CLICKED));
}

TEST_F(ControlsTest, PressAndReleaseMustBothBeInsideAndDisabledButtonsSendNothing) {
    click(kGoButton, IDCANCEL);  // pressed on Go, released over Cancel
    EXPECT_THAT(commands, IsEmpty());
    click(kAutoBox, kClearBox);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kAutoBox), 0u);
    click(kDisabledBox);
    EnableWindow(item(kGoButton), FALSE);
    click(kGoButton);
    focusOn(kClearBox);
    EXPECT_THAT(commands, IsEmpty());
}

// A press held on a button shows it pushed in only while the pointer is over
// it: it comes out as the pointer leaves and goes in again as it comes back,
// and a release there presses it; one released away presses nothing.
TEST_F(ControlsTest, AHeldPressThatLeavesTheButtonAndComesBackStillPressesIt) {
    using Kind = host::InputEvent::Kind;
    RECT r;
    GetWindowRect(item(kGoButton), &r);
    const POINT on{INT((r.left + r.right) / 2), INT((r.top + r.bottom) / 2)};
    const POINT off{INT(r.right + 30), on.y};
    auto pushed = [&] {
        return (SendDlgItemMessage(dialog, kGoButton, BM_GETSTATE, 0, 0) & 4) != 0;
    };
    auto at = [&](Kind kind, POINT p) {
        host().schedule(host().elapsed(), pointer(kind, p.x, p.y));
        deliver(dialog);
    };
    at(Kind::PointerMove, on);
    at(Kind::ButtonDown, on);
    EXPECT_TRUE(pushed());
    at(Kind::PointerMove, off);
    EXPECT_FALSE(pushed());
    at(Kind::PointerMove, on);
    EXPECT_TRUE(pushed());
    EXPECT_THAT(commands, IsEmpty());
    at(Kind::ButtonUp, on);
    EXPECT_FALSE(pushed());
    EXPECT_THAT(commands, ElementsAre(Command{kGoButton, BN_CLICKED}));

    commands.clear();
    at(Kind::ButtonDown, on);
    at(Kind::PointerMove, off);
    at(Kind::ButtonUp, off);
    EXPECT_FALSE(pushed());
    EXPECT_THAT(commands, IsEmpty());
}

TEST_F(ControlsTest, AClickedPushButtonTakesTheDefaultBorderUntilTheFocusLeavesIt) {
    click(kGoButton);
    EXPECT_EQ(buttonType(dialog, kGoButton), UINT(BS_DEFPUSHBUTTON));
    EXPECT_EQ(buttonType(dialog, IDOK), UINT(BS_PUSHBUTTON));
    click(kNameEdit);
    EXPECT_EQ(focusId(), kNameEdit);
    EXPECT_EQ(buttonType(dialog, kGoButton), UINT(BS_PUSHBUTTON));
    EXPECT_EQ(buttonType(dialog, IDOK), UINT(BS_DEFPUSHBUTTON));
    press(VK_RETURN);
    deliver(dialog);
    EXPECT_THAT(commands, ElementsAre(Command{kGoButton, BN_CLICKED}, Command{IDOK, BN_CLICKED}));
}

TEST_F(ControlsTest, SpacePressesTheFocusedButton) {
    for (WORD id : {kGoButton, kAutoBox}) {
        focusOn(id);
        press(VK_SPACE);
        deliver(dialog);
    }
    EXPECT_THAT(commands,
                ElementsAre(Command{kGoButton, BN_CLICKED}, Command{kAutoBox, BN_CLICKED}));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kAutoBox), 1u);
}

TEST_F(ControlsTest, SetCheckTakesZeroOneAndTwoAsEachStyleAllows) {
    struct Case {
        WORD id;
        UINT set;
        UINT got;
    } cases[] = {
        {kClearBox, 1, 1}, {kClearBox, 0, 0}, {kClearBox, 2, 1},  // two states only
        {kAutoBox, 1, 1},  {kThreeBox, 2, 2}, {kThreeBox, 1, 1},
        {IDOK, 1, 0},      {kGoButton, 2, 0},  // push buttons have no check
    };
    for (const Case& c : cases) {
        CheckDlgButton(dialog, c.id, c.set);
        EXPECT_EQ(IsDlgButtonChecked(dialog, c.id), c.got) << c.id << " set " << c.set;
        EXPECT_EQ(UINT(SendDlgItemMessage(dialog, c.id, BM_GETCHECK, 0, 0)), c.got);
    }
    EXPECT_EQ(IsDlgButtonChecked(dialog, 999), 0u);  // no such control
    EXPECT_THAT(commands, IsEmpty());                // setting is not clicking
}

TEST_F(ControlsTest, TypingNotifiesEveryChangeAndFocusMovesAreReported) {
    EXPECT_EQ(focusId(), kNameEdit);
    editNotices.clear();
    type("Hi");
    deliver(dialog);
    EXPECT_EQ(text(kNameEdit), "Hi");
    EXPECT_THAT(editNotices,
                ElementsAre(Command{kNameEdit, EN_UPDATE}, Command{kNameEdit, EN_CHANGE},
                            Command{kNameEdit, EN_UPDATE}, Command{kNameEdit, EN_CHANGE}));
    editNotices.clear();
    press(VK_TAB);
    deliver(dialog);
    press(VK_TAB, host::kShift);
    deliver(dialog);
    EXPECT_THAT(editNotices,
                ElementsAre(Command{kNameEdit, EN_KILLFOCUS}, Command{kNameEdit, EN_SETFOCUS}));
    // Back by Tab: the whole text is selected, so typing replaces it.
    EXPECT_EQ(selection(kNameEdit), MAKELONG(0, 2));
    type("x");
    deliver(dialog);
    EXPECT_EQ(text(kNameEdit), "x");
}

TEST_F(ControlsTest, TheProgramsTextNotifiesAndIsNotCutByTheLimit) {
    // The limit arrives posted, as the module sends it.
    PostMessage(item(kNameEdit), EM_LIMITTEXT, 4, 0);
    deliver(dialog);
    editNotices.clear();
    type("abcdef");
    deliver(dialog);
    EXPECT_EQ(text(kNameEdit), "abcd");
    EXPECT_EQ(std::count(editNotices.begin(), editNotices.end(), Command{kNameEdit, EN_MAXTEXT}),
              2);
    EXPECT_EQ(changes(), 4);

    editNotices.clear();
    SetDlgItemText(dialog, kNameEdit, "longer than four");
    EXPECT_EQ(changes(), 1);  // the dialogs rely on it
    EXPECT_EQ(text(kNameEdit), "longer than four");
    SetDlgItemText(dialog, kNameEdit, "");
    EXPECT_EQ(changes(), 2);
    SetDlgItemText(dialog, kNameEdit, "longer");
    SendDlgItemMessage(dialog, kNameEdit, EM_SETSEL, 0, MAKELPARAM(6, 6));
    press(VK_BACK);
    type("z");  // still over the limit after one deletion: refused
    press(VK_BACK);
    press(VK_BACK);
    type("z");
    deliver(dialog);
    EXPECT_EQ(text(kNameEdit), "lonz");
}

TEST_F(ControlsTest, EditingKeysMoveTheCaretAndChangeTheText) {
    struct Case {
        WORD start, end;  // the selection before
        uint16_t key;
        uint8_t modifiers;
        const char* text;
        DWORD selection;  // after
        long changes;
    } cases[] = {
        {2, 2, VK_LEFT, 0, "abcdef", MAKELONG(1, 1), 0},
        {2, 2, VK_RIGHT, 0, "abcdef", MAKELONG(3, 3), 0},
        {2, 2, VK_HOME, 0, "abcdef", MAKELONG(0, 0), 0},
        {2, 2, VK_END, 0, "abcdef", MAKELONG(6, 6), 0},
        {2, 2, VK_LEFT, host::kShift, "abcdef", MAKELONG(1, 2), 0},
        {2, 2, VK_END, host::kShift, "abcdef", MAKELONG(2, 6), 0},
        {1, 4, VK_LEFT, 0, "abcdef", MAKELONG(1, 1), 0},  // a selection collapses
        {1, 4, VK_RIGHT, 0, "abcdef", MAKELONG(4, 4), 0},
        {2, 2, VK_BACK, 0, "acdef", MAKELONG(1, 1), 1},
        {2, 2, VK_DELETE, 0, "abdef", MAKELONG(2, 2), 1},
        {1, 4, VK_BACK, 0, "aef", MAKELONG(1, 1), 1},
        {1, 4, VK_DELETE, 0, "aef", MAKELONG(1, 1), 1},
        {1, 4, 'X', 0, "axef", MAKELONG(2, 2), 1},
        {0, 0, VK_BACK, 0, "abcdef", MAKELONG(0, 0), 0},  // nothing before the caret
        {6, 6, VK_DELETE, 0, "abcdef", MAKELONG(6, 6), 0},
        {0, 0xFFFF, VK_DELETE, 0, "", MAKELONG(0, 0), 1},  // past the end: to the end
    };
    for (const Case& c : cases) {
        SetDlgItemText(dialog, kNameEdit, "abcdef");
        SendDlgItemMessage(dialog, kNameEdit, EM_SETSEL, 0, MAKELPARAM(c.start, c.end));
        editNotices.clear();
        press(c.key, c.modifiers);
        deliver(dialog);
        const std::string what =
            std::to_string(c.start) + "-" + std::to_string(c.end) + " key " + std::to_string(c.key);
        EXPECT_EQ(text(kNameEdit), c.text) << what;
        EXPECT_EQ(selection(kNameEdit), c.selection) << what;
        EXPECT_EQ(changes(), c.changes) << what;
    }
}

// The mouse in an edit control: a press places the caret before the
// character under the pointer (after it, from its right half on), a drag
// selects, Shift stretches the selection, and a double click takes the word.
class EditMouseTest : public ControlsTest {
  protected:
    // The client x of the boundary before character `index` of the name
    // field's text, as its font measures it.
    int boundary(int index) {
        HWND edit = item(kNameEdit);
        HDC dc = GetDC(edit);
        HGDIOBJ previous = SelectObject(dc, HGDIOBJ(WORD(SendMessage(edit, WM_GETFONT, 0, 0))));
        const std::string shown = text(kNameEdit);
        const int x = index ? LOWORD(GetTextExtent(dc, shown.c_str(), INT(index))) : 0;
        SelectObject(dc, previous);
        ReleaseDC(edit, dc);
        return 2 + x;  // the text's margin
    }
    // A screen point of the name field at client x.
    POINT at(int x) {
        POINT p{INT(x), 6};
        ClientToScreen(item(kNameEdit), &p);
        return p;
    }
    void schedule(host::InputEvent::Kind kind, POINT p, uint32_t after = 0) {
        host().schedule(host().elapsed() + after, pointer(kind, p.x, p.y));
    }
    void mouse(std::initializer_list<std::pair<host::InputEvent::Kind, POINT>> events,
               uint8_t modifiers = 0) {
        if (modifiers) host().schedule(host().elapsed(), key(true, VK_SHIFT, 0, modifiers));
        for (const auto& [kind, p] : events) schedule(kind, p);
        if (modifiers) host().schedule(host().elapsed(), key(false, VK_SHIFT, 0, 0));
        deliver(dialog);
    }
};

TEST_F(EditMouseTest, PressesPlaceTheCaretAndDragsSelect) {
    using Kind = host::InputEvent::Kind;
    SetDlgItemText(dialog, kNameEdit, "abcdef");
    focusOn(kGoButton);
    struct Case {
        const char* what;
        int downAt, upAt;  // client x of the press and the release
        DWORD selection;
    } cases[] = {
        {"left half of c", boundary(2) + 1, boundary(2) + 1, MAKELONG(2, 2)},
        {"right half of c", boundary(3) - 1, boundary(3) - 1, MAKELONG(3, 3)},
        {"past the text", boundary(6) + 30, boundary(6) + 30, MAKELONG(6, 6)},
        {"before the text", 0, 0, MAKELONG(0, 0)},
        {"a drag from b to e", boundary(1) + 1, boundary(4) + 1, MAKELONG(1, 4)},
        {"a drag back from e to b", boundary(4) + 1, boundary(1) + 1, MAKELONG(1, 4)},
        {"a drag out of the field to the right", boundary(2) + 1, 400, MAKELONG(2, 6)},
    };
    for (const Case& c : cases) {
        mouse({{Kind::PointerMove, at(c.downAt)},
               {Kind::ButtonDown, at(c.downAt)},
               {Kind::PointerMove, at(c.upAt)},
               {Kind::ButtonUp, at(c.upAt)}});
        EXPECT_EQ(selection(kNameEdit), c.selection) << c.what;
        EXPECT_EQ(focusId(), kNameEdit) << c.what;
        // The caret stands where the drag ended.
        POINT caret;
        GetCaretPos(&caret);
        const DWORD expected = c.selection;
        const int end = c.upAt < c.downAt ? LOWORD(expected) : HIWORD(expected);
        EXPECT_EQ(caret.x, boundary(end)) << c.what;
    }
    // Shift stretches the selection from where it began.
    mouse({{Kind::ButtonDown, at(boundary(1) + 1)}, {Kind::ButtonUp, at(boundary(1) + 1)}});
    mouse({{Kind::ButtonDown, at(boundary(5) + 1)}, {Kind::ButtonUp, at(boundary(5) + 1)}},
          host::kShift);
    EXPECT_EQ(selection(kNameEdit), MAKELONG(1, 5));
}

TEST_F(EditMouseTest, ADoubleClickSelectsTheWord) {
    using Kind = host::InputEvent::Kind;
    struct Case {
        WORD id;
        const char* text;
        int character;  // the one double-clicked
        DWORD selection;
    } cases[] = {
        {kNameEdit, "one two  three", 5, MAKELONG(4, 7)},
        {kNameEdit, "one two  three", 0, MAKELONG(0, 3)},
        {kNameEdit, "one two  three", 8, MAKELONG(7, 9)},  // the blanks between
        {kNameEdit, "one two  three", 13, MAKELONG(9, 14)},
        {kPasswordEdit, "one two", 1, MAKELONG(0, 7)},  // shows no words: all of it
    };
    for (const Case& c : cases) {
        SetDlgItemText(dialog, c.id, c.text);
        focusOn(c.id);
        HWND edit = item(c.id);
        HDC dc = GetDC(edit);
        HGDIOBJ previous = SelectObject(dc, HGDIOBJ(WORD(SendMessage(edit, WM_GETFONT, 0, 0))));
        char shown[64] = {};
        GetWindowText(edit, shown, sizeof shown);
        if (c.id == kPasswordEdit)
            for (char* p = shown; *p; ++p) *p = '*';
        const int left = c.character ? LOWORD(GetTextExtent(dc, shown, INT(c.character))) : 0;
        SelectObject(dc, previous);
        ReleaseDC(edit, dc);
        POINT p{INT(2 + left + 1), 6};
        ClientToScreen(edit, &p);
        mouse({{Kind::PointerMove, p},
               {Kind::ButtonDown, p},
               {Kind::ButtonUp, p},
               {Kind::ButtonDown, p},
               {Kind::ButtonUp, p}});
        EXPECT_EQ(selection(c.id), c.selection) << c.text << " at " << c.character;
        // A later click is a click again, and leaves one caret.
        host().schedule(host().elapsed() + 1000, pointer(Kind::ButtonDown, p.x, p.y));
        host().schedule(host().elapsed() + 1000, pointer(Kind::ButtonUp, p.x, p.y));
        host().wait(host().now() + 1000);
        deliver(dialog);
        EXPECT_EQ(LOWORD(selection(c.id)), HIWORD(selection(c.id))) << c.text;
    }
}

TEST_F(ControlsTest, GetTextFitsTheBuffer) {
    SetDlgItemText(dialog, kNameEdit, "abcdef");
    char buffer[4] = "zzz";
    EXPECT_EQ(SendDlgItemMessage(dialog, kNameEdit, WM_GETTEXT, sizeof buffer, LPARAM(buffer)), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(SendDlgItemMessage(dialog, kNameEdit, WM_GETTEXT, 0, LPARAM(buffer)), 0);
    EXPECT_EQ(SendDlgItemMessage(dialog, kNameEdit, WM_GETTEXTLENGTH, 0, 0), 6);
    EXPECT_EQ(GetDlgItemText(dialog, 999, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ControlsTest, APasswordEditShowsStarsAndKeepsTheText) {
    EXPECT_EQ(SendDlgItemMessage(dialog, kPasswordEdit, EM_GETPASSWORDCHAR, 0, 0), '*');
    // Two texts of different letters look the same.
    RECT r;
    GetWindowRect(item(kPasswordEdit), &r);
    auto picture = [&](const char* value) {
        SetDlgItemText(dialog, kPasswordEdit, value);
        UpdateWindow(item(kPasswordEdit));
        std::vector<uint32_t> pixels;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) pixels.push_back(pixel(x, y));
        return pixels;
    };
    const auto narrow = picture("iiii");
    const auto wide = picture("WWWW");
    EXPECT_EQ(narrow, wide);
    EXPECT_NE(narrow, picture("ii"));
    EXPECT_EQ(text(kPasswordEdit), "ii");
}

// Three of six stars selected with Shift+Left: only their cells turn to
// the highlight, the text's height from the first one's left edge to the
// last one's right edge; the other stars and the rest of the field stay.
TEST_F(ControlsTest, ASelectionHighlightsOnlyTheSelectedCharactersCells) {
    constexpr uint32_t kHighlight = 0x000080, kWhite = 0xFFFFFF, kBlack = 0x000000;
    HWND edit = item(kPasswordEdit);
    SetDlgItemText(dialog, kPasswordEdit, "secret");
    focusOn(kPasswordEdit);
    SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(6, 6));
    host().schedule(host().elapsed(), key(true, VK_SHIFT, 0, host::kShift));
    for (int i = 0; i < 3; ++i) press(VK_LEFT, host::kShift);
    host().schedule(host().elapsed(), key(false, VK_SHIFT, 0, 0));
    deliver(dialog);
    ASSERT_EQ(selection(kPasswordEdit), MAKELONG(3, 6));
    HideCaret(edit);  // it inverts a column at the selection's start

    HDC dc = GetDC(edit);
    HGDIOBJ previous = SelectObject(dc, HGDIOBJ(WORD(SendMessage(edit, WM_GETFONT, 0, 0))));
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    const int first = LOWORD(GetTextExtent(dc, "***", 3)),
              last = LOWORD(GetTextExtent(dc, "******", 6));
    SelectObject(dc, previous);
    ReleaseDC(edit, dc);
    RECT client;
    GetClientRect(edit, &client);
    const int top = (client.bottom - metrics.tmHeight) / 2;
    const win16::Rect cells{2 + first, top, 2 + last, top + metrics.tmHeight};
    const win16::Rect unselected{2, top, 2 + first, top + metrics.tmHeight};

    int highlightInside = 0, otherInside = 0, highlightOutside = 0, starsBefore = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            POINT p{INT(x), INT(y)};
            ClientToScreen(edit, &p);
            const uint32_t colour = pixel(p.x, p.y);
            if (cells.contains(x, y)) {
                highlightInside += colour == kHighlight;
                otherInside += colour != kHighlight && colour != kWhite;
            } else {
                highlightOutside += colour == kHighlight;
                starsBefore += unselected.contains(x, y) && colour == kBlack;
            }
        }
    EXPECT_GT(highlightInside, cells.width() * cells.height() / 2);
    EXPECT_EQ(otherInside, 0) << "the selected stars in the highlight's text colour";
    EXPECT_EQ(highlightOutside, 0) << "the highlight beyond the selected cells";
    EXPECT_GT(starsBefore, 0) << "the unselected stars";
}

TEST_F(ControlsTest, AnIconControlTakesItsIconsSize) {
    HWND pictures =
        CreateDialog(instance, MAKEINTRESOURCE(kControlsDialog), nullptr, recordingProc);
    ASSERT_TRUE(pictures);
    HWND icon = GetDlgItem(pictures, 201);
    HICON hand = LoadIcon(nullptr, IDI_HAND);
    HICON exclamation = LoadIcon(nullptr, IDI_EXCLAMATION);
    ASSERT_TRUE(hand && exclamation);
    EXPECT_EQ(SendMessage(icon, STM_GETICON, 0, 0), 0);
    EXPECT_EQ(SendMessage(icon, STM_SETICON, WPARAM(WORD(hand)), 0), 0);
    EXPECT_EQ(HICON(WORD(SendMessage(icon, STM_SETICON, WPARAM(WORD(exclamation)), 0))), hand);
    EXPECT_EQ(HICON(WORD(SendMessage(icon, STM_GETICON, 0, 0))), exclamation);
    RECT r;
    GetClientRect(icon, &r);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYICON));
    DestroyWindow(pictures);
}

}  // namespace
}  // namespace usertest
