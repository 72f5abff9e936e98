// The API's catalogue of SMPTE labels, keys, masked labels, diagnostic identifiers and small
// constant tables. Labels compare on bytes 0-6 and 8-15 (KLVKey's equality): byte 7, the registry
// version byte, never takes part, so a file's label with another version byte still matches. A
// masked label matches when every bit set in its mask agrees; mask byte 7 is always 0.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "trelkit/klv/types.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/mxf/structure.h"

namespace trelkit {

// Names SMPTE labels and keys, along with small tables of rates, ratios, sizes and line maps. The
// label_detail helpers copy a shared prefix, set the version byte and write the tail, so a
// constant's arguments show just the bytes that set it apart in its group. Fully fixed labels are
// plain KLVKeys, tested with equality; labels with free bytes become a MaskedLabel, tested with
// matches. Some masks cover others, so a caller that wants the narrower answer has to test the
// narrower label first. The DIAG_ identifiers are objects made at load time, while the constexpr
// values are ready before any code runs.
struct MaskedLabel {
    // Bytes here that lie under a zero mask byte take no part in a match. The sound masks, for
    // instance, keep version 0x01 in byte 7, so the value is a pattern to test with and not a
    // label to write to a file.
    KLVKey value;
    // A set bit means that label and value must agree there. Bytes are usually 0xFF or 0x00, but a
    // part byte works too: 0xF0 compares the upper half and frees the lower.
    KLVKey mask;

    // Stops at the first byte whose masked bits differ.
    constexpr bool matches(const KLVKey& label) const {
        for (size_t i = 0; i < 16; ++i) {
            // The exclusive-or leaves a 1 wherever the two bytes differ, and the mask then drops
            // the differences in free bits. Label byte 0x32 against value 0x30 under mask 0xF0
            // gives 0x02 and then 0, so the loop goes on; label byte 0x20 gives 0x10, which
            // survives the mask and ends the test.
            if ((label.bytes[i] ^ value.bytes[i]) & mask.bytes[i]) return false;
        }
        // A mask of sixteen zero bytes would also arrive here and match every label, so a pattern
        // needs at least one byte that is fixed.
        return true;
    }
};

// A template's zero bytes are free; so is byte 7.
constexpr MaskedLabel maskedLabel(const KLVKey& pattern) {
    // The pattern is kept whole as the value, its version byte included; the mask built below is
    // what takes that byte out of the comparison.
    MaskedLabel masked{pattern, KLVKey{}};
    // Zero doubles as the sign for "free", so a mask made here cannot demand that a byte be zero,
    // nor fix just part of a byte. A pattern needing either has to spell out its mask by hand, as
    // MASK_PC_AVC does.
    for (size_t i = 0; i < 16; ++i) masked.mask.bytes[i] = (pattern.bytes[i] != 0 && i != 7) ? 0xFF : 0x00;
    return masked;
}

// Signed, like the pair from getVideoLineMap. getDisplaySize and getSubsampling answer unsigned
// pairs, so convert one side before comparing them with the constants below.
typedef std::pair<int32_t, int32_t> LabelPair;

namespace label_detail {

// `prefix` with the bytes of `tail` from position `from` on.
constexpr KLVKey extend(KLVKey prefix, size_t from, std::initializer_list<unsigned char> tail) {
    // There is no bounds check: `from` plus the length of the tail must not pass 16. The helpers
    // below keep to this by fixed lengths, for example 12 + 4 for a picture coding and 13 + 3 for
    // an essence container. In a constexpr initialiser an overrun stops the build. The prefix is a
    // copy, so the shared constants stay as they are.
    for (unsigned char byte : tail) prefix.bytes[from++] = byte;
    return prefix;
}

constexpr KLVKey version(KLVKey key, unsigned char vv) {
    // Changes how the key is written but not what it equals, since equality skips byte 7. The
    // version still has to be right for labels that end up in a file.
    key.bytes[7] = vv;
    return key;
}

// Ends at byte 7 because byte 8 differs between the patterns below: 0x0D for the two OP1a labels
// and 0x0E for the private one. op() supplies bytes 8 to 15.
constexpr KLVKey kOperationalPattern = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01});
constexpr KLVKey kDataDefinition = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02});
// Byte 7 is zero as a placeholder in this prefix and in the container, element and coding prefixes
// below; their helpers put in the version that each label was registered with.
constexpr KLVKey kPictureCharacteristic = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00, 0x04, 0x01, 0x01, 0x01});
constexpr KLVKey kEssenceContainer = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0D, 0x01, 0x03, 0x01, 0x02});
constexpr KLVKey kEssenceElement = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x00});
constexpr KLVKey kPictureCoding = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00, 0x04, 0x01, 0x02, 0x02});
// Bytes 2 and 3 are placeholders for the two numbers that diagnostic() writes. The other fourteen
// bytes are common to all the identifiers, so byte 7, which equality skips, never has to tell two
// of them apart.
constexpr KLVKey kDiagnostic = makeKLVKey({0x4C, 0x50, 0x00, 0x00, 0x95, 0xD8, 0x11, 0xE1, 0xBB, 0xB2, 0x10, 0x9A, 0xDD, 0x4A, 0xC6, 0x8C});

constexpr KLVKey op(unsigned char b8, std::initializer_list<unsigned char> rest) {
    // The inner call sets byte 8 and the outer one bytes 9 to 15, so `rest` must hold seven bytes
    // to replace everything after the prefix.
    return extend(extend(kOperationalPattern, 8, {b8}), 9, rest);
}
constexpr KLVKey dataDefinition(std::initializer_list<unsigned char> tail) { return extend(kDataDefinition, 11, tail); }
constexpr KLVKey pictureCharacteristic(unsigned char vv, std::initializer_list<unsigned char> tail) {
    // The tail fills bytes 12 to 15. Byte 12 tells the three kinds apart: 0x01 transfer
    // characteristic, 0x02 coding equations, 0x03 colour primaries; byte 13 is the value within
    // the kind.
    return extend(version(kPictureCharacteristic, vv), 12, tail);
}
constexpr KLVKey essenceContainer(unsigned char vv, std::initializer_list<unsigned char> tail) {
    // The tail fills bytes 13 to 15: the kind of mapping first, then two bytes whose meaning
    // depends on that kind.
    return extend(version(kEssenceContainer, vv), 13, tail);
}
constexpr KLVKey d10Container(unsigned char variant, unsigned char templ) { return essenceContainer(0x01, {0x01, variant, templ}); }
constexpr KLVKey dvContainer(unsigned char variant, unsigned char wrapping) { return essenceContainer(0x01, {0x02, variant, wrapping}); }
constexpr KLVKey essenceElement(unsigned char vv, std::initializer_list<unsigned char> tail) {
    // The tail fills bytes 8 to 15, which lets the same helper build the public keys (0x0D in byte
    // 8) and the private ones (0x0E). In the public keys byte 12 is the item type, 13 the element
    // count, 14 the element type and 15 the element number.
    return extend(version(kEssenceElement, vv), 8, tail);
}
constexpr MaskedLabel soundElementMask(unsigned char type) {
    // The zeros in bytes 13 and 15 become free bytes in maskedLabel, so one mask covers every
    // channel count and channel number of a sound type. With type 0x03, a key ending 16 04 03 02
    // matches and one ending 16 04 04 02 does not.
    return maskedLabel(essenceElement(0x01, {0x0D, 0x01, 0x03, 0x01, 0x16, 0x00, type, 0x00}));
}
constexpr KLVKey pictureCoding(unsigned char vv, std::initializer_list<unsigned char> tail) {
    // The tail fills bytes 12 to 15. Byte 12 is the coding family, 0x01 for MPEG and AVC and 0x02
    // for DV; byte 13 narrows it to a profile or a DV kind.
    return extend(version(kPictureCoding, vv), 12, tail);
}
constexpr MaskedLabel pictureCodingMask(unsigned char vv, std::initializer_list<unsigned char> tail) {
    // `vv` has no effect on the result, because version() clears byte 7 again and the mask skips
    // it. It lets a mask line be written with the same arguments as the labels it covers.
    return maskedLabel(version(pictureCoding(vv, tail), 0x00));
}
constexpr KLVKey orvaneRawCoding(unsigned char b13, unsigned char b14, unsigned char b15) {
    // These codings carry 0x0E in byte 8, so kPictureCoding does not fit and the fixed part is
    // spelled out here. The three arguments are the bytes that the PC_ORVANE_RAW_ names end in.
    return makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x04, 0x01, 0x02, b13, b14, b15});
}
// Overwrites only bytes 2 and 3. diagnostic(0x01, 0x01) gives 4C 50 01 01 95 D8 and so on.
constexpr KLVKey diagnostic(unsigned char pp, unsigned char nn) { return extend(kDiagnostic, 2, {pp, nn}); }

}  // namespace label_detail

