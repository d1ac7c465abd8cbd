// PNG files in and out of the headless machine: the desktop picture it starts
// with and the screenshots it writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

// A picture in the framebuffer's pixel format (0x00RRGGBB).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Reads any PNG libpng reads (palette, grey, 16-bit, interlaced) of at most
// 16384 pixels a side; alpha is laid over black. False with a message for
// the user on failure.
bool readPng(const std::filesystem::path& path, Picture& out, std::string& error);

// The same, keeping only what a screen of this size shows of the picture
// when placeCentred puts it there: the picture is decoded row by row and
// cropped as it goes, so its memory is bounded by the screen, not by the
// picture.
bool readPngForScreen(const std::filesystem::path& path, int screenWidth, int screenHeight,
                      Picture& out, std::string& error);

// Writes the whole framebuffer as an 8-bit RGB PNG.
bool writePng(const std::filesystem::path& path, const Framebuffer& framebuffer,
              std::string& error);

// Puts a picture on the screen at its own size, centred, cropped where it is
// larger than the screen; the rest of the screen becomes `background`.
void placeCentred(Framebuffer& framebuffer, const Picture& picture, uint32_t background);

}  // namespace host
