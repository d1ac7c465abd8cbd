// The module's artwork: the four fake error boxes and the icon, read back from
// the committed files and checked against the layout they must have; the
// generator's output against the files; and the boxes loaded through the
// module's own loader from the resources the build compiled.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "artwork.h"
#include "bitmap/packeddib.h"
#include "kernel/resource.h"
#include "support/module_fixture.h"
#include "win16/windows.h"

namespace {

// The values are pixel values of a 4-bit image, that is, indexes into kStandardPalette. Teal = 6,
// for instance, picks {0, 128, 128} there, and DarkGrey = 8 picks {128, 128, 128}. Reordering the
// palette means renumbering these.
enum : uint8_t {
    Black = 0,
    Teal = 6,
    LightGrey = 7,
    DarkGrey = 8,
    Red = 9,
    Yellow = 11,
    Blue = 12,
    White = 15,
};

// A file that cannot be opened comes back as an empty vector rather than as an error, so callers
// check the size before indexing into the result. Binary mode keeps the bytes free of newline
// translation.
std::vector<uint8_t> readFile(const std::string& name) {
    std::ifstream in(std::string(WRECK_SOURCE_DIR) + "/module/resources/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Reads little-endian and without a bounds check: `at + 1` must lie inside the vector. The result
// is 32 bits wide, which lets u32 shift the upper half by 16 without touching a sign bit.
uint32_t u16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
}

// All four edges are inclusive, so a box is x1 - x0 + 1 pixels wide. The caption {181, 12, 218,
// 23} covers 38 by 12 pixels.
struct Box {
    int x0, y0, x1, y1;
    bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// A 4-bit picture decoded from its rows (bottom row first in the file), with
// (0, 0) at the top left.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    // `bits` is the byte offset of the pixel rows within `bytes`. Palette indexes are stored one
    // per element, top row first, so the rest of the tests can ignore the packing and the row
    // order of the file.
    static Picture decode(const std::vector<uint8_t>& bytes, size_t bits, int width, int height) {
        Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
        // Rows are padded to a multiple of four bytes. At width 400 this gives (1600 + 31) / 32 *
        // 4 = 200, and at width 32 it gives (128 + 31) / 32 * 4 = 16.
        const size_t stride = (static_cast<size_t>(width) * 4 + 31) / 32 * 4;
        for (int y = 0; y < height; ++y) {
            const size_t row = bits + (height - 1 - y) * stride;
            for (int x = 0; x < width; ++x) {
                // Two pixels share a byte, with the left one in the high four bits. The checked
                // at() throws if the data is shorter than the dimensions promise.
                const uint8_t byte = bytes.at(row + x / 2);
                p.pixels[static_cast<size_t>(y) * width + x] = x % 2 ? byte & 15 : byte >> 4;
            }
        }
        return p;
    }

    // The smallest box holding every pixel in `within` whose colour passes.
    template <typename Test>
    std::optional<Box> bounds(const Box& within, Test test) const {
        // Stays empty when no pixel passes, so comparing the result with a Box also proves that
        // something was found. `within` must lie inside the picture, because Picture::at does no
        // range check.
        std::optional<Box> b;
        for (int y = within.y0; y <= within.y1; ++y)
            for (int x = within.x0; x <= within.x1; ++x)
                if (test(at(x, y))) {
                    // The first match seeds all four edges; later matches can then only widen the
                    // box.
                    if (!b) b = Box{x, y, x, y};
                    b->x0 = std::min(b->x0, x), b->x1 = std::max(b->x1, x);
                    b->y0 = std::min(b->y0, y), b->y1 = std::max(b->y1, y);
                }
        return b;
    }
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a Box when a comparison
// fails.
void PrintTo(const Box& b, std::ostream* os) {
    *os << "x " << b.x0 << ".." << b.x1 << ", y " << b.y0 << ".." << b.y1;
}
// EXPECT_EQ needs this, both for two boxes and for the std::optional<Box> that Picture::bounds
// returns.
bool operator==(const Box& a, const Box& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Each entry is in red, green, blue order. The files store blue first, so the tests swap the bytes
// when they compare.
const uint8_t kStandardPalette[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// ---- The four error boxes, as their layout is fixed ----

struct Button {
    // x0, x1 and y0 are the left, right and top edges of the black inner border. There is no
    // bottom edge here because every button ends at y0 + 37. underlineRow and focus are in picture
    // coordinates, not relative to the button.
    int x0, x1, y0;
    bool isDefault;
    int underlineRow;
    std::optional<Box> focus;
};

struct ErrorBox {
    // The number is also the id of the "DIB" resource, and the boxes below are picture
    // coordinates. A layout without a picture leaves `picture` empty, and one without buttons has
    // an empty list. `colours` is what the image may use, not what it must use.
    int number;
    int height;
    const char* file;
    Box caption;
    std::optional<Box> picture;
    std::vector<Box> messages;
    std::vector<Button> buttons;
    std::set<uint8_t> colours;
};

const std::set<uint8_t> kPlainColours = {Black, Teal, LightGrey, DarkGrey, White};

const std::vector<ErrorBox>& errorBoxes() {
    // Built on the first call and shared by reference afterwards, so a test that wants to extend
    // one of the lists has to copy it first.
    static const std::vector<ErrorBox> boxes = {
        {100,
         200,
         "errorbox100.bmp",
         {181, 12, 218, 23},
         Box{28, 45, 70, 104},
         {{85, 77, 339, 92}},
         {{53, 132, 129, true, 155, Box{63, 135, 123, 160}},
          {165, 244, 129, false, 155, std::nullopt},
          {278, 357, 129, false, 156, std::nullopt}},
         {Black, Teal, LightGrey, DarkGrey, White, Red, Yellow}},
        {101,
         100,
         "errorbox101.bmp",
         {167, 10, 243, 21},
         Box{75, 38, 130, 89},
         {{154, 45, 259, 59}, {138, 69, 267, 80}},
         {},
         kPlainColours},
        {102,
         150,
         "errorbox102.bmp",
         {125, 12, 249, 26},
         Box{27, 56, 84, 121},
         {{93, 60, 313, 75}},
         {{152, 231, 91, true, 118, Box{172, 96, 203, 123}}},
         kPlainColours},
        {103,
         200,
         "errorbox103.bmp",
         {147, 12, 227, 23},
         std::nullopt,
         {{129, 53, 247, 64}, {96, 86, 290, 100}},
         {{153, 232, 131, true, 158, Box{171, 137, 213, 162}}},
         kPlainColours},
    };
    return boxes;
}

// The area a button occupies including the extra outer border of a default button, which adds one
// pixel on each side. The default button at x 53..132, y 129 therefore extends over x 52..133, y
// 128..167.
Box buttonExtent(const Button& b) {
    const int grow = b.isDefault ? 1 : 0;
    return {b.x0 - grow, b.y0 - grow, b.x1 + grow, b.y0 + 37 + grow};
}

Picture readErrorBox(const ErrorBox& box) {
    const std::vector<uint8_t> file = readFile(box.file);
    // A missing or short file yields an empty picture of height 0. Callers must assert the height
    // before calling at(), which would otherwise index an empty vector. The 118 bytes in front of
    // the pixels are the 14-byte file header, the 40-byte info header and 16 palette entries of 4
    // bytes.
    if (file.size() < 118 + static_cast<size_t>(box.height) * 200) return {};
    return Picture::decode(file, 118, 400, box.height);
}

// The window's decoration outside its title bar and client area: outline,
// teal frame, the white line inside it and the control-menu box.
std::optional<uint8_t> decoration(int x, int y, int h) {
    // The order of these tests matters, since the first match wins. Column 399 is teal over its
    // full height, so it has to be settled before the black outline, which spans only columns 0 to
    // 398, claims rows 0 and h - 1.
    if (x == 399) return Teal;
    if (x == 0 || x == 398 || y == 0 || y == h - 1) return Black;
    if (x <= 3 || x >= 395 || y <= 3 || y >= h - 4) return Teal;
    if (x == 4 || x == 394 || y == 4 || y == 33) return White;
    // The frame and the white lines have already returned, so x and y run from 5 to 32 here.
    if (x <= 32 && y <= 32) {
        // The control-menu box and the bar in it.
        if (x == 32 || y == 32) return DarkGrey;
        // The bar is 18 by 6 pixels with a black outline. Inside that, the left column and the top
        // row are light grey and the rest is white.
        if (x >= 9 && x <= 26 && y >= 16 && y <= 21) {
            if (x == 9 || x == 26 || y == 16 || y == 21) return Black;
            if (x == 10 || y == 17) return LightGrey;
            return White;
        }
        // The bar's shadow: one column to its right and one row below it, each starting one pixel
        // in from the bar's corner.
        if ((x == 27 && y >= 17 && y <= 21) || (y == 22 && x >= 10 && x <= 27)) return DarkGrey;
        return LightGrey;
    }
    return std::nullopt;  // title bar or client area
}

TEST(ErrorBoxFiles, CarryTheFixedHeadersTheStandardPaletteAndTenZeroBytes) {
    for (const ErrorBox& box : errorBoxes()) {
        SCOPED_TRACE(box.file);
        const std::vector<uint8_t> f = readFile(box.file);
        // The image without its trailing bytes. For height 100 this is 118 + 20000 = 20118, and
        // the ten zero bytes bring the file to 20128 = 16 * 1258.
        const uint32_t size = 118 + 200u * box.height;
        ASSERT_EQ(f.size(), size + 10u);
        EXPECT_EQ(f.size() % 16, 0u) << "the resource must be a multiple of 16 bytes";
        for (size_t i = size; i < f.size(); ++i) EXPECT_EQ(f[i], 0) << "byte " << i;

        // `bytes` is 2 or 4; the loop below reads anything other than 2 as a 32-bit value.
        struct Field {
            size_t offset;
            int bytes;
            uint32_t value;
        };
        // Offsets count from the start of the file, so the info header begins at 14. The size
        // recorded at offset 2 leaves out the ten trailing zero bytes.
        const Field fields[] = {
            {0, 2, 0x4D42}, {2, 4, size}, {6, 2, 0},    {8, 2, 0},
            {10, 4, 118},   {14, 4, 40},  {18, 4, 400}, {22, 4, static_cast<uint32_t>(box.height)},
            {26, 2, 1},     {28, 2, 4},   {30, 4, 0},  // BI_RGB
            {34, 4, 0},                                // biSizeImage: the loader works it out
            {38, 4, 0},     {42, 4, 0},   {46, 4, 0},   {50, 4, 0},
        };
        for (const Field& field : fields)
            EXPECT_EQ(field.bytes == 2 ? u16(f, field.offset) : u32(f, field.offset), field.value)
                << "at offset " << field.offset;
        for (int i = 0; i < 16; ++i) {
            // The palette follows the two headers at 14 + 40 = 54. An entry is stored as blue,
            // green, red and a zero byte, hence the reversed indexes below.
            const size_t at = 54 + 4 * i;
            EXPECT_EQ((std::vector<uint32_t>{f[at + 2], f[at + 1], f[at], f[at + 3]}),
                      (std::vector<uint32_t>{kStandardPalette[i][0], kStandardPalette[i][1],
                                             kStandardPalette[i][2], 0}))
                << "colour " << i;
        }
    }
}

TEST(ErrorBoxFiles, UseOnlyTheirColours) {
    for (const ErrorBox& box : errorBoxes()) {
        SCOPED_TRACE(box.file);
        const Picture p = readErrorBox(box);
        ASSERT_EQ(p.height, box.height);
        std::set<uint8_t> used(p.pixels.begin(), p.pixels.end());
        // This checks for a subset: a permitted colour that is not used passes. Only box 100 is
        // also required to contain its two extra colours.
        for (uint8_t c : used) EXPECT_TRUE(box.colours.count(c)) << "colour " << int(c);
        // The bomb's spark is red and yellow.
        if (box.number == 100) {
            EXPECT_TRUE(used.count(Red) && used.count(Yellow));
        }
    }
}

TEST(ErrorBoxFiles, HaveTheWindowFrameTitleBarAndControlMenuBox) {
    for (const ErrorBox& box : errorBoxes()) {
        SCOPED_TRACE(box.file);
        const Picture p = readErrorBox(box);
        ASSERT_EQ(p.height, box.height);
        const int h = box.height;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < 400; ++x) {
                const uint8_t c = p.at(x, y);
                // Pixels for which decoration() returns nothing and which lie below row 32 belong
                // to the client area. They are not checked here but in the next test.
                if (auto expected = decoration(x, y, h)) {
                    ASSERT_EQ(c, *expected) << "at " << x << ", " << y;
                } else if (y <= 32) {
                    // The title bar: teal, with the white caption in its box.
                    ASSERT_TRUE(c == Teal || (c == White && box.caption.contains(x, y)))
                        << "title bar at " << x << ", " << y << ": " << int(c);
                }
            }
        }
    }
}

TEST(ErrorBoxFiles, TextsPicturesAndButtonsFillExactlyTheirBoxes) {
    for (const ErrorBox& box : errorBoxes()) {
        SCOPED_TRACE(box.file);
        const Picture p = readErrorBox(box);
        ASSERT_EQ(p.height, box.height);
        // What decoration() leaves unclaimed below the title bar: columns 5 to 393 between the
        // white lines at 4 and 394, from row 34 under the white line at 33 down to the row above
        // the teal frame, which starts at height - 4.
        const Box client{5, 34, 393, box.height - 5};
        // Starts at column 33, just right of the control-menu box, so the white in that box does
        // not count towards the caption.
        const Box titleBar{33, 5, 393, 32};
        EXPECT_EQ(p.bounds(titleBar, [](uint8_t c) { return c == White; }), box.caption);

        // A copy, because the picture and the buttons are added to it and the table in
        // errorBoxes() is shared by all the tests.
        std::vector<Box> content = box.messages;
        if (box.picture) content.push_back(*box.picture);
        for (const Button& b : box.buttons) content.push_back(buttonExtent(b));
        // Nothing but white outside the content...
        for (int y = client.y0; y <= client.y1; ++y)
            for (int x = client.x0; x <= client.x1; ++x) {
                bool inside = false;
                for (const Box& c : content) inside |= c.contains(x, y);
                if (!inside) {
                    ASSERT_EQ(p.at(x, y), White) << "at " << x << ", " << y;
                }
            }
        // ...and each piece reaches every edge of its box; the messages are
        // black ink on white.
        auto ink = [](uint8_t c) { return c != White; };
        for (const Box& m : box.messages) {
            // Equality holds only if ink touches all four edges of the box, so a message that has
            // shrunk or shifted inwards fails even though it passes the white check above.
            EXPECT_EQ(p.bounds(m, ink), m);
            for (int y = m.y0; y <= m.y1; ++y)
                for (int x = m.x0; x <= m.x1; ++x)
                    ASSERT_TRUE(p.at(x, y) == Black || p.at(x, y) == White);
        }
        if (box.picture) {
            EXPECT_EQ(p.bounds(*box.picture, ink), *box.picture);
            EXPECT_TRUE(p.bounds(*box.picture, [](uint8_t c) { return c == Black; }));
        }
    }
}

// The first run of inked columns in the label area above `row`: the ink of
// the label's first letter, which every mnemonic here is.
std::optional<std::pair<int, int>> firstLetter(const Picture& p, const Box& face, int row) {
    // The pair holds the first and last inked column, both inclusive. It stays empty if there is
    // no ink at all.
    std::optional<std::pair<int, int>> letter;
    for (int x = face.x0; x <= face.x1; ++x) {
        bool inked = false;
        // The rows stop short of `row`, so the underline itself never counts as ink. Otherwise the
        // line would prove its own extent.
        for (int y = face.y0; y < row; ++y) inked |= p.at(x, y) == Black;
        if (inked && !letter)
            letter = {x, x};
        else if (inked)
            letter->second = x;
        else if (letter)
            break;
    }
    return letter;
}

TEST(ErrorBoxFiles, ButtonsHaveTheirBordersBevelsFocusAndMnemonics) {
    for (const ErrorBox& box : errorBoxes()) {
        const Picture p = readErrorBox(box);
        ASSERT_EQ(p.height, box.height);
        for (const Button& b : box.buttons) {
            SCOPED_TRACE(std::string(box.file) + ", button at x " + std::to_string(b.x0));
            const int x0 = b.x0, x1 = b.x1, y0 = b.y0, y1 = b.y0 + 37;
            // Guards the table: every button is 80 pixels wide, and the bevel arithmetic below
            // builds on the same edges.
            ASSERT_EQ(x1 - x0 + 1, 80);
            for (int x = x0; x <= x1; ++x)
                for (int y : {y0, y1}) ASSERT_EQ(p.at(x, y), Black) << x << ", " << y;
            for (int y = y0; y <= y1; ++y)
                for (int x : {x0, x1}) ASSERT_EQ(p.at(x, y), Black) << x << ", " << y;
            if (b.isDefault) {
                // The outer border, its corners left out.
                for (int x = x0 - 1; x <= x1 + 1; ++x)
                    for (int y : {y0 - 1, y1 + 1}) {
                        // The outer border's four corner pixels stay white like the background,
                        // which gives the default button its rounded look.
                        const bool corner = x == x0 - 1 || x == x1 + 1;
                        ASSERT_EQ(p.at(x, y), corner ? White : Black) << x << ", " << y;
                    }
                for (int y = y0; y <= y1; ++y)
                    for (int x : {x0 - 1, x1 + 1}) ASSERT_EQ(p.at(x, y), Black) << x << ", " << y;
            }
            // Two-pixel bevels: white at the top and left, dark grey at the
            // bottom and right, split on the diagonal where they meet.
            const int w = x1 - x0 - 1, h = y1 - y0 - 1;
            for (int j = 0; j < h; ++j) {
                for (int i = 0; i < w; ++i) {
                    const bool right = i >= w - 2, bottom = j >= h - 2;
                    const bool left = i < 2, top = j < 2;
                    // Stays empty for the button's face. In the top right corner with w = 78, only
                    // i = 76, j = 0 is white, since 76 < 77, while the other three pixels are dark
                    // grey. The bottom left corner is split the same way using h. Both corners
                    // must be tested before the plain edges, which would give them a single
                    // colour.
                    std::optional<uint8_t> want;
                    if (right && top)
                        want = i + j >= w - 1 ? DarkGrey : White;
                    else if (left && bottom)
                        want = i + j >= h - 1 ? DarkGrey : White;
                    else if (right || bottom)
                        want = DarkGrey;
                    else if (left || top)
                        want = White;
                    const uint8_t c = p.at(x0 + 1 + i, y0 + 1 + j);
                    if (want)
                        ASSERT_EQ(c, *want) << "bevel at " << x0 + 1 + i << ", " << y0 + 1 + j;
                    else
                        ASSERT_TRUE(c == LightGrey || c == Black) << "face";
                }
            }
            // Three pixels in from each edge: one for the black border and two for the bevel.
            const Box face{x0 + 3, y0 + 3, x1 - 3, y1 - 3};
            if (b.focus) {
                const Box& f = *b.focus;
                // Every other pixel black, all the way round, and the label
                // inside it.
                std::vector<std::pair<int, int>> ring;
                // The four runs go clockwise and each leaves out its last corner, which the next
                // run starts with, so no pixel is listed twice. For the focus box {63, 135, 123,
                // 160} that makes 60 + 25 + 60 + 25 = 170 pixels. The count is even for any box,
                // so the alternation can close on itself.
                for (int x = f.x0; x < f.x1; ++x) ring.push_back({x, f.y0});
                for (int y = f.y0; y < f.y1; ++y) ring.push_back({f.x1, y});
                for (int x = f.x1; x > f.x0; --x) ring.push_back({x, f.y1});
                for (int y = f.y1; y > f.y0; --y) ring.push_back({f.x0, y});
                for (size_t k = 0; k < ring.size(); ++k) {
                    const uint8_t c = p.at(ring[k].first, ring[k].second);
                    // The modulo pairs the last pixel with the first, so the pattern is checked
                    // across the starting corner too.
                    const uint8_t next =
                        p.at(ring[(k + 1) % ring.size()].first, ring[(k + 1) % ring.size()].second);
                    ASSERT_TRUE(c == Black || c == LightGrey);
                    ASSERT_NE(c, next)
                        << "focus rectangle at " << ring[k].first << ", " << ring[k].second;
                }
                const Box inner{f.x0 + 1, f.y0 + 1, f.x1 - 1, f.y1 - 1};
                // The face outside the focus rectangle must be plain, which is what keeps the
                // label from spilling over it.
                for (int y = face.y0; y <= face.y1; ++y)
                    for (int x = face.x0; x <= face.x1; ++x)
                        if (!f.contains(x, y)) {
                            ASSERT_EQ(p.at(x, y), LightGrey) << x << ", " << y;
                        }
                EXPECT_TRUE(p.bounds(inner, [](uint8_t c) { return c == Black; }));
            }
            // The mnemonic: a one-pixel line under exactly the first letter.
            const Box label =
                b.focus ? Box{b.focus->x0 + 1, b.focus->y0 + 1, b.focus->x1 - 1, b.focus->y1 - 1}
                        : face;
            // On a focused button the search area is the inside of the focus rectangle; with the
            // ring included, its black pixels would be taken for the first letter.
            const auto letter = firstLetter(p, label, b.underlineRow);
            ASSERT_TRUE(letter);
            // The pixels on either side of the line must be the face colour. Together with the
            // loop below this fixes the underline's length exactly, not just its minimum.
            EXPECT_EQ(p.at(letter->first - 1, b.underlineRow), LightGrey);
            EXPECT_EQ(p.at(letter->second + 1, b.underlineRow), LightGrey);
            for (int x = letter->first; x <= letter->second; ++x) {
                EXPECT_EQ(p.at(x, b.underlineRow), Black) << "underline at " << x;
                EXPECT_EQ(p.at(x, b.underlineRow + 1), LightGrey) << "below the underline at " << x;
            }
        }
    }
}

// ---- The icon ----

TEST(IconFile, HoldsOneOpaque32By32SixteenColourImage) {
    const std::vector<uint8_t> f = readFile("wreck.ico");
    // A 6-byte directory, one 16-byte entry and the image. The image's 744 bytes are 40 for the
    // header, 64 for the palette, 512 for 32 by 32 pixels at 4 bits and 128 for the 1-bit mask.
    ASSERT_EQ(f.size(), 6u + 16u + 744u);
    EXPECT_EQ(u16(f, 0), 0u);
    EXPECT_EQ(u16(f, 2), 1u);  // an icon
    EXPECT_EQ(u16(f, 4), 1u);  // one image
    // The directory entry starts at offset 6 with width, height and colour count, one byte each.
    // Its last two fields are the image's size and its offset, 6 + 16 = 22.
    EXPECT_EQ(f[6], 32);
    EXPECT_EQ(f[7], 32);
    EXPECT_EQ(f[8], 16);
    EXPECT_EQ(u32(f, 14), 744u);
    EXPECT_EQ(u32(f, 18), 22u);
    const size_t image = 22;
    EXPECT_EQ(u32(f, image), 40u);
    EXPECT_EQ(u32(f, image + 4), 32u);
    EXPECT_EQ(u32(f, image + 8), 64u);  // the colour image and the mask
    EXPECT_EQ(u16(f, image + 12), 1u);
    EXPECT_EQ(u16(f, image + 14), 4u);
    EXPECT_EQ(u32(f, image + 16), 0u);
    // The 16 colours with the dark ones at 191 rather than 128.
    for (int i = 0; i < 16; ++i) {
        const size_t at = image + 40 + 4 * i;
        uint8_t want[3];
        for (int k = 0; k < 3; ++k) {
            want[k] = kStandardPalette[i][k];
            // Only entries 0 to 6 are raised, so Teal becomes {0, 191, 191}. Entry 8, the dark
            // grey, keeps its 128.
            if (i < 7 && want[k] == 128) want[k] = 191;
        }
        EXPECT_EQ((std::vector<int>{f[at + 2], f[at + 1], f[at], f[at + 3]}),
                  (std::vector<int>{want[0], want[1], want[2], 0}))
            << "colour " << i;
    }
    // The mask starts at 22 + 40 + 64 + 512 = 638 and takes the last 128 bytes. A zero bit means
    // the icon's own pixel is drawn, so an all-zero mask makes the icon opaque.
    for (size_t i = image + 40 + 64 + 512; i < f.size(); ++i)
        ASSERT_EQ(f[i], 0) << "the AND mask at byte " << i;
}

TEST(IconFile, ShowsAWindowWithABombOverDashes) {
    const std::vector<uint8_t> f = readFile("wreck.ico");
    ASSERT_EQ(f.size(), 766u);
    // The height is 32, not the 64 of the header, because only the colour image is decoded; it
    // comes before the mask.
    const Picture p = Picture::decode(f, 22 + 40 + 64, 32, 32);
    const std::set<uint8_t> allowed = {Black, White, LightGrey, Blue, Red, Yellow};
    for (uint8_t c : p.pixels) ASSERT_TRUE(allowed.count(c)) << "colour " << int(c);

    const Box window{3, 9, 28, 22};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const uint8_t c = p.at(x, y);
            if (window.contains(x, y)) {
                // Row 12 is the line between the title bar and the body. The window's other pixels
                // are checked further down.
                if (x == 3 || x == 28 || y == 9 || y == 22 || y == 12) {
                    ASSERT_EQ(c, Black) << "outline at " << x << ", " << y;
                }
            } else if ((x == 29 && y >= 10 && y <= 23) || (y == 23 && x >= 4 && x <= 29)) {
                ASSERT_EQ(c, LightGrey) << "shadow at " << x << ", " << y;
            } else {
                // The background repeats every three rows: dashes at x % 6 of 0 to 2, then dashes
                // at 3 to 5, then a blank row. So (0, 0) and (3, 1) are black, while (3, 0) and
                // (0, 2) are white.
                const bool dash = y % 3 == 0 ? x % 6 < 3 : y % 3 == 1 ? x % 6 >= 3 : false;
                ASSERT_EQ(c, dash ? Black : White) << "background at " << x << ", " << y;
            }
        }
    }
    // Title bar: blue speckled with white between two light grey boxes.
    EXPECT_EQ(p.at(4, 10), LightGrey);
    EXPECT_EQ(p.at(27, 11), LightGrey);
    // Collecting the colours and comparing the sets requires both blue and white to occur and
    // rules out any third colour, without fixing where the speckles are.
    std::set<uint8_t> bar;
    for (int y = 10; y <= 11; ++y)
        for (int x = 8; x <= 23; ++x) bar.insert(p.at(x, y));
    EXPECT_EQ(bar, (std::set<uint8_t>{Blue, White}));

    // The body: the bomb with fuse and spark, two lines of scribbles.
    auto black = [](uint8_t c) { return c == Black; };
    EXPECT_EQ(p.bounds({6, 15, 9, 19}, black), (Box{6, 15, 9, 19}));
    EXPECT_EQ(p.at(10, 15), Black);
    EXPECT_EQ(p.at(10, 14), Red);
    EXPECT_EQ(p.at(11, 14), Yellow);
    EXPECT_EQ(p.bounds({12, 13, 27, 16}, black), (Box{13, 15, 25, 16}));
    EXPECT_EQ(p.bounds({12, 17, 27, 21}, black), (Box{13, 18, 25, 19}));
    const std::set<uint8_t> body = {White, Black};
    for (int y = 13; y <= 21; ++y)
        for (int x = 4; x <= 27; ++x)
            if (!(y == 14 && (x == 10 || x == 11))) {
                ASSERT_TRUE(body.count(p.at(x, y))) << "body at " << x << ", " << y;
            }
    // Nothing black in the body but the bomb and the scribbles.
    EXPECT_EQ(p.bounds({4, 13, 27, 21}, black), (Box{6, 15, 25, 19}));
    EXPECT_FALSE(p.bounds({12, 17, 27, 17}, black));
}

// ---- The generator and the committed files ----

TEST(ArtworkGenerator, DrawsExactlyTheCommittedFiles) {
    // A change to the drawing that was not followed by regenerate-art leaves
    // the module carrying old pictures.
    EXPECT_EQ(art::encodeIconFile(art::drawIcon()), readFile("wreck.ico"));
    for (int i = 0; i < art::kErrorBoxCount; ++i) {
        const int number = art::kFirstErrorBox + i;
        EXPECT_EQ(art::encodeBitmapFile(art::drawErrorBox(number)),
                  readFile("errorbox" + std::to_string(number) + ".bmp"))
            << "error box " << number;
    }
}

// ---- Through the module's resources and its loader ----

class ModuleArtwork : public wrecktest::ModuleTest {
  protected:
    // Runs before each test body, so start() has been called by the time the tests ask for
    // instance().
    void SetUp() override { start(); }
};

TEST_F(ModuleArtwork, ErrorBoxesLoadIntoPackedImagesWithTheirColoursAndBits) {
    for (const ErrorBox& box : errorBoxes()) {
        SCOPED_TRACE(box.file);
        const std::vector<uint8_t> file = readFile(box.file);
        const uint32_t bits = 200u * box.height;
        ASSERT_EQ(file.size(), 118 + bits + 10);

        // The resource is the file with its ten zero bytes, kept in memory.
        const HRSRC found = FindResource(instance(), MAKEINTRESOURCE(box.number), "DIB");
        ASSERT_TRUE(found);
        EXPECT_EQ(SizeofResource(instance(), found), file.size());
        const auto bytes = win16::resourceBytes(instance(), MAKEINTRESOURCE(box.number), "DIB");
        ASSERT_EQ(bytes.size(), file.size());
        // The sizes were asserted equal just above, which keeps this comparison within both
        // buffers.
        EXPECT_EQ(std::memcmp(bytes.data(), file.data(), file.size()), 0);
        const auto* entry =
            win16::findResourceEntry(instance(), MAKEINTRESOURCE(box.number), "DIB");
        ASSERT_TRUE(entry);
        // An exact comparison rather than a mask test, so an additional memory flag fails as well
        // as a missing one.
        EXPECT_EQ(entry->memoryFlags, win16::kResourceMoveable | win16::kResourcePure);

        const PackedDib dib = DibLoadResource(instance(), MAKEINTRESOURCE(box.number));
        ASSERT_TRUE(dib);
        // The width is in the low word and the height in the high word.
        EXPECT_EQ(DibGetSize(dib), MAKELONG(400, box.height));
        // The loaded block has neither the 14-byte file header nor the ten trailing zero bytes:
        // for height 100, 20128 - 14 - 10 = 20104 = 40 + 64 + 20000.
        EXPECT_EQ(GlobalSize(dib), 40u + 64u + bits);
        const auto* info = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
        ASSERT_TRUE(info);
        // Both this field and biSizeImage are zero in the file, and the loaded header has them
        // filled in. That is why the header is checked field by field, while the palette and the
        // pixels are compared byte for byte.
        EXPECT_EQ(info->biClrUsed, 16u);
        EXPECT_EQ(info->biSizeImage, bits);
        EXPECT_EQ(info->biBitCount, 4);
        // Offsets in the block are 14 lower than in the file, because the file header is gone: the
        // palette is at 40 instead of 54 and the pixels at 104 instead of 118.
        const auto* block = reinterpret_cast<const uint8_t*>(info);
        EXPECT_EQ(std::memcmp(block + 40, file.data() + 54, 64), 0) << "colour table";
        EXPECT_EQ(std::memcmp(block + 104, file.data() + 118, bits), 0) << "pixel bits";
        // `info` and `block` point into the locked memory and must not be used after this.
        GlobalUnlock(dib);
        DibFree(dib);
    }
}

TEST_F(ModuleArtwork, IconResourcesKeepTheirMemoryOptions) {
    // The icon is two resources with different options: the group, which is a directory, and the
    // image itself. Only the group is marked pure.
    const auto* group =
        win16::findResourceEntry(instance(), MAKEINTRESOURCE(100), MAKEINTRESOURCE(RT_GROUP_ICON));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->memoryFlags,
              win16::kResourceMoveable | win16::kResourcePure | win16::kResourceDiscardable);
    const auto* image =
        win16::findResourceEntry(instance(), MAKEINTRESOURCE(1), MAKEINTRESOURCE(RT_ICON));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->memoryFlags, win16::kResourceMoveable | win16::kResourceDiscardable);
    // The same 744 bytes that the icon file holds after its 22 bytes of directory and entry.
    EXPECT_EQ(image->data.size(), 744u);
    // LoadIcon takes the id of the group, 100, not the id of the single image, 1.
    EXPECT_TRUE(LoadIcon(instance(), MAKEINTRESOURCE(100)));
}

}  // namespace
