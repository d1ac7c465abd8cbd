// MessageBox: its button sets and what each returns, the default button,
// Escape, its place on the screen and its owner, the layout of its text,
// and the message-filter hook inside its loop.
#include <gmock/gmock.h>

#include "dialog_fixture.h"

namespace usertest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// What a message box looked like from inside its loop: the hook looks at it
// on the first message of each box.
struct Seen {
    HWND box{};
    std::vector<std::pair<WORD, std::string>> buttons;  // id and text, left to right
    WORD focus = 0;
    WORD bordered = 0;  // the button with the default border
    RECT frame{};
    bool ownerEnabled = true;
};
std::vector<Seen> boxes;
std::vector<std::pair<INT, UINT>> filtered;  // code and key of each WM_KEYDOWN
HWND boxOwner;
HOOKPROC nextFilter;

LRESULT Inspect(INT code, WPARAM wParam, LPARAM lParam) {
    if (code < 0) return LRESULT(DefHookProc(code, wParam, lParam, &nextFilter));
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (msg->message == WM_KEYDOWN) filtered.emplace_back(code, UINT(msg->wParam));
    HWND box = GetActiveWindow();
    if (box && (boxes.empty() || boxes.back().box != box)) {
        Seen seen;
        seen.box = box;
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            const LRESULT dlgCode = SendMessage(c, WM_GETDLGCODE, 0, 0);
            if (!(dlgCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
            char text[32];
            GetWindowText(c, text, sizeof text);
            seen.buttons.emplace_back(WORD(GetDlgCtrlID(c)), text);
            if (dlgCode & DLGC_DEFPUSHBUTTON) seen.bordered = WORD(GetDlgCtrlID(c));
        }
        std::sort(seen.buttons.begin(), seen.buttons.end(), [&](const auto& a, const auto& b) {
            RECT ra, rb;
            GetWindowRect(GetDlgItem(box, a.first), &ra);
            GetWindowRect(GetDlgItem(box, b.first), &rb);
            return ra.left < rb.left;
        });
        seen.focus = GetFocus() ? WORD(GetDlgCtrlID(GetFocus())) : 0;
        GetWindowRect(box, &seen.frame);
        seen.ownerEnabled = boxOwner ? bool(IsWindowEnabled(boxOwner)) : true;
        boxes.push_back(seen);
    }
    return LRESULT(DefHookProc(code, wParam, lParam, &nextFilter));
}

class MessageBoxTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        boxes.clear();
        filtered.clear();
        boxOwner = nullptr;
        nextFilter = SetWindowsHook(WH_MSGFILTER, Inspect);
    }
};

using Buttons = std::vector<std::pair<WORD, std::string>>;

TEST_F(MessageBoxTest, EachTypeHasItsButtonsAndReturnsTheOnePressed) {
    struct Case {
        UINT type;
        Buttons buttons;
        INT enter;   // Enter on the first button
        INT escape;  // Escape, 0 when it does nothing
    } cases[] = {
        {MB_OK, {{IDOK, "OK"}}, IDOK, IDOK},
        {MB_OKCANCEL, {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}, IDOK, IDCANCEL},
        {MB_ABORTRETRYIGNORE,
         {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}},
         IDABORT,
         0},
        {MB_YESNOCANCEL, {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}}, IDYES, IDCANCEL},
        {MB_YESNO, {{IDYES, "&Yes"}, {IDNO, "&No"}}, IDYES, 0},
        {MB_RETRYCANCEL, {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}}, IDRETRY, IDCANCEL},
    };
    for (const Case& c : cases) {
        boxes.clear();
        later(10, VK_RETURN);
        EXPECT_EQ(MessageBox(nullptr, "Text", "Caption", c.type), c.enter) << c.type;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].buttons, c.buttons) << c.type;
        EXPECT_EQ(boxes[0].focus, c.buttons[0].first);
        EXPECT_EQ(boxes[0].bordered, c.buttons[0].first);

        // Escape; where it does nothing the box waits for the next key.
        later(10, VK_ESCAPE);
        if (!c.escape) later(20, VK_RETURN);
        EXPECT_EQ(MessageBox(nullptr, "Text", "Caption", c.type), c.escape ? c.escape : c.enter)
            << c.type;
        // A mnemonic presses its button.
        if (c.buttons.size() > 1 && c.buttons[1].second[0] == '&') {
            later(10, uint16_t(c.buttons[1].second[1]));
            EXPECT_EQ(MessageBox(nullptr, "Text", "Caption", c.type), c.buttons[1].first) << c.type;
        }
    }
}

