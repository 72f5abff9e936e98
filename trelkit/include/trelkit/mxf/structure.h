// The MXF layer's structural keys, key templates, condition identifiers and static primers. All are
// constant data or built once on first use; none changes afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "trelkit/klv/types.h"
#include "trelkit/metadata/keys.h"

// One primer pack entry: a local tag and the key it stands for.
struct MXFPrimerEntry {
    uint16_t localTag = 0;
    KLVKey key;
};

// A key pattern: the bytes that take part are those where the template is not zero, byte 7 never.
struct MXFKeyTemplate {
    KLVKey bytes;

    bool matches(const KLVKey& key) const {
        for (size_t i = 0; i < 16; ++i) {
            if (i != 7 && bytes[i] != 0 && bytes[i] != key[i]) return false;
        }
        return true;
    }
};

namespace mxfkeys {

constexpr KLVKey packKey(unsigned char kind, unsigned char status) {
    return makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, kind, status, 0x00});
}

inline constexpr KLVKey FILL_ITEM =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00});

inline constexpr unsigned char PARTITION_HEADER = 0x02, PARTITION_BODY = 0x03, PARTITION_FOOTER = 0x04;
inline constexpr unsigned char OPEN_INCOMPLETE = 0x01, CLOSED_INCOMPLETE = 0x02, OPEN_COMPLETE = 0x03,
                               CLOSED_COMPLETE = 0x04;

inline constexpr KLVKey HEADER_OPEN_INCOMPLETE = packKey(PARTITION_HEADER, OPEN_INCOMPLETE);
inline constexpr KLVKey HEADER_CLOSED_INCOMPLETE = packKey(PARTITION_HEADER, CLOSED_INCOMPLETE);
inline constexpr KLVKey HEADER_OPEN_COMPLETE = packKey(PARTITION_HEADER, OPEN_COMPLETE);
inline constexpr KLVKey HEADER_CLOSED_COMPLETE = packKey(PARTITION_HEADER, CLOSED_COMPLETE);
inline constexpr KLVKey BODY_OPEN_INCOMPLETE = packKey(PARTITION_BODY, OPEN_INCOMPLETE);
inline constexpr KLVKey BODY_CLOSED_INCOMPLETE = packKey(PARTITION_BODY, CLOSED_INCOMPLETE);
inline constexpr KLVKey BODY_OPEN_COMPLETE = packKey(PARTITION_BODY, OPEN_COMPLETE);
inline constexpr KLVKey BODY_CLOSED_COMPLETE = packKey(PARTITION_BODY, CLOSED_COMPLETE);
inline constexpr KLVKey FOOTER_CLOSED_INCOMPLETE = packKey(PARTITION_FOOTER, CLOSED_INCOMPLETE);
inline constexpr KLVKey FOOTER_CLOSED_COMPLETE = packKey(PARTITION_FOOTER, CLOSED_COMPLETE);
inline constexpr KLVKey PRIMER_PACK = packKey(0x05, 0x01);
inline constexpr KLVKey RANDOM_INDEX_PACK = packKey(0x11, 0x01);
inline constexpr KLVKey INDEX_TABLE_SEGMENT =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00});
inline constexpr KLVKey SYSTEM_METADATA_PACK =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00});

inline constexpr MXFKeyTemplate GC_SYSTEM_ITEM{
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x00, 0x01, 0x00, 0x0D, 0x01, 0x03, 0x01})};
inline constexpr MXFKeyTemplate GC_ESSENCE_ELEMENT{
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x00, 0x0D, 0x01, 0x03, 0x01})};
inline constexpr MXFKeyTemplate SDTI_PACKAGE_METADATA_2BYTE{
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x00, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01})};
inline constexpr MXFKeyTemplate SDTI_PACKAGE_METADATA_4BYTE{
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x63, 0x01, 0x00, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01})};
inline constexpr MXFKeyTemplate OPERATIONAL_PATTERN{
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0D, 0x01, 0x02, 0x01})};
// Keys of the kit's own dark properties: never written as local items.
inline constexpr MXFKeyTemplate PRIVATE_KEY_FAMILY{
    makeKLVKey({0x9C, 0xEF, 0x38, 0xE7, 0xD8, 0x04, 0x25, 0x00, 0xC3, 0xD2, 0x00, 0x00, 0x9C, 0xAD, 0x11, 0xE0})};
