/*
 * Turns the bytes of a DIALOG resource with 32-bit fields and UTF-16 strings into a
 * DialogTemplate. A Reader walks the bytes once from front to back, so the order of the reads in
 * parseDialogTemplate is the layout itself. Failure is sticky: a read past the end clears a flag,
 * later reads give zero, and the parser tests the flag after the header and after each item. Text
 * is narrowed to single-byte characters on the way.
 */
#include "dialog_template.h"

#include <cstring>

namespace win16::user {

namespace {

// The code page's upper half where it differs from Latin-1.
const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

class Reader {
  public:
    explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t offset() const { return offset_; }

    uint16_t word() {
        uint16_t value = 0;
        read(&value, sizeof value);
        return value;
    }
    uint32_t dword() {
        uint32_t value = 0;
        read(&value, sizeof value);
        return value;
    }
    INT signedWord() { return static_cast<INT>(word()); }

    // A string or, after 0xFFFF, an ordinal.
    std::string stringOrOrdinal(std::optional<WORD>* ordinal = nullptr) {
        // In the first word 0xFFFF marks an ordinal and 0 an empty string; any other value is
        // already the first character.
        uint16_t first = word();
        if (first == 0xFFFF) {
            uint16_t number = word();
            if (ordinal) *ordinal = number;
            return {};
        }
        std::string text;
        // On truncated input word() returns 0, which also ends the loop.
        for (uint16_t unit = first; ok_ && unit != 0; unit = word()) text += ansiFromUtf16(unit);
        return text;
    }

    void alignDword() {
        // Rounds up to a multiple of 4, counted from the start of the span and not from its memory
        // address: 38 becomes 40, 40 stays.
        std::size_t aligned = (offset_ + 3) & ~std::size_t{3};
        if (aligned > bytes_.size()) {
            // Padding after the last item may be missing; that is no error.
            offset_ = bytes_.size();
            return;
        }
        offset_ = aligned;
    }

    void skip(std::size_t count) {
        // offset_ never exceeds the size, so this subtraction cannot wrap, whereas offset_ + count
        // might.
        if (count > bytes_.size() - offset_) {
            ok_ = false;
            return;
        }
        offset_ += count;
    }

  private:
    void read(void* out, std::size_t size) {
        if (!ok_ || size > bytes_.size() - offset_) {
            ok_ = false;
            return;
        }
        std::memcpy(out, bytes_.data() + offset_, size);
        offset_ += size;
    }

    std::span<const std::byte> bytes_;
    std::size_t offset_ = 0;
    bool ok_ = true;
};

// An atom outside this list gives an empty class name; the parser does not reject it.
std::string classFromAtom(uint16_t atom) {
    switch (atom) {
        case 0x0080: return "BUTTON";
        case 0x0081: return "EDIT";
        case 0x0082: return "STATIC";
        case 0x0083: return "LISTBOX";
        case 0x0084: return "SCROLLBAR";
        case 0x0085: return "COMBOBOX";
    }
    return {};
}

}  // namespace

char ansiFromUtf16(uint16_t unit) {
    // Zero returns here, so it never matches the zero entries that mark gaps in the table. For the
    // rest the index gives the byte: 0x2019 stands at index 18 and becomes 0x92.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == unit) return static_cast<char>(0x80 + i);
    return '?';
}

std::optional<DialogTemplate> parseDialogTemplate(std::span<const std::byte> bytes) {
    Reader in(bytes);
    DialogTemplate dialog;
    dialog.style = in.dword();
    // DIALOGEX templates start with version 1 and signature 0xFFFF; they are
    // not what this platform's programs use.
    if ((dialog.style & 0xFFFF0000u) == 0xFFFF0000u && (dialog.style & 0xFFFF) == 1)
        return std::nullopt;
    dialog.exStyle = in.dword();
    const uint16_t count = in.word();
    dialog.x = in.signedWord();
    dialog.y = in.signedWord();
    dialog.cx = in.signedWord();
    dialog.cy = in.signedWord();
    std::optional<WORD> ordinal;
    dialog.menu = in.stringOrOrdinal(&ordinal);
    // Left empty, the name makes createDialogFromTemplate fall back to kDialogClass.
    dialog.className = in.stringOrOrdinal(&ordinal);
    dialog.caption = in.stringOrOrdinal();
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = in.signedWord();
        dialog.faceName = in.stringOrOrdinal();
    }
    if (!in.ok()) return std::nullopt;

    for (uint16_t i = 0; i < count; ++i) {
        in.alignDword();
        DialogItemTemplate item;
        item.style = in.dword();
        item.exStyle = in.dword();
        item.x = in.signedWord();
        item.y = in.signedWord();
        item.cx = in.signedWord();
        item.cy = in.signedWord();
        item.id = in.word();
        std::optional<WORD> atom;
        item.className = in.stringOrOrdinal(&atom);
        if (atom) item.className = classFromAtom(*atom);
        item.text = in.stringOrOrdinal(&item.textOrdinal);
        // The length of the item's creation data in bytes, which is stepped over and not kept.
        const uint16_t extra = in.word();
        in.skip(extra);
        // One truncated item rejects the whole template, so callers never see a partial list.
        if (!in.ok()) return std::nullopt;
        dialog.items.push_back(std::move(item));
    }
    return dialog;
}

}  // namespace win16::user
