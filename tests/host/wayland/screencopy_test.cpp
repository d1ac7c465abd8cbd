// The desktop's picture in the formats compositors copy it in.
#include "wayland_screencopy.h"

#include <gtest/gtest.h>
#include <wayland-client-protocol.h>

namespace {

TEST(WaylandScreencopy, RowsBecomeXrgb) {
    // Both top bytes are nonzero, so the expected values come out only if convertRow clears that
    // byte, in the X and A formats alike.
    const uint32_t from[2] = {0xFF112233u, 0x80445566u};
    struct Case {
        uint32_t format;
        // The BGR orders swap red and blue: 0xFF112233 gives 0x332211.
        uint32_t first, second;
    } cases[] = {
        {WL_SHM_FORMAT_XRGB8888, 0x112233u, 0x445566u},
        {WL_SHM_FORMAT_ARGB8888, 0x112233u, 0x445566u},
        {WL_SHM_FORMAT_XBGR8888, 0x332211u, 0x665544u},
        {WL_SHM_FORMAT_ABGR8888, 0x332211u, 0x665544u},
    };
    for (const Case& c : cases) {
        uint32_t to[2] = {};
        ASSERT_TRUE(host::wayland::convertRow(c.format, from, to, 2)) << c.format;
        EXPECT_EQ(to[0], c.first) << c.format;
        EXPECT_EQ(to[1], c.second) << c.format;
    }
    // Nonzero filler, so a refused format that still wrote zeros or pixels to the first word would
    // show.
    uint32_t untouched[2] = {7, 7};
    EXPECT_FALSE(host::wayland::convertRow(WL_SHM_FORMAT_RGB565, from, untouched, 2));
    EXPECT_EQ(untouched[0], 7u);
}

}  // namespace
