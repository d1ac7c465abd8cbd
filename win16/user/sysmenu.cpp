// System menus: the standard items of a window's control menu, their
// enabled and greyed states, and the menu run with the keyboard and the mouse
// in a modal loop of its own.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "controls.h"
#include "look.h"
#include "rect.h"
#include "sysmenu.h"
#include "user_state.h"

namespace win16::user {

namespace {

// Keeps one control menu for a window, made when it is first asked for, and runs it as a popup in
// its own message loop. The menu lives in the handle table and is found again through a map from
// window to handle; GetSystemMenu and EnableMenuItem work on that stored object, and
// systemCommandEnabled reads it. trackSystemMenu copies the items into a Popup on its stack and
// publishes it through activePopup, which the popup's window procedure reads. Keys and mouse
// messages set the chosen command and end the loop, and the command is then posted to the window
// as WM_SYSCOMMAND.
struct MenuItem {
    UINT id;  // 0 for a separator
    // The label, with & before its mnemonic; a tab separates it from the accelerator shown at the
    // right.
    std::string text;
    UINT flags;  // MF_GRAYED, MF_DISABLED
};

class MenuObject : public HandleObject {
  public:
    MenuObject() : HandleObject(HandleKind::Menu) {}
    static bool accepts(HandleKind kind) { return kind == HandleKind::Menu; }
    std::string describe() const override { return "system menu of window " + owner; }

