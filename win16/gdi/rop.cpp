#include "rop.h"

#include <array>
#include <cstring>

namespace win16::gdi {

namespace {

constexpr uint32_t kColourBits = 0x00FFFFFF;

// Each kernel is built twice, for AVX2 and for the baseline, and the loader
// picks one for the machine: the kernels vectorise on what we ship to, not
// only under -march=native.
#if defined(__x86_64__) && !defined(WRECK_NO_CLONES)
#define WRECK_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define WRECK_KERNEL
#endif

WRECK_KERNEL void ropSourceCopy(uint32_t* __restrict d, const uint32_t* __restrict s,
                                const uint32_t*, int n, uint8_t) {
    std::memcpy(d, s, static_cast<std::size_t>(n) * sizeof *d);
}
WRECK_KERNEL void ropSourceInvert(uint32_t* __restrict d, const uint32_t* __restrict s,
                                  const uint32_t*, int n, uint8_t) {
    for (int i = 0; i < n; ++i) d[i] ^= s[i];
}
WRECK_KERNEL void ropMergeCopy(uint32_t* __restrict d, const uint32_t* __restrict s,
                               const uint32_t* __restrict p, int n, uint8_t) {
    for (int i = 0; i < n; ++i) d[i] = s[i] & p[i];
}
WRECK_KERNEL void ropPatternSourceXor(uint32_t* __restrict d, const uint32_t* __restrict s,
                                      const uint32_t* __restrict p, int n, uint8_t) {
    for (int i = 0; i < n; ++i) d[i] ^= s[i] ^ p[i];
}
WRECK_KERNEL void ropPatternCopy(uint32_t* __restrict d, const uint32_t*,
                                 const uint32_t* __restrict p, int n, uint8_t) {
    std::memcpy(d, p, static_cast<std::size_t>(n) * sizeof *d);
}
WRECK_KERNEL void ropBlackness(uint32_t* __restrict d, const uint32_t*, const uint32_t*, int n,
                               uint8_t) {
    for (int i = 0; i < n; ++i) d[i] = 0;
}
WRECK_KERNEL void ropWhiteness(uint32_t* __restrict d, const uint32_t*, const uint32_t*, int n,
                               uint8_t) {
    for (int i = 0; i < n; ++i) d[i] = kColourBits;
}
WRECK_KERNEL void ropDestinationInvert(uint32_t* __restrict d, const uint32_t*, const uint32_t*,
                                       int n, uint8_t) {
    for (int i = 0; i < n; ++i) d[i] = ~d[i] & kColourBits;
}
WRECK_KERNEL void ropSourceAnd(uint32_t* __restrict d, const uint32_t* __restrict s,
                               const uint32_t*, int n, uint8_t) {
    for (int i = 0; i < n; ++i) d[i] &= s[i];
}
WRECK_KERNEL void ropSourcePaint(uint32_t* __restrict d, const uint32_t* __restrict s,
                                 const uint32_t*, int n, uint8_t) {
    for (int i = 0; i < n; ++i) d[i] |= s[i];
}
WRECK_KERNEL void ropPatternInvert(uint32_t* __restrict d, const uint32_t*,
                                   const uint32_t* __restrict p, int n, uint8_t) {
    for (int i = 0; i < n; ++i) d[i] ^= p[i];
}
WRECK_KERNEL void ropNotSourceCopy(uint32_t* __restrict d, const uint32_t* __restrict s,
                                   const uint32_t*, int n, uint8_t) {
    for (int i = 0; i < n; ++i) d[i] = ~s[i] & kColourBits;
}
void ropNothing(uint32_t*, const uint32_t*, const uint32_t*, int, uint8_t) {}

struct KernelTable {
    std::array<RopKernel, 256> kernels;
    KernelTable() {
        kernels.fill(&ropGeneral);
        kernels[0xCC] = &ropSourceCopy;
        kernels[0x66] = &ropSourceInvert;
        kernels[0xC0] = &ropMergeCopy;
        kernels[0x96] = &ropPatternSourceXor;
        kernels[0xF0] = &ropPatternCopy;
        kernels[0x00] = &ropBlackness;
        kernels[0xFF] = &ropWhiteness;
        kernels[0x55] = &ropDestinationInvert;
        kernels[0x88] = &ropSourceAnd;
        kernels[0xEE] = &ropSourcePaint;
        kernels[0x5A] = &ropPatternInvert;
        kernels[0x33] = &ropNotSourceCopy;
        kernels[0xAA] = &ropNothing;
    }
};

const KernelTable kTable;
bool generalOnly = false;

}  // namespace

// Every code is the union of the minterms its table sets: for bit n, the
// inputs equal to n's bits. Each minterm's mask is all ones or all zeros,
// settled before the loop, so the loop has no branch and vectorises.
WRECK_KERNEL void ropGeneral(uint32_t* __restrict d, const uint32_t* __restrict s,
                             const uint32_t* __restrict p, int n, uint8_t code) {
    uint32_t m[8];
    for (int t = 0; t < 8; ++t) m[t] = 0u - ((code >> t) & 1u);
    for (int i = 0; i < n; ++i) {
        const uint32_t P = p[i], S = s[i], D = d[i];
        const uint32_t nP = ~P, nS = ~S, nD = ~D;
        const uint32_t r = (m[0] & nP & nS & nD) | (m[1] & nP & nS & D) | (m[2] & nP & S & nD) |
                           (m[3] & nP & S & D) | (m[4] & P & nS & nD) | (m[5] & P & nS & D) |
                           (m[6] & P & S & nD) | (m[7] & P & S & D);
        d[i] = r & kColourBits;
    }
}

RopKernel ropKernel(uint8_t code) {
    return generalOnly ? &ropGeneral : kTable.kernels[code];
}

void useGeneralKernelOnly(bool on) {
    generalOnly = on;
}

}  // namespace win16::gdi
