// Offscreen bitmaps: a memory DC with a compatible bitmap of a given size,
// addressed by the handle of a movable block that holds its record.
#pragma once

#include "win16/windows.h"

typedef HGLOBAL OffscreenBitmap;

struct OffscreenRecord {
    HDC memoryDC;            // made compatible with the DC given at creation
    HBITMAP previousBitmap;  // what the fresh memory DC held; selected back at the end
    INT width;
    INT height;
};

OffscreenBitmap OffscreenCreate(HDC dc, INT width, INT height);
void OffscreenDestroy(OffscreenBitmap offscreen);
HDC OffscreenGetDC(OffscreenBitmap offscreen);
void OffscreenCapture(HDC source, OffscreenBitmap offscreen, INT x, INT y);
void OffscreenPaint(HDC target, OffscreenBitmap offscreen, INT x, INT y);
