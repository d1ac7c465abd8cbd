// The stored form of a password: upper-cased, then scrambled byte by byte in
// a forward and a backward pass. It has no key and no inverse; a candidate is
// checked by encoding it and comparing the encoded forms.
#include "shell/password.h"

namespace {

const BYTE kFirstPositionMix = '*';

// The bytes a mixing step may produce: printable characters that a profile
// file keeps intact (no blank, no '=', no square brackets) and most of the
// upper half of the code page.
BOOL IsAcceptedMix(BYTE value) {
    if (value >= 0x21 && value <= 0x7E) return value != '=' && value != '[' && value != ']';
    if (value == 0x91 || value == 0x92) return TRUE;
    return value >= 0xA0;
}

// One position of a pass: mix with the length, then with the asterisk at a
// pass's first position, or with the position and the neighbour elsewhere.
void MixPosition(LPSTR text, INT length, INT i, INT neighbour) {
    BYTE b = (BYTE)text[i];
    MixPasswordByte(b, length);
    if (neighbour < 0) {
        MixPasswordByte(b, kFirstPositionMix);
    } else {
        MixPasswordByte(b, i);
        MixPasswordByte(b, (BYTE)text[neighbour]);
    }
    text[i] = (CHAR)b;
}

}  // namespace

INT MixPasswordByte(BYTE& byte, INT value) {
    BYTE mixed = (BYTE)(byte ^ (BYTE)(value & 0xFF));
    if (!IsAcceptedMix(mixed)) return 0;
    byte = mixed;
    return 1;
}

void ScramblePassword(LPSTR text) {
    const INT length = lstrlen(text);
    if (length == 0) return;
    for (INT i = 0; i < length; i++) MixPosition(text, length, i, i == 0 ? -1 : i - 1);
    if (length < 2) return;
    for (INT i = (INT)(length - 1); i >= 0; i--)
        MixPosition(text, length, i, i == length - 1 ? -1 : i + 1);
}

void EncodePassword(LPSTR text) {
    AnsiUpper(text);
    ScramblePassword(text);
}
