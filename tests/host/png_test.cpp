// The desktop picture: every kind of PNG decodes to the colours it holds,
// and a picture read for a screen keeps only what that screen shows of it,
// exactly what placing the whole picture there would show.
#include "headless/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One PNG encoding: libpng's colour type, bit depth and interlacing.
struct Encoding {
    const char* name;
    int colourType;
    int bitDepth;
    bool interlaced;
};

// The colour the file means at (x, y), as 0xAARRGGBB: what each encoding's
// samples are made from, chosen so that every depth holds it exactly (a
// 16-bit sample is the 8-bit one times 257; grey of fewer bits is a level
// of its own).
uint32_t meant(const Encoding& e, int x, int y) {
    const unsigned levels = e.bitDepth < 8 ? (1u << e.bitDepth) - 1 : 255;
    const uint32_t r = (x * 7 + y * 3) % 256, g = (x * 5 + y * 11 + 40) % 256,
                   b = (x * 13 + y) % 256, a = (x + y) % 3 == 0 ? 255 : (x * 29 + y * 17) % 256;
    switch (e.colourType) {
        case PNG_COLOR_TYPE_GRAY: {
            const uint32_t v = (x + 2 * y) % (levels + 1) * (255 / levels);
            return 0xFF000000u | v << 16 | v << 8 | v;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA: return a << 24 | r << 16 | r << 8 | r;
        case PNG_COLOR_TYPE_RGB: return 0xFF000000u | r << 16 | g << 8 | b;
        case PNG_COLOR_TYPE_PALETTE: {
            // Sixteen entries, the odd ones partly transparent.
            const unsigned i = (x + y) % 16;
            return (i % 2 ? 0x80u : 0xFFu) << 24 | (i * 16) << 16 | (255 - i * 16) << 8 | i * 8;
        }
        default: return a << 24 | r << 16 | g << 8 | b;
    }
}

// The colour on the screen: alpha laid over black.
uint32_t shown(uint32_t argb) {
    const uint32_t a = argb >> 24;
    auto over = [a](uint32_t c) { return (c * a + 127) / 255; };
    return over(argb >> 16 & 0xFF) << 16 | over(argb >> 8 & 0xFF) << 8 | over(argb & 0xFF);
}

// Writes the picture with libpng's own writer, every row through its
// encoding's samples.
bool writeEncoded(const fs::path& path, const Encoding& e, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(height));
    std::vector<png_bytep> pointers;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 e.bitDepth, e.colourType, e.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (e.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        png_byte alpha[16];
        for (unsigned i = 0; i < 16; ++i) {
            palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16),
                          static_cast<png_byte>(i * 8)};
            alpha[i] = i % 2 ? 0x80 : 0xFF;
        }
        png_set_PLTE(png, info, palette, 16);
        png_set_tRNS(png, info, alpha, 16, nullptr);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        std::vector<png_byte>& row = rows[static_cast<std::size_t>(y)];
        unsigned bits = 0, pending = 0;
        auto put = [&](unsigned value, int depth) {
            if (depth >= 8) {
                if (depth == 16) row.push_back(static_cast<png_byte>(value));  // v * 257: hi = lo
                row.push_back(static_cast<png_byte>(value));
                return;
            }
            pending = pending << depth | value;
            bits += static_cast<unsigned>(depth);
            if (bits == 8) {
                row.push_back(static_cast<png_byte>(pending));
                bits = pending = 0;
            }
        };
        for (int x = 0; x < width; ++x) {
            const uint32_t c = meant(e, x, y);
            const unsigned a = c >> 24, r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            switch (e.colourType) {
                case PNG_COLOR_TYPE_GRAY:
                    put(e.bitDepth < 8 ? r / (255 / ((1u << e.bitDepth) - 1)) : r, e.bitDepth);
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    put(r, e.bitDepth);
                    put(a, e.bitDepth);
                    break;
                case PNG_COLOR_TYPE_PALETTE: put((x + y) % 16, e.bitDepth); break;
                case PNG_COLOR_TYPE_RGB:
                    for (unsigned v : {r, g, b}) put(v, e.bitDepth);
                    break;
                default:
                    for (unsigned v : {r, g, b, a}) put(v, e.bitDepth);
            }
        }
        if (bits) row.push_back(static_cast<png_byte>(pending << (8 - bits)));
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

class PngTest : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        char pattern[] = "/tmp/wreck-png-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }
};