// Operational patterns.
inline constexpr KLVKey OP_1A_MULTI_TRACK = label_detail::op(0x0D, {0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00});
// Differs from the multi-track label in byte 14 alone: 0x01 here, 0x09 there. Bit 3 of that byte
// marks more than one essence track.
inline constexpr KLVKey OP_1A_UNI_TRACK = label_detail::op(0x0D, {0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00});
// Byte 8 is 0x0E, so MASK_PRIVATE_LABEL matches this pattern while it leaves the OP1a labels
// alone.
inline constexpr KLVKey OP_ORVANE_PRIVATE = label_detail::op(0x0E, {0x06, 0x02, 0x01, 0x40, 0x01, 0x09, 0x00});

// Partition and pack keys.
inline constexpr KLVKey KEY_HEADER_PARTITION_OPEN_INCOMPLETE = mxfkeys::HEADER_OPEN_INCOMPLETE;
// These are further names for the file layer's keys, not copies of the bytes, so a change in
// mxfkeys reaches both layers. Open means that the metadata may still be changed by a later
// partition; incomplete means that some required values are not yet known.
inline constexpr KLVKey KEY_HEADER_PARTITION_CLOSED_INCOMPLETE = mxfkeys::HEADER_CLOSED_INCOMPLETE;
inline constexpr KLVKey KEY_HEADER_PARTITION_OPEN_COMPLETE = mxfkeys::HEADER_OPEN_COMPLETE;
inline constexpr KLVKey KEY_HEADER_PARTITION_CLOSED_COMPLETE = mxfkeys::HEADER_CLOSED_COMPLETE;
inline constexpr KLVKey KEY_BODY_PARTITION_OPEN_INCOMPLETE = mxfkeys::BODY_OPEN_INCOMPLETE;
inline constexpr KLVKey KEY_BODY_PARTITION_CLOSED_INCOMPLETE = mxfkeys::BODY_CLOSED_INCOMPLETE;
inline constexpr KLVKey KEY_BODY_PARTITION_OPEN_COMPLETE = mxfkeys::BODY_OPEN_COMPLETE;
inline constexpr KLVKey KEY_BODY_PARTITION_CLOSED_COMPLETE = mxfkeys::BODY_CLOSED_COMPLETE;
// A footer has just the two closed forms, since no later partition can follow to correct it.
inline constexpr KLVKey KEY_FOOTER_PARTITION_CLOSED_INCOMPLETE = mxfkeys::FOOTER_CLOSED_INCOMPLETE;
inline constexpr KLVKey KEY_FOOTER_PARTITION_CLOSED_COMPLETE = mxfkeys::FOOTER_CLOSED_COMPLETE;
inline constexpr KLVKey KEY_PRIMER_PACK = mxfkeys::PRIMER_PACK;
inline constexpr KLVKey KEY_RANDOM_INDEX_PACK = mxfkeys::RANDOM_INDEX_PACK;
inline constexpr KLVKey KEY_INDEX_TABLE_SEGMENT = mxfkeys::INDEX_TABLE_SEGMENT;
inline constexpr KLVKey KEY_SDTI_CP_SYSTEM_METADATA_PACK = mxfkeys::SYSTEM_METADATA_PACK;

// Data definitions.
inline constexpr KLVKey DD_TIMECODE_12M = label_detail::dataDefinition({0x01, 0x01, 0x00, 0x00, 0x00});
// Shares bytes 8 to 11 with the timecode definition and differs in byte 12, 0x10 against 0x01.
// Picture, sound and data have 0x02 in byte 11 and are told apart by byte 12.
inline constexpr KLVKey DD_DESCRIPTIVE_METADATA = label_detail::dataDefinition({0x01, 0x10, 0x00, 0x00, 0x00});
inline constexpr KLVKey DD_PICTURE = label_detail::dataDefinition({0x02, 0x01, 0x00, 0x00, 0x00});
inline constexpr KLVKey DD_SOUND = label_detail::dataDefinition({0x02, 0x02, 0x00, 0x00, 0x00});
inline constexpr KLVKey DD_DATA = label_detail::dataDefinition({0x02, 0x03, 0x00, 0x00, 0x00});

// Picture characteristics: transfer characteristics, coding equations, colour primaries.
inline constexpr KLVKey TC_BT470 = label_detail::pictureCharacteristic(0x01, {0x01, 0x01, 0x00, 0x00});
inline constexpr KLVKey TC_BT709 = label_detail::pictureCharacteristic(0x01, {0x01, 0x02, 0x00, 0x00});
inline constexpr KLVKey TC_SMPTE240M = label_detail::pictureCharacteristic(0x01, {0x01, 0x03, 0x00, 0x00});
inline constexpr KLVKey TC_LINEAR = label_detail::pictureCharacteristic(0x06, {0x01, 0x06, 0x00, 0x00});
inline constexpr KLVKey TC_DCDM = label_detail::pictureCharacteristic(0x08, {0x01, 0x07, 0x00, 0x00});
// From here byte 12 is 0x02. CE_BT709 and TC_BT709 both have 0x02 in byte 13, so byte 12 is what
// keeps a coding equation from being taken for a transfer characteristic.
inline constexpr KLVKey CE_BT601 = label_detail::pictureCharacteristic(0x01, {0x02, 0x01, 0x00, 0x00});
inline constexpr KLVKey CE_BT709 = label_detail::pictureCharacteristic(0x01, {0x02, 0x02, 0x00, 0x00});
inline constexpr KLVKey CP_BT470 = label_detail::pictureCharacteristic(0x06, {0x03, 0x02, 0x00, 0x00});
inline constexpr KLVKey CP_BT709 = label_detail::pictureCharacteristic(0x06, {0x03, 0x03, 0x00, 0x00});
// A second name for the same bytes, as are the three that follow. No comparison can tell such a
// pair apart, so code that maps a label back to a name or value gets one answer for both.
inline constexpr KLVKey TC_BT470_2 = TC_BT470;
inline constexpr KLVKey TC_BT709_2 = TC_BT709;
inline constexpr KLVKey TC_BT709_3 = TC_BT709;
inline constexpr KLVKey CP_BT470_2 = CP_BT470;

// Fixes bytes 0 to 6 and byte 8 (0x0E) and frees the rest. It covers the private operational
// pattern, the raw container and the private picture codings below, but not the EK_ORVANE_ element
// keys, whose byte 4 is 0x01 and not 0x04.
inline constexpr MaskedLabel MASK_PRIVATE_LABEL =
    maskedLabel(makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00, 0x0E}));

