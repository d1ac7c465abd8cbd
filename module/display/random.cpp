// The random source every effect draws from: a linear congruential generator
// whose draws are bits 16 to 30 of the state.
#include "display/saver.h"

namespace {
DWORD randomState = 1;
}

void RandomSeed(WORD seed) {
    randomState = seed;
}

INT RandomNext() {
    randomState = randomState * 214013u + 2531011u;
    return (INT)((randomState >> 16) & 0x7FFF);
}
