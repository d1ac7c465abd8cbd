// RECT, the interface's rectangle of 16-bit fields, and Rect, the value type
// USER works in: converted where a call comes in or an answer goes out.
#pragma once

#include "gdi/region.h"
#include "win16/wintypes.h"

namespace win16::user {

inline Rect fromRECT(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

inline RECT toRECT(const Rect& r) {
    return {INT(r.left), INT(r.top), INT(r.right), INT(r.bottom)};
}

}  // namespace win16::user
