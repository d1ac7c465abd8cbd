// Packed images: a device-independent bitmap (info header, colour table and
// pixel bits back to back) in one movable block, loaded from a resource of
// type "DIB" that holds a complete bitmap file.
#pragma once

#include "win16/windows.h"

typedef HGLOBAL PackedDib;

PackedDib DibLoadResource(HINSTANCE instance, LPCSTR name);
void DibDraw(HDC dc, PackedDib dib, INT x, INT y, DWORD rop);
DWORD DibGetSize(PackedDib dib);
void DibFree(PackedDib dib);
