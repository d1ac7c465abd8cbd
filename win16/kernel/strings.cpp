// Strings of the ANSI code page (Windows 1252): copying, comparing, case.
//
// Every function takes NULL without crashing: where Windows documents an
// answer for it we give that one, elsewhere the answer that writes nothing.
#include <array>
#include <cstdint>
#include <cstring>

#include "win16/kernel.h"

namespace {

using Byte = unsigned char;

Byte byteOf(CHAR c) {
    return static_cast<Byte>(c);
}
CHAR charOf(Byte b) {
    return static_cast<CHAR>(b);
}

// What a byte of code page 1252 is.
struct CharInfo {
    Byte upper = 0;  // its upper case (itself when it has none)
    Byte lower = 0;  // its lower case (itself when it has none)
    bool alpha = false;
    bool isUpper = false;
    bool isLower = false;
    // Collation weights, most significant first: the letter it is a form of
    // (or, for anything but a letter, the byte itself), its accent, its case.
    Byte primary = 0;
    Byte accent = 0;
    Byte caseRank = 0;
};

// Accents, in the order a dictionary lists the forms of one letter.
enum Accent : Byte {
    kPlain,
    kGrave,
    kAcute,
    kCircumflex,
    kTilde,
    kDiaeresis,
    kRing,
    kCedilla,
    kStroke,
    kCaron,
    kLigature,
    kOther,
};

struct Letter {
    Byte upper;  // 0: the letter has no upper-case form
    Byte lower;  // 0: the letter has no lower-case form
    Byte base;
    Byte accent;
};

// The letters of 1252 beyond A-Z. The page as Windows 3.1 shipped it already
// had S and Z with caron, the OE ligature and Y with diaeresis at 0x8A-0x9F
// (the caron Z pair gained its glyphs later; its case pairing is the same).
// Two letters have no upper case in the page: sharp s (0xDF, whose capital
// is "SS", two characters, so AnsiUpper leaves it alone) and the micro sign
// (0xB5); the ordinal indicators (0xAA, 0xBA) and the f with hook (0x83) are
// letters without case pairs. Y with diaeresis (0xFF) does pair with 0x9F.
constexpr Letter kLetters[] = {
    {0x8A, 0x9A, 'S', kCaron},     {0x8C, 0x9C, 'O', kLigature},   {0x8E, 0x9E, 'Z', kCaron},
    {0x9F, 0xFF, 'Y', kDiaeresis}, {0, 0x83, 'F', kOther},         {0, 0xAA, 'A', kOther},
    {0, 0xB5, 'M', kOther},        {0, 0xBA, 'O', kOther},         {0, 0xDF, 'S', kLigature},
    {0xC0, 0xE0, 'A', kGrave},     {0xC1, 0xE1, 'A', kAcute},      {0xC2, 0xE2, 'A', kCircumflex},
    {0xC3, 0xE3, 'A', kTilde},     {0xC4, 0xE4, 'A', kDiaeresis},  {0xC5, 0xE5, 'A', kRing},
    {0xC6, 0xE6, 'A', kLigature},  {0xC7, 0xE7, 'C', kCedilla},    {0xC8, 0xE8, 'E', kGrave},
    {0xC9, 0xE9, 'E', kAcute},     {0xCA, 0xEA, 'E', kCircumflex}, {0xCB, 0xEB, 'E', kDiaeresis},
    {0xCC, 0xEC, 'I', kGrave},     {0xCD, 0xED, 'I', kAcute},      {0xCE, 0xEE, 'I', kCircumflex},
    {0xCF, 0xEF, 'I', kDiaeresis}, {0xD0, 0xF0, 'D', kStroke},     {0xD1, 0xF1, 'N', kTilde},
    {0xD2, 0xF2, 'O', kGrave},     {0xD3, 0xF3, 'O', kAcute},      {0xD4, 0xF4, 'O', kCircumflex},
    {0xD5, 0xF5, 'O', kTilde},     {0xD6, 0xF6, 'O', kDiaeresis},  {0xD8, 0xF8, 'O', kStroke},
    {0xD9, 0xF9, 'U', kGrave},     {0xDA, 0xFA, 'U', kAcute},      {0xDB, 0xFB, 'U', kCircumflex},
    {0xDC, 0xFC, 'U', kDiaeresis}, {0xDD, 0xFD, 'Y', kAcute},      {0xDE, 0xFE, 'T', kOther},
};

constexpr std::array<CharInfo, 256> makeTable() {
    std::array<CharInfo, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        CharInfo& info = table[b];
        info.upper = info.lower = info.primary = static_cast<Byte>(b);
    }
    for (unsigned b = 'A'; b <= 'Z'; ++b) {
        const Byte lower = static_cast<Byte>(b + ('a' - 'A'));
        table[b] = {static_cast<Byte>(b), lower,  true, true, false,
                    static_cast<Byte>(b), kPlain, 0};
        table[lower] = {static_cast<Byte>(b), lower,  true, false, true,
                        static_cast<Byte>(b), kPlain, 1};
    }
    for (const Letter& letter : kLetters) {
        const Byte upper = letter.upper ? letter.upper : letter.lower;
        if (letter.upper)
            table[letter.upper] = {letter.upper, letter.lower, true,          true,
                                   false,        letter.base,  letter.accent, 0};
        table[letter.lower] = {upper, letter.lower, true,          false,
                               true,  letter.base,  letter.accent, 1};
    }
    return table;
}

constexpr std::array<CharInfo, 256> kCharInfo = makeTable();

const CharInfo& infoOf(CHAR c) {
    return kCharInfo[byteOf(c)];
}

