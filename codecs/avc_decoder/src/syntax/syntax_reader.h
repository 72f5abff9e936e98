// Range-checked reads of syntax elements for the header parsers. A value outside its range marks the
// parse as bad and is clamped, so that nothing derived from it can index past a table before the
// parser gives up.
#pragma once

#include <cstdint>

#include "syntax/bit_reader.h"

struct AvcuSyntaxReader {
    AvcuBitReader* bits;
    bool bad = false;

    uint32_t U(uint32_t n) { return ReadBits(bits, n); }
    uint8_t Flag() { return static_cast<uint8_t>(ReadBit(bits)); }
    uint32_t Ue(uint32_t max) {
        const uint32_t value = ReadUnsignedExpGolomb(bits);
        if (value > max) {
            bad = true;
            return max;
        }
        return value;
    }
    int32_t Se(int32_t min, int32_t max) {
        const int32_t value = ReadSignedExpGolomb(bits);
        if (value < min || value > max) {
            bad = true;
            return value < min ? min : max;
        }
        return value;
    }
    // True while the parse is usable: no value out of range and still inside the unit.
    bool Ok() const { return !bad && !bits->end_of_data; }
};
