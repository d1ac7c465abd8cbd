// wsprintf and wvsprintf: Windows' own small formatter.
//
// Format fields are %[-][#][0][width][.precision][l]type with the types c, d,
// i, u, x, X and s. Win16 passes 16-bit ints for the plain numeric types and
// 32-bit ones with the l prefix. Through C varargs our INT and UINT arrive
// promoted to int, so the plain types read an int and keep its low 16 bits
// ("%u" of an INT -1 prints 65535, as it did); the l types read a LONG or a
// DWORD.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "win16/kernel.h"

namespace {

// Windows documents 1 KB as the largest output wsprintf makes. We never write
// more than that into the caller's buffer, terminating null included: past
// 1023 characters the output is cut and the result is 1023.
constexpr std::size_t kLargestOutput = 1024;

class Output {
  public:
    void put(char c) {
        if (length_ < kLargestOutput - 1) text_[length_++] = c;
    }
    void put(char c, std::size_t times) {
        for (std::size_t i = 0; i < times; ++i) put(c);
    }
    void put(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(s[i]);
    }
    INT finish(LPSTR out) {
        text_[length_] = '\0';
        std::memcpy(out, text_, length_ + 1);
        return static_cast<INT>(length_);
    }

  private:
    char text_[kLargestOutput];
    std::size_t length_ = 0;
};

struct Field {
    bool leftAlign = false;
    bool alternate = false;  // '#': 0x / 0X before hexadecimal
    bool zeroPad = false;
    std::size_t width = 0;
    bool hasPrecision = false;
    std::size_t precision = 0;
};

// Reads a decimal count, capped so that an absurd width cannot overflow: the
// output is cut at 1 KB anyway.
std::size_t readCount(const char*& p) {
    std::size_t n = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < kLargestOutput) n = n * 10 + static_cast<std::size_t>(*p - '0');
        ++p;
    }
    return n;
}

void putPadded(Output& out, const Field& field, const char* text, std::size_t length) {
    const std::size_t pad = field.width > length ? field.width - length : 0;
    if (!field.leftAlign) out.put(' ', pad);
    out.put(text, length);
    if (field.leftAlign) out.put(' ', pad);
}

void putNumber(Output& out, const Field& field, bool negative, uint32_t magnitude, unsigned base,
               bool upperCase) {
    char digits[16];
    std::size_t count = 0;
    const char* symbols = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[count++] = symbols[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    // Precision is the least number of digits (documented: 0 or none means 1).
    const std::size_t leastDigits = field.hasPrecision && field.precision > 0 ? field.precision : 1;
    const std::size_t zeros = leastDigits > count ? leastDigits - count : 0;
    const char* prefix =
        negative ? "-" : (field.alternate && base == 16 ? (upperCase ? "0X" : "0x") : "");
    const std::size_t prefixLength = std::strlen(prefix);
    const std::size_t length = prefixLength + zeros + count;
    const std::size_t pad = field.width > length ? field.width - length : 0;

    // '0' pads with zeros between the sign and the digits. With '-' the
    // padding goes on the right and is blank: zeros there would change the
    // number that is read.
    const bool padWithZeros = field.zeroPad && !field.leftAlign;
    if (!field.leftAlign && !padWithZeros) out.put(' ', pad);
    out.put(prefix, prefixLength);
    if (padWithZeros) out.put('0', pad);
    out.put('0', zeros);
    while (count > 0) out.put(digits[--count]);
    if (field.leftAlign) out.put(' ', pad);
}

INT format(LPSTR out, LPCSTR format, va_list* args) {
    Output output;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            output.put(*p++);
            continue;
        }
        ++p;
        Field field;
        for (;; ++p) {
            if (*p == '-')
                field.leftAlign = true;
            else if (*p == '#')
                field.alternate = true;
            else if (*p == '0')
                field.zeroPad = true;
            else
                break;
        }
        field.width = readCount(p);
        if (*p == '.') {
            ++p;
            field.hasPrecision = true;
            field.precision = readCount(p);
        }
        const bool isLong = *p == 'l' || *p == 'L';
        if (isLong) ++p;

        switch (*p) {
            case 'c': {
                // The argument is a character promoted to int. Windows
                // documents that a character of value 0 is ignored: nothing
                // is written for it, and it does not count.
                const char c = static_cast<char>(va_arg(*args, int));
                if (c != '\0') putPadded(output, field, &c, 1);
                break;
            }
            case 's': {
                // A NULL text would have faulted on Windows; we print what
                // later Windows prints for it.
                const char* text = va_arg(*args, const char*);
                if (!text) text = "(null)";
                std::size_t length = 0;
                const std::size_t most = field.hasPrecision ? field.precision : SIZE_MAX;
                while (length < most && text[length]) ++length;
                putPadded(output, field, text, length);
                break;
            }
            case 'd':
            case 'i': {
                const int32_t value = isLong ? static_cast<int32_t>(va_arg(*args, LONG))
                                             : static_cast<int16_t>(va_arg(*args, int));
                const uint32_t magnitude =
                    value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
                putNumber(output, field, value < 0, magnitude, 10, false);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                const uint32_t value = isLong ? static_cast<uint32_t>(va_arg(*args, DWORD))
                                              : static_cast<uint16_t>(va_arg(*args, int));
                putNumber(output, field, false, value, *p == 'u' ? 10 : 16, *p == 'X');
                break;
            }
            case '\0':
                // A lone '%' at the end: nothing to format.
                continue;
            default:
                // Not a format field: the character itself is written ("%%"
                // gives "%"), and what was read of the field is dropped.
                output.put(*p);
                break;
        }
        ++p;
    }
    return output.finish(out);
}

}  // namespace

INT wvsprintf(LPSTR out, LPCSTR formatText, va_list args) {
    if (!out) return 0;
    if (!formatText) {
        out[0] = '\0';
        return 0;
    }
    va_list copy;
    va_copy(copy, args);
    const INT length = format(out, formatText, &copy);
    va_end(copy);
    return length;
}

INT wsprintf(LPSTR out, LPCSTR formatText, ...) {
    va_list args;
    va_start(args, formatText);
    const INT length = wvsprintf(out, formatText, args);
    va_end(args);
    return length;
}