// Windows 3.1 compares as a dictionary does, not by byte value (Knowledge
// Base Q96748): first the two texts letter by letter with case and accents
// set aside, and only when they are equal so far the accents, then the case;
// upper case sorts before lower case ("A" < "a" < "B"). A letter with an
// accent sorts with its plain letter ("e" < "\xE9" < "f"); characters that
// are not letters keep the order of their byte values among themselves and
// against the letters. lstrcmpi stops before the case pass. The results are
// -1, 0 and 1.
int compareBy(LPCSTR a, LPCSTR b, Byte CharInfo::*weight) {
    for (;; ++a, ++b) {
        // At the end of either text, the shorter one is less.
        if (!*a || !*b) return *a ? 1 : *b ? -1 : 0;
        const Byte wa = infoOf(*a).*weight;
        const Byte wb = infoOf(*b).*weight;
        if (wa != wb) return wa < wb ? -1 : 1;
    }
}

INT collate(LPCSTR a, LPCSTR b, bool ignoreCase) {
    // NULL compares as the empty text: the safe answer, and what a caller
    // that compares an unset buffer means.
    if (!a) a = "";
    if (!b) b = "";
    if (int r = compareBy(a, b, &CharInfo::primary)) return static_cast<INT>(r);
    if (int r = compareBy(a, b, &CharInfo::accent)) return static_cast<INT>(r);
    if (ignoreCase) return 0;
    return static_cast<INT>(compareBy(a, b, &CharInfo::caseRank));
}

// A far pointer whose selector is 0 is not a pointer: AnsiUpper and
// AnsiLower then take its low byte as one character.
bool isCharacterArgument(LPCSTR p) {
    return (reinterpret_cast<uintptr_t>(p) >> 16) == 0;
}

}  // namespace

CHAR AnsiUpperChar(CHAR c) {
    return charOf(infoOf(c).upper);
}
CHAR AnsiLowerChar(CHAR c) {
    return charOf(infoOf(c).lower);
}
BOOL IsCharAlpha(CHAR c) {
    return infoOf(c).alpha;
}
BOOL IsCharAlphaNumeric(CHAR c) {
    return infoOf(c).alpha || (c >= '0' && c <= '9');
}
BOOL IsCharUpper(CHAR c) {
    return infoOf(c).isUpper;
}
BOOL IsCharLower(CHAR c) {
    return infoOf(c).isLower;
}

INT lstrlen(LPCSTR text) {
    if (!text) return 0;  // documented
    // A Win16 text lives in one 64 KB segment; past what an INT holds we
    // answer the largest INT rather than a negative length.
    const std::size_t length = std::strlen(text);
    return static_cast<INT>(length > 0x7FFF ? 0x7FFF : length);
}

LPSTR lstrcpy(LPSTR destination, LPCSTR source) {
    if (!destination || !source) return nullptr;
    std::memmove(destination, source, std::strlen(source) + 1);
    return destination;
}

LPSTR lstrcpyn(LPSTR destination, LPCSTR source, INT size) {
    // `size` counts the terminating null: at most size - 1 bytes are copied
    // and the result is always terminated. Nothing fits in fewer than 1.
    if (!destination) return nullptr;
    if (size <= 0) return destination;
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    std::size_t length = 0;
    if (source)
        while (length < room && source[length]) ++length;
    if (length > 0) std::memmove(destination, source, length);
    destination[length] = '\0';
    return destination;
}

LPSTR lstrcat(LPSTR destination, LPCSTR source) {
    if (!destination) return nullptr;
    if (source)
        std::memmove(destination + std::strlen(destination), source, std::strlen(source) + 1);
    return destination;
}

INT lstrcmp(LPCSTR a, LPCSTR b) {
    return collate(a, b, false);
}
INT lstrcmpi(LPCSTR a, LPCSTR b) {
    return collate(a, b, true);
}

LPSTR AnsiUpper(LPSTR text) {
    if (isCharacterArgument(text)) {
        const CHAR c = charOf(static_cast<Byte>(reinterpret_cast<uintptr_t>(text)));
        return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(byteOf(AnsiUpperChar(c))));
    }
    for (LPSTR p = text; *p; ++p) *p = AnsiUpperChar(*p);
    return text;
}

LPSTR AnsiLower(LPSTR text) {
    if (isCharacterArgument(text)) {
        const CHAR c = charOf(static_cast<Byte>(reinterpret_cast<uintptr_t>(text)));
        return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(byteOf(AnsiLowerChar(c))));
    }
    for (LPSTR p = text; *p; ++p) *p = AnsiLowerChar(*p);
    return text;
}

// Windows 3.1 documents a length of 0 as meaning 64 KB. Converting 64 KB from
// wherever the pointer points runs past any buffer of ordinary size, so here
// 0 converts nothing. Nulls inside the buffer are converted like any byte:
// the length, not a terminator, bounds it.
UINT AnsiUpperBuff(LPSTR text, UINT length) {
    if (!text) return 0;
    for (UINT i = 0; i < length; ++i) text[i] = AnsiUpperChar(text[i]);
    return length;
}

UINT AnsiLowerBuff(LPSTR text, UINT length) {
    if (!text) return 0;
    for (UINT i = 0; i < length; ++i) text[i] = AnsiLowerChar(text[i]);
    return length;
}

// Code page 1252 has one byte per character. At the terminating null
// AnsiNext stays put; at the start AnsiPrev does.
LPSTR AnsiNext(LPCSTR current) {
    if (!current) return nullptr;
    return const_cast<LPSTR>(*current ? current + 1 : current);
}

LPSTR AnsiPrev(LPCSTR start, LPCSTR current) {
    if (!current) return const_cast<LPSTR>(start);
    if (!start || reinterpret_cast<uintptr_t>(current) <= reinterpret_cast<uintptr_t>(start))
        return const_cast<LPSTR>(start ? start : current);
    return const_cast<LPSTR>(current - 1);
}
