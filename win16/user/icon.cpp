// Icons: the module's, decoded from its RT_GROUP_ICON and RT_ICON resources
// (a DIB of 1, 4 or 8 bits a pixel with its AND mask), and the system's, our
// own 32-by-32 artwork in the manner of Windows 3.1.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/module.h"
#include "kernel/resource.h"
#include "user_state.h"
#include "win16/windows.h"

namespace win16::user {

namespace {

// What a pixel of an icon does: nothing, paint its colour, or invert.
constexpr uint8_t kTransparent = 0, kOpaque = 1, kInvert = 2;

// Little-endian, low byte first: the bytes 0x28 0x00 read as 40. Neither reader checks bounds, so
// the caller must have compared the size first.
uint16_t readWord(std::span<const std::byte> b, std::size_t at) {
    return uint16_t(uint16_t(b[at]) | (uint16_t(b[at + 1]) << 8));
}
uint32_t readDword(std::span<const std::byte> b, std::size_t at) {
    return uint32_t(readWord(b, at)) | (uint32_t(readWord(b, at + 2)) << 16);
}

// Decodes one RT_ICON image; false when anything in it does not fit.
bool decodeIconImage(std::span<const std::byte> data, Icon& icon) {
    // Forty bytes is the fixed bitmap header, so the field reads below stay inside the data. Each
    // refusal comes before icon is written, so a false return leaves it as it was.
    if (data.size() < 40) return false;
    const uint32_t headerSize = readDword(data, 0);
    const int32_t width = int32_t(readDword(data, 4));
    const int32_t doubledHeight = int32_t(readDword(data, 8));
    const uint16_t bits = readWord(data, 14);
    const uint32_t compression = readDword(data, 16);
    uint32_t used = readDword(data, 32);
    if (headerSize < 40 || headerSize > data.size() || compression != BI_RGB) return false;
    // The stored height counts the colour rows and the mask rows together: 64 means an icon 32
    // high. The limits also keep the size sums below small.
    if (width <= 0 || width > 256 || doubledHeight <= 0 || doubledHeight > 512) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    const int height = doubledHeight / 2;
    // A colour count of zero, or one not below what the depth can index, means the full table: 16
    // entries at 4 bits. Above 8 bits the pixels hold their own colours and no table is stepped
    // over.
    const uint32_t paletteSize = bits <= 8 ? (used && used < (1u << bits) ? used : 1u << bits) : 0;
    const std::size_t paletteAt = headerSize;
    const std::size_t xorAt = paletteAt + std::size_t(paletteSize) * 4;
    // Rows are padded to whole 32-bit units. A 32-by-32 image of 4 bits with a 40-byte header has
    // its colours at 104 (40 + 16 * 4) with 16 bytes a row, its mask at 616 with 4 bytes a row,
    // and needs 744 bytes.
    const std::size_t xorStride = ((std::size_t(width) * bits + 31) / 32) * 4;
    const std::size_t andStride = ((std::size_t(width) + 31) / 32) * 4;
    const std::size_t andAt = xorAt + xorStride * std::size_t(height);
    // Palette, colour rows and mask lie in that order, so this one check covers all three and the
    // loops can read without checking again.
    if (andAt + andStride * std::size_t(height) > data.size()) return false;
    icon.width = width;
    icon.height = height;
    icon.colour.assign(std::size_t(width) * height, 0);
    icon.opaque.assign(std::size_t(width) * height, kTransparent);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom up.
        const std::size_t xorRow = xorAt + xorStride * std::size_t(height - 1 - y);
        const std::size_t andRow = andAt + andStride * std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            if (bits <= 8) {
                // The leftmost pixel sits in the highest bits of its byte. At 4 bits a pixel, x =
                // 3 gives bit 12: byte 1, shifted by 8 - 4 - 4 = 0, so its low half.
                const std::size_t bit = std::size_t(x) * bits;
                const unsigned byte = unsigned(data[xorRow + bit / 8]);
                const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // With a short palette the index can point past its end. Such a pixel stays black
                // instead of taking its colour from the image rows that follow.
                if (index < paletteSize) {
                    // Entries are stored blue, green, red and a fourth byte that is not read. They
                    // are packed as 0xRRGGBB, the order the icon's colours keep until DrawIcon.
                    const std::size_t p = paletteAt + index * 4;
                    pixel = (uint32_t(data[p + 2]) << 16) | (uint32_t(data[p + 1]) << 8) |
                            uint32_t(data[p]);
                }
            } else {
                const std::size_t p = xorRow + std::size_t(x) * (bits / 8);
                pixel = (uint32_t(data[p + 2]) << 16) | (uint32_t(data[p + 1]) << 8) |
                        uint32_t(data[p]);
            }
            const bool masked = (unsigned(data[andRow + std::size_t(x) / 8]) >> (7 - x % 8)) & 1;
            const std::size_t at = std::size_t(y) * width + x;
            icon.colour[at] = pixel;
            // Mask 1 keeps the screen, and a non-black colour over it inverts.
            icon.opaque[at] = !masked ? kOpaque : (pixel ? kInvert : kTransparent);
        }
    }
    return true;
}

