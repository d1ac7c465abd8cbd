// The window at a point, as the mouse finds it and as WindowFromPoint and
// ChildWindowFromPoint report it: group boxes and labels let the mouse
// through to what lies beneath them, hidden and disabled controls are passed
// over, and DefWindowProc answers the hit codes of a window's parts.
#include <gmock/gmock.h>

#include <functional>

#include "dialog_fixture.h"
#include "user_state.h"

namespace usertest {
namespace {

using ::testing::ElementsAre;
using win16::user::windowAtPoint;

// The controls of dialog 400 (see the fixture script).
enum : WORD {
    kHitsDialog = 400,
    kGroup = 401,
    kInside = 402,  // a check box inside the group box
    kLabel = 403,   // a static control inside it
    kFront = 404,   // over Back where they overlap
    kBack = 405,
    kHidden = 406,    // over Under
    kDisabled = 407,  // over Under
    kUnder = 408,
    kAlone = 409,  // disabled, over nothing but the dialog
};
constexpr WORD kTheDialog = 0;
constexpr WORD kNoWindow = 0xFFFF;

class HitTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        dialog = CreateDialog(instance, MAKEINTRESOURCE(kHitsDialog), nullptr, recordingProc);
        ASSERT_TRUE(dialog);
        ShowWindow(dialog, SW_SHOWNORMAL);
        deliver(dialog);
    }
    RECT rectOf(WORD id) {
        RECT r;
        GetWindowRect(id == kTheDialog ? dialog : GetDlgItem(dialog, id), &r);
        return r;
    }
    POINT middleOf(WORD id) {
        const RECT r = rectOf(id);
        return {INT((r.left + r.right) / 2), INT((r.top + r.bottom) / 2)};
    }
    HWND windowOf(WORD id) {
        if (id == kNoWindow) return HWND{};
        return id == kTheDialog ? dialog : GetDlgItem(dialog, id);
    }
    // The left button pressed and released at a screen point.
    void clickAt(POINT p) {
        using Kind = host::InputEvent::Kind;
        const uint32_t now = host().elapsed();
        host().schedule(now, pointer(Kind::PointerMove, p.x, p.y));
        host().schedule(now, pointer(Kind::ButtonDown, p.x, p.y));
        host().schedule(now, pointer(Kind::ButtonUp, p.x, p.y));
        deliver(dialog);
    }
    HWND dialog{};
};

TEST_F(HitTest, TheMouseFindsTheControlUnderGroupBoxesAndLabelsAndPassesOverHiddenAndDisabled) {
    const int frame = GetSystemMetrics(SM_CXDLGFRAME);
    struct Case {
        const char* where;
        std::function<POINT()> point;
        WORD window;
        INT hit;
    } cases[] = {
        {"a check box inside the group box", [&] { return middleOf(kInside); }, kInside, HTCLIENT},
        {"a label inside the group box", [&] { return middleOf(kLabel); }, kTheDialog, HTCLIENT},
        {"the group box away from its controls",
         [&] {
             const RECT g = rectOf(kGroup);
             return POINT{INT(g.left + 2), INT(g.bottom - 3)};
         },
         kTheDialog, HTCLIENT},
        {"where two buttons overlap",
         [&] {
             const RECT b = rectOf(kBack);
             return POINT{INT(b.left + 2), INT(b.top + 2)};
         },
         kFront, HTCLIENT},
        {"the lower button alone",
         [&] {
             const RECT b = rectOf(kBack);
             return POINT{INT(b.right - 2), INT(b.bottom - 2)};
         },
         kBack, HTCLIENT},
        {"a hidden button over another", [&] { return middleOf(kHidden); }, kUnder, HTCLIENT},
        {"a disabled button over another", [&] { return middleOf(kDisabled); }, kUnder, HTCLIENT},
        {"a disabled button alone", [&] { return middleOf(kAlone); }, kTheDialog, HTCLIENT},
        {"the caption",
         [&] {
             const RECT d = rectOf(kTheDialog);
             return POINT{INT((d.left + d.right) / 2), INT(d.top + frame + 8)};
         },
         kTheDialog, HTCAPTION},
        {"the system-menu box",
         [&] {
             const RECT d = rectOf(kTheDialog);
             return POINT{INT(d.left + frame + 4), INT(d.top + frame + 4)};
         },
         kTheDialog, HTSYSMENU},
        {"the dialog frame",
         [&] {
             const RECT d = rectOf(kTheDialog);
             return POINT{INT(d.left + 1), INT((d.top + d.bottom) / 2)};
         },
         kTheDialog, HTBORDER},
        {"off every window",
         [] {
             return POINT{630, 470};
         },
         kNoWindow, HTNOWHERE},
    };
    for (const Case& c : cases) {
        const POINT p = c.point();
        const auto found = windowAtPoint(p.x, p.y);
        EXPECT_EQ(found.window, windowOf(c.window)) << c.where;
        EXPECT_EQ(found.hit, c.hit) << c.where;
        EXPECT_EQ(WindowFromPoint(p), windowOf(c.window)) << c.where;
    }
}

