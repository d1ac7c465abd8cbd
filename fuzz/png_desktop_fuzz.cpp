// libFuzzer target for the desktop picture: any bytes as a PNG file, read
// for a small screen and whole. What reads for the screen is never larger
// than the screen, and placed there it shows exactly what the whole picture
// shows. Corrupt or hostile files are refused, never read past their end.
//
//   ./png_desktop_fuzz -max_total_time=600 corpus/   (seeds: any small PNGs)
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "headless/png.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// The fuzzer's bytes as a file, in memory: the reader takes a path.
class MemoryFile {
  public:
    MemoryFile() : fd_(::memfd_create("png_desktop_fuzz", 0)) {}
    ~MemoryFile() { ::close(fd_); }
    std::string path(const uint8_t* data, std::size_t size) {
        check(::ftruncate(fd_, 0) == 0);
        check(::pwrite(fd_, data, size, 0) == static_cast<ssize_t>(size));
        return "/proc/self/fd/" + std::to_string(fd_);
    }

  private:
    int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static MemoryFile file;
    const std::string path = file.path(data, size);
    constexpr int kWidth = 24, kHeight = 16;
    host::Picture part;
    std::string error;
    const bool read = host::readPngForScreen(path, kWidth, kHeight, part, error);
    if (!read) {
        check(!error.empty());
        return 0;
    }
    check(part.width >= 1 && part.width <= kWidth && part.height >= 1 && part.height <= kHeight);
    check(part.pixels.size() == static_cast<std::size_t>(part.width) * part.height);
    // The whole picture, when it is small enough to compare quickly (its
    // header says how large it is): the crop must show what it shows.
    if (size < 24) return 0;
    auto word = [data](std::size_t at) {
        return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 |
               uint32_t{data[at + 2]} << 8 | data[at + 3];
    };
    if (uint64_t{word(16)} * word(20) > (1u << 16)) return 0;
    host::Picture whole;
    if (!host::readPng(path, whole, error)) return 0;
    check(std::min(whole.width, kWidth) == part.width &&
          std::min(whole.height, kHeight) == part.height);
    host::Framebuffer fromWhole(kWidth, kHeight), fromPart(kWidth, kHeight);
    host::placeCentred(fromWhole, whole, 0x808000);
    host::placeCentred(fromPart, part, 0x808000);
    check(std::equal(fromWhole.pixels(), fromWhole.pixels() + kWidth * kHeight, fromPart.pixels()));
    return 0;
}
