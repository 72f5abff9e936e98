/*
 * Codes and parses partition packs, which mark where a partition starts and hold file offsets,
 * byte counts and essence container labels. Unlike the tagged header sets, a pack has fields at
 * fixed positions, followed by a variable list of 16-byte labels. The constructor puts the kind
 * and status into the key, setters store values that the caller has worked out, and GetData writes
 * them as they stand. SetData restores the same fields from raw bytes.
 */
#include "vardo/Header/partition.h"

#include <cstring>

#include "KLV.h"
#include "SetCoding.h"
#include "vardo/mxf_labels.h"

using namespace vardo;

namespace {

constexpr size_t kPartitionPrefix = 13;  // key bytes shared by every partition pack
// Versions and KAG size take 8 bytes, five 64-bit values 40, the index SID, body offset and body
// SID 16, the operation pattern 16 and the batch header 8.
constexpr unsigned int kFixedValueLength = 88;
constexpr unsigned int kBaseLength = kKeyAndLengthSize + kFixedValueLength;  // 108
constexpr size_t kMaxLabels = 255;

// Key byte 13 tells header (1), footer (3) and body partitions apart; other kinds count as body.
unsigned char KindByte(unsigned int kind) {
    switch (kind) {
    case 1: return 0x02;
    case 3: return 0x04;
    default: return 0x03;
    }
}

// Key byte 14 runs from 1 to 4: open incomplete, closed incomplete, open complete, closed
// complete.
unsigned char StatusByte(bool closed, bool complete) {
    if (complete) return closed ? 0x04 : 0x03;
    return closed ? 0x02 : 0x01;
}

}  // namespace

// The batch header starts with no labels and an entry size of 16, which stays valid if none are
// added.
CPartition::CPartition(unsigned int kind, bool closed, bool complete)
    : mx_key(KEY_HEADER_PARTITION), mx_operationPattern(LABEL_OPATOM), mx_batchHeader{0, 0, 0, 0, 0, 0, 0, 16},
      mx_length(kBaseLength) {
    mx_key.data[13] = KindByte(kind);
    mx_key.data[14] = StatusByte(closed, complete);
}

CPartition::~CPartition() = default;

long CPartition::SetThisPartition(long long offset) {
    mx_thisPartition = offset;
    return kMXFSuccess;
}
long CPartition::SetPreviousPartition(long long offset) {
    mx_previousPartition = offset;
    return kMXFSuccess;
}
long CPartition::SetFooterPartition(long long offset) {
    mx_footerPartition = offset;
    return kMXFSuccess;
}
long CPartition::SetHeaderByteCount(long long count) {
    mx_headerByteCount = count;
    return kMXFSuccess;
}
long CPartition::SetIndexByteCount(long long count) {
    mx_indexByteCount = count;
    return kMXFSuccess;
}
long CPartition::SetIndexSID(unsigned int sid) {
    mx_indexSID = sid;
    return kMXFSuccess;
}
long CPartition::SetBodyOffset(long long offset) {
    mx_bodyOffset = offset;
    return kMXFSuccess;
}
long CPartition::SetBodySID(unsigned int sid) {
    mx_bodySID = sid;
    return kMXFSuccess;
}
long CPartition::SetOperationPattern(MXFKEYTag label) {
    mx_operationPattern = label;
    return kMXFSuccess;
}

long CPartition::AddEssenceContainer(MXFKEYTag label) {
    // The count is kept in a single byte of the batch header, so a 256th label would make it wrap
    // to zero.
    if (mx_labels.size() >= kMaxLabels) return kMXFInvalidArgument;
    mx_labels.push_back(label);
    // GetData writes the batch header as stored, so it has to be kept in step with mx_labels here.
    mx_batchHeader[3] = static_cast<unsigned char>(mx_labels.size());
    mx_length += 16;
    return kMXFSuccess;
}

long CPartition::GetHeaderByteCount(long long& out) const {
    out = mx_headerByteCount;
    return kMXFSuccess;
}

long CPartition::GetIndexByteCount(long long& out) const {
    out = mx_indexByteCount;
    return kMXFSuccess;
}

