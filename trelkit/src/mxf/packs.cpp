/*
 * Converts partition packs, primer entries and the random index between their big-endian MXF bytes
 * and structs. Reading and writing follow the same field order, so a change to one side needs the
 * same change on the other. The stream readers take what they need and leave the rest, while the
 * byte-vector forms also check for leftover bytes. Input that breaks a length rule fails an
 * assertion, which can leave the target partly filled.
 */
#include "trelkit/mxf/packs.h"

#include <algorithm>
#include <iomanip>

#include "../klv/coding_detail.h"
#include "stream_detail.h"

using util::assertion_check;

namespace {

using namespace mxfutil::detail;

void readKey(std::istream& in, KLVKey& key) {
    in.read(reinterpret_cast<char*>(key.bytes), 16);
    // A key that ends exactly at the end of the stream still passes, because the end-of-file state
    // is set only by a read that goes beyond it.
    assertion_check(in.good(), "successful read()");
}

// The length field size of a BER length form.
unsigned lengthFieldSize(unsigned char lengthForm) {
    // Form 1 is the one-byte short length. A long form adds its count of length bytes to the
    // leading byte, so 0x83 takes 4 bytes. Both 0 and 0x80 are refused.
    assertion_check(lengthForm == 1 || lengthForm > 0x80, "valid BER length form");
    if (lengthForm == 1) return 1;
    assertion_check((lengthForm & 0x80) != 0, "long form");
    return (lengthForm & 0x7Fu) + 1;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const MXFPrimerEntry& entry) {
    // Hex, uppercase and the fill character stay set on a stream, so they are saved here and
    // restored before the key is printed. Tag 0x010A appears as 01.0A.
    const std::ios_base::fmtflags flags = out.flags();
    const char fill = out.fill();
    out << "{ " << std::hex << std::uppercase << std::setfill('0') << std::setw(2) << (entry.localTag >> 8) << "."
        << std::setw(2) << (entry.localTag & 0xFF);
    out.flags(flags);
    out.fill(fill);
    return out << ", " << entry.key << " }";
}

namespace mxfutil {

void internalize(std::istream& in, unsigned long long& value) {
    value = getBigEndian64(in);
}

void internalize(std::istream& in, MXFPartitionValue& value) {
    value.majorVersion = static_cast<uint16_t>(getBigEndian(in, 2));
    value.minorVersion = static_cast<uint16_t>(getBigEndian(in, 2));
    value.KAGSize = getBigEndian(in, 4);
    for (uint64_t* field : {&value.ThisPartition, &value.PreviousPartition, &value.FooterPartition,
                            &value.HeaderByteCount, &value.IndexByteCount}) {
        *field = getBigEndian64(in);
    }
    value.IndexSID = getBigEndian(in, 4);
    value.BodyOffset = getBigEndian64(in);
    value.BodySID = getBigEndian(in, 4);
    readKey(in, value.OperationalPattern);
    // The fixed fields up to here take 80 bytes and the batch header 8 more, so a pack with two
    // essence containers is 88 + 2 * 16 = 120 bytes long.
    const uint32_t count = getBigEndian(in, 4);
    const uint32_t size = getBigEndian(in, 4);
    value.EssenceContainers.clear();
    value.EssenceContainers.reserve(reserveFor(count, size));
    for (uint32_t i = 0; i < count; ++i) {
        // Checked per entry, so an empty batch is accepted whatever entry size it declares. A
        // declared size above 16 is allowed, and skipRest is told how much of it has been read.
        assertion_check(size >= 16, "valid external length");
        KLVKey key;
        readKey(in, key);
        value.EssenceContainers.push_back(key);
        skipRest(in, size, 16);
    }
}

void internalize(std::istream& in, std::vector<MXFPrimerEntry>& entries) {
    const uint32_t count = getBigEndian(in, 4);
    const uint32_t size = getBigEndian(in, 4);
    entries.clear();
    entries.reserve(reserveFor(count, size));
    for (uint32_t i = 0; i < count; ++i) {
        MXFPrimerEntry entry;
        entry.localTag = static_cast<uint16_t>(getBigEndian(in, 2));
        readKey(in, entry.key);
        entries.push_back(entry);
        skipRest(in, size, 18);
    }
}

template <>
void internalize<MXFPartitionValue>(const bytes_t& bytes, MXFPartitionValue& value) {
    util::vector_istream in(bytes);
    internalize(in, value);
    checkNothingLeft(in);
}

template <>
void internalize<std::vector<MXFPrimerEntry>>(const bytes_t& bytes, std::vector<MXFPrimerEntry>& value) {
    util::vector_istream in(bytes);
    internalize(in, value);
    checkNothingLeft(in);
}

template <>
void externalize<MXFPartitionValue>(bytes_t& out, const MXFPartitionValue& value, bool replace) {
    if (replace) out.clear();
    putBigEndian(out, value.majorVersion, 2);
    putBigEndian(out, value.minorVersion, 2);
    putBigEndian(out, value.KAGSize, 4);
    for (uint64_t field : {value.ThisPartition, value.PreviousPartition, value.FooterPartition, value.HeaderByteCount,
                           value.IndexByteCount}) {
        putBigEndian(out, field, 8);
    }
    putBigEndian(out, value.IndexSID, 4);
    putBigEndian(out, value.BodyOffset, 8);
    putBigEndian(out, value.BodySID, 4);
    out.insert(out.end(), value.OperationalPattern.bytes, value.OperationalPattern.bytes + 16);
    // The fixed fields are already in the buffer, so the batch must be appended here even if the
    // caller asked for replacement.
    externalizeBatch(out, value.EssenceContainers, false, 16,
                     [](bytes_t& to, const KLVKey& key) { to.insert(to.end(), key.bytes, key.bytes + 16); });
}

template <>
void externalize<std::vector<MXFPrimerEntry>>(bytes_t& out, const std::vector<MXFPrimerEntry>& value, bool replace) {
    // An entry is a 2-byte tag and a 16-byte key, hence 18.
    externalizeBatch(out, value, replace, 18, [](bytes_t& to, const MXFPrimerEntry& entry) {
        putBigEndian(to, entry.localTag, 2);
        to.insert(to.end(), entry.key.bytes, entry.key.bytes + 16);
    });
}

void internalize(const bytes_t& bytes, MXFRandomIndex& index, unsigned char lengthForm) {
    // The value is a run of 12-byte entries and a 4-byte total. The minimum is tested first
    // because the subtraction is unsigned and would wrap for shorter input.
    assertion_check(bytes.size() >= 4 && (bytes.size() - 4) % 12 == 0, "valid external length");
    util::vector_istream in(bytes);
    index.entries.clear();
    index.entries.reserve((bytes.size() - 4) / 12);
    for (size_t i = 0; i < (bytes.size() - 4) / 12; ++i) {
        MXFRandomIndex::Entry entry;
        entry.BodySID = getBigEndian(in, 4);
        entry.ByteOffset = getBigEndian64(in);
        index.entries.push_back(entry);
    }
    const uint32_t overall = getBigEndian(in, 4);
    if (lengthForm != 0) {
        // The total covers the key, the length field and the value including the total itself. Two
        // entries with form 0x83 give 16 + 4 + 28 = 48. A form of 0 skips this comparison.
        assertion_check(overall == 16 + lengthFieldSize(lengthForm) + bytes.size(), "correct overall length");
    }
}

void externalize(bytes_t& out, const MXFRandomIndex& index, unsigned char lengthForm) {
    // Unlike the reader, the writer cannot take a form of 0, since the total depends on the length
    // field's size.
    const uint64_t overall = 16 + lengthFieldSize(lengthForm) + 12 * uint64_t(index.entries.size()) + 4;
    for (const MXFRandomIndex::Entry& entry : index.entries) {
        const size_t before = out.size();
        putBigEndian(out, entry.BodySID, 4);
        putBigEndian(out, entry.ByteOffset, 8);
        assertion_check(out.size() - before == 12, "valid entry externalize()");
    }
    putBigEndian(out, overall, 4);
}

}  // namespace mxfutil
