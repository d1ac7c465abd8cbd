#include "headless/png.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fd.h"
#include "headless/output_file.h"

namespace host {

namespace {

// libpng's simplified interface keeps its state in the image structure;
// this frees it on every path out.
struct PngImage {
    png_image image;
    PngImage() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

// Pictures larger than this are refused: decoding one costs time by its
// size, even though only the part on the screen is kept.
constexpr png_uint_32 kMaxSide = 16384;

// What the decoder keeps while libpng works. libpng reports errors by
// longjmp, which skips destructors: everything with one lives here, in the
// caller's frame, and the decoding frame holds only plain values.
struct Decoding {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    std::size_t bytesRead = 0;
    std::vector<png_byte> row;
    Picture* out = nullptr;
    ~Decoding() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

void onPngError(png_structp png, png_const_charp message) {
    auto* decoding = static_cast<Decoding*>(png_get_error_ptr(png));
    decoding->message = message ? message : "corrupt picture";
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// libpng's own reader says "Read Error" for every short read; this one says
// which it was: an empty file, one cut short, or what the system said (a
// folder, an I/O error).
void readBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* decoding = static_cast<Decoding*>(png_get_io_ptr(png));
    const std::size_t got = std::fread(data, 1, length, decoding->file);
    decoding->bytesRead += got;
    if (got == length) return;
    if (std::ferror(decoding->file)) png_error(png, std::strerror(errno));
    png_error(png, decoding->bytesRead == 0
                       ? "the file is empty"
                       : "the file ends before the picture does: it is cut short");
}

// One decoded row, RGBA, of `count` pixels that stand `step` columns apart
// from column `first` on row `y` of the picture: the part of it inside the
// window [x0, x0 + out.width) x [y0, y0 + out.height) goes to the picture,
// its alpha laid over black.
void keepRow(const png_byte* rgba, png_uint_32 count, png_uint_32 first, png_uint_32 step,
             png_uint_32 y, png_uint_32 x0, png_uint_32 y0, Picture& out) {
    if (y < y0 || y >= y0 + static_cast<png_uint_32>(out.height)) return;
    uint32_t* target = out.pixels.data() + static_cast<std::size_t>(y - y0) * out.width;
    for (png_uint_32 i = 0; i < count; ++i) {
        const png_uint_32 x = first + i * step;
        if (x < x0) continue;
        if (x >= x0 + static_cast<png_uint_32>(out.width)) break;
        const png_byte* p = rgba + 4 * std::size_t{i};
        auto over = [alpha = unsigned{p[3]}](png_byte c) {
            return static_cast<uint32_t>((c * alpha + 127) / 255);
        };
        target[x - x0] = over(p[0]) << 16 | over(p[1]) << 8 | over(p[2]);
    }
}

// Decodes the picture in `decoding` into its window of the screen. False
// with decoding.message on failure. No object with a destructor may live
// in this frame: libpng's errors come back through setjmp.
bool decode(Decoding& decoding, int screenWidth, int screenHeight, std::string& tooLarge) {
    png_structp png = decoding.png;
    png_infop info = decoding.info;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &decoding, readBytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width > kMaxSide || height > kMaxSide) {
        tooLarge = "the picture is larger than " + std::to_string(kMaxSide) + " pixels on a side";
        return false;
    }
    // Every kind of PNG as 8-bit RGBA: palettes and grey expanded, 16 bits
    // scaled, an opaque alpha added where there is none.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Interlaced pictures come pass by pass, each pass's pixels placed where
    // they belong: no whole picture is ever kept to combine them in.
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_read_update_info(png, info);
    decoding.row.resize(png_get_rowbytes(png, info));

    // The window the screen shows of the picture centred on it, as
    // placeCentred puts it.
    Picture& out = *decoding.out;
    const int left = (screenWidth - static_cast<int>(width)) / 2;
    const int top = (screenHeight - static_cast<int>(height)) / 2;
    const png_uint_32 x0 = static_cast<png_uint_32>(std::max(0, -left));
    const png_uint_32 y0 = static_cast<png_uint_32>(std::max(0, -top));
    out.width = static_cast<int>(std::min<png_uint_32>(width, screenWidth));
    out.height = static_cast<int>(std::min<png_uint_32>(height, screenHeight));
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 0);