// Essence containers: D-10 (byte 14 the variant, byte 15 01 defined / 02 extended template).
inline constexpr KLVKey EC_D10_625X50I_50M_DEFINED_TEMPLATE = label_detail::d10Container(0x01, 0x01);
inline constexpr KLVKey EC_D10_625X50I_50M_EXTENDED_TEMPLATE = label_detail::d10Container(0x01, 0x02);
// The variants go in pairs by bit rate, 1 and 2 for 50, 3 and 4 for 40, 5 and 6 for 30 Mbit/s,
// with 625 lines odd and 525 lines even. The same six numbers stand in byte 15 of the PC_D10_
// codings, so a container and its coding have to agree on them.
inline constexpr KLVKey EC_D10_525X60I_50M_DEFINED_TEMPLATE = label_detail::d10Container(0x02, 0x01);
inline constexpr KLVKey EC_D10_525X60I_50M_EXTENDED_TEMPLATE = label_detail::d10Container(0x02, 0x02);
inline constexpr KLVKey EC_D10_625X50I_40M_DEFINED_TEMPLATE = label_detail::d10Container(0x03, 0x01);
inline constexpr KLVKey EC_D10_625X50I_40M_EXTENDED_TEMPLATE = label_detail::d10Container(0x03, 0x02);
inline constexpr KLVKey EC_D10_525X60I_40M_DEFINED_TEMPLATE = label_detail::d10Container(0x04, 0x01);
inline constexpr KLVKey EC_D10_525X60I_40M_EXTENDED_TEMPLATE = label_detail::d10Container(0x04, 0x02);
inline constexpr KLVKey EC_D10_625X50I_30M_DEFINED_TEMPLATE = label_detail::d10Container(0x05, 0x01);
inline constexpr KLVKey EC_D10_625X50I_30M_EXTENDED_TEMPLATE = label_detail::d10Container(0x05, 0x02);
inline constexpr KLVKey EC_D10_525X60I_30M_DEFINED_TEMPLATE = label_detail::d10Container(0x06, 0x01);
inline constexpr KLVKey EC_D10_525X60I_30M_EXTENDED_TEMPLATE = label_detail::d10Container(0x06, 0x02);

// DV-DIF (byte 14 the source, byte 15 01 frame- / 02 clip-wrapped).
inline constexpr KLVKey EC_DV_IEC_525X60I_FRAME = label_detail::dvContainer(0x01, 0x01);
// Clip wrapping differs from frame wrapping in byte 15 alone. Both are full labels and no mask
// joins them, so code that accepts either wrapping has to compare with both.
inline constexpr KLVKey EC_DV_IEC_525X60I_CLIP = label_detail::dvContainer(0x01, 0x02);
inline constexpr KLVKey EC_DV_IEC_625X50I_FRAME = label_detail::dvContainer(0x02, 0x01);
inline constexpr KLVKey EC_DV_IEC_625X50I_CLIP = label_detail::dvContainer(0x02, 0x02);
inline constexpr KLVKey EC_DV_IEC_525X60I_322M_FRAME = label_detail::dvContainer(0x03, 0x01);
inline constexpr KLVKey EC_DV_IEC_525X60I_322M_CLIP = label_detail::dvContainer(0x03, 0x02);
inline constexpr KLVKey EC_DV_IEC_625X50I_322M_FRAME = label_detail::dvContainer(0x04, 0x01);
inline constexpr KLVKey EC_DV_IEC_625X50I_322M_CLIP = label_detail::dvContainer(0x04, 0x02);
// 0x3F closes the IEC range and 0x7F the DV-based one, for DV whose source is not stated. Bit 6 of
// byte 14 separates the ranges: clear in the IEC variants, set in the DV-based ones.
inline constexpr KLVKey EC_DV_IEC_UNDEFINED_FRAME = label_detail::dvContainer(0x3F, 0x01);
inline constexpr KLVKey EC_DV_IEC_UNDEFINED_CLIP = label_detail::dvContainer(0x3F, 0x02);
// In the DV-based variants 525 lines are even and 625 lines odd (0x40 and 0x41), the reverse of
// the IEC variants (0x01 and 0x02). The upper digit follows the bit rate: 4 for 25, 5 for 50 and 6
// for 100 Mbit/s.
inline constexpr KLVKey EC_DV_DVBASED_525X60I_25M_FRAME = label_detail::dvContainer(0x40, 0x01);
inline constexpr KLVKey EC_DV_DVBASED_525X60I_25M_CLIP = label_detail::dvContainer(0x40, 0x02);
inline constexpr KLVKey EC_DV_DVBASED_625X50I_25M_FRAME = label_detail::dvContainer(0x41, 0x01);
inline constexpr KLVKey EC_DV_DVBASED_625X50I_25M_CLIP = label_detail::dvContainer(0x41, 0x02);
inline constexpr KLVKey EC_DV_DVBASED_525X60I_50M_FRAME = label_detail::dvContainer(0x50, 0x01);
inline constexpr KLVKey EC_DV_DVBASED_525X60I_50M_CLIP = label_detail::dvContainer(0x50, 0x02);
inline constexpr KLVKey EC_DV_DVBASED_625X50I_50M_FRAME = label_detail::dvContainer(0x51, 0x01);
inline constexpr KLVKey EC_DV_DVBASED_625X50I_50M_CLIP = label_detail::dvContainer(0x51, 0x02);
inline constexpr KLVKey EC_DV_DVBASED_1080X59I_100M_FRAME = label_detail::dvContainer(0x60, 0x01);
inline constexpr KLVKey EC_DV_DVBASED_1080X59I_100M_CLIP = label_detail::dvContainer(0x60, 0x02);
inline constexpr KLVKey EC_DV_DVBASED_1080X50I_100M_FRAME = label_detail::dvContainer(0x61, 0x01);
inline constexpr KLVKey EC_DV_DVBASED_1080X50I_100M_CLIP = label_detail::dvContainer(0x61, 0x02);
inline constexpr KLVKey EC_DV_DVBASED_720X59P_100M_FRAME = label_detail::dvContainer(0x62, 0x01);
inline constexpr KLVKey EC_DV_DVBASED_720X59P_100M_CLIP = label_detail::dvContainer(0x62, 0x02);
inline constexpr KLVKey EC_DV_DVBASED_720X50P_100M_FRAME = label_detail::dvContainer(0x63, 0x01);
inline constexpr KLVKey EC_DV_DVBASED_720X50P_100M_CLIP = label_detail::dvContainer(0x63, 0x02);
inline constexpr KLVKey EC_DV_DVBASED_UNDEFINED_FRAME = label_detail::dvContainer(0x7F, 0x01);
inline constexpr KLVKey EC_DV_DVBASED_UNDEFINED_CLIP = label_detail::dvContainer(0x7F, 0x02);

// Other essence containers.
inline constexpr KLVKey EC_MULTIPLE_WRAPPINGS = label_detail::essenceContainer(0x03, {0x7F, 0x01, 0x00});
// In the MPEG and AVC containers byte 14 is a stream number and byte 15 the wrapping. Equality
// needs both, so a stream with another number in byte 14 does not equal this label.
inline constexpr KLVKey EC_MPEG_ES_VIDEO_FRAME = label_detail::essenceContainer(0x02, {0x04, 0x60, 0x01});
inline constexpr KLVKey EC_PROXY_SUBSTREAM = label_detail::essenceContainer(0x02, {0x04, 0x61, 0x07});
inline constexpr KLVKey EC_MPEG_PES_VIDEO_FRAME = label_detail::essenceContainer(0x02, {0x07, 0x60, 0x01});
inline constexpr KLVKey EC_MPEG_PS_08_01 = label_detail::essenceContainer(0x02, {0x08, 0x08, 0x01});
inline constexpr KLVKey EC_MPEG_TS_09_01 = label_detail::essenceContainer(0x02, {0x09, 0x09, 0x01});
// NAL units and byte stream are separate mappings, 0x0F and 0x10 in byte 13, because the same AVC
// pictures are delimited differently in each.
inline constexpr KLVKey EC_AVC_NAL_FRAME = label_detail::essenceContainer(0x0A, {0x0F, 0x60, 0x01});
inline constexpr KLVKey EC_AVC_BYTE_STREAM_FRAME = label_detail::essenceContainer(0x0A, {0x10, 0x60, 0x01});
// For BWF, AES3 and A-law the wrapping moves to byte 14 and byte 15 stays zero. BWF and AES3 share
// 0x06 in byte 13, so byte 14 alone tells them apart, while A-law has 0x0A there.
inline constexpr KLVKey EC_BWF_FRAME = label_detail::essenceContainer(0x01, {0x06, 0x01, 0x00});
inline constexpr KLVKey EC_BWF_CLIP = label_detail::essenceContainer(0x01, {0x06, 0x02, 0x00});
inline constexpr KLVKey EC_AES3_FRAME = label_detail::essenceContainer(0x01, {0x06, 0x03, 0x00});
inline constexpr KLVKey EC_AES3_CLIP = label_detail::essenceContainer(0x01, {0x06, 0x04, 0x00});
// These byte 14 values are not the type bytes of the sound element keys. 0x08 is custom BWF here
// but frame-wrapped A-law in MASK_EK_ALAW_FRAME, and custom AES3 is 0x09 here but 0x0C there.
inline constexpr KLVKey EC_BWF_CUSTOM = label_detail::essenceContainer(0x05, {0x06, 0x08, 0x00});
inline constexpr KLVKey EC_AES3_CUSTOM = label_detail::essenceContainer(0x05, {0x06, 0x09, 0x00});
inline constexpr KLVKey EC_ALAW_FRAME = label_detail::essenceContainer(0x03, {0x0A, 0x01, 0x00});
inline constexpr KLVKey EC_ALAW_CLIP = label_detail::essenceContainer(0x03, {0x0A, 0x02, 0x00});
inline constexpr KLVKey EC_ALAW_CUSTOM = label_detail::essenceContainer(0x03, {0x0A, 0x03, 0x00});
inline constexpr KLVKey EC_VBI = label_detail::essenceContainer(0x09, {0x0D, 0x00, 0x00});
inline constexpr KLVKey EC_ANC = label_detail::essenceContainer(0x09, {0x0E, 0x00, 0x00});
// Spelled out in full because bytes 8 to 12 differ from kEssenceContainer.
inline constexpr KLVKey EC_ORVANE_RAW =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x0D, 0x03, 0x02, 0x01, 0x01, 0x00});

