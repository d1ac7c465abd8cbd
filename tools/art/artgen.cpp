// artgen: draws the module's icon and fake error boxes and writes the files
// the resource script carries.
//
//   artgen --output=DIR [--preview=DIR]
//
// writes DIR/wreck.ico and DIR/errorbox100.bmp .. errorbox103.bmp; with
// --preview also a PNG of each, enlarged, for a person to look at.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "artwork.h"

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool writePreview(const std::string& path, const art::Canvas& picture,
                  const art::Rgb (&palette)[16], int scale) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width * scale);
    image.height = static_cast<png_uint_32>(picture.height * scale);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const art::Rgb c =
                palette[picture.at(static_cast<int>(x) / scale, static_cast<int>(y) / scale)];
            uint8_t* p = &rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    }
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
    png_image_free(&image);
    if (!ok) std::fprintf(stderr, "artgen: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, preview;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--output=", 9) == 0) {
            output = argv[i] + 9;
        } else if (std::strncmp(argv[i], "--preview=", 10) == 0) {
            preview = argv[i] + 10;
        } else {
            std::fprintf(stderr, "usage: artgen --output=DIR [--preview=DIR]\n");
            return 2;
        }
    }
    if (output.empty() && preview.empty()) {
        std::fprintf(stderr, "usage: artgen --output=DIR [--preview=DIR]\n");
        return 2;
    }

    bool ok = true;
    const art::Canvas icon = art::drawIcon();
    if (!output.empty()) ok &= writeFile(output + "/wreck.ico", art::encodeIconFile(icon));
    if (!preview.empty()) ok &= writePreview(preview + "/wreck.png", icon, art::kIconPalette, 8);
    for (int i = 0; i < art::kErrorBoxCount; ++i) {
        const int number = art::kFirstErrorBox + i;
        const art::Canvas box = art::drawErrorBox(number);
        const std::string name = "errorbox" + std::to_string(number);
        if (!output.empty())
            ok &= writeFile(output + "/" + name + ".bmp", art::encodeBitmapFile(box));
        if (!preview.empty())
            ok &= writePreview(preview + "/" + name + ".png", box, art::kStandardPalette, 2);
    }
    return ok ? 0 : 1;
}