inline constexpr KLVKey PROPERTY_ORDER_HINT =
    makeKLVKey({0x9C, 0xEF, 0x38, 0xE7, 0xD8, 0x04, 0x25, 0xC1, 0xC3, 0xD2, 0x00, 0x01, 0x9C, 0xAD, 0x11, 0xE0});
inline constexpr KLVKey PRIMED_SET_ORDER =
    makeKLVKey({0x9C, 0xEF, 0x38, 0xE7, 0xD8, 0x04, 0x25, 0xC1, 0xC3, 0xD2, 0x00, 0x02, 0x9C, 0xAD, 0x11, 0xE0});

// The index table segment's properties; IndexSID and BodySID share the essence container data keys.
namespace indexSegment {
inline constexpr MXFPropertyKey editUnitByteCount{0x3F05, propertyKey(0x04, {0x04, 0x06, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey indexSID = essenceContainerData::indexSID;
inline constexpr MXFPropertyKey bodySID = essenceContainerData::bodySID;
inline constexpr MXFPropertyKey sliceCount{0x3F08, propertyKey(0x04, {0x04, 0x04, 0x04, 0x01, 0x01, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey deltaEntryArray{0x3F09, propertyKey(0x05, {0x04, 0x04, 0x04, 0x01, 0x06, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey indexEntryArray{0x3F0A, propertyKey(0x05, {0x04, 0x04, 0x04, 0x02, 0x05, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey indexEditRate{0x3F0B, propertyKey(0x05, {0x05, 0x30, 0x04, 0x06, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey indexStartPosition{0x3F0C, propertyKey(0x05, {0x07, 0x02, 0x01, 0x03, 0x01, 0x0A, 0x00, 0x00})};
inline constexpr MXFPropertyKey indexDuration{0x3F0D, propertyKey(0x05, {0x07, 0x02, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00})};
inline constexpr MXFPropertyKey posTableCount{0x3F0E, propertyKey(0x05, {0x04, 0x04, 0x04, 0x01, 0x07, 0x00, 0x00, 0x00})};
}  // namespace indexSegment

}  // namespace mxfkeys

namespace mxfutil {

// A partition pack key of any kind and status: the closed complete header key on bytes 0-6, 8-12
// and 15, a non-zero version byte, kind 02 to 04 and status 01 to 04.
bool isPartitionPackKey(const KLVKey& key);
// Byte 7 ignored.
inline bool isFillItemKey(const KLVKey& key) { return key == mxfkeys::FILL_ITEM; }

}  // namespace mxfutil

// Condition identifiers: 4C, family, group, item, then 95 D8 11 E1 BB B2 10 9A DD 4A C6 8C. The
// constants hold the first four bytes; `conditionId` makes the whole identifier (klvutil::conditionId).
namespace mxf_conditions {

MXFUID conditionId(uint32_t head);

// Failures of the streams the MXF classes read themselves are klvutil::STREAM_FAILED (4c4a0001).
inline constexpr uint32_t MXF_FAMILY = 0x4C4C0000;
inline constexpr uint32_t GC_FAMILY = 0x4C4D0000;
inline constexpr uint32_t SDTI_FAMILY = 0x4C4E0000;

inline constexpr uint32_t UNEXPECTED_PACKET = 0x4C4C0001;
inline constexpr uint32_t INVALID_RUN_IN = 0x4C4C0002;
inline constexpr uint32_t MISSING_RANDOM_INDEX = 0x4C4C0003;
inline constexpr uint32_t HEADER_BYTE_COUNT_NOT_KAG = 0x4C4C0004;
inline constexpr uint32_t INDEX_BYTE_COUNT_NOT_KAG = 0x4C4C0005;
inline constexpr uint32_t INVALID_RANDOM_INDEX = 0x4C4C0006;
inline constexpr uint32_t NON_STANDARD_LENGTH = 0x4C4C0007;
inline constexpr uint32_t INCONSISTENT_INDEX = 0x4C4C0008;
inline constexpr uint32_t PARTITION_NOT_FOUND = 0x4C4C0009;
inline constexpr uint32_t ADJACENT_FILL_ITEMS = 0x4C4C000A;
inline constexpr uint32_t INCORRECT_BYTE_COUNT = 0x4C4C0101;
inline constexpr uint32_t INVALID_PARTITION_VALUE = 0x4C4C0102;
inline constexpr uint32_t UNEXPECTED_PARTITION = 0x4C4C0103;
inline constexpr uint32_t INCORRECT_THIS_PARTITION = 0x4C4C0104;
inline constexpr uint32_t INCORRECT_PREVIOUS_PARTITION = 0x4C4C0105;
inline constexpr uint32_t INCORRECT_FOOTER_PARTITION = 0x4C4C0106;
inline constexpr uint32_t INCONSISTENT_INDEX_SID = 0x4C4C0107;
inline constexpr uint32_t INCONSISTENT_BODY_SID = 0x4C4C0108;
inline constexpr uint32_t INVALID_VERSION = 0x4C4C0201;
inline constexpr uint32_t OTHER_VERSION = 0x4C4C0202;
inline constexpr uint32_t INVALID_PRIMER_VALUE = 0x4C4C0301;
inline constexpr uint32_t NON_STANDARD_PRIMER_KEY = 0x4C4C0302;
inline constexpr uint32_t NON_STANDARD_PRIMER_TAG = 0x4C4C0303;
inline constexpr uint32_t INCONSISTENT_PRIMER_KEY = 0x4C4C0304;
inline constexpr uint32_t INCONSISTENT_PRIMER_TAG = 0x4C4C0305;
inline constexpr uint32_t REPEATED_PROPERTY = 0x4C4C0401;
inline constexpr uint32_t TAG_MISSING_IN_PRIMER = 0x4C4C0402;
inline constexpr uint32_t MISSING_PROPERTY = 0x4C4C0403;
inline constexpr uint32_t INVALID_PROPERTY = 0x4C4C0404;
inline constexpr uint32_t INVALID_GC_ELEMENT = 0x4C4D0001;
inline constexpr uint32_t GC_NON_STANDARD_LENGTH = 0x4C4D0002;
inline constexpr uint32_t UNEXPECTED_GC_ELEMENT = 0x4C4D0003;
inline constexpr uint32_t UNSUPPORTED_GC_LENGTH = 0x4C4D0004;
inline constexpr uint32_t INVALID_SDTI_ELEMENT = 0x4C4E0001;
inline constexpr uint32_t INVALID_SDTI_METADATA = 0x4C4E0002;
inline constexpr uint32_t EXTRA_SDTI_METADATA = 0x4C4E0003;
inline constexpr uint32_t SDTI_CONTROL_DATA = 0x4C4E0004;
inline constexpr uint32_t SDTI_BLOCK_COUNT = 0x4C4E0005;

}  // namespace mxf_conditions

// The static primers, built on first use.
namespace mxfprimers {

// The 11 local tags of an index table segment, by tag.
const std::map<uint16_t, KLVKey>& indexPrimer();

// The 123 static local tags of header metadata and index table segments: in table order, by tag
// and by key.
const std::vector<MXFPrimerEntry>& defaultPrimer();
const std::map<uint16_t, KLVKey>& defaultPrimerByTag();
const std::map<KLVKey, uint16_t>& defaultPrimerByKey();

}  // namespace mxfprimers
