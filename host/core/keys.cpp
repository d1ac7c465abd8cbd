#include "core/keys.h"

#include <array>
#include <cctype>

namespace host {

namespace {

// Virtual-key codes the keyboard driver reports for the keys of a US
// keyboard that have no name of their own in the interface header (the
// punctuation keys), with the named ones we map to.
namespace vk {
constexpr uint16_t Back = 0x08, Tab = 0x09, Clear = 0x0C, Return = 0x0D;
constexpr uint16_t Shift = 0x10, Control = 0x11, Menu = 0x12, Pause = 0x13, Capital = 0x14;
constexpr uint16_t Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23;
constexpr uint16_t Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28;
constexpr uint16_t Snapshot = 0x2C, Insert = 0x2D, Delete = 0x2E;
constexpr uint16_t Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B, Separator = 0x6C;
constexpr uint16_t Subtract = 0x6D, Decimal = 0x6E, Divide = 0x6F, F1 = 0x70;
constexpr uint16_t NumLock = 0x90, Scroll = 0x91;
constexpr uint16_t Semicolon = 0xBA, Equals = 0xBB, Comma = 0xBC, Minus = 0xBD;
constexpr uint16_t Period = 0xBE, Slash = 0xBF, Grave = 0xC0, LeftBracket = 0xDB;
constexpr uint16_t Backslash = 0xDC, RightBracket = 0xDD, Quote = 0xDE;
}  // namespace vk

// One key: its keysym, its virtual key, the character it makes unshifted and
// with Shift (0 for none), and its script names (the X keysym name first).
struct Key {
    uint32_t keysym;
    uint16_t virtualKey;
    uint8_t plain;
    uint8_t shifted;
    std::string_view name;
    std::string_view alias = {};
};

// The keys that are not Latin-1 printables: their keysyms are the X keysym
// values (0xFFxx for the function keys, 0xFExx for the ISO group).
constexpr Key kSpecialKeys[] = {
    {0xFF08, vk::Back, 0x08, 0x08, "BackSpace"},
    {0xFF09, vk::Tab, 0x09, 0x09, "Tab"},
    {0xFE20, vk::Tab, 0x09, 0x09, "ISO_Left_Tab"},  // what X reports for Shift+Tab
    {0xFF0B, vk::Clear, 0, 0, "Clear"},
    {0xFF0D, vk::Return, 0x0D, 0x0D, "Return", "Enter"},
    {0xFF13, vk::Pause, 0, 0, "Pause"},
    {0xFF14, vk::Scroll, 0, 0, "Scroll_Lock"},
    {0xFF1B, vk::Escape, 0x1B, 0x1B, "Escape", "Esc"},
    {0xFF50, vk::Home, 0, 0, "Home"},
    {0xFF51, vk::Left, 0, 0, "Left"},
    {0xFF52, vk::Up, 0, 0, "Up"},
    {0xFF53, vk::Right, 0, 0, "Right"},
    {0xFF54, vk::Down, 0, 0, "Down"},
    {0xFF55, vk::Prior, 0, 0, "Prior", "Page_Up"},
    {0xFF56, vk::Next, 0, 0, "Next", "Page_Down"},
    {0xFF57, vk::End, 0, 0, "End"},
    {0xFF61, vk::Snapshot, 0, 0, "Print"},
    {0xFF63, vk::Insert, 0, 0, "Insert"},
    {0xFF7F, vk::NumLock, 0, 0, "Num_Lock"},
    {0xFF8D, vk::Return, 0x0D, 0x0D, "KP_Enter"},
    {0xFF95, vk::Home, 0, 0, "KP_Home"},
    {0xFF96, vk::Left, 0, 0, "KP_Left"},
    {0xFF97, vk::Up, 0, 0, "KP_Up"},
    {0xFF98, vk::Right, 0, 0, "KP_Right"},
    {0xFF99, vk::Down, 0, 0, "KP_Down"},
    {0xFF9A, vk::Prior, 0, 0, "KP_Prior", "KP_Page_Up"},
    {0xFF9B, vk::Next, 0, 0, "KP_Next", "KP_Page_Down"},
    {0xFF9C, vk::End, 0, 0, "KP_End"},
    {0xFF9D, vk::Clear, 0, 0, "KP_Begin"},
    {0xFF9E, vk::Insert, 0, 0, "KP_Insert"},
    {0xFF9F, vk::Delete, 0, 0, "KP_Delete"},
    {0xFFAA, vk::Multiply, '*', '*', "KP_Multiply"},
    {0xFFAB, vk::Add, '+', '+', "KP_Add"},
    {0xFFAC, vk::Separator, ',', ',', "KP_Separator"},
    {0xFFAD, vk::Subtract, '-', '-', "KP_Subtract"},
    {0xFFAE, vk::Decimal, '.', '.', "KP_Decimal"},
    {0xFFAF, vk::Divide, '/', '/', "KP_Divide"},
    {0xFFB0, vk::Numpad0 + 0, '0', '0', "KP_0"},
    {0xFFB1, vk::Numpad0 + 1, '1', '1', "KP_1"},
    {0xFFB2, vk::Numpad0 + 2, '2', '2', "KP_2"},
    {0xFFB3, vk::Numpad0 + 3, '3', '3', "KP_3"},
    {0xFFB4, vk::Numpad0 + 4, '4', '4', "KP_4"},
    {0xFFB5, vk::Numpad0 + 5, '5', '5', "KP_5"},
    {0xFFB6, vk::Numpad0 + 6, '6', '6', "KP_6"},
    {0xFFB7, vk::Numpad0 + 7, '7', '7', "KP_7"},
    {0xFFB8, vk::Numpad0 + 8, '8', '8', "KP_8"},
    {0xFFB9, vk::Numpad0 + 9, '9', '9', "KP_9"},
    {0xFFBE, vk::F1 + 0, 0, 0, "F1"},
    {0xFFBF, vk::F1 + 1, 0, 0, "F2"},
    {0xFFC0, vk::F1 + 2, 0, 0, "F3"},
    {0xFFC1, vk::F1 + 3, 0, 0, "F4"},
    {0xFFC2, vk::F1 + 4, 0, 0, "F5"},
    {0xFFC3, vk::F1 + 5, 0, 0, "F6"},
    {0xFFC4, vk::F1 + 6, 0, 0, "F7"},
    {0xFFC5, vk::F1 + 7, 0, 0, "F8"},
    {0xFFC6, vk::F1 + 8, 0, 0, "F9"},
    {0xFFC7, vk::F1 + 9, 0, 0, "F10"},
    {0xFFC8, vk::F1 + 10, 0, 0, "F11"},
    {0xFFC9, vk::F1 + 11, 0, 0, "F12"},
    {0xFFE1, vk::Shift, 0, 0, "Shift_L", "Shift"},
    {0xFFE2, vk::Shift, 0, 0, "Shift_R"},
    {0xFFE3, vk::Control, 0, 0, "Control_L", "Control"},
    {0xFFE4, vk::Control, 0, 0, "Control_R"},
    {0xFFE5, vk::Capital, 0, 0, "Caps_Lock"},
    {0xFFE7, vk::Menu, 0, 0, "Meta_L"},
    {0xFFE8, vk::Menu, 0, 0, "Meta_R"},
    {0xFFE9, vk::Menu, 0, 0, "Alt_L", "Alt"},
    {0xFFEA, vk::Menu, 0, 0, "Alt_R"},
    {0xFFFF, vk::Delete, 0, 0, "Delete"},
};

// The printable keys of a US keyboard, by their unshifted keysym (which is
// also their ASCII code). Shifted keysyms (exclam, A, ...) are found through
// the `shifted` column.
constexpr Key kPrintableKeys[] = {
    {' ', vk::Space, ' ', ' ', "space"},
    {'\'', vk::Quote, '\'', '"', "apostrophe"},
    {',', vk::Comma, ',', '<', "comma"},
    {'-', vk::Minus, '-', '_', "minus"},
    {'.', vk::Period, '.', '>', "period"},
    {'/', vk::Slash, '/', '?', "slash"},
    {'0', '0', '0', ')', "0"},
    {'1', '1', '1', '!', "1"},
    {'2', '2', '2', '@', "2"},
    {'3', '3', '3', '#', "3"},
    {'4', '4', '4', '$', "4"},
    {'5', '5', '5', '%', "5"},
    {'6', '6', '6', '^', "6"},
    {'7', '7', '7', '&', "7"},
    {'8', '8', '8', '*', "8"},
    {'9', '9', '9', '(', "9"},
    {';', vk::Semicolon, ';', ':', "semicolon"},
    {'=', vk::Equals, '=', '+', "equal"},
    {'[', vk::LeftBracket, '[', '{', "bracketleft"},
    {'\\', vk::Backslash, '\\', '|', "backslash"},
    {']', vk::RightBracket, ']', '}', "bracketright"},
    {'`', vk::Grave, '`', '~', "grave"},
};

// X keysym names of the shifted printables, so that a script can name them.
struct ShiftedName {
    uint8_t character;
    std::string_view name;
};
constexpr ShiftedName kShiftedNames[] = {
    {'"', "quotedbl"},   {'<', "less"},       {'_', "underscore"}, {'>', "greater"},
    {'?', "question"},   {')', "parenright"}, {'!', "exclam"},     {'@', "at"},
    {'#', "numbersign"}, {'$', "dollar"},     {'%', "percent"},    {'^', "asciicircum"},
    {'&', "ampersand"},  {'*', "asterisk"},   {'(', "parenleft"},  {':', "colon"},
    {'+', "plus"},       {'{', "braceleft"},  {'|', "bar"},        {'}', "braceright"},
    {'~', "asciitilde"},
};

const Key* findSpecial(uint32_t keysym) {
    for (const Key& key : kSpecialKeys)
        if (key.keysym == keysym) return &key;
    return nullptr;
}

// The printable key that makes this ASCII character, and whether it takes
// Shift to make it.
const Key* findPrintable(uint8_t character, bool& shift) {
    for (const Key& key : kPrintableKeys) {
        if (key.plain == character) {
            shift = false;
            return &key;
        }
        if (key.shifted == character) {
            shift = true;
            return &key;
        }
    }
    return nullptr;
}

bool isLower(uint8_t c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(uint8_t c) {
    return c >= 'A' && c <= 'Z';
}

// Latin-1 letters with a case pair: 0xC0-0xDE and 0xE0-0xFE, less the
// multiplication and division signs.
bool isLatin1Lower(uint8_t c) {
    return c >= 0xE0 && c <= 0xFE && c != 0xF7;
}

// What Control makes with a key, as Windows makes it: the letters give 1 to
// 26 whatever the shift state; a few other keys give the remaining control
// codes; everything else gives nothing.
uint8_t controlCharacter(uint32_t keysym, uint8_t modifiers) {
    if (keysym < 0x100) {
        const uint8_t c = static_cast<uint8_t>(keysym);
        if (isLower(c) || isUpper(c)) return static_cast<uint8_t>(c & 0x1F);
        const bool shift = (modifiers & kShift) != 0;
        switch (c) {
            case '[':
            case '{': return 0x1B;
            case '\\':
            case '|': return 0x1C;
            case ']':
            case '}': return 0x1D;
            case '6': return shift ? 0x1E : 0;
            case '^': return 0x1E;
            case '-': return shift ? 0x1F : 0;
            case '_': return 0x1F;
            case ' ': return ' ';
            default: return 0;
        }
    }
    switch (keysym) {
        case 0xFF0D:
        case 0xFF8D: return 0x0A;  // Ctrl+Enter is a line feed
        case 0xFF08: return 0x7F;  // Ctrl+BackSpace deletes a word's worth
        case 0xFF1B: return 0x1B;
        default: return 0;
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

uint16_t virtualKeyFromKeysym(uint32_t keysym) {
    if (keysym < 0x100) {
        const uint8_t c = static_cast<uint8_t>(keysym);
        if (isLower(c)) return static_cast<uint16_t>(c - 'a' + 'A');
        if (isUpper(c)) return c;
        bool shift = false;
        if (const Key* key = findPrintable(c, shift)) return key->virtualKey;
        // Latin-1 letters and signs have no key on a US keyboard.
        return 0;
    }
    if (const Key* key = findSpecial(keysym)) return key->virtualKey;
    return 0;
}

uint8_t characterFromKeysym(uint32_t keysym, uint8_t modifiers) {
    // Alt with a key makes the key's own character, which USER delivers as
    // WM_SYSCHAR: that is how dialog mnemonics and the system menu see it.
    // Alt with Control makes none.
    if (modifiers & kAlt) {
        if (modifiers & kControl) return 0;
        modifiers = static_cast<uint8_t>(modifiers & ~kAlt);
    }
    if (modifiers & kControl) return controlCharacter(keysym, modifiers);
    const bool shift = (modifiers & kShift) != 0;
    if (keysym < 0x100) {
        const uint8_t c = static_cast<uint8_t>(keysym);
        if (c < 0x20 || c == 0x7F) return 0;
        if (isLower(c)) return shift ? static_cast<uint8_t>(c - 'a' + 'A') : c;
        if (isUpper(c)) return c;
        if (c >= 0xA0) return shift && isLatin1Lower(c) ? static_cast<uint8_t>(c - 0x20) : c;
        if (c >= 0x80) return 0;
        // An unshifted keysym takes its shifted character with Shift; a
        // shifted keysym (exclam) already is the character.
        bool needsShift = false;
        const Key* key = findPrintable(c, needsShift);
        if (key && !needsShift && shift) return key->shifted;
        return c;
    }
    if (const Key* key = findSpecial(keysym)) return shift ? key->shifted : key->plain;
    return 0;
}

std::optional<uint32_t> keysymFromName(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // Single characters name themselves: letters (either case) and digits,
    // which are their own keysym names.
    if (name.size() == 1) {
        const uint8_t c = static_cast<uint8_t>(name[0]);
        if (isLower(c) || isUpper(c) || (c >= '0' && c <= '9')) return c;
        return std::nullopt;
    }
    // Exact names first: X keysym names are case-sensitive, but no two of
    // ours differ only by case, so a loose match is also accepted.
    for (int pass = 0; pass < 2; ++pass) {
        auto same = [pass](std::string_view a, std::string_view b) {
            return pass == 0 ? a == b : equalsIgnoringCase(a, b);
        };
        for (const Key& key : kSpecialKeys)
            if (same(key.name, name) || (!key.alias.empty() && same(key.alias, name)))
                return key.keysym;
        for (const Key& key : kPrintableKeys)
            if (same(key.name, name)) return key.keysym;
        for (const ShiftedName& shifted : kShiftedNames)
            if (same(shifted.name, name)) return shifted.character;
    }
    return std::nullopt;
}

std::optional<KeyStroke> strokeForCharacter(uint8_t character) {
    switch (character) {
        case 0x08: return KeyStroke{0xFF08, 0};
        case 0x09: return KeyStroke{0xFF09, 0};
        case 0x0D: return KeyStroke{0xFF0D, 0};
        case 0x0A: return KeyStroke{0xFF0D, kControl};
        case 0x1B: return KeyStroke{0xFF1B, 0};
        case 0x1C: return KeyStroke{'\\', kControl};
        case 0x1D: return KeyStroke{']', kControl};
        case 0x1E: return KeyStroke{'6', static_cast<uint8_t>(kControl | kShift)};
        case 0x1F: return KeyStroke{'-', static_cast<uint8_t>(kControl | kShift)};
        case 0x7F: return KeyStroke{0xFF08, kControl};
        default: break;
    }
    if (character >= 0x01 && character <= 0x1A)
        return KeyStroke{static_cast<uint32_t>('a' + character - 1), kControl};
    if (isLower(character)) return KeyStroke{character, 0};
    if (isUpper(character)) return KeyStroke{static_cast<uint32_t>(character - 'A' + 'a'), kShift};
    bool shift = false;
    if (const Key* key = findPrintable(character, shift))
        return KeyStroke{key->keysym, static_cast<uint8_t>(shift ? kShift : 0)};
    // Control codes without a key, and the characters above 0x7F, which a US
    // keyboard does not type.
    return std::nullopt;
}

uint8_t modifierFromKeysym(uint32_t keysym) {
    switch (keysym) {
        case 0xFFE1:
        case 0xFFE2: return kShift;
        case 0xFFE3:
        case 0xFFE4: return kControl;
        case 0xFFE7:
        case 0xFFE8:
        case 0xFFE9:
        case 0xFFEA: return kAlt;
        default: return 0;
    }
}

uint32_t keysymForModifier(Modifier modifier) {
    switch (modifier) {
        case kShift: return 0xFFE1;
        case kControl: return 0xFFE3;
        case kAlt: return 0xFFE9;
    }
    return 0;
}

InputEvent keyEvent(InputEvent::Kind kind, uint32_t keysym, uint8_t modifiers) {
    InputEvent event;
    event.kind = kind;
    event.virtualKey = virtualKeyFromKeysym(keysym);
    event.character = characterFromKeysym(keysym, modifiers);
    event.modifiers = modifiers;
    return event;
}

}  // namespace host
