#include "testtask.h"

#include <cstdlib>

namespace {

enum class Mode { Saver, Keys, Idle, Type };

// The program's state, module-wide as in any Windows program of its day.
struct TestTask {
    Mode mode = Mode::Saver;
    HWND window;
    UINT timer = 0;
    unsigned ticks = 0;
    INT exitStatus = 0;
    // Type mode: what the command line says will be typed, and what was.
    char expected[128] = "";
    char typed[128] = "";
    INT typedLength = 0;
} task;

const char kClassName[] = "WreckTestWindow";

// The first word of the command line and what follows it.
bool startsWithWord(LPCSTR line, LPCSTR word, LPCSTR* rest) {
    INT i = 0;
    for (; word[i]; ++i)
        if (AnsiLowerChar(line[i]) != word[i]) return false;
    if (line[i] != '\0' && line[i] != ' ') return false;
    *rest = line + i;
    return true;
}

void EndWith(HWND window, INT status) {
    task.exitStatus = status;
    DestroyWindow(window);
}

void PaintTickColumn(DWORD time) {
    HDC dc = GetDC(task.window);
    if (!dc) return;
    const INT width = GetSystemMetrics(SM_CXSCREEN);
    const INT height = GetSystemMetrics(SM_CYSCREEN);
    HBRUSH brush = CreateSolidBrush(
        RGB((BYTE)(time & 0xFF), (BYTE)((time >> 8) & 0xFF), (BYTE)((time >> 16) & 0xFF)));
    HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, (INT)((task.ticks - 1) % (unsigned)width), 0, 1, height, PATCOPY);
    SelectObject(dc, old);
    DeleteObject(brush);
    ReleaseDC(task.window, dc);
}

}  // namespace

void TESTTIMERPROC(HWND, UINT, UINT, DWORD systemTime) {
    ++task.ticks;
    PaintTickColumn(systemTime);
}

LRESULT TESTWINDOWPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            task.window = window;
            if (task.mode != Mode::Idle) task.timer = SetTimer(NULL, 0, 10, TESTTIMERPROC);
            return 0;
        case WM_CHAR:
            if (task.mode == Mode::Type && wParam != '\r' &&
                task.typedLength + 1 < (INT)sizeof task.typed) {
                task.typed[task.typedLength++] = (char)wParam;
                task.typed[task.typedLength] = '\0';
            }
            return 0;
        case WM_KEYDOWN:
            if (task.mode == Mode::Type) {
                if (wParam == VK_RETURN) EndWith(window, lstrcmp(task.typed, task.expected) == 0);
                return 0;
            }
            // Modifier keys alone do not end it: alt+F4 ends it with F4.
            if (wParam == VK_SHIFT || wParam == VK_CONTROL || wParam == VK_MENU) return 0;
            EndWith(window, task.mode == Mode::Keys ? (INT)wParam : 0);
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == VK_MENU) return 0;
            EndWith(window, task.mode == Mode::Keys ? (INT)wParam : 0);
            return 0;
        case WM_LBUTTONDOWN: EndWith(window, task.mode == Mode::Keys ? 201 : 0); return 0;
        case WM_RBUTTONDOWN: EndWith(window, task.mode == Mode::Keys ? 202 : 0); return 0;
        case WM_MBUTTONDOWN: EndWith(window, task.mode == Mode::Keys ? 203 : 0); return 0;
        case WM_DESTROY:
            if (task.timer) KillTimer(NULL, task.timer);
            task.timer = 0;
            PostQuitMessage(task.exitStatus);
            return 0;
        default: return DefWindowProc(window, message, wParam, lParam);
    }
}

INT TestTaskMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, INT) {
    task = TestTask{};
    LPCSTR line = commandLine ? commandLine : "";
    LPCSTR rest = nullptr;
    if (startsWithWord(line, "exit", &rest)) return (INT)std::atoi(rest);
    if (startsWithWord(line, "leak", &rest)) {
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
        return 0;
    }
    if (startsWithWord(line, "idle", &rest)) task.mode = Mode::Idle;
    if (startsWithWord(line, "keys", &rest)) task.mode = Mode::Keys;
    if (startsWithWord(line, "type", &rest)) {
        task.mode = Mode::Type;
        lstrcpyn(task.expected, *rest ? rest + 1 : rest, (INT)sizeof task.expected);
    }

    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = TESTWINDOWPROC;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    // No background brush: the window never erases, so the ticks draw over
    // the desktop as the saver's glitches do.
    if (!RegisterClass(&windowClass)) return 0;
    HWND window = CreateWindowEx(WS_EX_TOPMOST, kClassName, "", WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), NULL,
                                 NULL, instance, NULL);
    if (!window) return 0;

    MSG msg;
    while (GetMessage(&msg, NULL, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    UnregisterClass(kClassName, instance);
    return (INT)msg.wParam;
}
