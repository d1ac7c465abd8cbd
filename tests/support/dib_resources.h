// Bitmap files and .res files made in memory, for code that loads images
// from resources of type "DIB": a module whose resources are exactly the
// bytes a test wants, malformed ones included. Header only and free of the
// test framework, so a fuzz target can use it too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace wrecktest {

// The fields of a bitmap file's two headers. Sizes and counts are written
// as given, 0 included: the loader under test is the one to fill them in.
struct BitmapFileHeaders {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t planes = 1;
    uint16_t bitCount = 4;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t colorsUsed = 0;
    uint32_t infoSize = 40;
    // Where the bits start; 0 puts them right after the colour table.
    uint32_t offBits = 0;
};

inline void putLittleEndian(std::vector<uint8_t>& out, std::size_t at, uint32_t value, int bytes) {
    // Wider fields than the value are zero above it.
    for (int i = 0; i < bytes; ++i)
        out[at + i] = i < 4 ? static_cast<uint8_t>(value >> (8 * i)) : 0;
}

// A complete bitmap file: file header, info header, the colour table (each
// entry 0x00RRGGBB, stored blue, green, red, 0) and the bits, in that order.
inline std::vector<uint8_t> bitmapFile(const BitmapFileHeaders& h,
                                       std::span<const uint32_t> colourTable,
                                       std::span<const uint8_t> bits) {
    const std::size_t tableEnd = 54 + 4 * colourTable.size();
    const uint32_t offBits = h.offBits ? h.offBits : static_cast<uint32_t>(tableEnd);
    const std::size_t size = std::max<std::size_t>(tableEnd, offBits) + bits.size();
    std::vector<uint8_t> file(size, 0);
    file[0] = 'B';
    file[1] = 'M';
    putLittleEndian(file, 2, static_cast<uint32_t>(size), 4);
    putLittleEndian(file, 10, offBits, 4);
    putLittleEndian(file, 14, h.infoSize, 4);
    putLittleEndian(file, 18, static_cast<uint32_t>(h.width), 4);
    putLittleEndian(file, 22, static_cast<uint32_t>(h.height), 4);
    putLittleEndian(file, 26, h.planes, 2);
    putLittleEndian(file, 28, h.bitCount, 2);
    putLittleEndian(file, 30, h.compression, 4);
    putLittleEndian(file, 34, h.sizeImage, 4);
    putLittleEndian(file, 46, h.colorsUsed, 4);
    for (std::size_t i = 0; i < colourTable.size(); ++i) {
        const uint32_t rgb = colourTable[i];
        file[54 + 4 * i] = static_cast<uint8_t>(rgb);
        file[54 + 4 * i + 1] = static_cast<uint8_t>(rgb >> 8);
        file[54 + 4 * i + 2] = static_cast<uint8_t>(rgb >> 16);
    }
    if (!bits.empty()) std::memcpy(file.data() + offBits, bits.data(), bits.size());
    return file;
}

// One resource of type "DIB" with a number for its name.
struct DibResource {
    uint16_t number;
    std::vector<uint8_t> bytes;
};

// A standard 32-bit .res file holding the resources, each moveable and pure
// as the module's own images are, after the empty entry that marks the
// format.
inline std::vector<std::byte> dibResourceFile(std::span<const DibResource> resources) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t value, int bytes) {
        const std::size_t at = out.size();
        out.resize(at + bytes);
        putLittleEndian(out, at, value, bytes);
    };
    auto align = [&] { out.resize((out.size() + 3) / 4 * 4, 0); };
    // The empty entry: sizes 0 and 32, type and name the number 0.
    put(0, 4);
    put(32, 4);
    put(0xFFFF, 2);
    put(0, 2);
    put(0xFFFF, 2);
    put(0, 2);
    put(0, 4 * 4);
    for (const DibResource& r : resources) {
        // Type "DIB" in UTF-16 with its NUL (8 bytes), the name as a number
        // (4), DataVersion, flags and language, Version, Characteristics
        // (16): a header of 36 bytes, already DWORD-aligned.
        put(static_cast<uint32_t>(r.bytes.size()), 4);
        put(8 + 8 + 4 + 16, 4);
        for (char c : {'D', 'I', 'B', '\0'}) put(static_cast<uint8_t>(c), 2);
        put(0xFFFF, 2);
        put(r.number, 2);
        put(0, 4);
        put(0x0030, 2);  // MOVEABLE | PURE
        put(0x0409, 2);
        put(0, 8);
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        align();
    }
    std::vector<std::byte> bytes(out.size());
    if (!out.empty()) std::memcpy(bytes.data(), out.data(), out.size());
    return bytes;
}

}  // namespace wrecktest