// Essence element keys.
inline constexpr KLVKey EK_D10_PICTURE = label_detail::essenceElement(0x01, {0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00});
// D-10 uses the content package item types, 0x05 for picture and 0x06 for sound, where the other
// public elements use the generic container's 0x15 to 0x18. One D-10 sound element holds all the
// channels, so there is a single key here and no mask.
inline constexpr KLVKey EK_D10_SOUND = label_detail::essenceElement(0x01, {0x0D, 0x01, 0x03, 0x01, 0x06, 0x01, 0x10, 0x00});
inline constexpr KLVKey EK_DV_DIF = label_detail::essenceElement(0x01, {0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x01, 0x00});
inline constexpr KLVKey EK_DV_DIF_02 = label_detail::essenceElement(0x01, {0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x02, 0x00});
// Byte 14 is the wrapping: 0x05 frame, 0x06 clip, 0x07 custom. As full keys, these match only with
// element count 1 and element number 0.
inline constexpr KLVKey EK_MPEG_PICTURE_FRAME = label_detail::essenceElement(0x01, {0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00});
inline constexpr KLVKey EK_MPEG_PICTURE_CLIP = label_detail::essenceElement(0x01, {0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x06, 0x00});
inline constexpr KLVKey EK_MPEG_PICTURE_CUSTOM = label_detail::essenceElement(0x01, {0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x07, 0x00});
// VBI and ANC have element number 0x01 in byte 15, where the picture keys have 0x00. Both are data
// items (0x17) and differ in byte 14.
inline constexpr KLVKey EK_VBI_DATA = label_detail::essenceElement(0x01, {0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x01, 0x01});
inline constexpr KLVKey EK_ANC_DATA = label_detail::essenceElement(0x01, {0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01});
// The private keys have 0E 06 in bytes 8 and 9, so MASK_ESSENCE_ELEMENT_KEY does not match them.
// Code that sorts elements has to compare with these three as well.
inline constexpr KLVKey EK_ORVANE_RAW_PICTURE = label_detail::essenceElement(0x06, {0x0E, 0x06, 0x7F, 0x03, 0x15, 0x01, 0x7F, 0x00});
inline constexpr KLVKey EK_ORVANE_PICTURE_40 = label_detail::essenceElement(0x01, {0x0E, 0x06, 0x03, 0x01, 0x15, 0x01, 0x40, 0x00});
inline constexpr KLVKey EK_ORVANE_DATA_40 = label_detail::essenceElement(0x01, {0x0E, 0x06, 0x03, 0x01, 0x17, 0x01, 0x40, 0x00});

// Sound element keys: byte 13 (element count) and byte 15 (element number) free.
inline constexpr MaskedLabel MASK_EK_BWF_FRAME = label_detail::soundElementMask(0x01);
inline constexpr MaskedLabel MASK_EK_BWF_CLIP = label_detail::soundElementMask(0x02);
inline constexpr MaskedLabel MASK_EK_AES3_FRAME = label_detail::soundElementMask(0x03);
inline constexpr MaskedLabel MASK_EK_AES3_CLIP = label_detail::soundElementMask(0x04);
// Types 0x01 to 0x04 are followed by 0x08 to 0x0C, with A-law first and then custom BWF and custom
// AES3, so the numbers do not follow the order of the containers.
inline constexpr MaskedLabel MASK_EK_ALAW_FRAME = label_detail::soundElementMask(0x08);
inline constexpr MaskedLabel MASK_EK_ALAW_CLIP = label_detail::soundElementMask(0x09);
inline constexpr MaskedLabel MASK_EK_ALAW_CUSTOM = label_detail::soundElementMask(0x0A);
inline constexpr MaskedLabel MASK_EK_BWF_CUSTOM = label_detail::soundElementMask(0x0B);
inline constexpr MaskedLabel MASK_EK_AES3_CUSTOM = label_detail::soundElementMask(0x0C);

// Byte 5 is zero in the pattern and thus free, which admits system elements with different set or
// pack codings. Bytes 14 and 15 are free too, so byte 12 (0x14) and byte 13 (0x02) are what narrow
// it.
inline constexpr MaskedLabel MASK_GC_SYSTEM_ITEM_ELEMENT =
    maskedLabel(makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x00, 0x01, 0x00, 0x0D, 0x01, 0x03, 0x01, 0x14, 0x02}));
// Fixes nothing after byte 11, so it matches whatever MASK_GC_SYSTEM_ITEM_ELEMENT matches and
// more. Test the narrower mask first where the difference counts.
inline constexpr MaskedLabel MASK_SYSTEM_ITEM_KEY =
    maskedLabel(makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x00, 0x01, 0x00, 0x0D, 0x01, 0x03, 0x01}));
// Leaves bytes 12 to 15 free and so takes in picture, sound, data and compound elements alike.
// Bytes 4 and 5 (01 02) keep it apart from the system item masks, which need 0x02 in byte 4.
inline constexpr MaskedLabel MASK_ESSENCE_ELEMENT_KEY =
    maskedLabel(makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x00, 0x0D, 0x01, 0x03, 0x01}));

