// The saver window's default handling: it hides the cursor, holds on to the
// activation, refuses to be closed or replaced by another saver, and turns
// input into a close request.
#include "shell/context.h"
#include "shell/password.h"
#include "shell/resource_ids.h"

namespace {

// How far the cursor may move from where it was first seen.
const INT kMovementThreshold = 3;

LRESULT DefaultResult(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT CloseRequest(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (saverContext.closing) return 0;
    saverContext.closing = 1;
    if (AskPasswordToClose(saverContext.saverWindow)) {
        PostMessage(window, WM_CLOSE, 0, 0);
    } else {
        saverContext.closing = 0;
        SetFocus(window);
        if (message == WM_MOUSEMOVE) saverContext.cursorRecorded = 0;
    }
    return DefaultResult(window, message, wParam, lParam);
}

LRESULT MovementTest(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    POINT position;
    GetCursorPos(&position);
    if (!saverContext.cursorRecorded) {
        saverContext.firstCursorPos = position;
        saverContext.cursorRecorded = 1;
        return DefaultResult(window, message, wParam, lParam);
    }
    INT dx = (INT)(position.x - saverContext.firstCursorPos.x);
    INT dy = (INT)(position.y - saverContext.firstCursorPos.y);
    INT distance = (INT)((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy));
    if (distance <= kMovementThreshold) return DefaultResult(window, message, wParam, lParam);
    return CloseRequest(window, message, wParam, lParam);
}

// Moves the cursor one pixel up and right of the press, or up and left when
// the screen's edge refuses the move to the right and down.
void NudgeCursor() {
    POINT start;
    GetCursorPos(&start);
    SetCursorPos((INT)(start.x + 1), (INT)(start.y + 1));
    POINT moved;
    GetCursorPos(&moved);
    INT nextX = (moved.x != start.x + 1 && moved.y != start.y + 1) ? (INT)(start.x - 1)
                                                                   : (INT)(start.x + 1);
    SetCursorPos(nextX, (INT)(start.y - 1));
}

}  // namespace

LRESULT SaverDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY: PostQuitMessage(0); break;
        case WM_ACTIVATE:
        case WM_ACTIVATEAPP:
            if (wParam == 0) return MovementTest(window, message, wParam, lParam);
            break;
        case WM_SETCURSOR: SetCursor(NULL); break;
        case WM_NCACTIVATE:
            if (wParam == 0 && !saverContext.closing) return 0;
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: return CloseRequest(window, message, wParam, lParam);
        case WM_SYSCOMMAND:
            if (wParam == SC_SCREENSAVE || wParam == SC_CLOSE) return 0;
            break;
        case WM_MOUSEMOVE: return MovementTest(window, message, wParam, lParam);
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: NudgeCursor(); return CloseRequest(window, message, wParam, lParam);
    }
    return DefaultResult(window, message, wParam, lParam);
}

INT AskPasswordToClose(HWND window) {
    HINSTANCE instance = (HINSTANCE)GetWindowWord(window, GWW_HINSTANCE);
    if (!GetPrivateProfileInt(saverContext.sectionName, saverContext.keyProtected, 0,
                              saverContext.iniFile))
        return 1;
    FARPROC thunk = MakeProcInstance((FARPROC)DLGGETPASSWORD, instance);
    if (!thunk) return 0;
    INT result = DialogBox(instance, MAKEINTRESOURCE(DLG_GET_PASSWORD), window, (DLGPROC)thunk);
    FreeProcInstance(thunk);
    return result == 1 ? 1 : 0;
}
