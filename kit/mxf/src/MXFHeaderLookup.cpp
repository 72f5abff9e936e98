// Lookups of local-set items in raw header bytes, and the header getters built on them.
#include <cstring>

#include "ByteOrder.h"
#include "KLV.h"
#include "vardo/Header/partition.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace vardo;

namespace {

// Header getters look no further than this.
constexpr unsigned int kHeaderSearchLimit = 0x20000;
// The header area of an OP-Atom file.
constexpr unsigned int kOpAtomHeaderSize = 0x8000;

// GetCompTypeLongGFromHeader finds this item's local tag through the file's primer, so it is
// matched by its full 16 bytes and has no tag constant here.
constexpr MXFKEYTag AVC_AVERAGE_BITRATE = {
    {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x01, 0x06, 0x06, 0x01, 0x14, 0x00, 0x00}};

// Static local tags of MXF structural metadata. They can be searched for directly, without asking
// the primer first.
constexpr uint16_t kTagDataDefinition = 0x0201;
constexpr uint16_t kTagDuration = 0x0202;
constexpr uint16_t kTagSourcePackageID = 0x1101;
constexpr uint16_t kTagContainerDuration = 0x3002;

size_t Limit(unsigned int length) { return length < kHeaderSearchLimit ? length : kHeaderSearchLimit; }

// The value of an item of exactly `size` bytes in the first set with `key`, or null.
const unsigned char* ItemOfSize(const unsigned char* header, unsigned int length, const MXFKEYTag& key,
                                uint16_t tag, uint16_t size) {
    if (!header) return nullptr;
    size_t pos = 0;
    // The position found is relative to `header`, so the returned pointer refers into the caller's
    // buffer and is good only as long as that buffer is.
    return FindSetItemOfSize(header, Limit(length), key, tag, size, pos) ? header + pos : nullptr;
}

// In the packet `set`, the item `tag` of exactly `size` bytes.
const unsigned char* ItemInSet(const unsigned char* buffer, size_t length, const KLVPacket& set, uint16_t tag,
                               uint16_t size) {
    size_t pos = 0;
    uint16_t itemLength = 0;
    // The search stops at this set's own end, so the same tag in a later set is not taken for this
    // one's.
    if (!FindLocalItem(buffer, set.valuePos, set.ClippedEnd(length), tag, pos, itemLength)) return nullptr;
    return itemLength == size ? buffer + pos : nullptr;
}

bool AllZero(const unsigned char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// Overwrites the 8-byte item `tag` of the first set with `key` at or after `from`.
bool PatchDuration(unsigned char* buffer, size_t length, const MXFKEYTag& key, size_t from, uint16_t tag,
                   unsigned int duration) {
    KLVPacket set;
    if (!FindKLV(buffer, length, key, from, set)) return false;
    size_t pos = 0;
    uint16_t itemLength = 0;
    // The length must be 8 because PutU64 writes eight bytes in place; a shorter item would have
    // its neighbour overwritten.
    if (!FindLocalItem(buffer, set.valuePos, set.ClippedEnd(length), tag, pos, itemLength) || itemLength != 8) {
        return false;
    }
    PutU64(buffer + pos, duration);
    return true;
}

}  // namespace

// Reads the pattern from bytes 12 and 13 of the label: 0x10 gives 0 (OP-Atom), 01 01 gives 1
// (OP1a) and 01 02 gives 2 (OP1b). Since 0 is a real answer, a null pointer, a partition that does
// not parse and an unlisted pattern all give 0xFFFFFFFF.
unsigned int GetOperationPattern(const unsigned char* headerPartition, unsigned int length) {
    if (!headerPartition) return 0xFFFFFFFF;
    CPartition partition(1, true, true);
    if (partition.SetData(headerPartition, length) != kMXFSuccess) return 0xFFFFFFFF;
    const MXFKEYTag pattern = partition.GetOperationPattern();
    if (pattern.data[12] == 0x10) return 0;
    if (pattern.data[12] == 0x01 && pattern.data[13] == 0x02) return 2;
    if (pattern.data[12] == 0x01 && pattern.data[13] == 0x01) return 1;
    return 0xFFFFFFFF;
}

// Joins `count` big-endian bytes into one number: 01 00 00 with a count of 3 gives 65536. Pass
// only the length bytes, not the leading 0x8n byte of a long-form length. More than eight bytes
// would not fit the result and give 0, which looks the same as a stored zero.
unsigned long long BERtoSize(const unsigned char* bytes, unsigned char count) {
    if (!bytes || count == 0 || count > 8) return 0;
    unsigned long long value = 0;
    for (unsigned char i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Translates a 16-byte label into the two-byte tag this file uses for it, by scanning the primer
// pack. 0 means not found, so callers must test for it before searching with the tag.
unsigned short GetLocalTag(const unsigned char* buffer, unsigned int length, MXFKEYTag ul) {
    KLVPacket primer;
    if (!buffer || !FindKLV(buffer, length, KEY_PRIMER, 0, primer)) return 0;
    const size_t end = primer.ClippedEnd(length);
    // The primer's value starts with a four-byte entry count and a four-byte entry size. Only the
    // count is read; the loop steps by the fixed 18 bytes of a tag and a label.
    if (end - primer.valuePos < 8) return 0;
    const uint32_t count = GetU32(buffer + primer.valuePos);
    size_t pos = primer.valuePos + 8;
    // Both the count and the bytes left bound the loop. With a count of 3 but 40 bytes left, two
    // entries are read and the last 4 bytes are ignored. As `pos` moves only when 18 bytes remain,
    // `end - pos` cannot wrap.
    for (uint32_t i = 0; i < count && end - pos >= 18; ++i, pos += 18) {
        if (std::memcmp(buffer + pos + 2, ul.data, sizeof ul.data) == 0) return GetU16(buffer + pos);
    }
    return 0;
}

unsigned int GetKeyNum(const unsigned char* buffer, unsigned int length, MXFKEYTag key) {
    unsigned int count = 0;
    size_t pos = 0;
    KLVPacket packet;
    while (FindKLV(buffer, length, key, pos, packet)) {
        ++count;
        // A packet that runs past the buffer is still counted, but it ends the scan because its
        // end is no place to resume from.
        if (!packet.FitsIn(length)) break;
        pos = packet.ValueEnd();
    }
    return count;
}

// Searches the whole `length`, without the limit that the header getters apply. The outputs are
// written only on success.
bool GetKeyParam(const unsigned char* buffer, unsigned int length, MXFKEYTag key, unsigned short tag,
                 long long* offset, unsigned long long* size) {
    if (!buffer || !offset || !size) return false;
    size_t pos = 0;
    uint16_t itemLength = 0;
    if (!FindSetItem(buffer, length, key, tag, pos, itemLength)) return false;
    *offset = static_cast<long long>(pos);
    *size = itemLength;
    return true;
}

// The result stays all zero when the package or a 32-byte item is not found.
MXFUMIDTag GetMaterialUIDFromHeader(const unsigned char* header, unsigned int length) {
    MXFUMIDTag umid{};
    if (const unsigned char* v = ItemOfSize(header, length, KEY_MATERIAL_PACKAGE, 0x4401, 32)) {
        std::memcpy(umid.data, v, sizeof umid.data);
    }
    return umid;
}

// 0 stands both for a stored zero and for a missing item, so a caller cannot tell the two apart.
unsigned char GetDropFlagFromHeader(const unsigned char* header, unsigned int length) {
    const unsigned char* v = ItemOfSize(header, length, KEY_TIMECODE_COMPONENT, 0x1503, 1);
    return v ? v[0] : 0;
}

unsigned short GetRoundedTCBaseFromHeader(const unsigned char* header, unsigned int length) {
    const unsigned char* v = ItemOfSize(header, length, KEY_TIMECODE_COMPONENT, 0x1502, 2);
    return v ? GetU16(v) : 0;
}

long long GetStartTimecodeFromHeader(const unsigned char* header, unsigned int length) {
    const unsigned char* v = ItemOfSize(header, length, KEY_TIMECODE_COMPONENT, 0x1501, 8);
    // -1 marks a missing item, because 0 is a valid start timecode.
    return v ? static_cast<long long>(GetU64(v)) : -1;
}

unsigned int GetBytesPerSampleFromHeader(const unsigned char* header, unsigned int length) {
    const unsigned char* v = ItemOfSize(header, length, KEY_AES_ESSENCE_DESCRIPTOR, 0x3D01, 4);
    if (!v) return 0;
    // The item holds bits per sample: 16 gives 2 bytes and 24 gives 3. Other depths give 0, as a
    // missing item does.
    switch (GetU32(v)) {
    case 16: return 2;
    case 24: return 3;
    default: return 0;
    }
}

unsigned int GetSamplingRateFromHeader(const unsigned char* header, unsigned int length) {
    const unsigned char* v = ItemOfSize(header, length, KEY_AES_ESSENCE_DESCRIPTOR, 0x3D03, 8);
    if (!v) return 0;
    // The item is a rational of two 32-bit numbers, and the rate is taken from the numerator in
    // its first four bytes.
    const uint32_t rate = GetU32(v);
    return rate == 48000 || rate == 96000 ? rate : 0;
}

// Walks the source clips until one describes sound and has an all-zero source package ID. In MXF a
// zero ID ends the chain of source references, so clips that point on to another package, as a
// material package's normally do, are passed over.
unsigned long long GetSampleNumFromHeader(const unsigned char* header, unsigned int length) {
    if (!header) return 0;
    const size_t limit = Limit(length);
    size_t pos = 0;
    KLVPacket clip;
    while (FindKLV(header, limit, KEY_SOURCE_CLIP, pos, clip)) {
        const unsigned char* definition = ItemInSet(header, limit, clip, kTagDataDefinition, 16);
        const unsigned char* source = ItemInSet(header, limit, clip, kTagSourcePackageID, 32);
        const unsigned char* duration = ItemInSet(header, limit, clip, kTagDuration, 8);
        // An item that is missing or has an unexpected size comes back as null, and the clip is
        // then skipped.
        if (definition && source && duration && std::memcmp(definition, LABEL_SOUND.data, 16) == 0 &&
            AllZero(source, 32)) {
            return GetU64(duration);
        }
        if (!clip.FitsIn(limit)) break;
        pos = clip.ValueEnd();
    }
    return 0;
}

unsigned int GetVideoStandardFromHeader(const unsigned char* header, unsigned int length) {
    const unsigned char* rate = ItemOfSize(header, length, KEY_CDCI_ESSENCE_DESCRIPTOR, 0x3001, 8);
    const unsigned char* layout = ItemOfSize(header, length, KEY_CDCI_ESSENCE_DESCRIPTOR, 0x320C, 1);
    if (!rate || !layout) return 0;
    // Numerator first, then denominator, so 30000 and 1001 stand for 29.97 per second.
    const MXFRATIONALTag editRate{static_cast<int32_t>(GetU32(rate)), static_cast<int32_t>(GetU32(rate + 4))};
    return EditRateToVideoStd(editRate, layout[0]);
}

// Builds the code from two parts: the picture height picks the low half and the bit rate picks the
// high half. A height of 720 at 12000000 gives 0x0C00C200. If an item is missing or either value
// is not listed, the result is 0.
unsigned int GetCompTypeLongGFromHeader(const unsigned char* header, unsigned int length) {
    const unsigned char* height = ItemOfSize(header, length, KEY_CDCI_ESSENCE_DESCRIPTOR, 0x3202, 4);
    if (!height) return 0;
    // The primer search gets the same limited length as the item searches, so they all look at the
    // same bytes.
    const uint16_t bitRateTag = GetLocalTag(header, static_cast<unsigned int>(Limit(length)), AVC_AVERAGE_BITRATE);
    const unsigned char* rate =
        bitRateTag ? ItemOfSize(header, length, KEY_H264_ESSENCE_SUB_DESCRIPTOR, bitRateTag, 4) : nullptr;
    if (!rate) return 0;
    uint32_t bitRate = GetU32(rate);
    unsigned int low;
    switch (GetU32(height)) {
    case 720: low = 0xC200; break;
    case 1080:
    case 1088: {
        const unsigned int standard = GetVideoStandardFromHeader(header, length);
        // Halving must come before the bit rate switch, which compares exact values. For these two
        // standards a stored 50000000 becomes 25000000 and gives 0x1000C100.
        if (standard == 0x0200007C || standard == 0x020000B2) bitRate /= 2;
        low = 0xC100;
        break;
    }
    case 540:
    case 544: low = 0xC100; break;
    default: return 0;
    }
    switch (bitRate) {
    case 6000000: return 0x04000000 | low;
    case 12000000: return 0x0C000000 | low;
    case 25000000: return 0x10000000 | low;
    case 50000000: return 0x20000000 | low;
    default: return 0;
    }
}

// Changes the buffer only; writing it to the file is left to the caller.
bool ModifyFilePackageDuration(unsigned char* header, unsigned int length, unsigned int duration) {
    if (!header) return false;
    const size_t limit = length < kOpAtomHeaderSize ? length : kOpAtomHeaderSize;
    CPartition partition(1, true, true);
    MXFKEYTag container{};
    if (partition.SetData(header, limit) != kMXFSuccess || partition.GetEssenceContainer(&container, 0) != 0) {
        return false;
    }
    const MXFKEYTag& descriptor = container == LABEL_AES_CLIP    ? KEY_AES_ESSENCE_DESCRIPTOR
                                  : container == LABEL_AVCI_CLIP ? KEY_MPEG_ESSENCE_DESCRIPTOR
                                                                 : KEY_CDCI_ESSENCE_DESCRIPTOR;
    KLVPacket package;
    if (!FindKLV(header, limit, KEY_FILE_PACKAGE, 0, package)) return false;
    // Searching from the file package on keeps the patches off a sequence or source clip stored
    // ahead of it, such as the material package's.
    const size_t from = package.keyPos;
    // The patches run in order and stop at the first that fails, so earlier ones may already be in
    // the buffer when this returns false. Use the buffer only after true.
    return PatchDuration(header, limit, KEY_SEQUENCE, from, kTagDuration, duration) &&
           PatchDuration(header, limit, KEY_SOURCE_CLIP, from, kTagDuration, duration) &&
           PatchDuration(header, limit, descriptor, from, kTagContainerDuration, duration);
}
