/*
 * Converts index table values between bytes and their C++ types. Entry arrays are read as a 4-byte
 * count, a 4-byte entry size and then the entries. On top of this, readProperty finds a property
 * by key, decodes it and reports what is missing or invalid, while appendProperty codes a value
 * into a new tagged item. Both templates are instantiated here for a fixed list of types; index
 * entries appear on the writing side alone, since reading them needs slice and position counts
 * from elsewhere in the segment.
 */
#include "trelkit/mxf/index_values.h"

#include <algorithm>

#include "../klv/coding_detail.h"
#include "stream_detail.h"
#include "trelkit/metadata/value_coding.h"
#include "trelkit/mxf/structure.h"

using util::assertion_check;

namespace mxfutil {

namespace {

using namespace detail;

// The read callback returns one entry and tells through used how many bytes it took. The entry
// size from the header is the stride, so larger entries can be read: of an 8-byte delta entry, 6
// bytes are decoded and 2 skipped.
template <typename T, typename Read>
void readEntries(std::istream& in, std::vector<T>& entries, Read read) {
    const uint32_t count = getBigEndian(in, 4);
    const uint32_t size = getBigEndian(in, 4);
    entries.clear();
    entries.reserve(reserveFor(count, size));
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t used = 0;
        entries.push_back(read(in, used));
        skipRest(in, size, used);
    }
}

// The size callback picks which list of an entry is counted. The result is last when no entry
// differs, and so for an empty range.
template <typename It, typename Size>
It findMismatch(It first, It last, size_t count, Size size) {
    return std::find_if(first, last, [&](const auto& entry) { return size(entry) != count; });
}

}  // namespace

void internalize(std::istream& in, delta_entries_t& entries) {
    readEntries(in, entries, [](std::istream& from, uint64_t& used) {
        MXFIndexTableSegment::DeltaEntry entry;
        // The byte is signed: 0xFF becomes -1. The coder casts back to uint8_t, which restores the
        // same byte.
        entry.PosTableIndex = static_cast<int8_t>(getBigEndian(from, 1));
        entry.Slice = static_cast<uint8_t>(getBigEndian(from, 1));
        entry.ElementDelta = getBigEndian(from, 4);
        used = 6;
        return entry;
    });
}

// Here the bytes are the whole value, so a check for leftovers follows. The stream overload makes
// no such check, and the index parser relies on that for index entries.
template <>
void internalize<delta_entries_t>(const bytes_t& bytes, delta_entries_t& entries) {
    util::vector_istream in(bytes);
    internalize(in, entries);
    checkNothingLeft(in);
}

template <>
void externalize<delta_entries_t>(bytes_t& out, const delta_entries_t& entries, bool replace) {
    externalizeBatch(out, entries, replace, 6, [](bytes_t& to, const MXFIndexTableSegment::DeltaEntry& entry) {
        putBigEndian(to, static_cast<uint8_t>(entry.PosTableIndex), 1);
        putBigEndian(to, entry.Slice, 1);
        putBigEndian(to, entry.ElementDelta, 4);
    });
}

// The array does not say how many slice offsets and positions an entry has, so the caller must
// pass the counts of the same segment. Wrong counts would misread the fields after StreamOffset.
void internalize(std::istream& in, index_entries_t& entries, uint8_t sliceCount, uint8_t posTableCount) {
    readEntries(in, entries, [&](std::istream& from, uint64_t& used) {
        MXFIndexTableSegment::IndexEntry entry;
        entry.TemporalOffset = static_cast<int8_t>(getBigEndian(from, 1));
        entry.KeyFrameOffset = static_cast<int8_t>(getBigEndian(from, 1));
        entry.Flags = static_cast<uint8_t>(getBigEndian(from, 1));
        entry.StreamOffset = getBigEndian64(from);
        for (unsigned i = 0; i < sliceCount; ++i) entry.SliceOffsets.push_back(getBigEndian(from, 4));
        for (unsigned i = 0; i < posTableCount; ++i) {
            MXFRational rational;
            rational.numerator = static_cast<int32_t>(getBigEndian(from, 4));
            rational.denominator = static_cast<int32_t>(getBigEndian(from, 4));
            entry.PosTable.push_back(rational);
        }
        // With 1 slice and 2 positions an entry uses 11 + 4 + 16 = 31 bytes.
        used = 11 + 4u * sliceCount + 8u * posTableCount;
        return entry;
    });
}

template <>
void externalize<index_entries_t>(bytes_t& out, const index_entries_t& entries, bool replace) {
    // The size in the header is taken from the first entry, so the entries must agree in their
    // numbers of slice offsets and positions; the two mismatch finders below can check that
    // beforehand. An empty array states size 0.
    const uint32_t size =
        entries.empty() ? 0
                        : 11 + 4 * (entries.front().SliceOffsets.size() % 256) + 8 * (entries.front().PosTable.size() % 256);
    externalizeBatch(out, entries, replace, size, [](bytes_t& to, const MXFIndexTableSegment::IndexEntry& entry) {
        putBigEndian(to, static_cast<uint8_t>(entry.TemporalOffset), 1);
        putBigEndian(to, static_cast<uint8_t>(entry.KeyFrameOffset), 1);
        putBigEndian(to, entry.Flags, 1);
        putBigEndian(to, entry.StreamOffset, 8);
        for (uint32_t offset : entry.SliceOffsets) putBigEndian(to, offset, 4);
        for (const MXFRational& rational : entry.PosTable) {
            putBigEndian(to, static_cast<uint32_t>(rational.numerator), 4);
            putBigEndian(to, static_cast<uint32_t>(rational.denominator), 4);
        }
    });
}

