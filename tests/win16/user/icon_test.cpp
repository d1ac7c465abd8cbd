// Icons: the module's decoded from its resources (4-bit and 1-bit images
// with their masks), the system's, and DrawIcon's transparency.
#include <gmock/gmock.h>

#include <cstring>

#include "kernel/module.h"
#include "user_fixture.h"

namespace usertest {
namespace {

void putWord(std::vector<std::byte>& out, uint16_t v) {
    out.push_back(std::byte(v & 0xFF));
    out.push_back(std::byte(v >> 8));
}
void putDword(std::vector<std::byte>& out, uint32_t v) {
    putWord(out, uint16_t(v & 0xFFFF));
    putWord(out, uint16_t(v >> 16));
}

// A 32x32 icon image: the left half colour index `left`, the right half
// `right`; the top four rows masked out (transparent), and pixel (0, 5)
// masked with a white colour (it inverts the screen).
std::vector<std::byte> iconImage(int bits, int left, int right, int white) {
    std::vector<std::byte> out;
    putDword(out, 40);
    putDword(out, 32);
    putDword(out, 64);  // the colour image and the mask
    putWord(out, 1);
    putWord(out, uint16_t(bits));
    for (int i = 0; i < 6; ++i) putDword(out, 0);
    const int colours = 1 << bits;
    for (int i = 0; i < colours; ++i) {
        // Index 0 black; index i: blue i*16, green 0, red 255 - i*16.
        out.push_back(std::byte(i * 16));
        out.push_back(std::byte(0));
        out.push_back(std::byte(i ? 255 - i * 16 : 0));
        out.push_back(std::byte(0));
    }
    const int stride = ((32 * bits + 31) / 32) * 4;
    for (int row = 31; row >= 0; --row) {  // bottom up
        std::vector<uint8_t> line(std::size_t(stride), 0);
        for (int x = 0; x < 32; ++x) {
            int index = x < 16 ? left : right;
            if (row < 4) index = 0;
            if (row == 5 && x == 0) index = white;
            const int bit = x * bits;
            line[std::size_t(bit / 8)] |= uint8_t(index << (8 - bits - bit % 8));
        }
        for (uint8_t b : line) out.push_back(std::byte(b));
    }
    for (int row = 31; row >= 0; --row) {
        const bool masked = row < 4 || row == 5;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = row < 4 ? 0xFF : 0;
            if (row == 5 && i == 0) b = 0x80;
            (void)masked;
            out.push_back(std::byte(b));
        }
    }
    return out;
}

void resourceEntry(std::vector<std::byte>& res, uint16_t type, uint16_t name,
                   const std::vector<std::byte>& data) {
    putDword(res, uint32_t(data.size()));
    putDword(res, 32);
    putWord(res, 0xFFFF);
    putWord(res, type);
    putWord(res, 0xFFFF);
    putWord(res, name);
    putDword(res, 0);
    putWord(res, 0x1030);
    putWord(res, 0x0409);
    putDword(res, 0);
    putDword(res, 0);
    res.insert(res.end(), data.begin(), data.end());
    while (res.size() % 4) res.push_back(std::byte(0));
}

std::vector<std::byte> iconResources(int bits, const std::vector<std::byte>& image) {
    std::vector<std::byte> res;
    resourceEntry(res, 0, 0, {});
    resourceEntry(res, RT_ICON, 1, image);
    std::vector<std::byte> group;
    putWord(group, 0);
    putWord(group, 1);
    putWord(group, 1);
    group.push_back(std::byte(32));
    group.push_back(std::byte(32));
    group.push_back(std::byte(bits == 4 ? 16 : 2));
    group.push_back(std::byte(0));
    putWord(group, 1);
    putWord(group, uint16_t(bits));
    putDword(group, uint32_t(image.size()));
    putWord(group, 1);
    resourceEntry(res, RT_GROUP_ICON, 100, group);
    return res;
}

class IconTest : public UserTest {};

TEST_F(IconTest, ModuleIconsDecodeWithTheirMask) {
    struct Case {
        int bits, left, right, white;
    } cases[] = {{4, 1, 9, 15}, {1, 1, 0, 1}};
    for (const Case& c : cases) {
        {
            wrecktest::TestSystem platform;
            std::vector<std::byte> res =
                iconResources(c.bits, iconImage(c.bits, c.left, c.right, c.white));
            win16::ModuleImage image;
            image.definition.name = "ICONS";
            image.resources = res;
            std::string error;
            HINSTANCE instance = win16::loadModule(platform.system(), image, &error);
            ASSERT_TRUE(instance) << error;
            HICON icon = LoadIcon(instance, MAKEINTRESOURCE(100));
            ASSERT_TRUE(icon) << c.bits;
            EXPECT_EQ(LoadIcon(instance, MAKEINTRESOURCE(100)), icon);  // one handle
            EXPECT_FALSE(LoadIcon(instance, MAKEINTRESOURCE(101)));
            auto& fb = platform.host().framebuffer();
            std::fill(fb.pixels(), fb.pixels() + fb.width() * fb.height(), 0x00FF00u);
            HDC dc = GetDC(nullptr);
            EXPECT_TRUE(DrawIcon(dc, 10, 20, icon));
            ReleaseDC(nullptr, dc);
            auto colour = [](int i) { return i ? uint32_t((255 - i * 16) << 16 | (i * 16)) : 0u; };
            EXPECT_EQ(fb.row(20 + 10)[10 + 2], colour(c.left)) << c.bits;
            EXPECT_EQ(fb.row(20 + 10)[10 + 20], colour(c.right)) << c.bits;
            EXPECT_EQ(fb.row(20 + 2)[10 + 5], 0x00FF00u) << "masked rows are transparent";
            EXPECT_EQ(fb.row(20 + 5)[10], 0xFF00FFu) << "a white masked pixel inverts";
            EXPECT_EQ(fb.row(19)[10], 0x00FF00u);
            win16::user::cleanUpTask();
            win16::unloadModule(platform.system(), instance);
        }
    }
}

TEST_F(IconTest, CorruptIconResourceGivesNoIcon) {
    std::vector<std::byte> image = iconImage(4, 1, 2, 3);
    image.resize(200);  // the bits are cut short
    std::vector<std::byte> res = iconResources(4, image);
    win16::ModuleImage module;
    module.definition.name = "BROKEN";
    module.resources = res;
    HINSTANCE instance = win16::loadModule(system(), module);
    ASSERT_TRUE(instance);
    EXPECT_FALSE(LoadIcon(instance, MAKEINTRESOURCE(100)));
    win16::unloadModule(system(), instance);
}

TEST_F(IconTest, SystemIconsAndCursorsAreSharedAndNeverLeaks) {
    for (LPCSTR id : {IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK}) {
        HICON icon = LoadIcon(nullptr, id);
        ASSERT_TRUE(icon);
        EXPECT_EQ(LoadIcon(nullptr, id), icon);
    }
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    ASSERT_TRUE(arrow);
    EXPECT_TRUE(LoadCursor(nullptr, IDC_WAIT));
    EXPECT_FALSE(LoadCursor(nullptr, MAKEINTRESOURCE(1)));
    HDC dc = GetDC(nullptr);
    DrawIcon(dc, 0, 0, LoadIcon(nullptr, IDI_HAND));
    ReleaseDC(nullptr, dc);
    // The stop sign: black edge, white ring, red face, white STOP.
    EXPECT_EQ(pixel(16, 1), 0x000000u);
    EXPECT_EQ(pixel(16, 2), 0xFFFFFFu);
    EXPECT_EQ(pixel(16, 5), 0xFF0000u);
    EXPECT_EQ(pixel(6, 12), 0xFFFFFFu);
    EXPECT_EQ(system().describeLiveResources(), "");
}

TEST_F(IconTest, CursorVisibilityFollowsSetCursorAndTheDisplayCount) {
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    EXPECT_EQ(SetCursor(arrow), arrow);  // the machine starts with the arrow
    EXPECT_TRUE(host().pointerVisible());
    EXPECT_EQ(SetCursor(nullptr), arrow);
    EXPECT_FALSE(host().pointerVisible());
    SetCursor(arrow);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_FALSE(host().pointerVisible());
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_TRUE(host().pointerVisible());
}

}  // namespace
}  // namespace usertest
