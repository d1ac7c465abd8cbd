// USER: windows, messages, timers, hooks, painting, input, dialogs, controls,
// menus, message boxes, help, rectangles.
#pragma once

#include "win16/wintypes.h"

// Classes and windows.
ATOM RegisterClass(const WNDCLASS* windowClass);
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS* out);
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, INT x, INT y,
                    INT width, INT height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* createParams);
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, INT x, INT y, INT width,
                  INT height, HWND parent, HMENU menu, HINSTANCE instance, void* createParams);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
HWND GetParent(HWND window);
HWND SetParent(HWND child, HWND newParent);
HWND GetWindow(HWND window, UINT relation);
HWND GetDesktopWindow();
HWND GetTopWindow(HWND window);
BOOL IsChild(HWND parent, HWND window);
HWND FindWindow(LPCSTR className, LPCSTR windowName);
LONG GetWindowLong(HWND window, INT index);
LONG SetWindowLong(HWND window, INT index, LONG value);
WORD GetWindowWord(HWND window, INT index);
WORD SetWindowWord(HWND window, INT index, WORD value);
WORD GetClassWord(HWND window, INT index);
WORD SetClassWord(HWND window, INT index, WORD value);
LONG GetClassLong(HWND window, INT index);
INT GetClassName(HWND window, LPSTR out, INT size);
void GetWindowRect(HWND window, RECT* out);
void GetClientRect(HWND window, RECT* out);
void ClientToScreen(HWND window, POINT* point);
void ScreenToClient(HWND window, POINT* point);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);
BOOL MoveWindow(HWND window, INT x, INT y, INT width, INT height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, INT x, INT y, INT width, INT height, UINT flags);
BOOL ShowWindow(HWND window, INT command);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
void SetWindowText(HWND window, LPCSTR text);
INT GetWindowText(HWND window, LPSTR out, INT size);
INT GetWindowTextLength(HWND window);
void BringWindowToTop(HWND window);

// Messages.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostAppMessage(HTASK task, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(INT exitCode);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL GetMessage(MSG* out, HWND window, UINT first, UINT last);
BOOL PeekMessage(MSG* out, HWND window, UINT first, UINT last, UINT flags);
BOOL TranslateMessage(const MSG* message);
LONG DispatchMessage(const MSG* message);
DWORD GetMessagePos();
LONG GetMessageTime();
void WaitMessage();
BOOL InSendMessage();
UINT RegisterWindowMessage(LPCSTR name);
INT GetKeyState(INT virtualKey);
INT GetAsyncKeyState(INT virtualKey);

// Timers and hooks.
UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERCALLBACK procedure);
BOOL KillTimer(HWND window, UINT id);
HOOKPROC SetWindowsHook(INT kind, HOOKPROC procedure);
BOOL UnhookWindowsHook(INT kind, HOOKPROC procedure);
DWORD DefHookProc(INT code, WPARAM wParam, LPARAM lParam, HOOKPROC* next);
BOOL CallMsgFilter(MSG* message, INT code);

// Painting.
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
void ValidateRect(HWND window, const RECT* rect);
void InvalidateRgn(HWND window, HRGN region, BOOL erase);
void ValidateRgn(HWND window, HRGN region);
BOOL GetUpdateRect(HWND window, RECT* out, BOOL erase);
void UpdateWindow(HWND window);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
INT ReleaseDC(HWND window, HDC dc);
INT FillRect(HDC dc, const RECT* rect, HBRUSH brush);
INT FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
void InvertRect(HDC dc, const RECT* rect);
void DrawFocusRect(HDC dc, const RECT* rect);
INT DrawText(HDC dc, LPCSTR text, INT count, RECT* rect, UINT format);
BOOL GrayString(HDC dc, HBRUSH brush, GRAYSTRINGPROC output, LPARAM data, INT count, INT x, INT y,
                INT width, INT height);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT RealizePalette(HDC dc);

// Activation, focus, capture.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetCapture(HWND window);
void ReleaseCapture();
HWND GetCapture();

// Cursor, icons, metrics, colours, sound.
HCURSOR SetCursor(HCURSOR cursor);
INT ShowCursor(BOOL show);
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
void GetCursorPos(POINT* out);
void SetCursorPos(INT x, INT y);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
BOOL DrawIcon(HDC dc, INT x, INT y, HICON icon);
BOOL DestroyIcon(HICON icon);
INT GetSystemMetrics(INT index);
UINT GetDoubleClickTime();
COLORREF GetSysColor(INT index);
void MessageBeep(UINT kind);

// The caret.
void CreateCaret(HWND window, HBITMAP bitmap, INT width, INT height);
void DestroyCaret();
void HideCaret(HWND window);
void ShowCaret(HWND window);
void SetCaretPos(INT x, INT y);
void GetCaretPos(POINT* out);
void SetCaretBlinkTime(UINT milliseconds);
UINT GetCaretBlinkTime();

// Dialog boxes.
INT DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure);
INT DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                   LPARAM initParam);
HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure);
HWND CreateDialogParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                       LPARAM initParam);
void EndDialog(HWND dialog, INT result);
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessage(HWND dialog, MSG* message);
HWND GetDlgItem(HWND dialog, INT id);
INT GetDlgCtrlID(HWND control);
void SetDlgItemText(HWND dialog, INT id, LPCSTR text);
INT GetDlgItemText(HWND dialog, INT id, LPSTR out, INT size);
void SetDlgItemInt(HWND dialog, INT id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, INT id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND dialog, INT id, UINT message, WPARAM wParam, LPARAM lParam);
void CheckDlgButton(HWND dialog, INT id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, INT id);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
LONG GetDialogBaseUnits();
void MapDialogRect(HWND dialog, RECT* rect);

// Menus, message boxes, help.
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
INT MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data);

// Rectangles.
void SetRect(RECT* rect, INT left, INT top, INT right, INT bottom);
void SetRectEmpty(RECT* rect);
void CopyRect(RECT* destination, const RECT* source);
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL SubtractRect(RECT* out, const RECT* a, const RECT* b);
void OffsetRect(RECT* rect, INT dx, INT dy);
void InflateRect(RECT* rect, INT dx, INT dy);
