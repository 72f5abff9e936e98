/*
 * Finds KLV packets and local-set items in a memory buffer without copying their bytes. The
 * functions build on each other: DecodeBER reads a length, ReadKLV a packet header, FindKLV walks
 * packets, FindLocalItem walks items, and the remaining functions combine these. Positions are
 * relative to the buffer start, and the return value tells whether they may be used.
 */
#include "KLV.h"

#include <cstring>

#include "ByteOrder.h"

namespace vardo {

namespace {

constexpr size_t kKeySize = 16;

bool KeyAt(const uint8_t* buffer, size_t pos, const MXFKEYTag& key) {
    return std::memcmp(buffer + pos, key.data, kKeySize) == 0;
}

}  // namespace

bool DecodeBER(const uint8_t* buffer, size_t length, size_t pos, uint64_t& value, size_t& berBytes) {
    if (!buffer || pos >= length) return false;
    const uint8_t first = buffer[pos];
    if (first < 0x80) {
        value = first;
        berBytes = 1;
        return true;
    }
    const size_t count = first & 0x7F;
    // The bytes 83 01 02 03 give count 3, value 0x010203 and berBytes 4. Since pos < length here,
    // the subtraction cannot wrap.
    if (count > 8 || count > length - pos - 1) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i) v = (v << 8) | buffer[pos + 1 + i];
    value = v;
    berBytes = 1 + count;
    return true;
}

bool ReadKLV(const uint8_t* buffer, size_t length, size_t pos, KLVPacket& out) {
    // A packet needs its key plus at least one length byte; testing pos first keeps the
    // subtraction from wrapping.
    if (!buffer || pos > length || length - pos < kKeySize + 1) return false;
    uint64_t valueLength = 0;
    size_t berBytes = 0;
    if (!DecodeBER(buffer, length, pos + kKeySize, valueLength, berBytes)) return false;
    out.keyPos = pos;
    out.valuePos = pos + kKeySize + berBytes;
    out.valueLength = valueLength;
    return true;
}

bool FindKLV(const uint8_t* buffer, size_t length, const MXFKEYTag& key, size_t from, KLVPacket& out) {
    size_t pos = from;
    KLVPacket packet;
    while (ReadKLV(buffer, length, pos, packet)) {
        if (KeyAt(buffer, pos, key)) {
            out = packet;
            return true;
        }
        if (!packet.FitsIn(length)) return false;
        // Each packet header takes at least 17 bytes, so pos grows on every pass and the loop
        // ends.
        pos = packet.ValueEnd();
    }
    return false;
}

bool FindLocalItem(const uint8_t* buffer, size_t begin, size_t end, uint16_t tag, size_t& valuePos,
                   uint16_t& valueLength) {
    if (!buffer) return false;
    size_t pos = begin;
    while (pos < end && end - pos >= 4) {
        const uint16_t itemTag = GetU16(buffer + pos);
        const uint16_t itemLength = GetU16(buffer + pos + 2);
        // Tested before the tag, so an item running past end is not returned even when its tag
        // matches.
        if (itemLength > end - pos - 4) return false;
        if (itemTag == tag) {
            valuePos = pos + 4;
            valueLength = itemLength;
            return true;
        }
        pos += 4 + static_cast<size_t>(itemLength);
    }
    return false;
}

bool FindSetItem(const uint8_t* buffer, size_t length, const MXFKEYTag& key, uint16_t tag, size_t& valuePos,
                 uint16_t& valueLength) {
    KLVPacket set;
    if (!FindKLV(buffer, length, key, 0, set)) return false;
    return FindLocalItem(buffer, set.valuePos, set.ClippedEnd(length), tag, valuePos, valueLength);
}

bool FindSetItemOfSize(const uint8_t* buffer, size_t length, const MXFKEYTag& key, uint16_t tag,
                       uint16_t expected, size_t& valuePos) {
    uint16_t valueLength = 0;
    // A size mismatch returns false with valuePos already set.
    return FindSetItem(buffer, length, key, tag, valuePos, valueLength) && valueLength == expected;
}

uint64_t FillItemLength(const uint8_t* buffer, size_t length, size_t pos) {
    static const uint8_t kFill[kKeySize] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x00,
                                            0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    KLVPacket packet;
    if (!ReadKLV(buffer, length, pos, packet)) return 0;
    if (std::memcmp(buffer + pos, kFill, 7) != 0 || std::memcmp(buffer + pos + 8, kFill + 8, 8) != 0) return 0;
    const uint64_t head = packet.valuePos - pos;
    // A value length near the 64-bit maximum would wrap the sum, so it counts as no fill. A 4-byte
    // length field and 100 value bytes give 20 + 100 = 120.
    if (packet.valueLength > UINT64_MAX - head) return 0;
    return head + packet.valueLength;
}

bool FindSetStart(const uint8_t* buffer, size_t length, const MXFKEYTag& key, size_t& start) {
    size_t pos = 0;
    uint16_t valueLength = 0;
    // The test on pos stops the subtraction below from wrapping. The distance of 24 relies on the
    // instance UID being the set's first item: with its value at 1024, the set starts at 1000.
    if (!FindSetItem(buffer, length, key, 0x3C0A, pos, valueLength) || pos < 24) return false;
    start = pos - 24;
    return true;
}

}  // namespace vardo
