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
    // Every result byte of a step is checked against the accepted set; a
    // refused step leaves the byte alone and answers 0.
    int accepted = 0;
    for (int value = 0; value < 256; ++value) {
        BYTE byte = 0;
        int changed = MixPasswordByte(byte, value);
        const bool expected =
            (value >= 0x21 && value <= 0x7E && value != '=' && value != '[' && value != ']') ||
            value == 0x91 || value == 0x92 || value >= 0xA0;
        EXPECT_EQ(changed, expected ? 1 : 0) << value;
        EXPECT_EQ(byte, expected ? value : 0) << value;
        accepted += changed;
    }
    EXPECT_EQ(accepted, 189);
    BYTE byte = 0x41;
    EXPECT_EQ(MixPasswordByte(byte, 0x141), 0);  // only the low 8 bits count: 0x41 ^ 0x41 = 0
    EXPECT_EQ(byte, 0x41);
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
