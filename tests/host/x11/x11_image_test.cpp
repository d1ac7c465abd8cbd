// Pixel layouts of the visuals an X server may give us, without a server.
#include <gtest/gtest.h>

#include "x11_image.h"

namespace {

using host::x11::PixelLayout;

// Builds bare Visual records by hand and checks how PixelLayout::of turns one, with a depth, into
// a layout that converts pixels both ways, or refuses it. Only the class and the three masks are
// filled in; the other fields stay zero, so the expected results rest on these and the depth
// alone.
Visual visual(int type, unsigned long red, unsigned long green, unsigned long blue) {
    Visual v{};
    v.c_class = type;
    v.red_mask = red;
    v.green_mask = green;
    v.blue_mask = blue;
    return v;
}

TEST(PixelLayoutTest, ConvertsBetweenTheFramebufferAndVisuals) {
    struct Case {
        const char* name;
        Visual visual;
        int depth;
        uint32_t xrgb;
        unsigned long pixel;
        uint32_t back;  // what the pixel reads as: low bits lost in narrow channels
    };
    // In 565 grey, 0x80 keeps its top 5 bits (16) in red and blue and its top 6 (32) in green:
    // 16<<11 | 32<<5 | 16 = 0x8410. Reading back, repeating the high bits gives 0x84 and 0x82, so
    // white returns as 0xFF, not 0xF8. Widening to 10 bits instead leaves the low bits zero: 0xFF
    // becomes 0x3FC.
    const Case cases[] = {
        {"24-bit", visual(TrueColor, 0xFF0000, 0xFF00, 0xFF), 24, 0x123456, 0x123456, 0x123456},
        {"32-bit with alpha", visual(TrueColor, 0xFF0000, 0xFF00, 0xFF), 32, 0x123456, 0xFF123456,
         0x123456},
        {"BGR", visual(TrueColor, 0xFF, 0xFF00, 0xFF0000), 24, 0x123456, 0x563412, 0x123456},
        {"565 white", visual(TrueColor, 0xF800, 0x07E0, 0x001F), 16, 0xFFFFFF, 0xFFFF, 0xFFFFFF},
        {"565 red", visual(TrueColor, 0xF800, 0x07E0, 0x001F), 16, 0xFF0000, 0xF800, 0xFF0000},
        {"565 grey", visual(TrueColor, 0xF800, 0x07E0, 0x001F), 16, 0x808080, 0x8410, 0x848284},
        {"30-bit", visual(TrueColor, 0x3FF00000, 0xFFC00, 0x3FF), 30, 0xFF0001, 0x3FC00004,
         0xFF0001},
    };
    for (const Case& c : cases) {
        auto layout = PixelLayout::of(&c.visual, c.depth);
        // Stops the test here, since the lines below dereference the layout.
        ASSERT_TRUE(layout) << c.name;
        EXPECT_EQ(layout->fromXrgb(c.xrgb), c.pixel) << c.name;
        EXPECT_EQ(layout->toXrgb(c.pixel), c.back) << c.name;
    }
}

TEST(PixelLayoutTest, KnowsWhenFramebufferWordsArePixels) {
    Visual rgb = visual(TrueColor, 0xFF0000, 0xFF00, 0xFF);
    EXPECT_TRUE(PixelLayout::of(&rgb, 24)->plainXrgb());
    EXPECT_EQ(PixelLayout::of(&rgb, 24)->opaqueBits(), 0u);
    // At depth 32 the bits outside the three masks must be set; at depth 24 there are none to set.
    EXPECT_EQ(PixelLayout::of(&rgb, 32)->opaqueBits(), 0xFF000000u);
    Visual bgr = visual(TrueColor, 0xFF, 0xFF00, 0xFF0000);
    EXPECT_FALSE(PixelLayout::of(&bgr, 24)->plainXrgb());
}

TEST(PixelLayoutTest, RefusesIndexedColour) {
    Visual indexed = visual(PseudoColor, 0, 0, 0);
    EXPECT_FALSE(PixelLayout::of(&indexed, 8));
    // A true-colour class is not enough: each channel needs a mask.
    Visual noBlue = visual(TrueColor, 0xFF0000, 0xFF00, 0);
    EXPECT_FALSE(PixelLayout::of(&noBlue, 24));
    EXPECT_FALSE(PixelLayout::of(nullptr, 24));
}

}  // namespace
