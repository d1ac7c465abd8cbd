#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The edges of each UTF-8 length, the holes of 1252, and its block at
// 0x80-0x9F that is not Latin-1.
TEST(CodePage1252Text, BecomesUtf8) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"WHOA!", "WHOA!"},
        {"", ""},
        {"\x7F", "\x7F"},
        {"\x80", "\xE2\x82\xAC"},           // euro sign
        {"\x81\x8D\x8F\x90\x9D", "?????"},  // undefined
        {"\x9F", "\xC5\xB8"},               // Y with diaeresis, above Latin-1
        {"\x83", "\xC6\x92"},               // f with hook: two bytes, not one
        {"\xA0", "\xC2\xA0"},
        {"Caf\xE9", "Caf\xC3\xA9"},
        {"\xFF", "\xC3\xBF"},
        {"\x99 x", "\xE2\x84\xA2 x"},  // trade mark, then the rest kept
    };
    for (const Case& c : cases) EXPECT_EQ(host::utf8FromCodePage1252(c.in), c.out) << c.in;
}

// Cut where a character ends, never inside one.
TEST(Utf8Text, PrefixEndsBetweenCharacters) {
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"WHOA!", 5, "WHOA!"},
        {"WHOA!", 4, "WHOA"},
        {"WHOA!", 0, ""},
        {"a" + euro, 4, "a" + euro},
        {"a" + euro, 3, "a"},  // the euro sign's third byte would not
                               // fit
        {"a" + euro, 2, "a"},
        {euro + euro, 5, euro},
        {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::utf8Prefix(c.in, c.max), c.out) << c.max;
}

}  // namespace
