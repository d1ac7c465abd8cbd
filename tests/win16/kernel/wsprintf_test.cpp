#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win16/kernel.h"

namespace {

// One call of wsprintf with one argument of any type, as the module makes it.
template <class Arg>
std::string format(const char* fmt, Arg arg, INT* length = nullptr) {
    char out[1100];
    std::memset(out, '#', sizeof out);
    const INT n = wsprintf(out, fmt, arg);
    if (length) *length = n;
    EXPECT_EQ(n, static_cast<INT>(std::strlen(out))) << fmt;
    return out;
}

TEST(Wsprintf, SixteenBitFieldsTruncateAndLongFieldsDoNot) {
    struct Case {
        const char* format;
        int value;  // passed as a 16-bit INT would be: promoted to int
        const char* expected;
    };
    const Case cases[] = {
        {"%d", 42, "42"},
        {"%d", -1, "-1"},
        {"%i", -32768, "-32768"},
        {"%u", -1, "65535"},  // a 16-bit -1
        {"%u", 1, "1"},
        {"%u", 0x12345, "9029"},  // only the low 16 bits travel
        {"%d", 0x18000, "-32768"},
        {"%x", 0xBEEF, "beef"},
        {"%X", 0xBEEF, "BEEF"},
        {"%x", -1, "ffff"},
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", -42, "-0042"},
        {"%-05d|", 42, "42   |"},  // left-aligned pads with blanks, never zeros
        {"%.3d", 7, "007"},
        {"%.0d", 0, "0"},  // precision 0 means 1
        {"%#x", 255, "0xff"},
        {"%#06X", 255, "0X00FF"},
        {"%1d", 12345, "12345"},  // width never cuts
        {"[%u]", 0, "[0]"},
    };
    for (const Case& c : cases) EXPECT_EQ(format(c.format, c.value), c.expected) << c.format;

    struct LongCase {
        const char* format;
        LONG value;
        const char* expected;
    };
    const LongCase longCases[] = {
        {"%ld", 100000, "100000"},   {"%li", -2147483647 - 1, "-2147483648"},
        {"%lu", -1, "4294967295"},   {"%lx", 0x12345678, "12345678"},
        {"%lX", 0xABCDEF, "ABCDEF"}, {"%08lx", 0xABC, "00000abc"},
    };
    for (const LongCase& c : longCases)
        EXPECT_EQ(format(c.format, c.value), c.expected) << c.format;
}

TEST(Wsprintf, CharactersAndTexts) {
    struct Case {
        const char* format;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"%s", "WHOA!", "WHOA!"},        {"%8s", "WHOA!", "   WHOA!"},
        {"%-8s|", "WHOA!", "WHOA!   |"}, {"%.3s", "WHOA!", "WHO"},
        {"%6.2s|", "WHOA!", "    WH|"},  {"%s", "", ""},
        {"%s", nullptr, "(null)"},       {"<%s>", "\xE9t\xE9", "<\xE9t\xE9>"},
    };
    for (const Case& c : cases) EXPECT_EQ(format(c.format, c.text), c.expected) << c.format;

    EXPECT_EQ(format("%c", 'A'), "A");
    EXPECT_EQ(format("%c", 0xE9), "\xE9");  // a character above 127, as an int
    EXPECT_EQ(format("%3c", 'x'), "  x");
    // The module draws character codes 0 to 254 and formats each with "%c":
    // 0 writes nothing (documented: ignored), so the text is empty.
    INT length = -1;
    EXPECT_EQ(format("%c", 0, &length), "");
    EXPECT_EQ(length, 0);
}

TEST(Wsprintf, PercentSignsAndUnknownFields) {
    char out[64];
    EXPECT_EQ(wsprintf(out, "100%%"), 4);
    EXPECT_STREQ(out, "100%");
    EXPECT_EQ(wsprintf(out, "%q%"), 1);  // not a field: the character itself
    EXPECT_STREQ(out, "q");
    EXPECT_EQ(wsprintf(out, "%u of %u: %s", 3, 4, "ok"), 10);
    EXPECT_STREQ(out, "3 of 4: ok");
    EXPECT_EQ(wsprintf(out, "%d %ld %d", -1, LONG{70000}, 5), 10);
    EXPECT_STREQ(out, "-1 70000 5");
    EXPECT_EQ(wsprintf(nullptr, "x"), 0);
    EXPECT_EQ(wsprintf(out, nullptr), 0);
    EXPECT_STREQ(out, "");
}

TEST(Wsprintf, OutputStopsAtOneKilobyte) {
    // Windows makes at most 1 KB; we write 1023 characters and the null,
    // never a byte more, however long the result would have been.
    std::string longText(2000, 'a');
    char out[2100];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(wsprintf(out, "%s%s", longText.c_str(), "tail"), 1023);
    EXPECT_EQ(std::strlen(out), 1023u);
    EXPECT_EQ(out[1024], '#');

    std::memset(out, '#', sizeof out);
    // An absurd width: the padding alone fills the kilobyte.
    EXPECT_EQ(wsprintf(out, "%99999999999999999999d", 5), 1023);
    EXPECT_EQ(out[1022], ' ');
    EXPECT_EQ(out[1024], '#');
}

INT viaVaList(LPSTR out, LPCSTR fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const INT n = wvsprintf(out, fmt, args);
    va_end(args);
    return n;
}

TEST(Wsprintf, VaListFormTakesTheSameArguments) {
    char out[64];
    EXPECT_EQ(viaVaList(out, "%s=%u", "Clear", 1), 7);
    EXPECT_STREQ(out, "Clear=1");
}

}  // namespace
