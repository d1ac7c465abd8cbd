// fontsheet: a picture of the baked faces as GDI draws them, to look at.
//
//   fontsheet OUT.png
//
// Draws sample lines (the dialogs' labels, the 1252 additions, every code
// from 0x20 up) with TextOut on a headless screen and writes it as a PNG.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dc.h"
#include "headless/headless_host.h"
#include "kernel/system.h"
#include "win16/gdi.h"

namespace {

bool writePng(const char* path, const host::Framebuffer& fb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(fb.width());
    image.height = static_cast<png_uint_32>(fb.height());
    image.format = PNG_FORMAT_BGRA;  // 0x00RRGGBB in little-endian memory
    std::vector<uint32_t> pixels(fb.pixels(), fb.pixels() + fb.width() * fb.height());
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    const bool ok = png_image_write_to_file(&image, path, 0, pixels.data(), 0, nullptr);
    png_image_free(&image);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fontsheet OUT.png\n");
        return 2;
    }
    host::HeadlessHost machine(host::HeadlessHost::Options{640, 240});
    win16::System system(machine);
    win16::CurrentSystem current(system);
    HDC dc = win16::gdi::createDisplayDC(0, 0, 0, win16::Region(win16::Rect{0, 0, 640, 240}));
    host::Framebuffer& fb = machine.framebuffer();
    std::fill_n(fb.pixels(), fb.width() * fb.height(), 0xFFFFFFu);
    SetBkMode(dc, TRANSPARENT);

    int y = 4;
    auto line = [&](const std::string& text) {
        TextOut(dc, 4, static_cast<INT>(y), text.data(), static_cast<INT>(text.size()));
        y += HIWORD(GetTextExtent(dc, "x", 1)) + 2;
    };
    line("System: The quick brown fox jumps over the lazy dog. 0123456789");
    line(
        "\x80 \x82 \x84 \x85 \x8A \x8C \x91\x92 \x93\x94 \x96 \x97 \x99 \x9A \x9C \x9F   "
        "holes: \x81\x8D\x7F\x01");
    for (INT weight : {FW_NORMAL, FW_BOLD}) {
        HFONT font = CreateFont(-11, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
        HGDIOBJ old = SelectObject(dc, font);
        line("Clear Screen First   Password Options   Set Password...   OK   Cancel   About...");
        line("The screen saver you are using is password protected.  You must type in the");
        line(
            "\xC0\xC9\xCE\xD5\xDC \xE0\xE9\xEE\xF5\xFC \xDF \xA9 \xAE \xB0 \xBD \xD7 \xF7 "
            "\xBF\xA1 Change Password  Old Password:");
        SelectObject(dc, old);
        DeleteObject(font);
    }
    std::string text;
    for (int c = 0x20; c < 0x100; ++c) {
        text += static_cast<char>(c);
        if (c % 56 == 55 || c == 0xFF) {
            line(text);
            text.clear();
        }
    }
    win16::gdi::releaseDisplayDC(dc);
    if (!writePng(argv[1], fb)) {
        std::fprintf(stderr, "fontsheet: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
