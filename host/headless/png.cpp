#include "headless/png.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

// Screens larger than this are refused: a corrupt header must not make us
// allocate gigabytes.
constexpr png_uint_32 kMaxSide = 16384;

}  // namespace

bool readPng(const std::filesystem::path& path, Picture& out, std::string& error) {
    PngImage png;
    if (!png_image_begin_read_from_file(&png.image, path.c_str())) {
        error = path.string() + ": " + png.image.message;
        return false;
    }
    if (png.image.width > kMaxSide || png.image.height > kMaxSide) {
        error = path.string() + ": the picture is larger than " + std::to_string(kMaxSide) +
                " pixels on a side";
        return false;
    }
    png.image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(png.image));
    png_color black{0, 0, 0};
    if (!png_image_finish_read(&png.image, &black, rgb.data(), 0, nullptr)) {
        error = path.string() + ": " + png.image.message;
        return false;
    }
    out.width = static_cast<int>(png.image.width);
    out.height = static_cast<int>(png.image.height);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    return true;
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
    const int fd = file.release();
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        ::close(fd);
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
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