    std::string owner;
    std::vector<MenuItem> items;
};

class SystemMenus : public SystemPart {
  public:
    explicit SystemMenus(System&) {}
    // An entry here and its object in the handle table must come and go together: menuFor adds
    // both, destroySystemMenu removes both.
    std::map<WORD, WORD> menuOf;  // window -> menu handle
};

SystemMenus& menus() {
    return System::current().part<SystemMenus>();
}

MenuObject* menuObject(HMENU menu) {
    return System::current().handles().get<MenuObject>(menu.value());
}

// A dialog's control menu holds Move and Close; other windows the full set.
std::vector<MenuItem> standardItems(HWND window) {
    const LONG style = GetWindowLong(window, GWL_STYLE);
    // A window without a sizing border counts as a dialog here, even without WS_EX_DLGMODALFRAME.
    const bool dialogFrame =
        (GetWindowLong(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME) || !(style & WS_THICKFRAME);
    if (dialogFrame) return {{SC_MOVE, "&Move", 0}, {SC_CLOSE, "&Close\tAlt+F4", 0}};
    return {{SC_RESTORE, "&Restore", MF_GRAYED},
            {SC_MOVE, "&Move", 0},
            {SC_SIZE, "&Size", 0},
            {SC_MINIMIZE, "Mi&nimize", 0},
            {SC_MAXIMIZE, "Ma&ximize", 0},
            {0, "", 0},
            {SC_CLOSE, "&Close\tAlt+F4", 0},
            {0, "", 0},
            {SC_TASKLIST, "S&witch To...\tCtrl+Esc", 0}};
}

// The items follow the window's style at the moment of creation; a later style change shows only
// after destroySystemMenu has dropped the menu. Without `create` this is a pure lookup, and NULL
// means that no menu has been made yet.
HMENU menuFor(HWND window, bool create) {
    auto found = menus().menuOf.find(window.value());
    if (found != menus().menuOf.end()) return HMENU(found->second);
    if (!create || !IsWindow(window)) return NULL;
    auto menu = std::make_unique<MenuObject>();
    menu->owner = std::to_string(window.value());
    menu->items = standardItems(window);
    WORD handle = System::current().handles().insert(std::move(menu));
    // Nothing is recorded when the handle table gives no handle, so a later call tries again.
    if (!handle) return NULL;
    menus().menuOf[window.value()] = handle;
    return HMENU(handle);
}

bool selectable(const MenuItem& item) {
    return item.id && !(item.flags & (MF_GRAYED | MF_DISABLED));
}

// The popup of a menu: its own window, drawn in the menu colours.
struct Popup {
    HWND owner;
    // A copy: EnableMenuItem called while the menu is open changes the stored menu, not what is
    // showing.
    std::vector<MenuItem> items;
    // Index into items, -1 for none. The mouse can put it on a separator or a greyed item, so it
    // must be checked with selectable before it is acted on.
    int selected = -1;
    INT itemHeight = 18;
    INT width = 0;
    bool done = false;
    bool pressed = false;  // the left button went down while the menu was open
    UINT chosen = 0;
};

// Non-null while a menu is open. It gives the window procedure its state and keeps trackSystemMenu
// from opening a second menu inside the first.
Popup* activePopup;

// Row 0 starts at 1, below the outline: with a height of 18, row 2 starts at 1 + 36 = 37. The
// mouse code in PopupWindowProc inverts this, so the two must change together.
INT itemTop(const Popup& popup, int index) {
    return (INT)(1 + index * popup.itemHeight);
}

LRESULT PopupWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Popup* popup = activePopup;
    if (!popup) return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT client;
            GetClientRect(window, &client);
            fillSolid(dc, fromRECT(client), GetSysColor(COLOR_MENU));
            drawOutline(dc, fromRECT(client), GetSysColor(COLOR_WINDOWFRAME));
            SetBkMode(dc, TRANSPARENT);
            for (int i = 0; i < (int)popup->items.size(); ++i) {
                const MenuItem& item = popup->items[i];
                RECT row{1, itemTop(*popup, i), (INT)(client.right - 1),
                         (INT)(itemTop(*popup, i) + popup->itemHeight)};
                if (!item.id) {
                    // A separator takes a full row and is drawn as a one-pixel line through its
                    // middle: a row from 91 to 109 gets it at 100.
                    const int middle = (row.top + row.bottom) / 2;
                    fillSolid(dc, {row.left, middle, row.right, middle + 1},
                              GetSysColor(COLOR_MENUTEXT));
                    continue;
                }
                const bool highlighted = i == popup->selected;
                if (highlighted) fillSolid(dc, fromRECT(row), GetSysColor(COLOR_HIGHLIGHT));
                // Grey wins over the highlight colour, so an unavailable item still looks
                // unavailable when selected. MF_DISABLED alone leaves the normal colour, though
                // the item can't be chosen.
                SetTextColor(dc, GetSysColor(item.flags & MF_GRAYED ? COLOR_GRAYTEXT
                                             : highlighted          ? COLOR_HIGHLIGHTTEXT
                                                                    : COLOR_MENUTEXT));
                std::string text = item.text;
                std::string accelerator;
                // "&Close\tAlt+F4" becomes "&Close" at the left and "Alt+F4" at the right of the
                // same rectangle.
                auto tab = text.find('\t');
                if (tab != std::string::npos) {
                    accelerator = text.substr(tab + 1);
                    text.resize(tab);
                }
                RECT textRect = row;
                textRect.left = (INT)(textRect.left + 16);
                textRect.right = (INT)(textRect.right - 8);
                DrawText(dc, text.c_str(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
                if (!accelerator.empty())
                    DrawText(dc, accelerator.c_str(), -1, &textRect,
                             DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            }
            EndPaint(window, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN: popup->pressed = true; [[fallthrough]];
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP: {
            // With the capture set, points outside the popup arrive too and can be negative;
            // without the cast to SHORT, -5 would read as 65531.
            const int y = (SHORT)HIWORD(lParam);
            const int x = (SHORT)LOWORD(lParam);
            RECT client;
            GetClientRect(window, &client);
            int index = -1;
            // The test y >= 1 has to come before the division, which rounds toward zero: y = -5
            // would otherwise give row 0. With a height of 18, y = 37 gives 36 / 18 = 2.
            if (x >= 0 && x < client.right && y >= 1) index = (y - 1) / popup->itemHeight;
            if (index >= (int)popup->items.size()) index = -1;
            if (index != popup->selected) {
                popup->selected = index;
                // No erase is needed, since WM_PAINT fills the whole client area itself.
                InvalidateRect(window, NULL, FALSE);
            }
            if (message == WM_LBUTTONUP) {
                // A release on a separator or an unavailable item meets neither branch, and the
                // menu stays open.
                if (index >= 0 && selectable(popup->items[index])) {
                    popup->chosen = popup->items[index].id;
                    popup->done = true;
                } else if (index < 0 && popup->pressed) {
                    // Released away from the menu: it goes. The release of the
                    // click on the system-menu box that opened it leaves it open.
                    popup->done = true;
                }
            }
            return 0;
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

void registerPopupClass() {
    // CS_SAVEBITS makes SetWindowPos save the screen under the popup when it is shown, so closing
    // it can put the picture back without the windows below painting again.
    registerSystemClass("#32768", PopupWindowProc, CS_SAVEBITS, 0, IDC_ARROW);
}

// Steps with wrap-around and skips separators, but stops on greyed items. Adding count before the
// second % keeps the index positive: from 0 up in nine items, -1 becomes 8. At most count steps
// are tried, so a list of nothing but separators still ends the loop.
void moveSelection(Popup& popup, int step) {
    const int count = (int)popup.items.size();
    int index = popup.selected;
    for (int i = 0; i < count; ++i) {
        index = ((index + step) % count + count) % count;
        if (popup.items[index].id) break;
    }
    popup.selected = index;
}

// Returns true when the message is used up and must not be dispatched. The focus stays with the
// menu's owner, so keys are addressed to that window and have to be caught here before they reach
// it. Key releases return false and go on as usual.
bool handleMenuKey(Popup& popup, MSG& msg) {
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        switch (msg.wParam) {
            case VK_UP: moveSelection(popup, -1); return true;
            case VK_DOWN: moveSelection(popup, 1); return true;
            case VK_ESCAPE:
            case VK_MENU: popup.done = true; return true;
            case VK_RETURN:
                if (popup.selected >= 0 && selectable(popup.items[popup.selected])) {
                    popup.chosen = popup.items[popup.selected].id;
                    popup.done = true;
                }
                return true;
        }
        // Any other key is translated, so that its character comes next and
        // picks the item it is the mnemonic of.
        TranslateMessage(&msg);
        return true;
    }
    if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
        const CHAR wanted = AnsiUpperChar((CHAR)msg.wParam);
        for (const MenuItem& item : popup.items) {
            // The first item with this mnemonic takes the character even if it is unavailable; the
            // menu then stays open. The typed character is in upper case, so mnemonicOf must
            // answer in upper case too.
            if (item.id && mnemonicOf(item.text.c_str()) == wanted) {
                if (selectable(item)) {
                    popup.chosen = item.id;
                    popup.done = true;
                }
                return true;
            }
        }
        return true;
    }
    return false;
}

// Whether a press is the second of a double click on the window's
// system-menu box, the first being the press that opened the menu.
bool isDoubleClickOnBox(HWND window, const MSG& press, DWORD firstTime, DWORD firstWhere) {
    RECT frame;
    GetWindowRect(window, &frame);
    const LONG style = GetWindowLong(window, GWL_STYLE);
    const LONG exStyle = GetWindowLong(window, GWL_EXSTYLE);
    // sysMenuBox works from the window's size, so its box is moved by the window's corner to
    // compare with press.pt, which is in screen coordinates.
    const Rect box =
        sysMenuBox(frame.right - frame.left, frame.bottom - frame.top, DWORD(style), DWORD(exStyle))
            .offset(frame.left, frame.top);
    const int firstX = SHORT(LOWORD(firstWhere)), firstY = SHORT(HIWORD(firstWhere));
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. The double-click metrics are full widths around the first press, hence the halves.
    return box.contains(press.pt.x, press.pt.y) && press.time - firstTime <= GetDoubleClickTime() &&
           std::abs(press.pt.x - firstX) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
           std::abs(press.pt.y - firstY) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
}

}  // namespace

// Asks without creating a menu: a window whose menu was never made has every command enabled, even
// those standardItems would grey. A command that isn't in the menu counts as enabled as well.
bool systemCommandEnabled(HWND window, UINT command) {
    HMENU menu = menuFor(window, false);
    MenuObject* object = menu ? menuObject(menu) : nullptr;
    if (!object) return true;
    for (const MenuItem& item : object->items)
        if (item.id == command) return selectable(item);
    return true;
}

// Handles given out earlier stop working here. The next menuFor builds a fresh menu with the
// standard states, which is how GetSystemMenu reverts one.
void destroySystemMenu(HWND window) {
    auto found = menus().menuOf.find(window.value());
    if (found == menus().menuOf.end()) return;
    System::current().handles().remove(found->second);
    menus().menuOf.erase(found);
}

void trackSystemMenu(HWND window, bool byMouse) {
    if (activePopup || !IsWindow(window)) return;
    // The press that opened the menu, for a second one on the box.
    const DWORD openedAt = DWORD(GetMessageTime());
    // Time and position are read before the loop's first GetMessage, which replaces both with
    // those of the message it fetches.
    const DWORD openedWhere = GetMessagePos();
    HMENU menu = menuFor(window, true);
    MenuObject* object = menu ? menuObject(menu) : nullptr;
    if (!object) return;
    registerPopupClass();

    Popup popup;
    popup.owner = window;
    popup.items = object->items;
    // Measuring has to be finished before the popup shows: GetDC(NULL) discards the saved bits of
    // windows on the screen, and the popup's own would go with them.
    HDC dc = GetDC(NULL);
    INT widest = 0;
    for (const MenuItem& item : popup.items) {
        std::string text = item.text;
        for (char& c : text)
            if (c == '\t') c = ' ';
        widest =
            std::max<INT>(widest, (INT)LOWORD(GetTextExtent(dc, text.c_str(), (INT)text.size())));
    }
    TEXTMETRIC metrics{};
    GetTextMetrics(dc, &metrics);
    ReleaseDC(NULL, dc);
    // The added 2 also keeps the height above zero, which the mouse code divides by.
    popup.itemHeight = (INT)(metrics.tmHeight + 2);
    // The text rectangle loses 1 + 16 pixels at the left and 8 + 1 at the right, so 22 of the 48
    // remain as a gap before the accelerator: widest 100 gives width 148 and 122 for text.
    popup.width = (INT)(widest + 48);
    // In the full set Restore is greyed at first, so the selection starts on Move. With nothing
    // selectable it stays -1.
    for (int i = 0; i < (int)popup.items.size(); ++i)
        if (selectable(popup.items[i])) {
            popup.selected = i;
            break;
        }

    RECT frame;
    GetWindowRect(window, &frame);
    const INT border = (INT)GetSystemMetrics(SM_CXDLGFRAME);
    const INT x = (INT)(frame.left + border);
    const INT y = (INT)(frame.top + border + GetSystemMetrics(SM_CYCAPTION));
    const INT height = (INT)(popup.itemHeight * (INT)popup.items.size() + 2);
    // Set before CreateWindowEx, because creating and showing the window already sends messages to
    // PopupWindowProc.
    activePopup = &popup;
    // The popup lives on this stack frame: forget it however the loop ends
    // (a task stopped while the menu is open unwinds through here).
    struct ForgetPopup {
        ~ForgetPopup() { activePopup = nullptr; }
    } forgetPopup;
    HWND shown = CreateWindowEx(WS_EX_TOPMOST, "#32768", "", WS_POPUP, x, y, popup.width, height,
                                window, NULL, NULL, NULL);
    if (shown) {
        // The menu shows without taking the activation: its window keeps an
        // active caption and its focus while the menu is open.
        ShowWindow(shown, SW_SHOWNOACTIVATE);
        UpdateWindow(shown);
        // The capture brings releases outside the popup to it as well, which is how letting go
        // elsewhere closes the menu.
        SetCapture(shown);
    }

    MSG msg;
    // A dispatched message may destroy the owner, so it is checked on each turn. If the popup
    // couldn't be created, the loop is skipped and nothing is chosen.
    while (shown && !popup.done && IsWindow(window)) {
        if (!GetMessage(&msg, NULL, 0, 0)) {
            // WM_QUIT was meant for the program's own loop: it is posted again so that loop ends
            // too.
            PostQuitMessage((INT)msg.wParam);
            break;
        }
        if (CallMsgFilter(&msg, MSGF_MENU)) continue;
        // Tested before dispatch, as the popup would take this press for one outside itself. The
        // popup's class has no CS_DBLCLKS, so the second press can arrive as a plain
        // WM_LBUTTONDOWN.
        if (byMouse && (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK) &&
            isDoubleClickOnBox(window, msg, openedAt, openedWhere)) {
            popup.chosen = SC_CLOSE;
            popup.done = true;
            continue;
        }
        const int before = popup.selected;
        if (handleMenuKey(popup, msg)) {
            if (popup.selected != before) InvalidateRect(shown, NULL, FALSE);
            continue;
        }
        // A press that went to another window closes the menu and is swallowed, so it does nothing
        // there.
        if (msg.message == WM_LBUTTONDOWN && msg.hwnd != shown) {
            popup.done = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    if (shown) {
        ReleaseCapture();
        DestroyWindow(shown);
    }
    activePopup = nullptr;
    // Posted, not sent, so the command runs after the popup and this loop are gone.
    if (popup.chosen && IsWindow(window)) PostMessage(window, WM_SYSCOMMAND, popup.chosen, 0);
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

// Reverting returns NULL, as there is no menu until the next request makes one.
HMENU GetSystemMenu(HWND window, BOOL revert) {
    if (revert) {
        destroySystemMenu(window);
        return NULL;
    }
    return menuFor(window, true);
}

// Returns the item's previous MF_GRAYED and MF_DISABLED bits, or -1 if the menu or item isn't
// found. Greying an enabled SC_CLOSE returns 0, and systemCommandEnabled then answers false for
// it.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuObject* object = menuObject(menu);
    if (!object) return (BOOL)-1;
    for (std::size_t i = 0; i < object->items.size(); ++i) {
        MenuItem& entry = object->items[i];
        // Positions count separators: in the full set Close is at 6. By command, the test of
        // entry.id keeps an item of 0 from matching a separator.
        const bool matches = (flags & MF_BYPOSITION) ? i == item : entry.id == item && entry.id;
        if (!matches) continue;
        const UINT previous = entry.flags & (MF_GRAYED | MF_DISABLED);
        // Both bits are replaced, so flags with neither of them enable the item.
        entry.flags =
            (entry.flags & ~(UINT)(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
        return (BOOL)previous;
    }
    return (BOOL)-1;
}
