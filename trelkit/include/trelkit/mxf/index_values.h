// Index table segment values: the segment record, its delta and index entry arrays coded both ways,
// and the readers and writers that move each segment property between a local item and the record.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "trelkit/klv/handler.h"
#include "trelkit/klv/value_coding.h"

struct MXFIndexTableSegment {
    struct DeltaEntry {
        int8_t PosTableIndex = 0;
        uint8_t Slice = 0;
        uint32_t ElementDelta = 0;
    };
    struct IndexEntry {
        int8_t TemporalOffset = 0;
        int8_t KeyFrameOffset = 0;
        uint8_t Flags = 0;
        uint64_t StreamOffset = 0;
        std::vector<uint32_t> SliceOffsets;
        std::vector<MXFRational> PosTable;
    };

    MXFUID InstanceUID;
    MXFRational IndexEditRate;
    long long IndexStartPosition = 0;
    long long IndexDuration = 0;
    uint32_t EditUnitByteCount = 0;
    uint32_t IndexSID = 0;
    uint32_t BodySID = 0;
    uint8_t SliceCount = 0;
    uint8_t PosTableCount = 0;
    std::vector<DeltaEntry> DeltaEntryArray;
    std::vector<IndexEntry> IndexEntryArray;

    // Set by the parser, never coded: the first property whose bytes do not hold what it counts
    // (a length other than its type's, an array whose count and entry size do not fill its item),
    // in words ("the DeltaEntryArray at byte 4660 counts 7 entries of 6 bytes, but holds 24 bytes
    // of entries"), and the file byte its value begins at; empty and -1 when every one holds.
    // Such a property is left at its default, so the segment is no layout to serve by.
    std::string Damage;
    int64_t DamageAt = -1;
    // Set by the parser, never coded: the file byte of the segment's key; -1 when unknown.
    int64_t Position = -1;
};

// One local item as the local-set coder takes it.
struct MXFLocalItem {
    uint32_t tag = 0;
    std::vector<unsigned char> value;
};
typedef std::vector<MXFLocalItem> MXFLocalItems;

namespace mxfutil {

typedef std::vector<MXFIndexTableSegment::DeltaEntry> delta_entries_t;
typedef std::vector<MXFIndexTableSegment::IndexEntry> index_entries_t;

void internalize(std::istream& in, delta_entries_t& entries);
template <> void internalize<delta_entries_t>(const bytes_t& bytes, delta_entries_t& entries);
template <> void externalize<delta_entries_t>(bytes_t& out, const delta_entries_t& entries, bool replace);

// The slice and pos table counts come from the segment, not from the element size.
void internalize(std::istream& in, index_entries_t& entries, uint8_t sliceCount, uint8_t posTableCount);
// Every entry must have as many slice offsets and pos table entries as the first.
template <> void externalize<index_entries_t>(bytes_t& out, const index_entries_t& entries, bool replace);

// The first entry whose number of slice offsets (pos table entries) differs from `count`, or `last`.
index_entries_t::const_iterator findSliceCountMismatch(index_entries_t::const_iterator first,
                                                       index_entries_t::const_iterator last, size_t count);
index_entries_t::const_iterator findPosTableCountMismatch(index_entries_t::const_iterator first,
                                                          index_entries_t::const_iterator last, size_t count);

// Decodes the property `key` into `out`: true when present. Missing and required, or undecodable,
// is reported to `errors` (when given); a value that fails to decode leaves `out` as it was.
template <typename T>
bool readProperty(const KLVKey& key, bool required, const std::map<KLVKey, bytes_t>& properties, T& out,
                  const boost::shared_ptr<ErrorHandler>& errors, const std::string& name);

// Appends {tag, coded value} to `items` when `present`.
template <typename T>
void appendProperty(uint32_t tag, bool present, MXFLocalItems& items, const T& value);

}  // namespace mxfutil