index_entries_t::const_iterator findSliceCountMismatch(index_entries_t::const_iterator first,
                                                       index_entries_t::const_iterator last, size_t count) {
    return findMismatch(first, last, count, [](const auto& entry) { return entry.SliceOffsets.size(); });
}

index_entries_t::const_iterator findPosTableCountMismatch(index_entries_t::const_iterator first,
                                                          index_entries_t::const_iterator last, size_t count) {
    return findMismatch(first, last, count, [](const auto& entry) { return entry.PosTable.size(); });
}

// The result tells whether the property was there, not whether it could be decoded: an invalid
// value is reported, leaves out as it was and still gives true. A missing property is reported
// just when it is required and there is a handler.
template <typename T>
bool readProperty(const KLVKey& key, bool required, const std::map<KLVKey, bytes_t>& properties, T& out,
                  const boost::shared_ptr<ErrorHandler>& errors, const std::string& name) {
    const auto found = properties.find(key);
    if (found == properties.end()) {
        if (required && errors) {
            errors->error(mxf_conditions::conditionId(mxf_conditions::MISSING_PROPERTY), "missing " + name);
        }
        return false;
    }
    try {
        // Into a temporary, so a value that fails half way leaves `out` whole.
        T decoded{};
        internalize(found->second, decoded);
        out = decoded;
    } catch (const util::assertion_failure& failure) {
        if (errors) {
            errors->error(mxf_conditions::conditionId(mxf_conditions::INVALID_PROPERTY),
                          "invalid " + name + " value - " + failure.what());
        }
    }
    return true;
}

// The template body is visible in this source file alone, so a further type needs its own
// instantiation here and an internalize that takes it.
template bool readProperty<MXFUID>(const KLVKey&, bool, const std::map<KLVKey, bytes_t>&, MXFUID&,
                                   const boost::shared_ptr<ErrorHandler>&, const std::string&);
template bool readProperty<MXFRational>(const KLVKey&, bool, const std::map<KLVKey, bytes_t>&, MXFRational&,
                                        const boost::shared_ptr<ErrorHandler>&, const std::string&);
template bool readProperty<long long>(const KLVKey&, bool, const std::map<KLVKey, bytes_t>&, long long&,
                                      const boost::shared_ptr<ErrorHandler>&, const std::string&);
template bool readProperty<uint32_t>(const KLVKey&, bool, const std::map<KLVKey, bytes_t>&, uint32_t&,
                                     const boost::shared_ptr<ErrorHandler>&, const std::string&);
template bool readProperty<uint8_t>(const KLVKey&, bool, const std::map<KLVKey, bytes_t>&, uint8_t&,
                                    const boost::shared_ptr<ErrorHandler>&, const std::string&);
template bool readProperty<delta_entries_t>(const KLVKey&, bool, const std::map<KLVKey, bytes_t>&, delta_entries_t&,
                                            const boost::shared_ptr<ErrorHandler>&, const std::string&);

namespace {

void code(bytes_t& out, const MXFUID& value) { out.assign(value.bytes, value.bytes + 16); }
void code(bytes_t& out, const MXFRational& value) {
    // Negative parts keep their bits in the cast: -1 is written as FF FF FF FF.
    putBigEndian(out, static_cast<uint32_t>(value.numerator), 4);
    putBigEndian(out, static_cast<uint32_t>(value.denominator), 4);
}
// The type of the argument fixes the width on the wire: long long gives 8 bytes, uint32_t 4 and
// uint8_t 1. Changing a field's type therefore changes the coded format.
void code(bytes_t& out, long long value) { putBigEndian(out, static_cast<uint64_t>(value), 8); }
void code(bytes_t& out, uint32_t value) { putBigEndian(out, value, 4); }
void code(bytes_t& out, uint8_t value) { putBigEndian(out, value, 1); }
void code(bytes_t& out, const delta_entries_t& value) { externalize(out, value, true); }
void code(bytes_t& out, const index_entries_t& value) { externalize(out, value, true); }

}  // namespace

// With present false nothing is added, which is how callers leave out optional properties.
// Otherwise the matching code overload is chosen by T.
template <typename T>
void appendProperty(uint32_t tag, bool present, MXFLocalItems& items, const T& value) {
    if (!present) return;
    // The item goes in empty and is coded in place. The overloads that append rely on this empty
    // value.
    items.push_back(MXFLocalItem{tag, {}});
    code(items.back().value, value);
}

template void appendProperty<MXFUID>(uint32_t, bool, MXFLocalItems&, const MXFUID&);
template void appendProperty<MXFRational>(uint32_t, bool, MXFLocalItems&, const MXFRational&);
template void appendProperty<long long>(uint32_t, bool, MXFLocalItems&, const long long&);
template void appendProperty<uint32_t>(uint32_t, bool, MXFLocalItems&, const uint32_t&);
template void appendProperty<uint8_t>(uint32_t, bool, MXFLocalItems&, const uint8_t&);
template void appendProperty<delta_entries_t>(uint32_t, bool, MXFLocalItems&, const delta_entries_t&);
template void appendProperty<index_entries_t>(uint32_t, bool, MXFLocalItems&, const index_entries_t&);

}  // namespace mxfutil
