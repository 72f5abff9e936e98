// Helpers shared by the frame-parser tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace frame_test {

using Bytes = std::vector<unsigned char>;

// Upper-case hexadecimal text of `count` bytes.
inline std::string Hex(const unsigned char* bytes, size_t count) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        out += two;
    }
    return out;
}

// The 90-byte sequence the kit's cameras spread a UMID over: eighteen five-byte packs with id
// 0x70, the 44 44 `marker` header, then the UMID bytes in the data positions; data bytes the UMID
// does not reach are `filler`.
inline std::array<unsigned char, 90> UmidSequence(unsigned char marker, const Bytes& umid, unsigned char filler) {
    std::array<unsigned char, 90> sequence;
    sequence.fill(filler);
    for (size_t k = 0; k < 18; ++k) sequence[5 * k] = 0x70;
    sequence[6] = 0x44;
    sequence[7] = 0x44;
    sequence[8] = marker;
    size_t taken = 0;
    for (unsigned pos = 9; pos < 90 && taken < umid.size(); ++pos) {
        if (pos % 5 != 0) sequence[pos] = umid[taken++];
    }
    return sequence;
}

}  // namespace frame_test
