// MessageBox: a modal dialog laid out around its text, with the icon of its
// kind at the left and its buttons centred below, in the middle of its
// owner's monitor.
#include <algorithm>
#include <map>
#include <vector>

#include "controls.h"
#include "dialog.h"
#include "dialog_template.h"
#include "user_state.h"

namespace win16::user {

namespace {

// Sizes a box in pixels from its measured text and button labels, converts that layout to a dialog
// template in dialog units, and runs the dialog modally until a button ends it. The type word
// steers everything: its bit fields pick the buttons, the icon, the default button and the beep.
// It also travels to the dialog procedure as the creation parameter and is kept in a map by window
// handle, because the procedure needs it later to decide what Escape means. The entry is dropped
// once the modal loop returns.
struct ButtonSpec {
    WORD id;
    const char* text;
};

// The order here is the order on screen, and the default button's index counts along it. The list
// is never empty, since MB_OK and unlisted types fall to the single OK, and the row arithmetic
// relies on that.
std::vector<ButtonSpec> buttonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
        case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
        case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
        case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
        default: return {{IDOK, "OK"}};
    }
}

// A null result means no icon: the layout then drops the icon's column and no icon control is
// made.
LPCSTR iconOf(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND: return IDI_HAND;
        case MB_ICONQUESTION: return IDI_QUESTION;
        case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
        case MB_ICONASTERISK: return IDI_ASTERISK;
    }
    return nullptr;
}

// The message boxes now open, innermost last, with their kinds.
std::map<WORD, UINT> openBoxes;

BOOL MessageBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        openBoxes[dialog.value()] = (UINT)lParam;
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    // The count test keeps operator[] from adding an entry for a dialog that has none.
    const UINT type = openBoxes.count(dialog.value()) ? openBoxes[dialog.value()] : MB_OK;
    if (wParam == IDCANCEL && !GetDlgItem(dialog, IDCANCEL)) {
        // Escape: a box with only OK takes it as OK; one without Cancel
        // ignores it.
        if ((type & MB_TYPEMASK) == MB_OK) EndDialog(dialog, IDOK);
        return TRUE;
    }
    // Only an id that belongs to a control in this box ends it, and that id becomes the dialog's
    // result.
    if (GetDlgItem(dialog, (INT)wParam)) EndDialog(dialog, (INT)wParam);
    return TRUE;
}

constexpr INT kMargin = 16;  // pixels around the contents
constexpr INT kButtonGap = 12;

}  // namespace

}  // namespace win16::user

