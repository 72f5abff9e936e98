// MXF files damaged as users meet them, for the tests of every bundle that reads MXF: a header
// that announces more edit units than the file holds, and a tail of zeros.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vesk_test {

// Rewrites every positive 8-byte Duration (local tag 0x0202), ContainerDuration (0x3002) and
// IndexDuration (0x3F0D) of the local sets (header metadata and index segments) of every
// partition as `raise(value)`, in place: the file keeps its size and its essence. Walks the file
// KLV packet by packet from its start and stops at bytes that begin no key. Answers how many
// values it rewrote.
size_t RaiseMxfDurations(std::vector<uint8_t>& bytes, const std::function<int64_t(int64_t)>& raise);

// `bytes` with zeros from `from` to the end, its size kept, as a crashed recorder's preallocated
// file is left.
std::vector<uint8_t> ZeroFilledFrom(std::vector<uint8_t> bytes, uint64_t from);

}  // namespace vesk_test
