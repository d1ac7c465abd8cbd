// The module's four fake error boxes as their files hold them (4-bit,
// bottom row first, a colour table of 16), in XRGB pixels: read here, not
// through the module, so that a test can find them on a screen.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wrecktest {

struct BoxPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // rows top first
    uint32_t get(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Empty when a file is not 4-bit (the tests that use it then fail on it).
inline std::vector<BoxPicture> errorBoxesFromFiles(const std::string& sourceDir) {
    std::vector<BoxPicture> pictures;
    for (int number = 100; number <= 103; ++number) {
        const std::string name =
            sourceDir + "/module/resources/errorbox" + std::to_string(number) + ".bmp";
        std::ifstream in(name, std::ios::binary);
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
        auto u32 = [&](std::size_t at) {
            return static_cast<uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
                                         b.at(at + 3) << 24);
        };
        const std::size_t bits = u32(10), table = 14 + u32(14);
        const int width = static_cast<int>(u32(18)), height = static_cast<int>(u32(22));
        if ((b.at(28) | b.at(29) << 8) != 4) return {};
        BoxPicture picture{width, height,
                           std::vector<uint32_t>(static_cast<std::size_t>(width) * height)};
        const std::size_t stride = (static_cast<std::size_t>(width) * 4 + 31) / 32 * 4;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t byte = b.at(bits + (height - 1 - y) * stride + x / 2);
                const std::size_t entry =
                    table + 4 * static_cast<std::size_t>(x % 2 ? byte & 15 : byte >> 4);
                picture.pixels[static_cast<std::size_t>(y) * width + x] = static_cast<uint32_t>(
                    b.at(entry + 2) << 16 | b.at(entry + 1) << 8 | b.at(entry));
            }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

}  // namespace wrecktest