INT MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    using namespace win16::user;
    registerControlClasses();
    INT baseX, baseY;
    dialogBaseUnits(NULL, baseX, baseY);
    // Rounds up, so that a control is not made smaller than its measured pixels: with baseX 8, 17
    // pixels give (68 + 7) / 8 = 9 units, which is 18 pixels.
    auto toDluX = [&](int px) { return (INT)((px * 4 + baseX - 1) / baseX); };
    auto toDluY = [&](int px) { return (INT)((px * 8 + baseY - 1) / baseY); };

    const std::vector<ButtonSpec> buttons = buttonsOf(type);
    LPCSTR icon = iconOf(type);
    const INT iconSize = (INT)GetSystemMetrics(SM_CXICON);

    // On the owner's monitor (the pointer's without one); the text wraps at
    // five eighths of its width, as the system's boxes do.
    const auto monitor = monitorOfWindow(owner);
    HDC dc = GetDC(NULL);
    RECT textRect{0, 0, (INT)(monitor.width() * 5 / 8), 0};
    // DT_CALCRECT draws nothing and only fits textRect to the text. DT_NOPREFIX matches the
    // control's SS_NOPREFIX, so an ampersand is measured as it will be shown.
    DrawText(dc, text ? text : "", -1, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    INT labelWidth = 0;
    for (const ButtonSpec& button : buttons)
        labelWidth = std::max<INT>(
            labelWidth, (INT)LOWORD(GetTextExtent(dc, button.text, lstrlen(button.text))));
    ReleaseDC(NULL, dc);

    // All buttons share one width, the widest label plus baseX on each side, but at least 8 *
    // baseX: with baseX 8, a label of 40 gives 56 and is raised to 64.
    const INT buttonWidth = (INT)std::max<int>(labelWidth + 2 * baseX, 4 * 2 * baseX);
    const INT buttonHeight = (INT)(baseY * 14 / 8);
    const INT textWidth = (INT)(textRect.right - textRect.left);
    // At least one line high, so empty text still leaves a row.
    const INT textHeight = (INT)std::max<int>(textRect.bottom - textRect.top, baseY);
    const INT textLeft = (INT)(kMargin + (icon ? iconSize + kMargin : 0));
    const INT contentHeight = (INT)std::max<int>(icon ? iconSize : 0, textHeight);
    const INT rowWidth = (INT)(buttons.size() * buttonWidth + (buttons.size() - 1) * kButtonGap);
    const INT clientWidth =
        (INT)std::max<int>(textLeft + textWidth + kMargin, rowWidth + 2 * kMargin);
    const INT buttonTop = (INT)(kMargin + contentHeight + kMargin);
    const INT clientHeight = (INT)(buttonTop + buttonHeight + kMargin);

    DialogTemplate box;
    // DS_ABSALIGN makes x and y screen coordinates, as the monitor's rectangle is, not relative to
    // the owner.
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_ABSALIGN;
    box.caption = caption ? caption : "Error";
    box.cx = toDluX(clientWidth);
    box.cy = toDluY(clientHeight);
    // Centred on the monitor.
    box.x = toDluX(monitor.left + (monitor.width() - clientWidth) / 2);
    box.y = toDluY(monitor.top + (monitor.height() - clientHeight) / 2);

    if (icon) {
        DialogItemTemplate item;
        item.className = "STATIC";
        item.style = WS_VISIBLE | SS_ICON;
        item.id = 0xFFFF;
        item.x = toDluX(kMargin);
        item.y = toDluY(kMargin);
        // The icon must go in before the other items: it is found later as the dialog's first
        // child.
        box.items.push_back(item);
    }
    DialogItemTemplate message;
    message.className = "STATIC";
    message.style = WS_VISIBLE | SS_LEFT | SS_NOPREFIX | WS_GROUP;
    message.id = 0xFFFF;
    message.text = text ? text : "";
    message.x = toDluX(textLeft);
    message.y = toDluY(kMargin + (contentHeight - textHeight) / 2);
    // The extra baseX is slack against the text wrapping sooner than it was measured to.
    message.cx = toDluX(textWidth + baseX);
    message.cy = toDluY(textHeight);
    box.items.push_back(message);

    // The field counts from 0 and is held to the last button: MB_DEFBUTTON3 with OK and Cancel
    // gives min(2, 1) = 1, Cancel.
    const unsigned defaultIndex = std::min<unsigned>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
    INT x = (INT)((clientWidth - rowWidth) / 2);
    for (unsigned i = 0; i < buttons.size(); ++i) {
        DialogItemTemplate item;
        item.className = "BUTTON";
        // WS_GROUP on the first button closes the message's group, so the arrow keys move among
        // the buttons alone.
        item.style = WS_VISIBLE | WS_TABSTOP |
                     (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                     (i == 0 ? WS_GROUP : 0);
        item.id = buttons[i].id;
        item.text = buttons[i].text;
        item.x = toDluX(x);
        item.y = toDluY(buttonTop);
        item.cx = toDluX(buttonWidth);
        item.cy = toDluY(buttonHeight);
        box.items.push_back(item);
        x = (INT)(x + buttonWidth + kButtonGap);
    }

    MessageBeep(type & MB_ICONMASK);
    HINSTANCE instance = owner ? (HINSTANCE)GetWindowWord(owner, GWW_HINSTANCE) : HINSTANCE();
    HWND dialog = createDialogFromTemplate(box, instance, owner, MessageBoxProc, (LPARAM)type);
    // No button has the id 0, so callers can tell this failure from an answer.
    if (!dialog) return 0;
    // Centred as a whole, frame and caption included: the template's place
    // is the client area's, in rounded dialog units.
    RECT frame;
    GetWindowRect(dialog, &frame);
    const INT frameWidth = (INT)(frame.right - frame.left);
    const INT frameHeight = (INT)(frame.bottom - frame.top);
    MoveWindow(dialog, (INT)(monitor.left + (monitor.width() - frameWidth) / 2),
               (INT)(monitor.top + (monitor.height() - frameHeight) / 2), frameWidth, frameHeight,
               FALSE);
    if (icon) {
        HWND iconControl = GetWindow(dialog, GW_CHILD);
        if (iconControl)
            SendMessage(iconControl, STM_SETICON, (WPARAM)(WORD)LoadIcon(NULL, icon), 0);
    }
    // The same index chose BS_DEFPUSHBUTTON, so focus starts on the default button.
    HWND first = GetDlgItem(dialog, buttons[defaultIndex].id);
    if (first) setDialogFocus(dialog, first, false);
    const INT result = runModalDialog(dialog, owner, MSGF_DIALOGBOX);
    openBoxes.erase(dialog.value());
    return result;
}