// The image of a group icon closest to what a VGA display wants.
bool readModuleIcon(HINSTANCE instance, LPCSTR name, Icon& icon) {
    std::span<const std::byte> group =
        resourceBytes(instance, name, MAKEINTRESOURCE(RT_GROUP_ICON));
    // The size is tested first, since readWord does not. Type 1 marks a group of icons; a group of
    // cursors has 2.
    if (group.size() < 6 || readWord(group, 2) != 1) return false;
    const uint16_t count = readWord(group, 4);
    if (count == 0 || group.size() < 6 + std::size_t(count) * 14) return false;
    // The image closest to 32 by 32 in 16 colours, as a VGA display wants.
    int best = -1, bestScore = 1 << 30;
    for (int i = 0; i < count; ++i) {
        const std::size_t e = 6 + std::size_t(i) * 14;
        // The width is stored in one byte, where 0 stands for 256.
        const int w = int(group[e]) ? int(group[e]) : 256;
        const int bitCount = readWord(group, e + 6);
        const int colours = int(group[e + 2]);
        // When the entry gives no bit count, the depth comes from its colour count: 2 colours make
        // 1 bit, 16 make 4, anything else is taken as 8.
        const int depth = bitCount ? bitCount : (colours == 2 ? 1 : colours == 16 ? 4 : 8);
        // A pixel of width weighs as much as 16 bits of depth: 32 wide at 8 bits scores 4, 16 wide
        // at 4 bits scores 256. The lowest score wins, and on a tie the earlier entry stays.
        const int score = std::abs(w - 32) * 16 + std::abs(depth - 4);
        if (score < bestScore) bestScore = score, best = i;
    }
    const std::size_t e = 6 + std::size_t(best) * 14;
    const WORD id = readWord(group, e + 12);
    std::span<const std::byte> image =
        resourceBytes(instance, MAKEINTRESOURCE(id), MAKEINTRESOURCE(RT_ICON));
    return decodeIconImage(image, icon);
}

// Decodes first and takes a handle only on success, so a missing or malformed icon returns null
// and leaves nothing in the handle table.
HICON loadModuleIcon(HINSTANCE instance, LPCSTR name) {
    UserState& s = state();
    auto icon = std::make_unique<Icon>();
    if (!readModuleIcon(instance, name, *icon)) return nullptr;
    // A module's icons are its resources: loaded once, shared by every
    // LoadIcon, and gone with the module, so they are not the task's to free.
    icon->system = true;
    // Numbered names are kept as "#" and the number, so MAKEINTRESOURCE(3) becomes "#3". LoadIcon
    // builds the name it looks for in the same way, and the two must stay alike or the icon would
    // be loaded again on each call.
    icon->name = IS_INTRESOURCE(name) ? "#" + std::to_string(uintptr_t(name)) : name;
    const uint16_t handle = s.system.handles().insert(std::move(icon));
    return HICON(handle);
}

// The system icons, drawn from shapes at load.
struct Painter {
    Icon& icon;
    // Clips to the icon, so the shapes and glyphs below may run over its edge. What it paints
    // becomes opaque; pixels it never touches stay transparent.
    void set(int x, int y, uint32_t colour) {
        if (x < 0 || y < 0 || x >= icon.width || y >= icon.height) return;
        icon.colour[std::size_t(y) * icon.width + x] = colour;
        icon.opaque[std::size_t(y) * icon.width + x] = kOpaque;
    }
    void disc(double cx, double cy, double r, uint32_t fill, uint32_t edge) {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Distance is measured from the pixel's centre. With centre 16 and radius 15,
                // pixel (16, 1) is about 14.5 away, beyond 13.8, and gets the edge colour; (16, 2)
                // is about 13.5 away and gets the fill.
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (d <= r) set(x, y, d > r - 1.2 ? edge : fill);
            }
    }
    // The right and bottom limits are left out, as in a RECT.
    void box(int l, int t, int r, int b, uint32_t colour) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) set(x, y, colour);
    }
    // Only '#' paints, so whatever was drawn before shows through the blanks. Each row must end in
    // a null, which stops the inner loop.
    void glyph(const char* const* rows, int count, int left, int top, uint32_t colour) {
        for (int y = 0; y < count; ++y)
            for (int x = 0; rows[y][x]; ++x)
                if (rows[y][x] == '#') set(left + x, top + y, colour);
    }
};

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF,
                   kNavy = 0x000080, kYellow = 0xFFFF00, kGrey = 0xC0C0C0;

