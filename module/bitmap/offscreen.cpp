#include "bitmap/offscreen.h"

OffscreenBitmap OffscreenCreate(HDC dc, INT width, INT height) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(OffscreenRecord));
    if (!block) return NULL;
    OffscreenRecord* record = (OffscreenRecord*)GlobalLock(block);
    if (!record) {
        GlobalFree(block);
        return NULL;
    }
    record->memoryDC = CreateCompatibleDC(dc);
    // Compatible with the DC given, not with the new memory DC: a fresh
    // memory DC holds a monochrome bitmap, and so would its compatible one.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    record->previousBitmap = (HBITMAP)SelectObject(record->memoryDC, bitmap);
    // A bitmap that could not be selected (no memory DC) would never be
    // selected out again, and so never deleted: it goes now. The record is
    // still returned, as callers rely on.
    if (!record->previousBitmap && bitmap) DeleteObject(bitmap);
    record->width = width;
    record->height = height;
    GlobalUnlock(block);
    return block;
}

void OffscreenDestroy(OffscreenBitmap offscreen) {
    OffscreenRecord* record = (OffscreenRecord*)GlobalLock(offscreen);
    if (!record) return;
    // Out of the DC first: a bitmap still selected cannot be deleted.
    HGDIOBJ bitmap = SelectObject(record->memoryDC, record->previousBitmap);
    DeleteObject(bitmap);
    DeleteDC(record->memoryDC);
    GlobalUnlock(offscreen);
    GlobalFree(offscreen);
}

HDC OffscreenGetDC(OffscreenBitmap offscreen) {
    OffscreenRecord* record = (OffscreenRecord*)GlobalLock(offscreen);
    if (!record) return NULL;
    HDC memoryDC = record->memoryDC;
    GlobalUnlock(offscreen);
    return memoryDC;
}

void OffscreenCapture(HDC source, OffscreenBitmap offscreen, INT x, INT y) {
    OffscreenRecord* record = (OffscreenRecord*)GlobalLock(offscreen);
    if (!record) return;
    BitBlt(record->memoryDC, 0, 0, record->width, record->height, source, x, y, SRCCOPY);
    GlobalUnlock(offscreen);
}

void OffscreenPaint(HDC target, OffscreenBitmap offscreen, INT x, INT y) {
    OffscreenRecord* record = (OffscreenRecord*)GlobalLock(offscreen);
    if (!record) return;
    BitBlt(target, x, y, record->width, record->height, record->memoryDC, 0, 0, SRCCOPY);
    GlobalUnlock(offscreen);
}
