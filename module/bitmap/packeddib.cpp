#include "bitmap/packeddib.h"

#include <cstring>

namespace {

const WORD kBitmapFileType = 0x4D42;  // "BM"
const DWORD kFileHeaderSize = sizeof(BITMAPFILEHEADER);
const DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
const DWORD kColorTableOffset = kFileHeaderSize + kInfoHeaderSize;

// What a resource must hold for the loader to lay it out without reading past
// its end, and for StretchDIBits to find every row it will read in the block.
// A file's own nonzero biClrUsed and biSizeImage are kept as given, so they
// are checked here rather than recomputed.
BOOL FitsResource(const BITMAPINFOHEADER* info, DWORD offBits, DWORD resourceSize) {
    // The block is laid out for a 40-byte header; one that claims another
    // size would send StretchDIBits after a colour table somewhere else.
    if (info->biSize != kInfoHeaderSize) return FALSE;
    if (info->biCompression != BI_RGB) return FALSE;
    switch (info->biBitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: break;
        default: return FALSE;
    }
    if (info->biWidth <= 0 || info->biHeight == 0 || info->biClrUsed > 256) return FALSE;
    long long height = info->biHeight < 0 ? -(long long)info->biHeight : info->biHeight;
    long long rowBytes = ((long long)info->biBitCount * info->biWidth + 31) / 32 * 4;
    if (height > info->biSizeImage / rowBytes) return FALSE;  // the product could overflow
    if (kColorTableOffset + 4ull * info->biClrUsed > resourceSize) return FALSE;
    if ((unsigned long long)offBits + info->biSizeImage > resourceSize) return FALSE;
    return TRUE;
}

// Steps 6 to 14 of the loader: the block made from the locked resource, or 0.
PackedDib PackResource(const BYTE* file, DWORD resourceSize) {
    if (resourceSize < kColorTableOffset) return NULL;

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kInfoHeaderSize);
    if (!block) return NULL;
    BITMAPINFOHEADER* info = (BITMAPINFOHEADER*)GlobalLock(block);
    if (!info) {
        GlobalFree(block);
        return NULL;
    }
    hmemcpy(info, file + kFileHeaderSize, kInfoHeaderSize);

    if (info->biClrUsed == 0) {
        // The shift is 16-bit: past bit 15 the set bit leaves the word.
        INT colors = info->biBitCount < 16 ? (INT)(1 << info->biBitCount) : 0;
        info->biClrUsed = (DWORD)(LONG)colors;
    }
    if (info->biSizeImage == 0) {
        LONG rowBits = (LONG)((DWORD)info->biBitCount * (DWORD)info->biWidth + 31u);
        LONG words = rowBits / 32;
        info->biSizeImage = (DWORD)words * (DWORD)info->biHeight * 4u;
    }
    BITMAPFILEHEADER fileHeader;
    std::memcpy(&fileHeader, file, sizeof fileHeader);
    // The bits are found at a 16-bit offset, as the file's first 64 KB.
    const DWORD offBits = (WORD)fileHeader.bfOffBits;
    if (!FitsResource(info, offBits, resourceSize)) {
        GlobalUnlock(block);
        GlobalFree(block);
        return NULL;
    }

    const DWORD colors = info->biClrUsed;
    const DWORD sizeImage = info->biSizeImage;
    const DWORD finalSize = 4u * (colors + 10u) + sizeImage;
    GlobalUnlock(block);
    HGLOBAL grown = GlobalReAlloc(block, finalSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!grown) {
        GlobalFree(block);
        return NULL;
    }
    BYTE* packed = (BYTE*)GlobalLock(grown);
    if (!packed) {
        GlobalFree(grown);
        return NULL;
    }
    hmemcpy(packed + kInfoHeaderSize, file + kColorTableOffset, (WORD)(4u * colors));
    hmemcpy(packed + kInfoHeaderSize + 4u * colors, file + offBits, (LONG)sizeImage);
    GlobalUnlock(grown);
    return grown;
}

}  // namespace

PackedDib DibLoadResource(HINSTANCE instance, LPCSTR name) {
    HRSRC found = FindResource(instance, name, "DIB");
    if (!found) return NULL;
    HGLOBAL loaded = LoadResource(instance, found);
    if (!loaded) return NULL;

    PackedDib dib = NULL;
    const BYTE* file = (const BYTE*)LockResource(loaded);
    const DWORD size = SizeofResource(instance, found);
    if (file && size >= 2) {
        WORD type;
        std::memcpy(&type, file, sizeof type);
        if (type == kBitmapFileType) dib = PackResource(file, size);
    }
    FreeResource(loaded);
    return dib;
}

void DibDraw(HDC dc, PackedDib dib, INT x, INT y, DWORD rop) {
    if (!dib) return;
    BYTE* packed = (BYTE*)GlobalLock(dib);
    if (!packed) return;
    const BITMAPINFOHEADER* info = (const BITMAPINFOHEADER*)packed;
    const RGBQUAD* colorTable = (const RGBQUAD*)(packed + kInfoHeaderSize);

    HPALETTE palette = NULL;
    HPALETTE previous = NULL;
    HGLOBAL paletteBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4u * (info->biClrUsed + 2u));
    LOGPALETTE* logPalette = (LOGPALETTE*)GlobalLock(paletteBlock);
    if (!logPalette) GlobalFree(paletteBlock);  // made but not lockable: it goes now
    if (logPalette) {
        logPalette->palVersion = 0x300;
        logPalette->palNumEntries = (WORD)info->biClrUsed;
        for (INT i = 0; i < (INT)logPalette->palNumEntries; i++) {
            logPalette->palPalEntry[i].peRed = colorTable[i].rgbRed;
            logPalette->palPalEntry[i].peGreen = colorTable[i].rgbGreen;
            logPalette->palPalEntry[i].peBlue = colorTable[i].rgbBlue;
            logPalette->palPalEntry[i].peFlags = 0;
        }
        palette = CreatePalette(logPalette);
        if (palette) {
            UnrealizeObject(palette);
            previous = SelectPalette(dc, palette, FALSE);
            RealizePalette(dc);
        }
        GlobalUnlock(paletteBlock);
        GlobalFree(paletteBlock);
    }

    StretchDIBits(dc, x, y, (INT)info->biWidth, (INT)info->biHeight, 0, 0, (INT)info->biWidth,
                  (INT)info->biHeight, packed + kInfoHeaderSize + 4u * info->biClrUsed,
                  (const BITMAPINFO*)packed, DIB_RGB_COLORS, rop);

    if (palette) {
        UnrealizeObject(previous);
        SelectPalette(dc, previous, FALSE);
        // The palette made here rather than what the selection returns: a DC
        // that could not take it returns 0, and the palette would be lost.
        DeleteObject(palette);
        RealizePalette(dc);
    }
    GlobalUnlock(dib);
}

DWORD DibGetSize(PackedDib dib) {
    if (!dib) return 0;
    const BITMAPINFOHEADER* info = (const BITMAPINFOHEADER*)GlobalLock(dib);
    if (!info) return 0;
    WORD width = LOWORD(info->biWidth);
    WORD height = LOWORD(info->biHeight);
    GlobalUnlock(dib);
    return (DWORD)MAKELONG(width, height);
}

void DibFree(PackedDib dib) {
    GlobalFree(dib);
}