// Picture essence codings: MPEG-2 (I-frame, long GOP, no I-frames, and a mask per profile and level).
inline constexpr KLVKey PC_MPEG2_MPML_I_FRAME = label_detail::pictureCoding(0x03, {0x01, 0x01, 0x10, 0x00});
// Byte 14 gives the GOP structure, but its numbers depend on the profile: long GOP is 0x11 for
// main profile at main level and 0x03 for the other profiles listed. Check byte 13 before reading
// it.
inline constexpr KLVKey PC_MPEG2_MPML_LONG_GOP = label_detail::pictureCoding(0x03, {0x01, 0x01, 0x11, 0x00});
inline constexpr KLVKey PC_MPEG2_MPML_NO_I_FRAMES = label_detail::pictureCoding(0x03, {0x01, 0x01, 0x12, 0x00});
inline constexpr MaskedLabel MASK_PC_MPEG2_MPML = label_detail::pictureCodingMask(0x03, {0x01, 0x01, 0x00, 0x00});
inline constexpr KLVKey PC_MPEG2_422PML_I_FRAME = label_detail::pictureCoding(0x03, {0x01, 0x02, 0x02, 0x00});
inline constexpr KLVKey PC_MPEG2_422PML_LONG_GOP = label_detail::pictureCoding(0x03, {0x01, 0x02, 0x03, 0x00});
inline constexpr KLVKey PC_MPEG2_422PML_NO_I_FRAMES = label_detail::pictureCoding(0x03, {0x01, 0x02, 0x04, 0x00});
// Bytes 14 and 15 are free, so this mask also matches the six PC_D10_ codings, which share 01 02
// in bytes 12 and 13. To tell D-10 from other 4:2:2 main level video, compare with the D-10 labels
// first.
inline constexpr MaskedLabel MASK_PC_MPEG2_422PML = label_detail::pictureCodingMask(0x03, {0x01, 0x02, 0x00, 0x00});
inline constexpr KLVKey PC_MPEG2_MPHL_I_FRAME = label_detail::pictureCoding(0x03, {0x01, 0x03, 0x02, 0x00});
inline constexpr KLVKey PC_MPEG2_MPHL_LONG_GOP = label_detail::pictureCoding(0x03, {0x01, 0x03, 0x03, 0x00});
inline constexpr KLVKey PC_MPEG2_MPHL_NO_I_FRAMES = label_detail::pictureCoding(0x03, {0x01, 0x03, 0x04, 0x00});
inline constexpr MaskedLabel MASK_PC_MPEG2_MPHL = label_detail::pictureCodingMask(0x03, {0x01, 0x03, 0x00, 0x00});
inline constexpr KLVKey PC_MPEG2_422PHL_I_FRAME = label_detail::pictureCoding(0x03, {0x01, 0x04, 0x02, 0x00});
inline constexpr KLVKey PC_MPEG2_422PHL_LONG_GOP = label_detail::pictureCoding(0x03, {0x01, 0x04, 0x03, 0x00});
inline constexpr KLVKey PC_MPEG2_422PHL_NO_I_FRAMES = label_detail::pictureCoding(0x03, {0x01, 0x04, 0x04, 0x00});
inline constexpr MaskedLabel MASK_PC_MPEG2_422PHL = label_detail::pictureCodingMask(0x03, {0x01, 0x04, 0x00, 0x00});
inline constexpr KLVKey PC_MPEG2_MPH14_I_FRAME = label_detail::pictureCoding(0x08, {0x01, 0x05, 0x02, 0x00});
inline constexpr KLVKey PC_MPEG2_MPH14_LONG_GOP = label_detail::pictureCoding(0x08, {0x01, 0x05, 0x03, 0x00});
inline constexpr KLVKey PC_MPEG2_MPH14_NO_I_FRAMES = label_detail::pictureCoding(0x08, {0x01, 0x05, 0x04, 0x00});
// Byte 14 is free, so the PC_MPEG2_05_20_ labels match as well. MASK_PC_MPEG2_05_20 has to be
// tested before this one to pick them out.
inline constexpr MaskedLabel MASK_PC_MPEG2_MPH14 = label_detail::pictureCodingMask(0x08, {0x01, 0x05, 0x00, 0x00});
inline constexpr KLVKey PC_MPEG2_05_20_20 = label_detail::pictureCoding(0x08, {0x01, 0x05, 0x20, 0x20});
inline constexpr KLVKey PC_MPEG2_05_20_21 = label_detail::pictureCoding(0x08, {0x01, 0x05, 0x20, 0x21});
inline constexpr KLVKey PC_MPEG2_05_20_22 = label_detail::pictureCoding(0x08, {0x01, 0x05, 0x20, 0x22});
inline constexpr KLVKey PC_MPEG2_05_20_23 = label_detail::pictureCoding(0x08, {0x01, 0x05, 0x20, 0x23});
inline constexpr KLVKey PC_MPEG2_05_20_25 = label_detail::pictureCoding(0x08, {0x01, 0x05, 0x20, 0x25});
// Byte 15 is free, so this also matches final bytes that have no name above, such as 0x24.
inline constexpr MaskedLabel MASK_PC_MPEG2_05_20 = label_detail::pictureCodingMask(0x08, {0x01, 0x05, 0x20, 0x00});

// D-10.
inline constexpr KLVKey PC_D10_625X50I_50M = label_detail::pictureCoding(0x01, {0x01, 0x02, 0x01, 0x01});
// Byte 15 is the D-10 container's variant from byte 14, here 0x02 for 525 lines at 50 Mbit/s. The
// picture coding says nothing of the defined or extended template, which only the container label
// carries.
inline constexpr KLVKey PC_D10_525X60I_50M = label_detail::pictureCoding(0x01, {0x01, 0x02, 0x01, 0x02});
inline constexpr KLVKey PC_D10_625X50I_40M = label_detail::pictureCoding(0x01, {0x01, 0x02, 0x01, 0x03});
inline constexpr KLVKey PC_D10_525X60I_40M = label_detail::pictureCoding(0x01, {0x01, 0x02, 0x01, 0x04});
inline constexpr KLVKey PC_D10_625X50I_30M = label_detail::pictureCoding(0x01, {0x01, 0x02, 0x01, 0x05});
inline constexpr KLVKey PC_D10_525X60I_30M = label_detail::pictureCoding(0x01, {0x01, 0x02, 0x01, 0x06});

// DV: IEC and DV-based.
inline constexpr KLVKey PC_IEC_DV = label_detail::pictureCoding(0x01, {0x02, 0x01, 0x00, 0x00});
// Byte 14 repeats the IEC container's variant, 1 to 4. PC_IEC_DV has zero there and is a full
// label, not a mask, so it does not equal any of these four.
inline constexpr KLVKey PC_IEC_DV_525X60I = label_detail::pictureCoding(0x01, {0x02, 0x01, 0x01, 0x00});
inline constexpr KLVKey PC_IEC_DV_625X50I = label_detail::pictureCoding(0x01, {0x02, 0x01, 0x02, 0x00});
inline constexpr KLVKey PC_IEC_DV_525X60I_322M = label_detail::pictureCoding(0x01, {0x02, 0x01, 0x03, 0x00});
inline constexpr KLVKey PC_IEC_DV_625X50I_322M = label_detail::pictureCoding(0x01, {0x02, 0x01, 0x04, 0x00});
inline constexpr KLVKey PC_DVBASED = label_detail::pictureCoding(0x01, {0x02, 0x02, 0x00, 0x00});
// The DV-based codings count 1 to 8 in the order of the containers 0x40, 0x41, 0x50, 0x51 and 0x60
// to 0x63. There is no fixed offset between the two, so going from one to the other takes a table
// or a switch.
inline constexpr KLVKey PC_DVBASED_525X60I_25M = label_detail::pictureCoding(0x01, {0x02, 0x02, 0x01, 0x00});
inline constexpr KLVKey PC_DVBASED_625X50I_25M = label_detail::pictureCoding(0x01, {0x02, 0x02, 0x02, 0x00});
inline constexpr KLVKey PC_DVBASED_525X60I_50M = label_detail::pictureCoding(0x01, {0x02, 0x02, 0x03, 0x00});
inline constexpr KLVKey PC_DVBASED_625X50I_50M = label_detail::pictureCoding(0x01, {0x02, 0x02, 0x04, 0x00});
inline constexpr KLVKey PC_DVBASED_1080X59I_100M = label_detail::pictureCoding(0x01, {0x02, 0x02, 0x05, 0x00});
inline constexpr KLVKey PC_DVBASED_1080X50I_100M = label_detail::pictureCoding(0x01, {0x02, 0x02, 0x06, 0x00});
inline constexpr KLVKey PC_DVBASED_720X59P_100M = label_detail::pictureCoding(0x01, {0x02, 0x02, 0x07, 0x00});
inline constexpr KLVKey PC_DVBASED_720X50P_100M = label_detail::pictureCoding(0x01, {0x02, 0x02, 0x08, 0x00});

// MPEG-4 Visual.
inline constexpr KLVKey PC_MPEG4_20_02_01 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x02, 0x01});
inline constexpr KLVKey PC_MPEG4_20_02_02 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x02, 0x02});
inline constexpr KLVKey PC_MPEG4_20_02_03 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x02, 0x03});
inline constexpr KLVKey PC_MPEG4_20_02_04 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x02, 0x04});
// Byte 14 is the profile, 0x10 simple studio and 0x11 core studio, and byte 15 the level. Levels 5
// and 6 were registered with version 0x0B, which makes no difference when comparing.
inline constexpr KLVKey PC_MPEG4_SSTP_L1 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x10, 0x01});
inline constexpr KLVKey PC_MPEG4_SSTP_L2 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x10, 0x02});
inline constexpr KLVKey PC_MPEG4_SSTP_L3 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x10, 0x03});
inline constexpr KLVKey PC_MPEG4_SSTP_L4 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x10, 0x04});
inline constexpr KLVKey PC_MPEG4_SSTP_L5 = label_detail::pictureCoding(0x0B, {0x01, 0x20, 0x10, 0x05});
inline constexpr KLVKey PC_MPEG4_SSTP_L6 = label_detail::pictureCoding(0x0B, {0x01, 0x20, 0x10, 0x06});
inline constexpr KLVKey PC_MPEG4_CSTP_L1 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x11, 0x01});
inline constexpr KLVKey PC_MPEG4_CSTP_L2 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x11, 0x02});
inline constexpr KLVKey PC_MPEG4_CSTP_L3 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x11, 0x03});
inline constexpr KLVKey PC_MPEG4_CSTP_L4 = label_detail::pictureCoding(0x03, {0x01, 0x20, 0x11, 0x04});