// Starts fully transparent and paints in layers, later shapes over earlier ones. The name is not
// set here, and that keeps these icons out of the search by name in LoadIcon.
Icon makeSystemIcon(WORD id) {
    Icon icon;
    icon.colour.assign(32 * 32, 0);
    icon.opaque.assign(32 * 32, kTransparent);
    icon.system = true;
    Painter p{icon};
    switch (id) {
        case IDI_HAND_ID: {
            // The stop sign of Windows 3.1: a red octagon with a black edge,
            // a white ring inside it and STOP in white letters.
            auto inside = [](int x, int y, int inset) {
                // Four straight sides and four diagonals. With inset 0 the top row, y = 1, runs
                // from x = 9 to x = 22. Each step of inset moves a straight side by 1 and a
                // diagonal's sum or difference by 2, so the rings keep the octagon's shape.
                return x >= 1 + inset && y >= 1 + inset && x <= 30 - inset && y <= 30 - inset &&
                       x + y >= 10 + 2 * inset && x + y <= 52 - 2 * inset &&
                       x - y <= 21 - 2 * inset && y - x <= 21 - 2 * inset;
            };
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    if (!inside(x, y, 0)) continue;
                    uint32_t colour = kRed;
                    // Tested from the outside in: a pixel that fails inset 1 is on the edge, one
                    // that fails only inset 2 is on the ring, and the rest stays red.
                    if (!inside(x, y, 1))
                        colour = kBlack;
                    else if (!inside(x, y, 2))
                        colour = kWhite;
                    p.set(x, y, colour);
                }
            static const char* const letters[4][7] = {
                {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "},
                {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "},
                {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "},
                {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "},
            };
            // Letters are 5 wide and 6 apart, so they start at 5, 11, 17 and 23 and the last ends
            // at column 27.
            for (int i = 0; i < 4; ++i) p.glyph(letters[i], 7, 5 + i * 6, 12, kWhite);
            break;
        }
        case IDI_QUESTION_ID: {
            static const char* const mark[] = {
                "  ######  ", " ######## ", "###    ###", "###    ###", "      ### ", "     ###  ",
                "    ###   ", "    ###   ", "    ###   ", "          ", "    ###   ", "    ###   ",
            };
            p.disc(16, 16, 15, kWhite, kBlack);
            p.glyph(mark, 12, 11, 9, kNavy);
            break;
        }
        case IDI_EXCLAMATION_ID: {
            static const char* const mark[] = {
                " ### ", "#####", "#####", "#####", " ### ", " ### ", " ### ",
                " ### ", "  #  ", "     ", " ### ", "#####", " ### ",
            };
            // The exclamation mark on a yellow disc.
            p.disc(16, 16, 15, kYellow, kBlack);
            p.glyph(mark, 13, 14, 8, kBlack);
            break;
        }
        case IDI_ASTERISK_ID: {
            static const char* const mark[] = {
                " ### ", " ### ", "     ", "#### ", " ### ", " ### ",
                " ### ", " ### ", " ### ", " ### ", "#####",
            };
            // The "i" of information: blue on a white disc.
            p.disc(16, 16, 15, kWhite, kBlack);
            p.glyph(mark, 11, 14, 9, kBlue);
            break;
        }
        case IDI_APPLICATION_ID:
        default:
            // A little window: a frame, a navy caption, a white client area.
            p.box(2, 4, 30, 28, kBlack);
            // The caption fills rows 5 to 9 and the client area starts at 11, so row 10 stays
            // black as the line between them.
            p.box(3, 5, 29, 10, kNavy);
            p.box(3, 11, 29, 27, kWhite);
            p.box(4, 6, 8, 9, kGrey);
            break;
    }
    return icon;
}

// A position here is also the slot in systemIcons that holds the handle, so that array needs a
// slot for each entry.
constexpr WORD kIconIds[] = {IDI_APPLICATION_ID, IDI_HAND_ID, IDI_QUESTION_ID, IDI_EXCLAMATION_ID,
                             IDI_ASTERISK_ID};

}  // namespace

// Returns width, height and then the pixels row by row, 1026 values for a 32-by-32 icon, or an
// empty vector when there is no icon to show.
std::vector<uint32_t> desktopIconOf(HINSTANCE instance) {
    UserState& s = state();
    // The answer is kept for one instance at a time. An empty answer is kept too, since the flag
    // is set before the search, so a module without an icon is searched once.
    if (s.desktopIconKnown && s.desktopIconInstance == instance) return s.desktopIcon;
    s.desktopIconKnown = true;
    s.desktopIconInstance = instance;
    s.desktopIcon.clear();
    // The module's first icon: what Program Manager would show for it. Read
    // here, not loaded, so that no handle and no LoadIcon is spent on it.
    const Module* module = findModule(instance);
    if (!module) return {};
    for (const ResourceEntry& entry : module->resources) {
        if (!entry.type.isNumber() || entry.type.number != uintptr_t(RT_GROUP_ICON)) continue;
        const std::string name = entry.name.text();
        Icon icon;
        // The name string lives until the end of this pass, which keeps the pointer from c_str
        // valid during the call. If the first group does not decode, later ones are not tried.
        if (!readModuleIcon(
                instance, entry.name.isNumber() ? MAKEINTRESOURCE(entry.name.number) : name.c_str(),
                icon))
            break;
        s.desktopIcon.push_back(uint32_t(icon.width));
        s.desktopIcon.push_back(uint32_t(icon.height));
        // Opaque pixels get a full alpha byte above their colour. Inverting pixels have no fixed
        // colour to give, so they become 0 like the transparent ones.
        for (std::size_t i = 0; i < icon.colour.size(); ++i)
            s.desktopIcon.push_back(icon.opaque[i] == kOpaque ? 0xFF000000u | icon.colour[i] : 0);
        break;
    }
    return s.desktopIcon;
}

std::string Icon::describe() const {
    return name;
}

}  // namespace win16::user

using namespace win16;
using namespace win16::user;

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    if (!name) return nullptr;
    UserState& s = state();
    // Without an instance the name must be the number of a system icon. Each is drawn when first
    // asked for, and later calls return the same handle.
    if (!instance) {
        if (!IS_INTRESOURCE(name)) return nullptr;
        const WORD id = WORD(uintptr_t(name));
        for (std::size_t i = 0; i < std::size(kIconIds); ++i) {
            if (kIconIds[i] != id) continue;
            if (!s.systemIcons[i]) {
                auto icon = std::make_unique<Icon>(makeSystemIcon(id));
                s.systemIcons[i] = s.system.handles().insert(std::move(icon));
            }
            return HICON(s.systemIcons[i]);
        }
        return nullptr;
    }
    if (s.system.faults().shouldFail("LoadIcon")) return nullptr;
    // The same icon of the same module is one handle.
    const std::string wanted = IS_INTRESOURCE(name) ? "#" + std::to_string(uintptr_t(name)) : name;
    // The search goes through the live handles of all kinds; those that are not icons give null
    // and are passed over. Names compare without regard to case.
    for (uint16_t handle : s.system.handles().live())
        if (Icon* icon = s.system.handles().get<Icon>(handle);
            icon && !icon->name.empty() && lstrcmpi(icon->name.c_str(), wanted.c_str()) == 0)
            return HICON(handle);
    return loadModuleIcon(instance, name);
}