    png_byte* row = decoding.row.data();
    if (!interlaced) {
        // Rows below the window are never decoded.
        for (png_uint_32 y = 0; y < y0 + static_cast<png_uint_32>(out.height); ++y) {
            png_read_row(png, row, nullptr);
            keepRow(row, width, 0, 1, y, x0, y0, out);
        }
        return true;
    }
    for (int pass = 0; pass < 7; ++pass) {
        const png_uint_32 rows = PNG_PASS_ROWS(height, pass), cols = PNG_PASS_COLS(width, pass);
        // libpng skips a pass with nothing in it.
        if (rows == 0 || cols == 0) continue;
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, row, nullptr);
            keepRow(row, cols, PNG_COL_FROM_PASS_COL(0, pass), 1u << PNG_PASS_COL_SHIFT(pass),
                    PNG_ROW_FROM_PASS_ROW(r, pass), x0, y0, out);
        }
    }
    return true;
}

}  // namespace

bool readPngForScreen(const std::filesystem::path& path, int screenWidth, int screenHeight,
                      Picture& out, std::string& error) {
    Decoding decoding;
    decoding.out = &out;
    decoding.file = std::fopen(path.c_str(), "rb");
    if (!decoding.file) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    decoding.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoding, onPngError, onPngWarning);
    if (decoding.png) decoding.info = png_create_info_struct(decoding.png);
    if (!decoding.png || !decoding.info) {
        error = path.string() + ": out of memory";
        return false;
    }
    std::string tooLarge;
    if (!decode(decoding, screenWidth, screenHeight, tooLarge)) {
        error = path.string() + ": " + (tooLarge.empty() ? decoding.message : tooLarge);
        out = Picture{};
        return false;
    }
    return true;
}

bool readPng(const std::filesystem::path& path, Picture& out, std::string& error) {
    return readPngForScreen(path, kMaxSide, kMaxSide, out, error);
}

bool writePng(const std::filesystem::path& path, const Framebuffer& framebuffer,
              std::string& error) {
    PngImage png;
    png.image.width = static_cast<png_uint_32>(framebuffer.width());
    png.image.height = static_cast<png_uint_32>(framebuffer.height());
    png.image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(png.image));
    png_byte* p = rgb.data();
    for (int y = 0; y < framebuffer.height(); ++y) {
        const uint32_t* row = framebuffer.row(y);
        for (int x = 0; x < framebuffer.width(); ++x) {
            *p++ = static_cast<png_byte>(row[x] >> 16);
            *p++ = static_cast<png_byte>(row[x] >> 8);
            *p++ = static_cast<png_byte>(row[x]);
        }
    }
    // libpng's own file writer removes its target when the write fails
    // (a device node too, for root); the picture goes beside it instead.
    ReplacingFile file;
    if (!file.create(path, error)) return false;
    Fd fd(file.release());
    std::FILE* stream = ::fdopen(fd.get(), "wb");
    if (!stream) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    fd.release();  // the stream's now
    errno = 0;
    const bool written =
        png_image_write_to_stdio(&png.image, stream, 0, rgb.data(), 0, nullptr) != 0 &&
        std::fflush(stream) == 0;
    const int why = errno;
    const bool closed = std::fclose(stream) == 0;
    if (!written || !closed) {
        // A full disk shows as errno; libpng's message says less ("Write Error").
        const int reason = why ? why : errno;
        error = "cannot write " + path.string() + ": " +
                (reason ? std::strerror(reason) : png.image.message);
        return false;
    }
    return file.commit(error);
}

void placeCentred(Framebuffer& framebuffer, const Picture& picture, uint32_t background) {
    const int w = framebuffer.width(), h = framebuffer.height();
    std::fill(framebuffer.pixels(), framebuffer.pixels() + static_cast<std::size_t>(w) * h,
              background);
    // Where the picture's top-left corner lands; negative when it is larger
    // than the screen and its middle part shows.
    const int left = (w - picture.width) / 2, top = (h - picture.height) / 2;
    const int x0 = std::max(0, left), x1 = std::min(w, left + picture.width);
    const int y0 = std::max(0, top), y1 = std::min(h, top + picture.height);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* source =
            picture.pixels.data() + static_cast<std::size_t>(y - top) * picture.width + (x0 - left);
        std::copy(source, source + (x1 - x0), framebuffer.row(y) + x0);
    }
    framebuffer.markAllDirty();
}

}  // namespace host
