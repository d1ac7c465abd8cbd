// The stored form of passwords, against the worked example and the rules of
// the mixing step.
#include "shell/password.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_system.h"

namespace {

std::string Encoded(const char* typed) {
    char buffer[PASSWORD_BUFFER_SIZE] = {};
    std::snprintf(buffer, sizeof buffer, "%s", typed);
    EncodePassword(buffer);
    return buffer;
}

class PasswordTest : public wrecktest::PlatformTest {};

TEST_F(PasswordTest, EncodesTheWorkedExamplesAndEdgeCases) {
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"", ""},           {"A", "\x6A"}, {"ABC", "\x6B\x69\x43"}, {"abc", "\x6B\x69\x43"},
        {"AB", "\x41\x2A"},
    };
    for (const Case& c : cases) EXPECT_EQ(Encoded(c.typed), c.stored) << '"' << c.typed << '"';
}

TEST_F(PasswordTest, MixingRefusesBytesAProfileCannotHold) {
    // A step whose result a profile line could not hold (a control
    // character, a blank, '=', a square bracket, most of 0x7F to 0x9F)
    // leaves the byte alone and answers 0; any other result is kept.
    const int kept[] = {0x21, '<', '>', 'Z', '\\', '^', 0x7E, 0x91, 0x92, 0xA0, 0xFF};
    const int refused[] = {0x00, 0x0A, 0x1F, ' ', '=', '[', ']', 0x7F, 0x80, 0x90, 0x93, 0x9F};
    for (int value : kept) {
        BYTE byte = 0;
        EXPECT_EQ(MixPasswordByte(byte, value), 1) << std::hex << value;
        EXPECT_EQ(byte, value) << std::hex << value;
    }
    for (int value : refused) {
        BYTE byte = 0;
        EXPECT_EQ(MixPasswordByte(byte, value), 0) << std::hex << value;
        EXPECT_EQ(byte, 0) << std::hex << value;
    }
    // The result is what is checked, not the value mixed in; and only the
    // value's low 8 bits count.
    struct Case {
        BYTE byte;
        int value;
        int result;  // -1: refused
    } mixes[] = {
        {'A', 0x01, '@'},   {'A', 0x7C, -1 /* '=' */},   {'A', 'A', -1},   {0xE9, 0x49, 0xA0},
        {0xE9, 0x78, 0x91}, {0xE9, 0x7A, -1 /* 0x93 */}, {'A', 0x141, -1}, {'A', 0x101, '@'},
    };
    for (const Case& c : mixes) {
        BYTE byte = c.byte;
        EXPECT_EQ(MixPasswordByte(byte, c.value), c.result >= 0 ? 1 : 0)
            << std::hex << int(c.byte) << " ^ " << c.value;
        EXPECT_EQ(byte, c.result >= 0 ? c.result : c.byte)
            << std::hex << int(c.byte) << " ^ " << c.value;
    }
    // Of the 256 results from a zero byte, 189 are kept: 91 of the 94
    // printable characters, 0x91, 0x92 and the 96 from 0xA0 up.
    int accepted = 0;
    for (int value = 0; value < 256; ++value) {
        BYTE byte = 0;
        accepted += MixPasswordByte(byte, value);
    }
    EXPECT_EQ(accepted, 189);
}

TEST_F(PasswordTest, EncodingKeepsTheLengthAndNeverMakesANul) {
    const char* samples[] = {"Secret 42", "zzzzzzzzzzzzzzzzzzzz", "\xE9t\xE9", "====[[]]", "  "};
    for (const char* typed : samples) {
        std::string stored = Encoded(typed);
        EXPECT_EQ(stored.size(), std::string(typed).size()) << typed;
        EXPECT_EQ(stored.find('\0'), std::string::npos);
    }
}

}  // namespace
