// What the picture-table, preset and master-metadata tests share: a check's full failure text and
// labels changed in one byte.
#pragma once

#include <cstddef>
#include <string>

#include "trelkit/klv/types.h"

namespace picture_test {

inline std::string Assertion(const char* text) { return std::string("assertion failure: ") + text; }

inline KLVKey WithByte(KLVKey key, size_t index, unsigned char value) {
    key.bytes[index] = value;
    return key;
}

inline bool SameRational(const MXFRational& a, const MXFRational& b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

}  // namespace picture_test
