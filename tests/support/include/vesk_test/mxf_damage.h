// Damaged copies of MXF files, as the tests of every reader need them: bytes cut off, a zero-filled
// tail (the size kept, as a crashed recorder's preallocated file leaves it) and header durations
// raised in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vesk_test {

// The first `size` bytes of `bytes`.
std::vector<uint8_t> CutAt(const std::vector<uint8_t>& bytes, uint64_t size);
// `bytes` with every byte from `offset` on set to zero.
std::vector<uint8_t> ZeroFilledFrom(std::vector<uint8_t> bytes, uint64_t offset);

// Rewrites, in place, every 8-byte Duration, ContainerDuration and IndexDuration property of the
// header metadata and index segments of every partition (header, body and footer) with
// `change(old value)`. The local tags are found through each partition's primer pack (the index
// segments' fixed tags otherwise); essence is stepped over by its KLV lengths. Answers how many
// values were changed.
int RaiseDurations(std::vector<uint8_t>& bytes, const std::function<int64_t(int64_t)>& change);

// The file offset of every index entry's 8-byte stream offset, in the order the entries are stored,
// over all index table segments of every partition (entries whose item size is at least 11).
// Essence is stepped over by its KLV lengths.
std::vector<uint64_t> IndexStreamOffsetPlaces(const std::vector<uint8_t>& bytes);
// Writes `value` big-endian into the 8 bytes at `place` (one of the places above).
void SetStreamOffset(std::vector<uint8_t>& bytes, uint64_t place, uint64_t value);
// `bytes` with `patch` written over them from `offset` on (the size kept; what runs past the end
// is dropped).
std::vector<uint8_t> Overwritten(std::vector<uint8_t> bytes, uint64_t offset, const std::vector<uint8_t>& patch);

// Damage inside a file, its size kept: `count` zeros written at `offset`.
std::vector<uint8_t> ZerosOver(std::vector<uint8_t> bytes, uint64_t offset, uint64_t count);
// A body partition pack (its key, length and 88-byte value, the value's fields zero) written at
// `offset`, as a pasted or badly spliced copy leaves one over an element.
std::vector<uint8_t> PartitionPackOver(std::vector<uint8_t> bytes, uint64_t offset);
// `bytes` with the BER length of the item whose key is at `key` changed by `by` (its length field's
// size kept).
std::vector<uint8_t> LengthChanged(std::vector<uint8_t> bytes, uint64_t key, int64_t by);
// `bytes` with every duration of the header metadata lowered by `by` and the index segments' kept:
// a header announcing fewer units than its index places (none, lowered by all it announces).
std::vector<uint8_t> HeaderDurationsLowered(const std::vector<uint8_t>& bytes, int64_t by = 1);
// Rewrites, in place, the 4-byte EditUnitByteCount of every index table segment with
// `change(old value)`; answers how many were changed.
int ChangeEditUnitByteCounts(std::vector<uint8_t>& bytes, const std::function<int64_t(int64_t)>& change);

// Where the items of each index table segment of the file stand, in file order: the 4-byte
// EditUnitByteCount (0 when the segment has none) and the first index entry of its entry array
// (0 when it has none), with the entries' count and size. An entry's StreamOffset is the 8 bytes
// from its byte 3.
struct IndexSegmentPlaces {
    uint64_t editUnitByteCount = 0;
    uint64_t entries = 0;
    uint32_t entryCount = 0, entrySize = 0;
};
std::vector<IndexSegmentPlaces> IndexSegmentsOf(const std::vector<uint8_t>& bytes);

// Where the key of each essence element of the generic container stands (a maker's private
// elements of the same layout included), in file order (byte 12 of the key tells pictures, 0x15
// or 0x18, from sound, 0x16, and data, 0x17).
std::vector<uint64_t> EssenceElementKeys(const std::vector<uint8_t>& bytes);

// Writes the file's header partition pack (its key, length and value) over the bytes from `at`,
// as a pack pasted over an item leaves it; answers its length (0 when it does not fit).
uint64_t PasteHeaderPartitionPack(std::vector<uint8_t>& bytes, uint64_t at);

}  // namespace vesk_test