BOOL DrawIcon(HDC dc, INT x, INT y, HICON handle) {
    Icon* icon = state().system.handles().get<Icon>(handle.value());
    if (!icon || !dc) return FALSE;
    for (int row = 0; row < icon->height; ++row)
        for (int col = 0; col < icon->width; ++col) {
            const std::size_t at = std::size_t(row) * icon->width + col;
            const uint8_t what = icon->opaque[at];
            if (what == kTransparent) continue;
            const uint32_t c = icon->colour[at];
            const int px = x + col, py = y + row;
            if (what == kOpaque) {
                // The icon keeps red in the high byte while a COLORREF has it in the low one, so
                // the parts are taken out and put together again by RGB.
                SetPixel(dc, INT(px), INT(py), RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
            } else {
                // Inverting depends on what is already on the surface: white turns black, and
                // drawing twice restores it. GetPixel gives CLR_INVALID outside the clipping
                // region, and inverting that would make a false colour.
                const COLORREF under = GetPixel(dc, INT(px), INT(py));
                if (under != CLR_INVALID) SetPixel(dc, INT(px), INT(py), under ^ 0xFFFFFF);
            }
        }
    return TRUE;
}

BOOL DestroyIcon(HICON handle) {
    UserState& s = state();
    Icon* icon = s.system.handles().get<Icon>(handle.value());
    // A handle that is stale or belongs to another kind of object fails here, before anything is
    // removed.
    if (!icon) return FALSE;
    // Icons loaded from resources and the system's stay: destroying one is
    // harmless, as Windows makes it.
    if (icon->system) return TRUE;
    s.system.handles().remove(handle.value());
    return TRUE;
}
