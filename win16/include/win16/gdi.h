// GDI: device contexts, objects, block transfers, pixels, lines, text,
// palettes, device-independent bitmaps, regions.
#pragma once

#include "win16/wintypes.h"

// Device contexts.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
INT SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, INT saved);
INT GetDeviceCaps(HDC dc, INT index);

// Objects.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(INT index);
INT GetObject(HGDIOBJ object, INT size, void* out);
BOOL UnrealizeObject(HGDIOBJ object);
HBITMAP CreateCompatibleBitmap(HDC dc, INT width, INT height);
HBITMAP CreateBitmap(INT width, INT height, UINT planes, UINT bitsPerPixel, const void* bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits);
LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, void* bits);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP pattern);
HBRUSH CreateHatchBrush(INT style, COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HPEN CreatePen(INT style, INT width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HFONT CreateFont(INT height, INT width, INT escapement, INT orientation, INT weight, BYTE italic,
                 BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR faceName);
HFONT CreateFontIndirect(const LOGFONT* font);

// Block transfers and drawing.
BOOL BitBlt(HDC destination, INT x, INT y, INT width, INT height, HDC source, INT sourceX,
            INT sourceY, DWORD rop);
BOOL PatBlt(HDC dc, INT x, INT y, INT width, INT height, DWORD rop);
BOOL StretchBlt(HDC destination, INT x, INT y, INT width, INT height, HDC source, INT sourceX,
                INT sourceY, INT sourceWidth, INT sourceHeight, DWORD rop);
INT SetStretchBltMode(HDC dc, INT mode);
COLORREF SetPixel(HDC dc, INT x, INT y, COLORREF color);
COLORREF GetPixel(HDC dc, INT x, INT y);
BOOL Rectangle(HDC dc, INT left, INT top, INT right, INT bottom);
BOOL Ellipse(HDC dc, INT left, INT top, INT right, INT bottom);
DWORD MoveTo(HDC dc, INT x, INT y);
BOOL LineTo(HDC dc, INT x, INT y);
BOOL Polyline(HDC dc, const POINT* points, INT count);
BOOL Polygon(HDC dc, const POINT* points, INT count);
COLORREF GetNearestColor(HDC dc, COLORREF color);

// DC state.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
INT SetBkMode(HDC dc, INT mode);
INT GetBkMode(HDC dc);
INT SetROP2(HDC dc, INT mode);
INT GetROP2(HDC dc);
UINT SetTextAlign(HDC dc, UINT flags);
UINT GetTextAlign(HDC dc);
DWORD SetWindowOrg(HDC dc, INT x, INT y);
DWORD GetWindowOrg(HDC dc);
DWORD SetViewportOrg(HDC dc, INT x, INT y);
DWORD GetViewportOrg(HDC dc);
DWORD GetCurrentPosition(HDC dc);

// Text.
BOOL TextOut(HDC dc, INT x, INT y, LPCSTR text, INT count);
BOOL ExtTextOut(HDC dc, INT x, INT y, UINT options, const RECT* clip, LPCSTR text, UINT count,
                const INT* widths);
DWORD GetTextExtent(HDC dc, LPCSTR text, INT count);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
INT GetTextFace(HDC dc, INT size, LPSTR out);
DWORD SetTextCharacterExtra(HDC dc, INT extra);

// Palettes.
HPALETTE CreatePalette(const LOGPALETTE* palette);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);

// Device-independent bitmaps.
INT StretchDIBits(HDC dc, INT x, INT y, INT width, INT height, INT sourceX, INT sourceY,
                  INT sourceWidth, INT sourceHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop);
INT SetDIBitsToDevice(HDC dc, INT x, INT y, INT width, INT height, INT sourceX, INT sourceY,
                      UINT startScan, UINT scanCount, const void* bits, const BITMAPINFO* info,
                      UINT usage);

// Regions and clipping.
HRGN CreateRectRgn(INT left, INT top, INT right, INT bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
INT CombineRgn(HRGN destination, HRGN a, HRGN b, INT mode);
BOOL SetRectRgn(HRGN region, INT left, INT top, INT right, INT bottom);
INT GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, INT x, INT y);
INT OffsetRgn(HRGN region, INT dx, INT dy);
INT SelectClipRgn(HDC dc, HRGN region);
INT IntersectClipRect(HDC dc, INT left, INT top, INT right, INT bottom);
INT ExcludeClipRect(HDC dc, INT left, INT top, INT right, INT bottom);
INT GetClipBox(HDC dc, RECT* box);
BOOL PtVisible(HDC dc, INT x, INT y);
BOOL RectVisible(HDC dc, const RECT* rect);