const Encoding kEncodings[] = {
    {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false},
    {"RGB 8 interlaced", PNG_COLOR_TYPE_RGB, 8, true},
    {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false},
    {"RGBA 8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
    {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
    {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false},
    {"grey 2 interlaced", PNG_COLOR_TYPE_GRAY, 2, true},
    {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false},
    {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false},
    {"grey 16 interlaced", PNG_COLOR_TYPE_GRAY, 16, true},
    {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
    {"palette 4 with transparency", PNG_COLOR_TYPE_PALETTE, 4, false},
    {"palette 8 interlaced", PNG_COLOR_TYPE_PALETTE, 8, true},
};

TEST_F(PngTest, EveryEncodingReadsAsTheColoursItHolds) {
    // Odd sides: every interlace pass ends part way.
    constexpr int kWidth = 37, kHeight = 23;
    for (const Encoding& e : kEncodings) {
        const fs::path path = dir / "picture.png";
        ASSERT_TRUE(writeEncoded(path, e, kWidth, kHeight)) << e.name;
        host::Picture picture;
        std::string error;
        ASSERT_TRUE(host::readPng(path, picture, error)) << e.name << ": " << error;
        ASSERT_EQ(picture.width, kWidth) << e.name;
        ASSERT_EQ(picture.height, kHeight) << e.name;
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                wrong += picture.pixels[static_cast<std::size_t>(y) * kWidth + x] !=
                         shown(meant(e, x, y));
        EXPECT_EQ(wrong, 0) << e.name << ": pixels that differ";
    }
}

// Read for a screen, a picture keeps what the screen shows of it and no more:
// placed there, it shows exactly what the whole picture shows.
TEST_F(PngTest, APictureReadForAScreenIsWhatTheScreenShowsOfIt) {
    constexpr int kWidth = 37, kHeight = 23;
    const std::pair<int, int> screens[] = {{64, 40}, {10, 7}, {36, 22}, {5, 30}, {1, 1}};
    for (const Encoding& e : {kEncodings[1], kEncodings[6], kEncodings[11]}) {
        const fs::path path = dir / "picture.png";
        ASSERT_TRUE(writeEncoded(path, e, kWidth, kHeight)) << e.name;
        host::Picture whole;
        std::string error;
        ASSERT_TRUE(host::readPng(path, whole, error)) << error;
        for (auto [w, h] : screens) {
            host::Picture part;
            ASSERT_TRUE(host::readPngForScreen(path, w, h, part, error)) << error;
            EXPECT_EQ(part.width, std::min(w, kWidth)) << e.name;
            EXPECT_EQ(part.height, std::min(h, kHeight)) << e.name;
            host::Framebuffer fromWhole(w, h), fromPart(w, h);
            host::placeCentred(fromWhole, whole, 0x808000);
            host::placeCentred(fromPart, part, 0x808000);
            EXPECT_TRUE(
                std::equal(fromWhole.pixels(), fromWhole.pixels() + w * h, fromPart.pixels()))
                << e.name << " on " << w << "x" << h;
        }
    }
}

TEST_F(PngTest, BrokenAndOversizedPicturesAreRefusedWithTheirName) {
    const fs::path path = dir / "broken.png";
    ASSERT_TRUE(writeEncoded(path, kEncodings[0], 40, 40));
    // Cut short in its pixel data.
    fs::resize_file(path, fs::file_size(path) / 2);
    host::Picture picture;
    std::string error;
    EXPECT_FALSE(host::readPngForScreen(path, 640, 480, picture, error));
    EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0u) << error;
    // Larger than any screen we make: refused before its rows are read.
    ASSERT_TRUE(writeEncoded(path, kEncodings[5], 16385, 1));
    EXPECT_FALSE(host::readPngForScreen(path, 640, 480, picture, error));
    EXPECT_NE(error.find("larger than 16384"), std::string::npos) << error;
}

// Each way a picture cannot be read says which it is.
TEST_F(PngTest, AnUnreadablePictureSaysWhy) {
    ASSERT_TRUE(writeEncoded(dir / "whole.png", kEncodings[0], 40, 40));
    const auto whole = fs::file_size(dir / "whole.png");
    fs::copy_file(dir / "whole.png", dir / "short.png");
    fs::resize_file(dir / "short.png", whole / 2);
    fs::copy_file(dir / "whole.png", dir / "header.png");
    fs::resize_file(dir / "header.png", 20);
    std::ofstream(dir / "empty.png");
    fs::create_directory(dir / "folder.png");
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"empty.png", "the file is empty"},
        {"header.png", "the file ends before the picture does: it is cut short"},
        {"short.png", "the file ends before the picture does: it is cut short"},
        {"folder.png", "Is a directory"},
        {"missing.png", "No such file or directory"},
    };
    for (const Case& c : cases) {
        host::Picture picture;
        std::string error;
        EXPECT_FALSE(host::readPngForScreen(dir / c.name, 640, 480, picture, error)) << c.name;
        EXPECT_EQ(error, (dir / c.name).string() + ": " + c.says);
    }
}

}  // namespace
