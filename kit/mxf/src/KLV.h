// The library's one KLV reader: BER lengths, packets and local-set items inside a byte range
// taken from a file. Every position is checked against the range before it is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vardo/mxf_types.h"

namespace vardo {

// A BER length at buffer[pos]: short form (one byte below 0x80) or long form (0x80 + n, then n
// big-endian bytes, n at most 8). False when it does not fit in `length` or n exceeds 8.
bool DecodeBER(const uint8_t* buffer, size_t length, size_t pos, uint64_t& value, size_t& berBytes);

// One KLV packet: where its key and value start and the value length the packet declares.
// The value itself may run past the range; `ValueEnd` is where the packet claims to end.
struct KLVPacket {
    size_t keyPos = 0;
    size_t valuePos = 0;
    uint64_t valueLength = 0;
    // True when the whole value lies within a range of `length` bytes (never overflows).
    bool FitsIn(size_t length) const { return valuePos <= length && valueLength <= length - valuePos; }
    // Where the value ends; only meaningful when FitsIn.
    size_t ValueEnd() const { return valuePos + static_cast<size_t>(valueLength); }
    // End of the value clipped to the range of `length` bytes.
    size_t ClippedEnd(size_t length) const { return FitsIn(length) ? ValueEnd() : length; }
};

// The packet whose key starts at `pos`: false when key or length do not fit in `length`.
bool ReadKLV(const uint8_t* buffer, size_t length, size_t pos, KLVPacket& out);

// The first packet with `key` at or after `from`, walking packet by packet; the walk stops at a
// packet that does not fit or whose value runs past the range (such a packet can still be the
// one found).
bool FindKLV(const uint8_t* buffer, size_t length, const MXFKEYTag& key, size_t from, KLVPacket& out);

// In the value range [begin, end) of a local set, the first item with `tag` (2-byte tag,
// 2-byte length): the position of its value and its length. Items are walked only while
// their headers and values fit before `end`.
bool FindLocalItem(const uint8_t* buffer, size_t begin, size_t end, uint16_t tag, size_t& valuePos,
                   uint16_t& valueLength);

// FindKLV then FindLocalItem inside that packet (clipped to the range).
bool FindSetItem(const uint8_t* buffer, size_t length, const MXFKEYTag& key, uint16_t tag, size_t& valuePos,
                 uint16_t& valueLength);

// FindSetItem that also requires the value to be exactly `expected` bytes long.
bool FindSetItemOfSize(const uint8_t* buffer, size_t length, const MXFKEYTag& key, uint16_t tag,
                       uint16_t expected, size_t& valuePos);

// A KLV fill item starts at `pos` (any version byte in its key): its whole length (key, BER
// length and value), or 0 when no fill item starts there or its key and length do not fit in
// `length`. The value may run past the range; callers check it against what the file holds.
// Writers align header metadata and essence to their KAG with fill right behind a partition
// pack, and the pack's byte counts start behind that fill.
uint64_t FillItemLength(const uint8_t* buffer, size_t length, size_t pos);

// Where the local set `key` begins: 24 bytes (key, four-byte length, item tag and length) before
// the value of its instance UID item. False when the set or that item is missing, or the item
// stands too early for that.
bool FindSetStart(const uint8_t* buffer, size_t length, const MXFKEYTag& key, size_t& start);

}  // namespace vardo
