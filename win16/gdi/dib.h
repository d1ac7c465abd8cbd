// Device-independent bitmaps drawn onto DCs. The interface calls trust the
// caller's pointers as Windows does; these forms also take how many bytes
// the caller's header-and-colour-table block and bits block hold, and refuse
// an image that does not fit them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "win16/wintypes.h"

namespace win16::gdi {

inline constexpr std::size_t kUnknownSize = std::numeric_limits<std::size_t>::max();

INT stretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, const void* bits, std::size_t bitsBytes,
                  const BITMAPINFO* info, std::size_t infoBytes, UINT usage, DWORD rop);
INT setDIBitsToDevice(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                      UINT startScan, UINT scanCount, const void* bits, std::size_t bitsBytes,
                      const BITMAPINFO* info, std::size_t infoBytes, UINT usage);

}  // namespace win16::gdi
