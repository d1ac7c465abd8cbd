// Ternary raster operations over rows of 32-bit pixels.
//
// A code's truth table is the high word's low byte of the 32-bit raster
// operation: bit n gives the result for pattern = bit 2 of n, source = bit 1,
// destination = bit 0. ropGeneral evaluates any table and is the reference;
// ropKernel hands out a specialised kernel for the codes that matter, chosen
// once per call.
#pragma once

#include <cstdint>

namespace win16::gdi {

// d[i] = f(p[i], s[i], d[i]) for i < n. `source` and `pattern` are read only
// when the code uses them; rows never overlap (callers copy an overlapping
// source first). Results keep the top byte of XRGB pixels zero.
using RopKernel = void (*)(uint32_t* destination, const uint32_t* source, const uint32_t* pattern,
                           int n, uint8_t code);

void ropGeneral(uint32_t* destination, const uint32_t* source, const uint32_t* pattern, int n,
                uint8_t code);
RopKernel ropKernel(uint8_t code);
// Makes ropKernel hand out the general kernel for every code, so that a
// benchmark can show what the specialised ones buy. Off by default.
void useGeneralKernelOnly(bool on);
// Whether a code's result depends on the source, pattern or destination.
constexpr bool ropUsesSource(uint8_t code) {
    return ((code >> 2) ^ code) & 0x33;
}
constexpr bool ropUsesPattern(uint8_t code) {
    return ((code >> 4) ^ code) & 0x0F;
}
constexpr bool ropUsesDestination(uint8_t code) {
    return ((code >> 1) ^ code) & 0x55;
}
constexpr uint8_t ropCode(uint32_t rop) {
    return static_cast<uint8_t>(rop >> 16);
}

// The codes with a kernel of their own.
inline constexpr uint8_t kSpecialisedRops[] = {0xCC, 0x66, 0xC0, 0xF0, 0x96, 0x00, 0xFF,
                                               0x55, 0x88, 0xEE, 0x5A, 0x33, 0xAA};

}  // namespace win16::gdi
