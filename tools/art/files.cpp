// The file forms of the artwork: 4-bit bitmap files for the error boxes and a
// one-image icon file, both in the layout Windows 3.1 read.
#include <cstdio>
#include <cstdlib>

#include "artwork.h"

namespace art {

const Rgb kStandardPalette[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

const Rgb kIconPalette[16] = {
    {0, 0, 0},     {191, 0, 0},     {0, 191, 0},     {191, 191, 0},   {0, 0, 191}, {191, 0, 191},
    {0, 191, 191}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kColourTableSize = 16 * 4;

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

uint32_t rowBytes(int width, int bits) {
    return (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
}

// A BITMAPINFOHEADER; sizeImage 0 lets the reader work it out, as the
// images' loader does.
void putInfoHeader(std::vector<uint8_t>& out, int width, int height, uint32_t sizeImage) {
    put32(out, kInfoHeaderSize);
    put32(out, static_cast<uint32_t>(width));
    put32(out, static_cast<uint32_t>(height));
    put16(out, 1);  // planes
    put16(out, 4);  // bits per pixel
    put32(out, 0);  // BI_RGB
    put32(out, sizeImage);
    put32(out, 0);  // pixels per metre, x and y
    put32(out, 0);
    put32(out, 0);  // colours used: all 16
    put32(out, 0);  // colours important: all
}

void putColourTable(std::vector<uint8_t>& out, const Rgb (&palette)[16]) {
    for (const Rgb& c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
}

// Two pixels a byte, the left one in the high half; bottom row first.
void putPixels(std::vector<uint8_t>& out, const Canvas& picture) {
    const uint32_t stride = rowBytes(picture.width, 4);
    for (int y = picture.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < picture.width; ++x)
            row[x / 2] |= static_cast<uint8_t>((picture.at(x, y) & 15) << (x % 2 ? 0 : 4));
        out.insert(out.end(), row.begin(), row.end());
    }
}

}  // namespace

std::vector<uint8_t> encodeBitmapFile(const Canvas& picture) {
    const uint32_t offBits = kFileHeaderSize + kInfoHeaderSize + kColourTableSize;
    const uint32_t size = offBits + rowBytes(picture.width, 4) * picture.height;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, size);
    put32(out, 0);  // reserved
    put32(out, offBits);
    putInfoHeader(out, picture.width, picture.height, 0);
    putColourTable(out, kStandardPalette);
    putPixels(out, picture);
    out.resize(out.size() + kResourcePadding, 0);
    return out;
}

std::vector<uint8_t> encodeIconFile(const Canvas& picture) {
    const uint32_t xorBytes = rowBytes(picture.width, 4) * picture.height;
    const uint32_t andBytes = rowBytes(picture.width, 1) * picture.height;
    const uint32_t imageBytes = kInfoHeaderSize + kColourTableSize + xorBytes + andBytes;
    std::vector<uint8_t> out;
    // The directory: one entry.
    put16(out, 0);
    put16(out, 1);  // an icon, not a cursor
    put16(out, 1);
    out.push_back(static_cast<uint8_t>(picture.width));
    out.push_back(static_cast<uint8_t>(picture.height));
    out.push_back(16);  // colours
    out.push_back(0);
    put16(out, 1);  // planes
    put16(out, 4);  // bits per pixel
    put32(out, imageBytes);
    put32(out, 6 + 16);
    // The image: its header counts the colour bitmap and the mask, stacked.
    putInfoHeader(out, picture.width, picture.height * 2, xorBytes + andBytes);
    putColourTable(out, kIconPalette);
    putPixels(out, picture);
    // The AND mask is all zeros: every pixel is opaque.
    out.resize(out.size() + andBytes, 0);
    return out;
}

}  // namespace art
