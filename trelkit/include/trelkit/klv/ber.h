// BER lengths and the per-stream fill item key version word.
#pragma once

#include <cstdint>
#include <ios>
#include <istream>

class ErrorHandler;

namespace klvutil {

struct BERLength {
    uint64_t length = 0;
    uint8_t form = 0x80;  // 1: short form; 0x81 to 0x88: long form
};

// Reads the BER length at the stream position. "unsuccessful read()" (4c4a0001) when the stream
// ends inside it, "invalid BER long form - 0xNN" (4c4b0002) for a long form of 0 or more than 8
// octets; either is first reported to `errors`' fatalError when one is given, then thrown.
BERLength readBERLength(std::istream& in, ErrorHandler* errors);

// The fill item key version word of a stream: 0 none chosen, else the version byte to expect when
// reading and to write when writing. Only the low byte counts.
uint8_t stream_word(std::ios_base& stream);
void set_stream_word(std::ios_base& stream, long value);

}  // namespace klvutil
