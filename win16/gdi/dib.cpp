#include "dib.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "blt.h"
#include "gdi_state.h"
#include "rop.h"
#include "win16/gdi.h"

namespace win16::gdi {

namespace {

// Larger images than this are refused: GDI's coordinates are 16-bit.
constexpr long kLargestSide = 0x7FFF;

// An image's layout once its header has been checked.
struct DibLayout {
    int width = 0, height = 0;  // height positive
    bool topDown = false;
    int bitCount = 0;
    std::size_t rowBytes = 0;
    uint32_t colours[256] = {};  // pixels for the indices; black beyond the table
};

template <class T>
T readAt(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Checks the header and reads the colour table. Every size is computed in
// 64 bits and compared with what the caller's block holds (when known), so a
// header can neither overflow a computation nor send a read past its block.
bool readLayout(DeviceContext& dc, const BITMAPINFO* info, std::size_t infoBytes, UINT usage,
                DibLayout& out) {
    if (!info || infoBytes < sizeof(DWORD)) return false;
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return false;
    const auto* base = reinterpret_cast<const uint8_t*>(info);
    const DWORD headerSize = readAt<DWORD>(base);
    if (headerSize > infoBytes) return false;
    long width, height;
    unsigned planes, bitCount;
    std::size_t tableEntrySize;
    std::size_t tableEntries;
    std::size_t sizeImage = 0;
    if (headerSize == sizeof(BITMAPCOREHEADER)) {
        const auto core = readAt<BITMAPCOREHEADER>(base);
        width = core.bcWidth;
        height = core.bcHeight;
        planes = core.bcPlanes;
        bitCount = core.bcBitCount;
        tableEntrySize = sizeof(RGBTRIPLE);
        tableEntries = bitCount <= 8 ? std::size_t{1} << bitCount : 0;
    } else if (headerSize >= sizeof(BITMAPINFOHEADER)) {
        // Later, longer headers begin with the same fields.
        const auto header = readAt<BITMAPINFOHEADER>(base);
        if (header.biCompression != BI_RGB) return false;
        width = header.biWidth;
        height = header.biHeight;
        planes = header.biPlanes;
        bitCount = header.biBitCount;
        tableEntrySize = sizeof(RGBQUAD);
        tableEntries = 0;
        if (bitCount <= 8) {
            const std::size_t full = std::size_t{1} << bitCount;
            tableEntries =
                header.biClrUsed == 0 ? full : std::min<std::size_t>(header.biClrUsed, full);
        }
        sizeImage = header.biSizeImage;
    } else {
        return false;
    }
    if (planes != 1) return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        return false;
    if (width <= 0 || width > kLargestSide || height == 0 || height < -kLargestSide ||
        height > kLargestSide)
        return false;
    out.width = static_cast<int>(width);
    out.topDown = height < 0;
    out.height = static_cast<int>(height < 0 ? -height : height);
    out.bitCount = static_cast<int>(bitCount);
    out.rowBytes = (static_cast<std::size_t>(out.width) * bitCount + 31) / 32 * 4;
    // A header that says how big its bits are must say enough.
    if (sizeImage != 0 && sizeImage < out.rowBytes * static_cast<std::size_t>(out.height))
        return false;

    if (usage == DIB_PAL_COLORS) tableEntrySize = sizeof(WORD);
    const std::size_t tableBytes = tableEntries * tableEntrySize;
    if (infoBytes != kUnknownSize && tableBytes > infoBytes - headerSize) return false;
    const uint8_t* table = base + headerSize;
    const auto* palette = usage == DIB_PAL_COLORS ? object<PaletteObject>(dc.palette) : nullptr;
    for (std::size_t i = 0; i < tableEntries; ++i) {
        const uint8_t* entry = table + i * tableEntrySize;
        if (usage == DIB_PAL_COLORS) {
            // Indices into the DC's selected palette.
            const WORD index = readAt<WORD>(entry);
            uint32_t pixel = 0;
            if (palette && !palette->entries.empty()) {
                const PALETTEENTRY& e =
                    palette->entries[index < palette->entries.size() ? index : 0];
                pixel = (uint32_t{e.peRed} << 16) | (uint32_t{e.peGreen} << 8) | e.peBlue;
            }
            out.colours[i] = pixel;
        } else {
            out.colours[i] = (uint32_t{entry[2]} << 16) | (uint32_t{entry[1]} << 8) | entry[0];
        }
    }
    return true;
}

// Decodes pixels [left, left + count) of one stored row; the depth is
// settled once per row, not per pixel.
void decodeRow(const DibLayout& dib, const uint8_t* row, int left, int count, uint32_t* out) {
    const uint32_t* colours = dib.colours;
    switch (dib.bitCount) {
        case 1:
            for (int i = 0, x = left; i < count; ++i, ++x)
                out[i] = colours[(row[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int i = 0, x = left; i < count; ++i, ++x)
                out[i] = colours[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
            break;
        case 8:
            for (int i = 0; i < count; ++i) out[i] = colours[row[left + i]];
            break;
        case 16:
            for (int i = 0, x = left; i < count; ++i, ++x) {
                // 5-5-5, each channel widened by repeating its top bits.
                const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
                const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                out[i] = ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
            }
            break;
        case 24:
            for (int i = 0, x = left; i < count; ++i, ++x) {
                const uint8_t* q = row + 3 * x;
                out[i] = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
            }
            break;
        default:
            for (int i = 0, x = left; i < count; ++i, ++x) {
                const uint8_t* q = row + 4 * x;
                out[i] = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
            }
            break;
    }
}

// Draws image rows [firstStorageRow, firstStorageRow + storageRows) (the
// order the bits are stored in) that fall in `source` (image pixels, top
// row 0) onto `dest` of the DC, scaled when the sizes differ.
void drawDecoded(DeviceContext& dc, const DibLayout& dib, const uint8_t* bits,
                 std::size_t firstStorageRow, std::size_t storageRows, const Rect& dest,
                 const Rect& source, bool mirrorX, bool mirrorY, uint8_t code) {
    // The rows the bits hold, in top-down image rows.
    Rect present{0, 0, dib.width, 0};
    const long long firstRow = static_cast<long long>(firstStorageRow);
    const long long lastRow = firstRow + static_cast<long long>(storageRows);  // exclusive
    if (dib.topDown) {
        present.top = static_cast<int>(std::min<long long>(firstRow, dib.height));
        present.bottom = static_cast<int>(std::min<long long>(lastRow, dib.height));
    } else {
        present.top = static_cast<int>(std::max<long long>(0, dib.height - lastRow));
        present.bottom = static_cast<int>(std::max<long long>(0, dib.height - firstRow));
    }
    Rect needed = present;
    if (source.width() == dest.width() && source.height() == dest.height() && !mirrorX &&
        !mirrorY) {
        // Unscaled, only the part that lands inside the clip is worth
        // decoding: a large image mostly off the screen costs what shows.
        const Rect shown = dest.intersected(dc.effectiveClip().bounds());
        needed = needed.intersected(shown.offset(source.left - dest.left, source.top - dest.top));
    }
    const Rect decoded = source.intersected(needed);
    if (decoded.empty()) return;

    // The decoded part as a little colour surface; what the source rectangle
    // covers outside it is not drawn.
    Surface pixels(decoded.width(), decoded.height(), false);
    for (int y = 0; y < decoded.height(); ++y) {
        const int imageRow = decoded.top + y;
        const long long storageRow = dib.topDown ? imageRow : dib.height - 1 - imageRow;
        const uint8_t* row = bits + static_cast<std::size_t>(storageRow - firstRow) * dib.rowBytes;
        decodeRow(dib, row, decoded.left, decoded.width(), pixels.row(y));
    }
    BltSource src;
    src.surface = &pixels;
    src.rect = source.offset(-decoded.left, -decoded.top);
    src.mirrorX = mirrorX;
    src.mirrorY = mirrorY;
    if (dc.surface && dc.surface->monochrome()) src.convert = BltSource::Convert::Nearest;
    runBlt(dc, dest, &src, object<BrushObject>(dc.brush), code);
}

// drawDecoded, with running out of memory for the decoded pixels turned
// into a failed call rather than an exception through the interface.
bool drawImage(DeviceContext& dc, const DibLayout& dib, const uint8_t* bits,
               std::size_t firstStorageRow, std::size_t storageRows, const Rect& dest,
               const Rect& source, bool mirrorX, bool mirrorY, uint8_t code) {
    try {
        drawDecoded(dc, dib, bits, firstStorageRow, storageRows, dest, source, mirrorX, mirrorY,
                    code);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A source rectangle in the image's top-down rows from the DIB's own
// coordinates, whose y runs from the bottom row for bottom-up images.
Rect imageRect(const DibLayout& dib, int sx, int sy, int sw, int sh) {
    const int top = dib.topDown ? sy : dib.height - (sy + sh);
    return Rect::fromSize(sx, top, sw, sh);
}

}  // namespace

INT stretchDIBits(HDC dcHandle, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, const void* bits, std::size_t bitsBytes,
                  const BITMAPINFO* info, std::size_t infoBytes, UINT usage, DWORD rop) {
    DeviceContext* dc = dcFromHandle(dcHandle);
    if (!dc || !dc->surface || !bits) return 0;
    DibLayout dib;
    if (!readLayout(*dc, info, infoBytes, usage, dib)) return 0;
    const std::size_t rows = static_cast<std::size_t>(dib.height);
    if (bitsBytes != kUnknownSize && dib.rowBytes * rows > bitsBytes) return 0;
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) return 0;

    const bool mirrorX = (width < 0) != (sourceWidth < 0);
    const bool mirrorY = (height < 0) != (sourceHeight < 0);
    auto normalise = [](int& at, int& extent) {
        if (extent < 0) {
            at += extent;
            extent = -extent;
        }
    };
    int dx = dc->deviceX(x), dy = dc->deviceY(y);
    normalise(dx, width);
    normalise(dy, height);
    normalise(sourceX, sourceWidth);
    normalise(sourceY, sourceHeight);
    const uint8_t code = ropCode(rop);
    const Rect dest = Rect::fromSize(dx, dy, width, height);
    if (!ropUsesSource(code)) {
        runBlt(*dc, dest, nullptr, object<BrushObject>(dc->brush), code);
    } else {
        if (!drawImage(*dc, dib, static_cast<const uint8_t*>(bits), 0, rows, dest,
                       imageRect(dib, sourceX, sourceY, sourceWidth, sourceHeight), mirrorX,
                       mirrorY, code))
            return 0;
    }
    return static_cast<INT>(sourceHeight);
}

INT setDIBitsToDevice(HDC dcHandle, int x, int y, int width, int height, int sourceX, int sourceY,
                      UINT startScan, UINT scanCount, const void* bits, std::size_t bitsBytes,
                      const BITMAPINFO* info, std::size_t infoBytes, UINT usage) {
    DeviceContext* dc = dcFromHandle(dcHandle);
    if (!dc || !dc->surface || !bits) return 0;
    DibLayout dib;
    if (!readLayout(*dc, info, infoBytes, usage, dib)) return 0;
    if (bitsBytes != kUnknownSize && dib.rowBytes * scanCount > bitsBytes) return 0;
    if (width <= 0 || height <= 0) return 0;
    const Rect dest = Rect::fromSize(dc->deviceX(x), dc->deviceY(y), width, height);
    if (!drawImage(*dc, dib, static_cast<const uint8_t*>(bits), startScan, scanCount, dest,
                   imageRect(dib, sourceX, sourceY, width, height), false, false, ropCode(SRCCOPY)))
        return 0;
    return static_cast<INT>(scanCount);
}

}  // namespace win16::gdi

INT StretchDIBits(HDC dc, INT x, INT y, INT width, INT height, INT sourceX, INT sourceY,
                  INT sourceWidth, INT sourceHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop) {
    return win16::gdi::stretchDIBits(dc, x, y, width, height, sourceX, sourceY, sourceWidth,
                                     sourceHeight, bits, win16::gdi::kUnknownSize, info,
                                     win16::gdi::kUnknownSize, usage, rop);
}

INT SetDIBitsToDevice(HDC dc, INT x, INT y, INT width, INT height, INT sourceX, INT sourceY,
                      UINT startScan, UINT scanCount, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
    return win16::gdi::setDIBitsToDevice(dc, x, y, width, height, sourceX, sourceY, startScan,
                                         scanCount, bits, win16::gdi::kUnknownSize, info,
                                         win16::gdi::kUnknownSize, usage);
}
