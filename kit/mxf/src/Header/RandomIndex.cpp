/*
 * Keeps a list of partitions, each a body SID with a byte offset, and converts it to and from an
 * MXF random index pack. The pack is a key and length, 12 bytes per entry and a closing 32-bit
 * overall length. GetData writes it from mx_entries, while SetData checks a byte range and
 * replaces mx_entries with what it parsed.
 */
#include "vardo/Header/random_index.h"

#include <cstring>

#include "KLV.h"
#include "SetCoding.h"
#include "vardo/mxf_labels.h"

using namespace vardo;

namespace {

constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kBaseLength = kKeyAndLengthSize + 4;  // key, length and the overall length

}  // namespace

CRandomIndex::CRandomIndex() : mx_key(KEY_RANDOM_INDEX) {}

CRandomIndex::~CRandomIndex() = default;

long CRandomIndex::AddPartitionInfo(MXF_PARTITION_INFOTag entry) {
    mx_entries.push_back(entry);
    return kMXFSuccess;
}

// Also refreshes mx_overallLength, so it is not const. Three entries add 36 bytes to the base.
unsigned int CRandomIndex::GetLength() {
    mx_overallLength = kBaseLength + kEntrySize * static_cast<uint32_t>(mx_entries.size());
    return mx_overallLength;
}

unsigned int CRandomIndex::GetBodySID(unsigned int index) const {
    return index < mx_entries.size() ? mx_entries[index].bodySID : 0xFFFFFFFF;
}

long long CRandomIndex::GetPartitionOffset(unsigned int index) const {
    return index < mx_entries.size() ? mx_entries[index].byteOffset : -1;
}

long CRandomIndex::GetData(unsigned char** out) {
    if (!out) return kMXFInvalidArgument;
    // Tested before GetLength narrows the entry count to 32 bits.
    if (mx_entries.size() > (kMaxValueLength - 4) / kEntrySize) return kMXFAllocationFailed;
    const uint32_t size = GetLength();
    return RenderInto(out, size, [&](SetWriter& w) {
        w.Header(mx_key, size);
        for (const MXF_PARTITION_INFOTag& entry : mx_entries) {
            w.U32(entry.bodySID);
            w.U64(static_cast<uint64_t>(entry.byteOffset));
        }
        w.U32(size);
    });
}

long CRandomIndex::SetData(const unsigned char* data, unsigned long length) {
    if (!data || length < 16) return kMXFInvalidArgument;
    std::memcpy(mx_key.data, data, sizeof mx_key.data);
    if (mx_key != KEY_RANDOM_INDEX) return kMXFInvalidArgument;

    KLVPacket pack;
    if (!ReadKLV(data, length, 0, pack)) return kMXFInvalidArgument;
    if (pack.valueLength < 4 || pack.valueLength > kMaxValueLength ||
        pack.valueLength > length - pack.valuePos) {
        return kMXFInvalidArgument;
    }
    // A value of 40 bytes gives (40 - 4) / 12 = 3 entries, leaving p on the last 4 bytes for the
    // overall length.
    const size_t count = static_cast<size_t>((pack.valueLength - 4) / kEntrySize);
    const unsigned char* p = data + pack.valuePos;
    std::vector<MXF_PARTITION_INFOTag> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i, p += kEntrySize) {
        entries.push_back(MXF_PARTITION_INFOTag{static_cast<int64_t>(GetU64(p + 4)), GetU32(p)});
    }
    // Swapped in after the checks, so a rejected pack leaves the old entries in place.
    mx_entries.swap(entries);
    mx_overallLength = GetU32(p);
    return kMXFSuccess;
}