// H.264/AVC.
inline constexpr MaskedLabel MASK_PC_AVC{label_detail::version(label_detail::pictureCoding(0x0A, {0x01, 0x30, 0x00, 0x00}), 0x00),
                                         makeKLVKey({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xF0, 0x00, 0x00})};
// MASK_PC_AVC above has its mask written out so that just the upper half of byte 13 counts: it
// takes 0x30 to 0x3F, and with that both this group and the intra group. maskedLabel would have
// fixed the whole byte at 0x30 and missed 0x31 and 0x32. This mask is the narrower one, for 0x31
// alone.
inline constexpr MaskedLabel MASK_PC_AVC_31 = label_detail::pictureCodingMask(0x0A, {0x01, 0x31, 0x00, 0x00});
inline constexpr KLVKey PC_AVC_BASELINE = label_detail::pictureCoding(0x0D, {0x01, 0x31, 0x10, 0x01});
inline constexpr KLVKey PC_AVC_CONSTRAINED_BASELINE = label_detail::pictureCoding(0x0D, {0x01, 0x31, 0x11, 0x01});
inline constexpr KLVKey PC_AVC_MAIN = label_detail::pictureCoding(0x0D, {0x01, 0x31, 0x20, 0x01});
inline constexpr KLVKey PC_AVC_EXTENDED = label_detail::pictureCoding(0x0D, {0x01, 0x31, 0x30, 0x01});
inline constexpr KLVKey PC_AVC_HIGH = label_detail::pictureCoding(0x0D, {0x01, 0x31, 0x40, 0x01});
inline constexpr KLVKey PC_AVC_HIGH_10 = label_detail::pictureCoding(0x0D, {0x01, 0x31, 0x50, 0x01});
inline constexpr KLVKey PC_AVC_HIGH_422 = label_detail::pictureCoding(0x0D, {0x01, 0x31, 0x60, 0x01});
inline constexpr KLVKey PC_AVC_HIGH_444_PREDICTIVE = label_detail::pictureCoding(0x0D, {0x01, 0x31, 0x70, 0x01});
// Byte 13 is 0x32 for the intra codings. Byte 14 is free, so the class 50, 100 and 200 labels
// match together with the plain High 10, High 4:2:2 and 4:4:4 intra profiles.
inline constexpr MaskedLabel MASK_PC_AVC_INTRA = label_detail::pictureCodingMask(0x0A, {0x01, 0x32, 0x00, 0x00});
inline constexpr KLVKey PC_AVC_HIGH_10_INTRA = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x20, 0x01});
// Fixes byte 14 at 0x21 and frees byte 15, so every raster of class 50 matches.
// PC_AVC_HIGH_10_INTRA has 0x20 there and does not.
inline constexpr MaskedLabel MASK_PC_AVC_INTRA_CLASS50 = label_detail::pictureCodingMask(0x0A, {0x01, 0x32, 0x21, 0x00});
// Byte 15 is the raster and frame rate, with the same numbers in all three classes: 1 to 4 for
// 1080 lines, 8 and 9 for 720. Adding a raster means adding it under each class that supports it.
inline constexpr KLVKey PC_AVC_INTRA_CLASS50_1080X59I = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x21, 0x01});
inline constexpr KLVKey PC_AVC_INTRA_CLASS50_1080X50I = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x21, 0x02});
inline constexpr KLVKey PC_AVC_INTRA_CLASS50_1080X29P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x21, 0x03});
inline constexpr KLVKey PC_AVC_INTRA_CLASS50_1080X25P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x21, 0x04});
inline constexpr KLVKey PC_AVC_INTRA_CLASS50_720X59P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x21, 0x08});
inline constexpr KLVKey PC_AVC_INTRA_CLASS50_720X50P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x21, 0x09});
inline constexpr KLVKey PC_AVC_HIGH_422_INTRA = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x30, 0x01});
// Class 100 is 0x31 in byte 14, next to the plain High 4:2:2 intra profile at 0x30. Class 200
// follows at 0x32, which is not to be confused with the 0x32 in byte 13 that all intra codings
// share.
inline constexpr MaskedLabel MASK_PC_AVC_INTRA_CLASS100 = label_detail::pictureCodingMask(0x0A, {0x01, 0x32, 0x31, 0x00});
inline constexpr KLVKey PC_AVC_INTRA_CLASS100_1080X59I = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x31, 0x01});
inline constexpr KLVKey PC_AVC_INTRA_CLASS100_1080X50I = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x31, 0x02});
inline constexpr KLVKey PC_AVC_INTRA_CLASS100_1080X29P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x31, 0x03});
inline constexpr KLVKey PC_AVC_INTRA_CLASS100_1080X25P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x31, 0x04});
inline constexpr KLVKey PC_AVC_INTRA_CLASS100_720X59P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x31, 0x08});
inline constexpr KLVKey PC_AVC_INTRA_CLASS100_720X50P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x31, 0x09});
inline constexpr MaskedLabel MASK_PC_AVC_INTRA_CLASS200 = label_detail::pictureCodingMask(0x0A, {0x01, 0x32, 0x32, 0x00});
inline constexpr KLVKey PC_AVC_INTRA_CLASS200_1080X59I = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x32, 0x01});
inline constexpr KLVKey PC_AVC_INTRA_CLASS200_1080X50I = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x32, 0x02});
inline constexpr KLVKey PC_AVC_INTRA_CLASS200_1080X29P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x32, 0x03});
inline constexpr KLVKey PC_AVC_INTRA_CLASS200_1080X25P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x32, 0x04});
inline constexpr KLVKey PC_AVC_INTRA_CLASS200_720X59P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x32, 0x08});
inline constexpr KLVKey PC_AVC_INTRA_CLASS200_720X50P = label_detail::pictureCoding(0x0A, {0x01, 0x32, 0x32, 0x09});
inline constexpr KLVKey PC_AVC_HIGH_444_INTRA = label_detail::pictureCoding(0x0D, {0x01, 0x32, 0x40, 0x01});
inline constexpr KLVKey PC_AVC_CAVLC_444_INTRA = label_detail::pictureCoding(0x0D, {0x01, 0x32, 0x50, 0x01});

// The maker's private codings.
inline constexpr KLVKey PC_ORVANE_41_02_01_03 =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0E, 0x06, 0x41, 0x02, 0x01, 0x03, 0x03, 0x01});
// The three 41_02_01 codings differ in byte 13 alone, the last number of the name. With 0x0E in
// byte 8, none of the MASK_PC_ masks matches them, but MASK_PRIVATE_LABEL does.
inline constexpr KLVKey PC_ORVANE_41_02_01_04 =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0E, 0x06, 0x41, 0x02, 0x01, 0x04, 0x03, 0x01});
inline constexpr KLVKey PC_ORVANE_41_02_01_05 =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0E, 0x06, 0x41, 0x02, 0x01, 0x05, 0x03, 0x01});
inline constexpr KLVKey PC_ORVANE_RAW_03_01_01 = label_detail::orvaneRawCoding(0x03, 0x01, 0x01);
inline constexpr KLVKey PC_ORVANE_RAW_03_01_02 = label_detail::orvaneRawCoding(0x03, 0x01, 0x02);
inline constexpr KLVKey PC_ORVANE_RAW_03_02_01 = label_detail::orvaneRawCoding(0x03, 0x02, 0x01);
inline constexpr KLVKey PC_ORVANE_RAW_03_02_02 = label_detail::orvaneRawCoding(0x03, 0x02, 0x02);
inline constexpr KLVKey PC_ORVANE_RAW_03_03_01 = label_detail::orvaneRawCoding(0x03, 0x03, 0x01);
inline constexpr KLVKey PC_ORVANE_RAW_03_03_02 = label_detail::orvaneRawCoding(0x03, 0x03, 0x02);
inline constexpr KLVKey PC_ORVANE_RAW_03_04_01 = label_detail::orvaneRawCoding(0x03, 0x04, 0x01);
inline constexpr KLVKey PC_ORVANE_RAW_03_04_02 = label_detail::orvaneRawCoding(0x03, 0x04, 0x02);
inline constexpr KLVKey PC_ORVANE_RAW_04_02_01 = label_detail::orvaneRawCoding(0x04, 0x02, 0x01);
inline constexpr KLVKey PC_ORVANE_RAW_04_03_01 = label_detail::orvaneRawCoding(0x04, 0x03, 0x01);

