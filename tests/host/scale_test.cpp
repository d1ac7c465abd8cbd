// The scale: how it is chosen, the N x N blocks that show a machine's pixel,
// and the desktop picture reduced to the machine's size.
#include "core/scale.h"

#include <gtest/gtest.h>

namespace {

using host::Framebuffer;
using host::PixelRect;
using host::ScaleHints;

TEST(ScaleTest, TheOptionThenTheToolkitsThenTheDpiThenTheMonitorThenOne) {
    struct Case {
        const char* what;
        ScaleHints hints;
        int scale;
    } cases[] = {
        {"nothing said", {}, 1},
        {"the option over everything", {3, "2", "2", "192", 2.0}, 3},
        {"GDK_SCALE over the rest", {{}, "2", "3", "288", 4.0}, 2},
        {"QT_SCALE_FACTOR, a fraction to the nearest", {{}, {}, "1.5", "96", {}}, 2},
        {"QT_SCALE_FACTOR below the half", {{}, {}, "1.49", {}, {}}, 1},
        {"Xft.dpi 192 is 2", {{}, {}, {}, "192", {}}, 2},
        {"Xft.dpi 96 is 1", {{}, {}, {}, "96", {}}, 1},
        {"Xft.dpi 144 is half way: 2", {{}, {}, {}, "144", {}}, 2},
        {"Xft.dpi 120 rounds down", {{}, {}, {}, "120", {}}, 1},
        {"Xft.dpi 288 is 3", {{}, {}, {}, "288", {}}, 3},
        {"Xft.dpi below 96 is 1", {{}, {}, {}, "72", {}}, 1},
        {"Xft.dpi huge stops at 8", {{}, {}, {}, "9600", {}}, 8},
        {"a GDK_SCALE that is no number says nothing", {{}, "big", {}, "192", {}}, 2},
        {"an empty one says nothing", {{}, "", {}, {}, 3.0}, 3},
        {"zero says nothing", {{}, "0", "0", "0", {}}, 1},
        {"a negative one says nothing", {{}, "-2", {}, {}, {}}, 1},
        {"trailing words say nothing", {{}, "2x", {}, {}, {}}, 1},
        {"the monitor's own, fractional", {{}, {}, {}, {}, 1.5}, 2},
        {"the monitor's own, 1.25", {{}, {}, {}, {}, 1.25}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(host::chooseScale(c.hints), c.scale) << c.what;
}

TEST(ScaleTest, TheOptionTakesOneToEight) {
    struct Case {
        const char* text;
        std::optional<int> scale;
    } cases[] = {{"1", 1},   {"2", 2}, {"8", 8},    {"0", {}},   {"9", {}},
                 {"-1", {}}, {"", {}}, {"2.0", {}}, {"two", {}}, {"2 ", {}}};
    for (const Case& c : cases) EXPECT_EQ(host::parseScale(c.text), c.scale) << c.text;
}

// Every pixel of `rect` in the machine is a block of its colour in the
// monitor's picture, and nothing outside the scaled rectangle was touched.
TEST(ScaleTest, EachPixelOfTheChangedRectangleBecomesABlock) {
    for (int scale : {1, 2, 3, 5}) {
        Framebuffer machine(7, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) machine.row(y)[x] = 0x010000u * x + 0x0100u * y + 1;
        Framebuffer monitor(7 * scale, 5 * scale);
        std::fill_n(monitor.pixels(), 7 * scale * 5 * scale, 0xABCDEFu);
        monitor.takeDirty();
        const PixelRect rect{2, 1, 6, 4};
        host::upscaleInto(machine, rect, scale, monitor);
        for (int y = 0; y < monitor.height(); ++y)
            for (int x = 0; x < monitor.width(); ++x) {
                const bool inside = x >= 2 * scale && x < 6 * scale && y >= scale && y < 4 * scale;
                const uint32_t want = inside ? machine.row(y / scale)[x / scale] : 0xABCDEFu;
                ASSERT_EQ(monitor.row(y)[x], want) << scale << " at " << x << "," << y;
            }
        EXPECT_EQ(monitor.takeDirty(), std::vector<PixelRect>{host::scaledUp(rect, scale)});
    }
}

TEST(ScaleTest, AnUpscaledRectangleIsClippedToBothPictures) {
    Framebuffer machine(4, 4);
    std::fill_n(machine.pixels(), 16, 0x112233u);
    Framebuffer monitor(7, 7);  // 3x3 machine pixels at scale 2, and a column and row over
    monitor.takeDirty();
    host::upscaleInto(machine, {-2, -2, 9, 9}, 2, monitor);
    EXPECT_EQ(monitor.row(5)[5], 0x112233u);
    EXPECT_EQ(monitor.row(6)[6], 0u);
    EXPECT_EQ(monitor.row(6)[0], 0u);
    EXPECT_EQ(monitor.takeDirty(), (std::vector<PixelRect>{PixelRect{0, 0, 6, 6}}));
}

TEST(ScaleTest, TheOrBitsGoIntoEveryWordOfTheBlock) {
    const uint32_t from[2] = {0x000102u, 0x030405u};
    uint32_t to[4 * 2] = {};
    host::upscaleRect(from, 2, to, 4, {0, 0, 2, 1}, 2, 0xFF000000u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(to[i], (i % 4 < 2 ? 0xFF000102u : 0xFF030405u)) << i;
}

TEST(ScaleTest, TheDesktopIsReducedByMeansOrBySamples) {
    // 4x2 pixels, two blocks of 2x2: one of one colour, one of four.
    const uint32_t from[8] = {0x808080u, 0x808080u, 0xFF0000u, 0x00FF00u,
                              0x808080u, 0x808080u, 0x0000FFu, 0xFFFFFFu};
    struct Case {
        host::Reduction reduction;
        uint32_t second;
    } cases[] = {{host::Reduction::Box, 0x808080u}, {host::Reduction::Sample, 0xFF0000u}};
    for (const Case& c : cases) {
        Framebuffer machine(3, 2);
        machine.row(1)[0] = 0x123456u;
        machine.takeDirty();
        host::reduceInto(from, 4, 2, 4, 2, machine, c.reduction);
        EXPECT_EQ(machine.row(0)[0], 0x808080u);
        EXPECT_EQ(machine.row(0)[1], c.second);
        // Beyond the picture, the machine's own.
        EXPECT_EQ(machine.row(0)[2], 0u);
        EXPECT_EQ(machine.row(1)[0], 0x123456u);
        EXPECT_TRUE(machine.dirty());
    }
}

// Past 2 the block's sum goes the general way: a 3x3 block of reds 0 to 80
// in steps of 10, greens 255, blues 1 and 2.
TEST(ScaleTest, ALargerBlockIsItsRoundedMean) {
    uint32_t from[9];
    for (uint32_t i = 0; i < 9; ++i) from[i] = (10 * i) << 16 | 0xFF00 | (i < 4 ? 1 : 2);
    Framebuffer machine(1, 1);
    host::reduceInto(from, 3, 3, 3, 3, machine);
    // Red 360 / 9 = 40; blue 14 / 9 = 1.56, to 2.
    EXPECT_EQ(machine.row(0)[0], 0x28FF02u);
}

}  // namespace
