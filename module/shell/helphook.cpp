// F1 in any dialog of the task becomes the registered help message, posted to
// the dialog's outermost window.
#include "shell/context.h"

extern "C" LRESULT HELPMESSAGEFILTERHOOKFUNCTION(INT code, WPARAM wParam, LPARAM lParam) {
    if (code < 0) return (LRESULT)DefHookProc(code, wParam, lParam, &saverContext.nextHook);
    if (code > 0) return 0;

    const MSG* msg = (const MSG*)lParam;
    if (msg->message != WM_KEYDOWN || msg->wParam != VK_F1)
        return (LRESULT)DefHookProc(code, wParam, lParam, &saverContext.nextHook);

    HWND window = msg->hwnd;
    if (window) {
        // Up from the control to the first window that is not a child.
        while (GetWindowLong(window, GWL_STYLE) & WS_CHILD) {
            HWND parent = (HWND)GetWindowWord(window, GWW_HWNDPARENT);
            if (!parent) break;
            window = parent;
        }
        PostMessage(window, saverContext.helpMessage, 0, 0);
    }
    return 1;
}
