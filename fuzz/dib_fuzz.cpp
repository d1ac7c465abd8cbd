// libFuzzer target for the DIB paths: a header, colour table and bits of the
// fuzzer's choosing, drawn with StretchDIBits and SetDIBitsToDevice into a
// small colour bitmap and a monochrome one. The header block and the bits
// each live in an allocation of exactly the size given, so any read past
// them is reported by AddressSanitizer.
//
// Input: 24 bytes of parameters, then a 2-byte length of the header block,
// the header block, and the bits (the rest).
//
//   ./dib_fuzz -max_total_time=600 corpus/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dc.h"
#include "dib.h"
#include "headless/headless_host.h"
#include "kernel/system.h"
#include "win16/gdi.h"
#include "win16/user.h"

namespace {

struct Platform {
    host::HeadlessHost host{host::HeadlessHost::Options{64, 48}};
    win16::System system{host};
    win16::CurrentSystem current{system};
    HDC colour = CreateCompatibleDC(HDC());
    HDC mono = CreateCompatibleDC(HDC());
    HBITMAP colourBitmap = CreateBitmap(40, 30, 1, 32, nullptr);
    HBITMAP monoBitmap = CreateBitmap(40, 30, 1, 1, nullptr);
    HPALETTE palette;

    Platform() {
        SelectObject(colour, colourBitmap);
        SelectObject(mono, monoBitmap);
        std::vector<uint8_t> block(4 + 5 * 4);
        auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = 5;
        for (int i = 0; i < 5; ++i)
            (&logical->palPalEntry[0])[i] = {static_cast<BYTE>(i * 60), 10, 20, 0};
        palette = CreatePalette(logical);
        SelectPalette(colour, palette, FALSE);
    }
};

int16_t take16(const uint8_t*& p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    p += 2;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Platform platform;
    if (size < 26) return 0;
    const uint8_t* p = data;
    // Coordinates kept small so a run spends its time in the parsing, not
    // in drawing huge scaled pictures off the edge.
    auto coordinate = [&] { return static_cast<int>(take16(p) % 96); };
    const int x = coordinate(), y = coordinate(), w = coordinate(), h = coordinate();
    const int sx = coordinate(), sy = coordinate(), sw = coordinate(), sh = coordinate();
    const UINT startScan = static_cast<UINT>(take16(p)) & 0x7F;
    const UINT scanCount = static_cast<UINT>(take16(p)) & 0x7F;
    const uint8_t flags = *p++;
    const uint8_t code = *p++;
    const std::size_t infoBytes = static_cast<uint16_t>(take16(p));
    const std::size_t rest = size - static_cast<std::size_t>(p - data);
    if (infoBytes > rest) return 0;

    auto info = std::make_unique<uint8_t[]>(infoBytes ? infoBytes : 1);
    std::memcpy(info.get(), p, infoBytes);
    const std::size_t bitsBytes = rest - infoBytes;
    auto bits = std::make_unique<uint8_t[]>(bitsBytes ? bitsBytes : 1);
    std::memcpy(bits.get(), p + infoBytes, bitsBytes);

    const HDC dc = (flags & 1) ? platform.mono : platform.colour;
    const UINT usage = (flags & 2) ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.get());
    const DWORD rop = static_cast<DWORD>(code) << 16;
    win16::gdi::stretchDIBits(dc, x, y, w, h, sx, sy, sw, sh, bits.get(), bitsBytes, bmi, infoBytes,
                              usage, rop);
    win16::gdi::setDIBitsToDevice(dc, x, y, w, h, sx, sy, startScan, scanCount, bits.get(),
                                  bitsBytes, bmi, infoBytes, usage);
    return 0;
}