TEST_F(HitTest, ChildWindowFromPointAsksNothingAndSkipsNothing) {
    struct Case {
        const char* where;
        std::function<POINT()> point;  // screen coordinates
        WORD window;
    } cases[] = {
        // The group box comes first in the list of children, and holds it.
        {"a label inside the group box", [&] { return middleOf(kLabel); }, kGroup},
        {"the group box away from its controls",
         [&] {
             const RECT g = rectOf(kGroup);
             return POINT{INT(g.left + 2), INT(g.bottom - 3)};
         },
         kGroup},
        {"a hidden button over another", [&] { return middleOf(kHidden); }, kHidden},
        {"a disabled button over another", [&] { return middleOf(kDisabled); }, kDisabled},
        {"the caption",
         [&] {
             const RECT d = rectOf(kTheDialog);
             return POINT{INT((d.left + d.right) / 2), INT(d.top + 10)};
         },
         kTheDialog},
        {"off the dialog",
         [] {
             return POINT{630, 470};
         },
         kNoWindow},
    };
    for (const Case& c : cases) {
        POINT p = c.point();
        ScreenToClient(dialog, &p);
        EXPECT_EQ(ChildWindowFromPoint(dialog, p), windowOf(c.window)) << c.where;
    }
}

TEST_F(HitTest, ClicksReachTheControlUnderAGroupBoxAndTheDialogUnderADisabledControl) {
    std::vector<std::pair<UINT, POINT>> atDialog;
    dialogHandler = [&](HWND, UINT m, WPARAM, LPARAM lParam) -> std::optional<BOOL> {
        if (m == WM_LBUTTONDOWN)
            atDialog.push_back({m, POINT{INT(SHORT(LOWORD(lParam))), INT(SHORT(HIWORD(lParam)))}});
        return std::nullopt;
    };
    clickAt(middleOf(kInside));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kInside), 1u);
    EXPECT_EQ(focusId(), kInside);
    clickAt(middleOf(kDisabled));  // presses the button beneath it
    EXPECT_THAT(commands, ElementsAre(Command{kInside, BN_CLICKED}, Command{kUnder, BN_CLICKED}));
    // The label and the disabled button alone: the dialog has the press, in
    // its client coordinates, and nothing else happens.
    commands.clear();
    for (WORD id : {kLabel, kAlone}) {
        atDialog.clear();
        const POINT p = middleOf(id);
        clickAt(p);
        POINT client = p;
        ScreenToClient(dialog, &client);
        ASSERT_EQ(atDialog.size(), 1u) << id;
        EXPECT_EQ(atDialog[0].second.x, client.x) << id;
        EXPECT_EQ(atDialog[0].second.y, client.y) << id;
    }
    EXPECT_THAT(commands, ElementsAre());
    EXPECT_EQ(focusId(), kUnder);
}

// Top-level windows: one that answers HTTRANSPARENT lets the mouse through to
// the window beneath; a disabled one takes a press as HTERROR, with a beep,
// and WindowFromPoint does not retrieve it.
class TopLevelHitTest : public UserTest {
  protected:
    void SetUp() override {
        registerLogged();
        handler = [this](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_NCHITTEST && h == seeThrough) return HTTRANSPARENT;
            return std::nullopt;
        };
        plain = create("plain", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
        seeThrough = create("through", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        disabled = create("disabled", WS_POPUP | WS_VISIBLE | WS_DISABLED, 150, 0, 100, 100);
        pump();
        take();
    }
    // The handler speaks of this fixture's windows: gone before the windows
    // are destroyed at the end.
    void TearDown() override { handler = nullptr; }
    HWND plain{}, seeThrough{}, disabled{};
};

TEST_F(TopLevelHitTest, SeeThroughAndDisabledWindows) {
    struct Case {
        POINT point;
        HWND window;
        INT hit;
        HWND fromPoint;  // what WindowFromPoint says
    } cases[] = {
        {{50, 50}, plain, HTCLIENT, plain},
        {{200, 50}, disabled, HTERROR, plain},
        {{200, 150}, plain, HTCLIENT, plain},
    };
    for (const Case& c : cases) {
        const auto found = windowAtPoint(c.point.x, c.point.y);
        EXPECT_EQ(found.window, c.window) << c.point.x << "," << c.point.y;
        EXPECT_EQ(found.hit, c.hit) << c.point.x << "," << c.point.y;
        EXPECT_EQ(WindowFromPoint(c.point), c.fromPoint) << c.point.x << "," << c.point.y;
    }

    // A press on the disabled window goes nowhere: the window is told of it
    // only by WM_SETCURSOR with HTERROR, whose default handling beeps. One
    // through the see-through window reaches the window beneath.
    std::vector<std::pair<INT, UINT>> cursorAsks;  // at the disabled window
    handler = [this, &cursorAsks](HWND h, UINT m, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (m == WM_NCHITTEST && h == seeThrough) return HTTRANSPARENT;
        if (m == WM_SETCURSOR && h == disabled)
            cursorAsks.emplace_back(INT(SHORT(LOWORD(lParam))), UINT(HIWORD(lParam)));
        return std::nullopt;
    };
    using Kind = host::InputEvent::Kind;
    for (POINT p : {POINT{200, 50}, POINT{50, 50}}) {
        host().schedule(host().elapsed(), pointer(Kind::ButtonDown, p.x, p.y));
        host().schedule(host().elapsed(), pointer(Kind::ButtonUp, p.x, p.y));
    }
    host().wait(host().now());
    pump();
    EXPECT_THAT(cursorAsks, ElementsAre(std::pair<INT, UINT>{HTERROR, WM_LBUTTONDOWN},
                                        std::pair<INT, UINT>{HTERROR, WM_LBUTTONUP}));
    std::vector<std::string> buttons;
    for (const std::string& e : take())
        if (e.find("BUTTON") != std::string::npos) buttons.push_back(e);
    EXPECT_THAT(buttons, ElementsAre("plain:WM_LBUTTONDOWN", "plain:WM_LBUTTONUP"));
}

}  // namespace
}  // namespace usertest
