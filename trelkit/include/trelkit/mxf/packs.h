// The values of the partition pack, the primer pack and the random index pack, decoded into the
// kit's records and coded back. Numbers are big-endian; failures throw util::assertion_failure.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "trelkit/klv/value_coding.h"
#include "trelkit/mxf/structure.h"

struct MXFPartitionValue {
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 0;
    uint32_t KAGSize = 0;
    uint64_t ThisPartition = 0;
    uint64_t PreviousPartition = 0;
    uint64_t FooterPartition = 0;
    uint64_t HeaderByteCount = 0;
    uint64_t IndexByteCount = 0;
    uint32_t IndexSID = 0;
    uint64_t BodyOffset = 0;
    uint32_t BodySID = 0;
    KLVKey OperationalPattern;
    std::vector<KLVKey> EssenceContainers;
};

struct MXFRandomIndex {
    struct Entry {
        uint32_t BodySID = 0;
        uint64_t ByteOffset = 0;
    };
    std::vector<Entry> entries;
};

// "{ 3C.0A, 06.0E.2B.34.01.01.01.01.01.01.15.02.00.00.00.00 }"; the stream's format is kept.
std::ostream& operator<<(std::ostream& out, const MXFPrimerEntry& entry);

namespace mxfutil {

// Stream forms: read from the stream's position; the vector forms also require the whole value used.
void internalize(std::istream& in, MXFPartitionValue& value);
void internalize(std::istream& in, std::vector<MXFPrimerEntry>& entries);
void internalize(std::istream& in, unsigned long long& value);

template <> void internalize<MXFPartitionValue>(const bytes_t& bytes, MXFPartitionValue& value);
template <> void internalize<std::vector<MXFPrimerEntry>>(const bytes_t& bytes, std::vector<MXFPrimerEntry>& value);
template <> void externalize<MXFPartitionValue>(bytes_t& out, const MXFPartitionValue& value, bool replace);
template <> void externalize<std::vector<MXFPrimerEntry>>(bytes_t& out, const std::vector<MXFPrimerEntry>& value,
                                                          bool replace);

// `lengthForm`: the BER length form of the pack's own length field (1: short, 0x8n: n more bytes);
// 0 skips the overall length check when reading.
void internalize(const bytes_t& bytes, MXFRandomIndex& index, unsigned char lengthForm);
// Appends to `out`.
void externalize(bytes_t& out, const MXFRandomIndex& index, unsigned char lengthForm);

}  // namespace mxfutil