long CPartition::GetEssenceContainer(MXFKEYTag* out, unsigned int index) const {
    if (!out || index >= mx_labels.size()) return kMXFInvalidArgument;
    *out = mx_labels[index];
    return kMXFSuccess;
}

bool CPartition::IsOp1b() const { return mx_operationPattern == LABEL_OP1B; }

bool CPartition::IsOpAtom() const {
    return mx_operationPattern == LABEL_OPATOM || mx_operationPattern == LABEL_OPATOM_SPANNED;
}

long CPartition::GetData(unsigned char** out) const {
    // Worked out from the labels held, not taken from mx_length, which after SetData is the size
    // of the pack as read and can include bytes behind the labels. Two labels give 108 + 32 = 140.
    const uint32_t size = kBaseLength + 16 * static_cast<uint32_t>(mx_labels.size());
    return RenderInto(out, size, [&](SetWriter& w) {
        w.Header(mx_key, size);
        w.U16(mx_majorVersion);
        w.U16(mx_minorVersion);
        w.U32(mx_kagSize);
        w.U64(static_cast<uint64_t>(mx_thisPartition));
        w.U64(static_cast<uint64_t>(mx_previousPartition));
        w.U64(static_cast<uint64_t>(mx_footerPartition));
        w.U64(static_cast<uint64_t>(mx_headerByteCount));
        w.U64(static_cast<uint64_t>(mx_indexByteCount));
        w.U32(mx_indexSID);
        w.U64(static_cast<uint64_t>(mx_bodyOffset));
        w.U32(mx_bodySID);
        w.Key(mx_operationPattern);
        w.Bytes(mx_batchHeader, sizeof mx_batchHeader);
        for (const MXFKEYTag& label : mx_labels) w.Key(label);
    });
}

long CPartition::SetData(const unsigned char* data, unsigned long length) {
    if (!data || length < 16) return kMXFInvalidArgument;
    std::memcpy(mx_key.data, data, sizeof mx_key.data);
    // Only the shared prefix is compared, so packs of different kind and status are accepted.
    if (std::memcmp(data, KEY_HEADER_PARTITION.data, kPartitionPrefix) != 0) return kMXFInvalidArgument;

    KLVPacket pack;
    if (!ReadKLV(data, length, 0, pack)) return kMXFInvalidArgument;
    // Comparing with the bytes that remain avoids a sum that could wrap. The fixed part must be
    // complete, since the reads below use fixed offsets into it.
    if (pack.valueLength > length - pack.valuePos || pack.valueLength < kFixedValueLength) {
        return kMXFInvalidArgument;
    }
    const unsigned char* v = data + pack.valuePos;
    const size_t labelCount = v[80 + 3];  // the count's lowest byte only
    // Two labels need 88 + 32 = 120 value bytes. Checked before the fields below are overwritten,
    // and a longer value is accepted.
    if (kFixedValueLength + 16 * labelCount > pack.valueLength) return kMXFInvalidArgument;

    mx_majorVersion = GetU16(v);
    mx_minorVersion = GetU16(v + 2);
    mx_kagSize = GetU32(v + 4);
    mx_thisPartition = static_cast<long long>(GetU64(v + 8));
    mx_previousPartition = static_cast<long long>(GetU64(v + 16));
    mx_footerPartition = static_cast<long long>(GetU64(v + 24));
    mx_headerByteCount = static_cast<long long>(GetU64(v + 32));
    mx_indexByteCount = static_cast<long long>(GetU64(v + 40));
    mx_indexSID = GetU32(v + 48);
    mx_bodyOffset = static_cast<long long>(GetU64(v + 52));
    mx_bodySID = GetU32(v + 60);
    std::memcpy(mx_operationPattern.data, v + 64, 16);
    std::memcpy(mx_batchHeader, v + 80, sizeof mx_batchHeader);
    // Labels from an earlier parse or from AddEssenceContainer are replaced, not added to.
    mx_labels.clear();
    for (size_t i = 0; i < labelCount; ++i) {
        MXFKEYTag label;
        std::memcpy(label.data, v + kFixedValueLength + 16 * i, 16);
        mx_labels.push_back(label);
    }
    mx_length = static_cast<unsigned int>(pack.valuePos + pack.valueLength);
    return kMXFSuccess;
}
