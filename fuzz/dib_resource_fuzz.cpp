// libFuzzer target for the module's packed images: the input is the whole
// content of a "DIB" resource. It goes through DibLoadResource, DibGetSize,
// DibDraw onto a memory DC and onto the screen, and DibFree. What must hold:
//  - nothing reads outside the resource or the image's block: each lives in
//    a heap allocation of its exact size, watched by the address sanitizer;
//  - an image that loads has the layout its header claims: a block of
//    40 + 4 x biClrUsed + biSizeImage bytes, at most 256 colours, and the
//    size DibGetSize reports;
//  - when everything is freed nothing is left allocated, whatever the input.
//
// Seed corpus: the module's images (resources/*.bmp) and the kernel tests'
// tests/fixtures/resources/small.bmp.
//
//   ./dib_resource_fuzz -max_total_time=600 corpus/
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmap/packeddib.h"
#include "headless/headless_host.h"
#include "kernel/module.h"
#include "kernel/system.h"
#include "support/dib_resources.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "dib_resource_fuzz: %s\n%s", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const wrecktest::DibResource resource{100, std::vector<uint8_t>(data, data + size)};
    const std::vector<std::byte> resFile = wrecktest::dibResourceFile({&resource, 1});

    host::HeadlessHost machine(host::HeadlessHost::Options{64, 48});
    win16::System system(machine);
    win16::CurrentSystem current(system);
    win16::ModuleImage image;
    image.definition.name = "DIBFUZZ";
    image.resources = resFile;
    const HINSTANCE instance = win16::loadModule(system, image);
    if (!instance) broken("the module of one DIB resource did not load");

    const PackedDib dib = DibLoadResource(instance, MAKEINTRESOURCE(100));
    if (dib) {
        const auto* info = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
        if (!info) broken("a loaded image cannot be locked");
        const BITMAPINFOHEADER header = *info;
        GlobalUnlock(dib);
        if (header.biClrUsed > 256) broken("more than 256 colours kept");
        if (GlobalSize(dib) != 40 + 4 * header.biClrUsed + header.biSizeImage)
            broken("the block is not the size its header gives");
        const DWORD measured = DibGetSize(dib);
        if (LOWORD(measured) != LOWORD(header.biWidth) ||
            HIWORD(measured) != LOWORD(header.biHeight))
            broken("DibGetSize disagrees with the header");
    }

    // Off every edge of the small bitmap and of the screen, so that clipping
    // is crossed on each side.
    const HDC screen = GetDC(HWND());
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, 48, 32);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    DibDraw(memory, dib, -3, 5, SRCCOPY);
    DibDraw(memory, dib, 40, -2, SRCINVERT);
    DibDraw(screen, dib, 10, -7, SRCCOPY);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(HWND(), screen);

    if (dib) DibFree(dib);
    win16::unloadModule(system, instance);
    if (!system.liveResources().empty()) broken("left allocated:", system.describeLiveResources());
    return 0;
}