TEST_F(MessageBoxTest, TheSecondButtonCanBeTheDefault) {
    later(10, VK_RETURN);
    EXPECT_EQ(MessageBox(nullptr, "Sure?", "Caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].focus, IDNO);
    EXPECT_EQ(boxes[0].bordered, IDNO);
    // A default past the last button is the last one.
    later(10, VK_RETURN);
    EXPECT_EQ(MessageBox(nullptr, "Sure?", "Caption", MB_OK | MB_DEFBUTTON3), IDOK);
}

TEST_F(MessageBoxTest, ItIsCentredOnTheScreenAndDisablesItsOwner) {
    registerLogged();
    boxOwner = create("owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    later(10, VK_RETURN);
    EXPECT_EQ(MessageBox(boxOwner, "The value for Old Password is not correct.", "Change Password",
                         MB_ICONHAND),
              IDOK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(boxOwner));
    EXPECT_EQ(GetActiveWindow(), boxOwner);
    const RECT& r = boxes[0].frame;
    EXPECT_NEAR((r.left + r.right) / 2, 320, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, 240, 1);
    EXPECT_FALSE(IsWindow(boxes[0].box));
}

// On a screen of two monitors (a small one at the top left, a larger one
// beside it and lower), a dialog without an owner opens at its template
// place within the pointer's monitor (the nearest one when the pointer is
// between them); a message box centres on its owner's monitor, or without
// an owner on the pointer's.
TEST_F(MessageBoxTest, OnTwoMonitorsDialogsFollowThePointerAndBoxesTheirOwner) {
    HWND alone = openKeys();
    ASSERT_TRUE(alone);
    RECT home;
    GetWindowRect(alone, &home);
    DestroyWindow(alone);
    host().setMonitors({{0, 0, 160, 120}, {160, 40, 640, 480}});
    struct Case {
        int pointerX, pointerY;
        int dx, dy;  // from where it opens on a screen of one monitor
    } cases[] = {{400, 300, 160, 40}, {50, 50, 0, 0}, {50, 300, 160, 40}};
    for (const Case& c : cases) {
        host().warpPointer(c.pointerX, c.pointerY);
        HWND dialog = openKeys();
        ASSERT_TRUE(dialog);
        RECT r;
        GetWindowRect(dialog, &r);
        EXPECT_EQ(r.left, home.left + c.dx) << c.pointerX << "," << c.pointerY;
        EXPECT_EQ(r.top, home.top + c.dy) << c.pointerX << "," << c.pointerY;
        DestroyWindow(dialog);
    }

    registerLogged();
    auto centreOfBox = [&](HWND owner) {
        later(10, VK_RETURN);
        MessageBox(owner, "The passwords differ.", "Change Password", MB_ICONHAND);
        const RECT& r = boxes.back().frame;
        return std::pair{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    boxOwner = create("right", WS_POPUP | WS_VISIBLE, 300, 200, 200, 100);
    host().warpPointer(50, 50);  // the owner counts, not the pointer
    auto [x, y] = centreOfBox(boxOwner);
    EXPECT_NEAR(x, 400, 1);
    EXPECT_NEAR(y, 260, 1);
    // An owner across both belongs to the one holding its centre.
    boxOwner = create("left", WS_POPUP | WS_VISIBLE, 20, 10, 200, 80);
    std::tie(x, y) = centreOfBox(boxOwner);
    EXPECT_NEAR(x, 80, 1);
    EXPECT_NEAR(y, 60, 1);
    boxOwner = nullptr;
    host().warpPointer(600, 400);
    std::tie(x, y) = centreOfBox(nullptr);
    EXPECT_NEAR(x, 400, 1);
    EXPECT_NEAR(y, 260, 1);
}

TEST_F(MessageBoxTest, LineFeedsBreakTheTextAndLongLinesWrap) {
    auto textHeight = [&](const char* text) {
        later(10, VK_RETURN);
        MessageBox(nullptr, text, "Caption", MB_OK);
        return boxes.back().frame;
    };
    const RECT one = textHeight("One line");
    const RECT three = textHeight("One\nTwo\n\nFour");
    const RECT wrapped = textHeight(
        "Not enough memory to start Help. Quit one or more applications to increase available "
        "memory, and then try again. Not enough memory to start Help.");
    TEXTMETRIC metrics{};
    HDC dc = GetDC(nullptr);
    GetTextMetrics(dc, &metrics);
    ReleaseDC(nullptr, dc);
    // Four lines (one empty) make the box three lines taller.
    EXPECT_EQ((three.bottom - three.top) - (one.bottom - one.top), 3 * metrics.tmHeight);
    // A long line wraps within five eighths of the screen.
    EXPECT_LE(wrapped.right - wrapped.left, 640 * 5 / 8 + 80);
    EXPECT_GE((wrapped.bottom - wrapped.top) - (one.bottom - one.top), metrics.tmHeight);
}

TEST_F(MessageBoxTest, TheHookSeesF1InsideTheBoxsLoop) {
    later(10, VK_F1);
    later(20, VK_RETURN);
    EXPECT_EQ(MessageBox(nullptr, "Text", "Caption", MB_OKCANCEL), IDOK);
    EXPECT_THAT(filtered, ElementsAre(std::pair<INT, UINT>{MSGF_DIALOGBOX, VK_F1},
                                      std::pair<INT, UINT>{MSGF_DIALOGBOX, VK_RETURN}));
}

}  // namespace
}  // namespace usertest
