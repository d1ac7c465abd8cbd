// What the built-in controls share: the registration of the platform's own
// classes, and the helpers for their texts and their parents.
#include "controls.h"

#include "dialog.h"

namespace win16::user {

void registerSystemClass(const char* name, WNDPROC procedure, UINT style, INT extraBytes,
                         LPCSTR cursor) {
    WNDCLASS known;
    if (GetClassInfo(NULL, name, &known)) return;
    WNDCLASS windowClass{};
    windowClass.style = (UINT)(style | CS_GLOBALCLASS);
    windowClass.lpfnWndProc = procedure;
    windowClass.cbWndExtra = extraBytes;
    windowClass.hCursor = LoadCursor(NULL, cursor);
    windowClass.lpszClassName = name;
    RegisterClass(&windowClass);
}

void registerControlClasses() {
    registerSystemClass("BUTTON", ButtonWindowProc, CS_PARENTDC, 0, IDC_ARROW);
    registerSystemClass("EDIT", EditWindowProc, CS_PARENTDC | CS_DBLCLKS, 0, IDC_IBEAM);
    registerSystemClass("STATIC", StaticWindowProc, CS_PARENTDC, 0, IDC_ARROW);
    registerSystemClass(kDialogClass, DialogWindowProc, CS_SAVEBITS, DLGWINDOWEXTRA, IDC_ARROW);
}

CHAR mnemonicOf(LPCSTR text) {
    for (const char* p = text; p && *p; ++p) {
        if (*p != '&') continue;
        if (p[1] == '&') {
            ++p;
            continue;
        }
        return p[1] ? AnsiUpperChar(p[1]) : 0;
    }
    return 0;
}

void notifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    SendMessage(parent, WM_COMMAND, (WPARAM)GetDlgCtrlID(control), MAKELPARAM((WORD)control, code));
}

}  // namespace win16::user
