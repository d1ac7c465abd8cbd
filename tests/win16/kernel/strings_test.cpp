#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/test_system.h"
#include "win16/kernel.h"

namespace {

CHAR ch(unsigned byte) {
    return static_cast<CHAR>(byte);
}
unsigned byteOf(CHAR c) {
    return static_cast<unsigned char>(c);
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(AnsiCase, UpperAndLowerOfEveryByte) {
    // The case pairs of code page 1252; every other byte is its own case.
    auto expectedUpper = [](unsigned b) -> unsigned {
        if (b >= 'a' && b <= 'z') return b - 0x20;
        if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return b - 0x20;
        switch (b) {
            case 0x9A: return 0x8A;
            case 0x9C: return 0x8C;
            case 0x9E: return 0x8E;
            case 0xFF: return 0x9F;
            default: return b;  // 0xDF (sharp s) and 0xB5 (micro) among them
        }
    };
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const unsigned upper = expectedUpper(b);
        EXPECT_EQ(byteOf(AnsiUpperChar(ch(b))), upper);
        if (upper != b) {
            EXPECT_EQ(byteOf(AnsiLowerChar(ch(upper))), b);
            EXPECT_TRUE(IsCharLower(ch(b)));
            EXPECT_TRUE(IsCharUpper(ch(upper)));
            EXPECT_TRUE(IsCharAlpha(ch(b)));
        }
        // Lower case undoes upper case wherever upper case changed something.
        if (byteOf(AnsiLowerChar(ch(b))) != b) {
            EXPECT_EQ(byteOf(AnsiUpperChar(AnsiLowerChar(ch(b)))), b);
        }
    }
}

TEST(AnsiCase, CharacterClasses) {
    struct Case {
        unsigned byte;
        bool alpha, alnum, upper, lower;
    };
    const Case cases[] = {
        {'A', true, true, true, false},     {'z', true, true, false, true},
        {'5', false, true, false, false},   {' ', false, false, false, false},
        {'_', false, false, false, false},  {0xC9, true, true, true, false},     // E acute
        {0xE9, true, true, false, true},    {0xDF, true, true, false, true},     // sharp s
        {0xB5, true, true, false, true},    {0xD7, false, false, false, false},  // times
        {0xF7, false, false, false, false}, {0x9F, true, true, true, false},     // Y diaeresis
        {0xB2, false, false, false, false}, {0x00, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(bool(IsCharAlpha(ch(c.byte))), c.alpha);
        EXPECT_EQ(bool(IsCharAlphaNumeric(ch(c.byte))), c.alnum);
        EXPECT_EQ(bool(IsCharUpper(ch(c.byte))), c.upper);
        EXPECT_EQ(bool(IsCharLower(ch(c.byte))), c.lower);
    }
}

TEST(AnsiCase, TextsInPlaceAndSingleCharacters) {
    char text[] = "Whoa! \xE9t\xE9 \xDF \xFF 42";
    EXPECT_EQ(AnsiUpper(text), text);
    EXPECT_STREQ(text, "WHOA! \xC9T\xC9 \xDF \x9F 42");
    EXPECT_EQ(AnsiLower(text), text);
    EXPECT_STREQ(text, "whoa! \xE9t\xE9 \xDF \xFF 42");

    // A value below 0x10000 is one character, not a pointer.
    auto asPointer = [](unsigned c) { return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(c)); };
    EXPECT_EQ(AnsiUpper(asPointer('q')), asPointer('Q'));
    EXPECT_EQ(AnsiUpper(asPointer(0xE0)), asPointer(0xC0));
    EXPECT_EQ(AnsiLower(asPointer('Q')), asPointer('q'));
    EXPECT_EQ(AnsiUpper(nullptr), nullptr);
    EXPECT_EQ(AnsiLower(nullptr), nullptr);

    // The buffer forms go by length, past nulls, and not one byte further.
    char buffer[] = {'a', '\0', 'b', 'c', 'd'};
    EXPECT_EQ(AnsiUpperBuff(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 5), std::string("A\0Bcd", 5));
    EXPECT_EQ(AnsiLowerBuff(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 5), std::string("a\0Bcd", 5));
    EXPECT_EQ(AnsiUpperBuff(buffer, 0), 0);  // 0 is nothing here, not 64 KB
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(AnsiUpperBuff(nullptr, 10), 0);
}

TEST(AnsiStrings, LengthCopyAndConcatenation) {
    EXPECT_EQ(lstrlen("WHOA!"), 5);
    EXPECT_EQ(lstrlen(""), 0);
    EXPECT_EQ(lstrlen(nullptr), 0);

    char buffer[16] = "xxxxxxxxxxxxxxx";
    EXPECT_EQ(lstrcpy(buffer, "WHOA!"), buffer);
    EXPECT_STREQ(buffer, "WHOA!");
    EXPECT_EQ(lstrcat(buffer, " 3.1"), buffer);
    EXPECT_STREQ(buffer, "WHOA! 3.1");
    EXPECT_EQ(lstrcat(buffer, nullptr), buffer);
    EXPECT_STREQ(buffer, "WHOA! 3.1");
    EXPECT_EQ(lstrcpy(nullptr, "x"), nullptr);
    EXPECT_EQ(lstrcpy(buffer, nullptr), nullptr);
    EXPECT_STREQ(buffer, "WHOA! 3.1");  // untouched
    EXPECT_EQ(lstrcat(nullptr, "x"), nullptr);
}

TEST(AnsiStrings, CopyWithLimitAlwaysTerminates) {
    struct Case {
        const char* source;
        INT size;
        const char* expected;  // nullptr: the buffer is untouched
    };
    const Case cases[] = {
        {"password", 21, "password"}, {"password", 5, "pass"},  // size counts the null
        {"password", 9, "password"},  {"password", 8, "passwor"}, {"password", 1, ""},
        {"password", 0, nullptr},     {"password", -3, nullptr},  {nullptr, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.source ? c.source : "NULL") << " " << c.size);
        char buffer[24];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(lstrcpyn(buffer, c.source, c.size), buffer);
        if (c.expected) {
            EXPECT_STREQ(buffer, c.expected);
            EXPECT_EQ(buffer[std::strlen(c.expected) + 1], '#');  // not a byte more
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
    EXPECT_EQ(lstrcpyn(nullptr, "x", 4), nullptr);
}

TEST(AnsiStrings, ComparisonFollowsDictionaryOrder) {
    struct Case {
        const char* a;
        const char* b;
        int cmp;   // sign of lstrcmp
        int cmpi;  // sign of lstrcmpi
    };
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"/s", "/S", 1, 0},
        {"A", "a", -1, 0},      // upper case first, when nothing else differs
        {"a", "B", -1, -1},     // not byte order: 'a' > 'B' there
        {"e", "Z", -1, -1},     // the Knowledge Base's own example
        {"Aaa", "aaa", -1, 0},  // case decides only after the whole text
        {"aaa", "Aab", -1, -1},
        {"abcz", "abcdefg", 1, 1},
        {"ab", "abc", -1, -1},  // a prefix is less
        {"", "a", -1, -1},
        {"e", "\xE9", -1, -1},  // e < e-acute < f: an accent sorts by its letter
        {"\xE9", "f", -1, -1},
        {"\xE9", "\xC9", 1, 0},      // e-acute and E-acute differ only in case
        {"\xE9t\xE9", "ETE", 1, 1},  // accents count even without case
        {"\xFF", "\x9F", 1, 0},      // y and Y with diaeresis are a case pair
        {"\xDF", "SS", -1, -1},      // sharp s is one letter, not "SS"
        {"s", "-s", 1, 1},           // punctuation keeps byte order: '-' < letters
        {"1", "A", -1, -1},
        {"a_", "a[", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(lstrcmp(c.a, c.b), c.cmp);
        EXPECT_EQ(lstrcmp(c.b, c.a), -c.cmp);
        EXPECT_EQ(lstrcmpi(c.a, c.b), c.cmpi);
        EXPECT_EQ(lstrcmpi(c.b, c.a), -c.cmpi);
    }
    EXPECT_EQ(lstrcmpi(nullptr, ""), 0);  // NULL is the empty text
    EXPECT_EQ(lstrcmpi(nullptr, "a"), -1);
    EXPECT_EQ(lstrcmp("a", nullptr), 1);
}

TEST(AnsiStrings, CaseInsensitiveEqualityIsExactlyEqualUpperCase) {
    // Passwords are compared for equality with lstrcmpi: two characters must
    // be equal exactly when AnsiUpper makes them the same byte.
    for (unsigned a = 1; a < 256; ++a) {
        for (unsigned b = 1; b < 256; ++b) {
            const char ta[2] = {ch(a), '\0'};
            const char tb[2] = {ch(b), '\0'};
            const bool sameUpper = AnsiUpperChar(ch(a)) == AnsiUpperChar(ch(b));
            ASSERT_EQ(lstrcmpi(ta, tb) == 0, sameUpper) << a << " " << b;
            ASSERT_EQ(lstrcmp(ta, tb) == 0, a == b) << a << " " << b;
            ASSERT_EQ(sign(lstrcmp(ta, tb)), -sign(lstrcmp(tb, ta))) << a << " " << b;
        }
    }
}

TEST(AnsiStrings, NextAndPrevStopAtTheEnds) {
    const char text[] = "ab";
    EXPECT_EQ(AnsiNext(text), text + 1);
    EXPECT_EQ(AnsiNext(text + 2), text + 2);  // at the null: stays
    EXPECT_EQ(AnsiNext(nullptr), nullptr);
    EXPECT_EQ(AnsiPrev(text, text + 2), text + 1);
    EXPECT_EQ(AnsiPrev(text, text), text);  // at the start: stays
    EXPECT_EQ(AnsiPrev(text, nullptr), text);
}

}  // namespace