// Sound codings, descriptive metadata, private properties and metadata keys.
inline constexpr KLVKey SC_UNCOMPRESSED =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x04, 0x02, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00});
// Parts from SC_UNCOMPRESSED at byte 11, 0x02 against 0x01; the different version bytes do not
// count.
inline constexpr KLVKey SC_ALAW =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x04, 0x02, 0x02, 0x02, 0x03, 0x01, 0x01, 0x00});
inline constexpr KLVKey DMS_TEXT_BASED =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0C, 0x0D, 0x01, 0x04, 0x01, 0x04, 0x01, 0x01, 0x00});
// A property key, yet it has the private label prefix and matches MASK_PRIVATE_LABEL. That mask
// alone does not show that a key is an operational pattern, container or coding.
inline constexpr KLVKey KEY_ORVANE_PICTURE_PROPERTY =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x06, 0x06, 0x02, 0x02, 0x01, 0x00, 0x00});
inline constexpr KLVKey KEY_ORVANE_DARK_PROPERTY_0001 = mxfkeys::PROPERTY_ORDER_HINT;
inline constexpr KLVKey KEY_ORVANE_DARK_PROPERTY_0002 = mxfkeys::PRIMED_SET_ORDER;
// Bytes 10 and 11 are zero and so free, which lets one mask cover a family of properties numbered
// there. Byte 7 (0xC1) is skipped as well, although this identifier does not begin with the SMPTE
// prefix.
inline constexpr MaskedLabel MASK_ORVANE_DARK_PROPERTY = maskedLabel(
    makeKLVKey({0x9C, 0xEF, 0x38, 0xE7, 0xD8, 0x04, 0x25, 0xC1, 0xC3, 0xD2, 0x00, 0x00, 0x9C, 0xAD, 0x11, 0xE0}));
inline constexpr KLVKey KEY_NRT_XML_METADATA =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x03, 0x01, 0x02, 0x20, 0x01, 0x00, 0x00, 0x00});
// Not a SMPTE label: it has no 06 0E 2B 34 prefix. When held as a KLVKey it still follows that
// type's equality, which skips byte 7.
inline constexpr KLVKey NRT_METADATA_PAYLOAD_SCHEME_ID =
    makeKLVKey({0x8A, 0x39, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x78, 0x6D, 0x4D, 0x20, 0x82, 0x80, 0x11, 0xDE});
inline constexpr KLVKey KEY_ESSENCE_MARK =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x03, 0x01, 0x02, 0x0A, 0x02, 0x00, 0x00, 0x00});
// Differs from KEY_ESSENCE_MARK in byte 13 alone, 0x01 against 0x00. Both are full keys, so a
// reader that handles both forms has to compare with each.
inline constexpr KLVKey KEY_ESSENCE_MARK_WIDE =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x03, 0x01, 0x02, 0x0A, 0x02, 0x01, 0x00, 0x00});

// The index segment's property labels and local tags.
inline constexpr KLVKey PROP_INSTANCE_UID = mxfkeys::propertyKey(0x01, {0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00});
inline constexpr KLVKey PROP_EDIT_UNIT_BYTE_COUNT = mxfkeys::propertyKey(0x04, {0x04, 0x06, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00});
// The index and body stream identifiers differ in a single byte, 0x05 against 0x04, and their
// local tags run the other way round: 0x3F06 for index and 0x3F07 for body. Swapping them would
// tie an index to the wrong stream.
inline constexpr KLVKey PROP_INDEX_SID = mxfkeys::propertyKey(0x04, {0x01, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00});
inline constexpr KLVKey PROP_BODY_SID = mxfkeys::propertyKey(0x04, {0x01, 0x03, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00});
inline constexpr KLVKey PROP_SLICE_COUNT = mxfkeys::propertyKey(0x04, {0x04, 0x04, 0x04, 0x01, 0x01, 0x00, 0x00, 0x00});
inline constexpr KLVKey PROP_DELTA_ENTRY_ARRAY = mxfkeys::propertyKey(0x05, {0x04, 0x04, 0x04, 0x01, 0x06, 0x00, 0x00, 0x00});
inline constexpr KLVKey PROP_INDEX_ENTRY_ARRAY = mxfkeys::propertyKey(0x05, {0x04, 0x04, 0x04, 0x02, 0x05, 0x00, 0x00, 0x00});
inline constexpr KLVKey PROP_INDEX_EDIT_RATE = mxfkeys::propertyKey(0x05, {0x05, 0x30, 0x04, 0x06, 0x00, 0x00, 0x00, 0x00});
inline constexpr KLVKey PROP_INDEX_START_POSITION = mxfkeys::propertyKey(0x05, {0x07, 0x02, 0x01, 0x03, 0x01, 0x0A, 0x00, 0x00});
inline constexpr KLVKey PROP_INDEX_DURATION = mxfkeys::propertyKey(0x05, {0x07, 0x02, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00});
// Has no entry in INDEX_LOCAL_TAGS, so a search of that table for this property finds nothing.
inline constexpr KLVKey PROP_POS_TABLE_COUNT = mxfkeys::propertyKey(0x05, {0x04, 0x04, 0x04, 0x01, 0x07, 0x00, 0x00, 0x00});

// Pairs each two-byte local tag with the full property label it stands for, in ascending tag
// order. The stated size must follow the list: an eleventh entry would not compile, while removing
// one without lowering the 10 would leave an empty entry with tag 0 at the end.
inline constexpr MXFPrimerEntry INDEX_LOCAL_TAGS[10] = {
    {0x3C0A, PROP_INSTANCE_UID},      {0x3F05, PROP_EDIT_UNIT_BYTE_COUNT}, {0x3F06, PROP_INDEX_SID},
    {0x3F07, PROP_BODY_SID},          {0x3F08, PROP_SLICE_COUNT},          {0x3F09, PROP_DELTA_ENTRY_ARRAY},
    {0x3F0A, PROP_INDEX_ENTRY_ARRAY}, {0x3F0B, PROP_INDEX_EDIT_RATE},      {0x3F0C, PROP_INDEX_START_POSITION},
    {0x3F0D, PROP_INDEX_DURATION},
};

