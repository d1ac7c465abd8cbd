// KERNEL: global memory, strings, profiles, modules and resources, libraries,
// instance thunks, time.
#pragma once

#include <cstdarg>

#include "win16/wintypes.h"

// Global memory.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
// Windows takes the selector of a locked pointer; our pointers do not fit in
// a selector, so this takes the pointer GlobalLock returned and answers, as
// Windows does, the handle in the low word and the selector (here: 0 when the
// pointer is not the start of a block) in the high word.
DWORD GlobalHandle(const void* locked);
DWORD GlobalSize(HGLOBAL block);
UINT GlobalFlags(HGLOBAL block);
void hmemcpy(void* destination, const void* source, LONG bytes);

// Strings of the ANSI code page (Windows 1252).
INT lstrlen(LPCSTR text);
LPSTR lstrcpy(LPSTR destination, LPCSTR source);
LPSTR lstrcpyn(LPSTR destination, LPCSTR source, INT size);
LPSTR lstrcat(LPSTR destination, LPCSTR source);
INT lstrcmp(LPCSTR a, LPCSTR b);
INT lstrcmpi(LPCSTR a, LPCSTR b);
LPSTR AnsiUpper(LPSTR text);  // a pointer below 0x10000 is one character
LPSTR AnsiLower(LPSTR text);
UINT AnsiUpperBuff(LPSTR text, UINT length);
UINT AnsiLowerBuff(LPSTR text, UINT length);
LPSTR AnsiNext(LPCSTR current);
LPSTR AnsiPrev(LPCSTR start, LPCSTR current);
BOOL IsCharAlpha(CHAR c);
BOOL IsCharAlphaNumeric(CHAR c);
BOOL IsCharUpper(CHAR c);
BOOL IsCharLower(CHAR c);
// The single-character forms of AnsiUpper / AnsiLower.
CHAR AnsiUpperChar(CHAR c);
CHAR AnsiLowerChar(CHAR c);
INT wsprintf(LPSTR out, LPCSTR format, ...);
INT wvsprintf(LPSTR out, LPCSTR format, va_list args);

// Profiles.
INT GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, INT size,
                            LPCSTR file);
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
INT GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, INT size);
UINT GetProfileInt(LPCSTR section, LPCSTR key, INT defaultValue);
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);

// Resources.
HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
void* LockResource(HGLOBAL resource);
BOOL FreeResource(HGLOBAL resource);
DWORD SizeofResource(HINSTANCE instance, HRSRC resource);
INT LoadString(HINSTANCE instance, UINT id, LPSTR out, INT size);

// Modules, libraries and thunks.
HMODULE GetModuleHandle(LPCSTR name);
INT GetModuleFileName(HINSTANCE instance, LPSTR out, INT size);
HINSTANCE LoadLibrary(LPCSTR name);
void FreeLibrary(HINSTANCE library);
FARPROC GetProcAddress(HINSTANCE module, LPCSTR name);  // MAKEINTRESOURCE(n): by ordinal
FARPROC MakeProcInstance(FARPROC procedure, HINSTANCE instance);
void FreeProcInstance(FARPROC thunk);

// Time and system.
DWORD GetTickCount();
DWORD GetCurrentTime();
DWORD GetVersion();
UINT GetWindowsDirectory(LPSTR out, UINT size);
UINT GetSystemDirectory(LPSTR out, UINT size);
