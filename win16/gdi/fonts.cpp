// Choosing a baked face for a font request.
#include "fonts.h"

#include <cctype>
#include <cstdlib>
#include <limits>

namespace win16 {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The family a request lands on. Helv is what Windows 3.0 called MS Sans
// Serif, and 3.1 maps the old name to the new face; every other name we do
// not have (Arial, Courier, Tms Rmn, an empty name) gets the dialog face,
// the closest thing to a plain proportional sans that we carry.
std::string_view familyFor(std::string_view name) {
    if (sameName(name, "System")) return "System";
    return "MS Sans Serif";
}

// A LOGFONT height as the cell height it asks for. The em of a face is its
// cell less the internal leading, so a character height (negative) is
// compared with that and a cell height (positive) with the cell.
int distance(const FontFace& face, int height) {
    if (height < 0) return std::abs(face.height - face.internalLeading + height);
    return std::abs(face.height - height);
}

}  // namespace

std::span<const FontFace> bakedFaces() {
    return {baked::kFaces, baked::kFaceCount};
}

const FontFace& systemFontFace() {
    return baked::kFaces[0];
}

const FontFace& findFontFace(std::string_view name, int height, bool bold) {
    const std::string_view family = familyFor(name);
    if (family == "System" && height == 0) return systemFontFace();

    // Height 0 is the default size: 8 points, the size dialogs use.
    const int wanted = height == 0 ? -((8 * 96 + 36) / 72) : height;
    const FontFace* best = nullptr;
    int bestScore = std::numeric_limits<int>::max();
    for (const FontFace& face : bakedFaces()) {
        if (family != face.name) continue;
        // Height first, then weight: a font mapper keeps the size it was
        // asked for and makes do with the weight it finds.
        const int score = distance(face, wanted) * 2 + (face.bold != bold ? 1 : 0);
        if (score < bestScore) {
            bestScore = score;
            best = &face;
        }
    }
    return best ? *best : systemFontFace();
}

}  // namespace win16