// Diagnostic identifiers of the validators' reports: 4C.50.pp.nn.95.D8.11.E1.BB.B2.10.9A.DD.4A.C6.8C.
// Their bytes as constants; the DIAG_ identifiers below, in the form the error handler takes, are
// made from them when the library is loaded.
namespace diagnostic_bytes {
// The two arguments are pp and nn of the form above. They are the identity of a report, so give a
// new diagnostic an unused pair and do not renumber the existing ones.
inline constexpr KLVKey UNSPECIFIED = label_detail::diagnostic(0x00, 0x00);
inline constexpr KLVKey OPERATIONAL_PATTERN = label_detail::diagnostic(0x00, 0x01);
inline constexpr KLVKey ESSENCE_CONTAINER = label_detail::diagnostic(0x00, 0x02);
inline constexpr KLVKey PARTITION_KIND = label_detail::diagnostic(0x00, 0x03);
inline constexpr KLVKey PARTITION_STATUS = label_detail::diagnostic(0x00, 0x04);
inline constexpr KLVKey MISSING_FOOTER = label_detail::diagnostic(0x00, 0x05);
inline constexpr KLVKey MISSING_RANDOM_INDEX = label_detail::diagnostic(0x00, 0x06);
inline constexpr KLVKey KLV_ALIGNMENT = label_detail::diagnostic(0x00, 0x07);
inline constexpr KLVKey HEADER_BYTE_COUNT = label_detail::diagnostic(0x00, 0x08);
inline constexpr KLVKey BODY_SID = label_detail::diagnostic(0x00, 0x09);
inline constexpr KLVKey INDEX_SID = label_detail::diagnostic(0x00, 0x0A);
inline constexpr KLVKey MISSING_PROPERTY = label_detail::diagnostic(0x00, 0x0B);
inline constexpr KLVKey UNEXPECTED_VALUE = label_detail::diagnostic(0x00, 0x0C);
// The one identifier with 0x01 in byte 2. Its nn equals that of OPERATIONAL_PATTERN, so both bytes
// are needed to tell the reports apart.
inline constexpr KLVKey ODD_POSITION = label_detail::diagnostic(0x01, 0x01);
inline constexpr KLVKey UNEXPECTED_PROPERTY = label_detail::diagnostic(0x00, 0x0D);
inline constexpr KLVKey USER_STAMP = label_detail::diagnostic(0x00, 0x0E);
inline constexpr KLVKey MXF_VERSION = label_detail::diagnostic(0x00, 0x0F);
inline constexpr KLVKey CONTINUITY_COUNT = label_detail::diagnostic(0x00, 0x10);
inline constexpr KLVKey SYSTEM_ITEM_CONTENT = label_detail::diagnostic(0x00, 0x11);
}  // namespace diagnostic_bytes

// Defined in one source file and filled in during start-up. C++ sets no order between the start-up
// of separate source files, so another file's static initialiser must not read these; the
// diagnostic_bytes constants can be used there instead.
extern const MXFUID DIAG_UNSPECIFIED;
extern const MXFUID DIAG_OPERATIONAL_PATTERN;
extern const MXFUID DIAG_ESSENCE_CONTAINER;
extern const MXFUID DIAG_PARTITION_KIND;
extern const MXFUID DIAG_PARTITION_STATUS;
extern const MXFUID DIAG_MISSING_FOOTER;
extern const MXFUID DIAG_MISSING_RANDOM_INDEX;
extern const MXFUID DIAG_KLV_ALIGNMENT;
extern const MXFUID DIAG_HEADER_BYTE_COUNT;
extern const MXFUID DIAG_BODY_SID;
extern const MXFUID DIAG_INDEX_SID;
extern const MXFUID DIAG_MISSING_PROPERTY;
extern const MXFUID DIAG_UNEXPECTED_VALUE;
extern const MXFUID DIAG_ODD_POSITION;
extern const MXFUID DIAG_UNEXPECTED_PROPERTY;
extern const MXFUID DIAG_USER_STAMP;
extern const MXFUID DIAG_MXF_VERSION;
extern const MXFUID DIAG_CONTINUITY_COUNT;
extern const MXFUID DIAG_SYSTEM_ITEM_CONTENT;

// Rationals.
inline constexpr MXFRational RATE_23_98{24000, 1001};
inline constexpr MXFRational RATE_24{24, 1};
inline constexpr MXFRational RATE_25{25, 1};
// Kept as an exact fraction, since 29.97 is only a rounding. At 48000 samples a second a frame
// lasts 48000 × 1001 ÷ 30000 = 1601.6 samples, which is why whole sample counts per edit unit need
// rounding.
inline constexpr MXFRational RATE_29_97{30000, 1001};
inline constexpr MXFRational RATE_30{30, 1};
// This rate and 48/1 are not among the rates that the index segment alignment functions list as
// valid, though they belong to the ten rates named here.
inline constexpr MXFRational RATE_47_95{48000, 1001};
inline constexpr MXFRational RATE_48{48, 1};
inline constexpr MXFRational RATE_50{50, 1};
inline constexpr MXFRational RATE_59_94{60000, 1001};
inline constexpr MXFRational RATE_60{60, 1};
inline constexpr MXFRational RATIO_1_2{1, 2};
// One half slowed by 1000/1001, that is 500/1001, for use beside the fractional rates as 1/2 is
// beside the whole ones.
inline constexpr MXFRational RATIO_500_1001{500, 1001};
inline constexpr MXFRational RATIONAL_ZERO{0, 1};
inline constexpr MXFRational ASPECT_4_3{4, 3};
inline constexpr MXFRational ASPECT_16_9{16, 9};
// Stored in lowest terms: 2048 and 1556 divided by 4 give 512 and 389. The next one is 2048 and
// 1080 divided by 8, giving 256 and 135.
inline constexpr MXFRational ASPECT_2048_1556{512, 389};
inline constexpr MXFRational ASPECT_2048_1080{256, 135};
// Both terms are zero, unlike RATIONAL_ZERO, whose denominator is 1. It marks an aspect ratio that
// is not set and must not be used as a divisor.
inline constexpr MXFRational ASPECT_ZERO{0, 0};

// Picture sizes (width, height).
inline constexpr LabelPair SIZE_720X288{720, 288};
inline constexpr LabelPair SIZE_720X243{720, 243};
inline constexpr LabelPair SIZE_720X240{720, 240};
inline constexpr LabelPair SIZE_1440X1080{1440, 1080};
// The height of one field, half of 1080. The heights 288, 243, 240 and the other 540 are field
// heights too, so a frame height has to be halved before it is compared with them.
inline constexpr LabelPair SIZE_1440X540{1440, 540};
inline constexpr LabelPair SIZE_960X720{960, 720};
inline constexpr LabelPair SIZE_1280X720{1280, 720};
inline constexpr LabelPair SIZE_1920X1080{1920, 1080};
inline constexpr LabelPair SIZE_1920X540{1920, 540};
inline constexpr LabelPair SIZE_2048X1080{2048, 1080};
inline constexpr LabelPair SIZE_2048X1556{2048, 1556};
inline constexpr LabelPair SIZE_3840X2160{3840, 2160};
inline constexpr LabelPair SIZE_4096X2160{4096, 2160};
inline constexpr LabelPair SIZE_352X240{352, 240};
inline constexpr LabelPair SIZE_352X288{352, 288};
inline constexpr LabelPair SIZE_ZERO{0, 0};

// Subsamplings (horizontal, vertical).
inline constexpr LabelPair SUBSAMPLING_444{1, 1};
// The numbers are divisors of the chroma resolution, so 4:2:2 is {2, 1}: half the width, full
// height. 4:2:0 halves both and is {2, 2}.
inline constexpr LabelPair SUBSAMPLING_422{2, 1};
inline constexpr LabelPair SUBSAMPLING_420{2, 2};
inline constexpr LabelPair SUBSAMPLING_411{4, 1};
inline constexpr LabelPair SUBSAMPLING_311{3, 1};
// Stands for "not set". Code that divides a picture size by the subsampling has to rule this value
// out first.
inline constexpr LabelPair SUBSAMPLING_ZERO{0, 0};

// Video line maps (first field line, second field line).
inline constexpr LabelPair LINE_MAP_42_0{42, 0};
// A zero in second place means that there is no second field line, as with progressive pictures.
inline constexpr LabelPair LINE_MAP_21_584{21, 584};
// The fields start half a frame apart, rounded up: 1125 lines give 563, and 21 + 563 = 584. In the
// same way 625 lines give 313 (7 and 320, 23 and 336) and 525 lines give 263 (7 and 270, 23 and
// 286).
inline constexpr LabelPair LINE_MAP_26_0{26, 0};
inline constexpr LabelPair LINE_MAP_7_320{7, 320};
inline constexpr LabelPair LINE_MAP_23_336{23, 336};
inline constexpr LabelPair LINE_MAP_7_270{7, 270};
inline constexpr LabelPair LINE_MAP_23_286{23, 286};
// One line less than LINE_MAP_23_336, a distance of 312 and not 313. The two are separate values,
// so code that accepts both has to compare with both.
inline constexpr LabelPair LINE_MAP_23_335{23, 335};
inline constexpr LabelPair LINE_MAP_7_285{7, 285};
inline constexpr LabelPair LINE_MAP_32_0{32, 0};
inline constexpr LabelPair LINE_MAP_ZERO{0, 0};

}  // namespace trelkit
