// The fixed shapes of written edit units: the place an element takes in a constant-bytes-per-edit-
// unit edit unit, sound samples per edit unit, the essence container labels a file declares and
// the index segment alignments of long-GOP files. Stateless; failures are util::assertion_failure.
#pragma once

#include <cstdint>
#include <vector>

#include "trelkit/api/interfaces.h"
#include "trelkit/klv/types.h"
#include "trelkit/mxf/index_values.h"

namespace trelkit {

// Key and four-byte BER length; the raw camera picture uses the eight-byte length.
constexpr uint32_t kElementHeaderSize = 20;
constexpr uint32_t kRawElementHeaderSize = 24;

// The bytes a value of `valueSize` with a `headerSize` KLV header takes when every place is a
// multiple of `alignment`: a fill item cannot be shorter than 20 bytes, so a gap of 1 to 19
// bytes grows the place by a further alignment.
uint32_t cbeElementPlace(uint32_t valueSize, uint32_t headerSize, uint32_t alignment);

// ⌈s × e.denominator ÷ e.numerator⌉ for sampling rate s at edit rate e, kept to 16 bits; a
// sampling rate with a zero term counts as 48000/1. "valid edit rate" for an edit-rate
// numerator of 0.
uint16_t soundSamplesPerEditUnit(const MXFRational& editRate, const MXFRational& samplingRate);

// The frame-wrapped AES3 element key of `channel` (from 0) of `channelCount`: both go in as
// their low bytes.
KLVKey aes3SoundElementKey(uint32_t channelCount, uint32_t channel);

// The picture container, then AES3 (A-law custom for the proxy, none for D-10, whose sound
// lies in its own container) and ANC, with the multiple-wrappings label last when there are
// two or more. The picture container's failures pass through.
std::vector<KLVKey> essenceContainerBatch(uint32_t essenceFormat, int32_t bitRate, const MXFRational& editRate,
                                          bool hasSound, bool hasANC);

// Bytes; "valid edit rate" off 23.98, 24, 25, 29.97, 30, 50, 59.94 and 60.
uint32_t avcIndexSegmentAlignment(const MXFRational& editRate);
uint32_t mpegIndexSegmentAlignment(const MXFRational& editRate);

// One constant-bytes-per-edit-unit edit unit: the places of the system item, the picture (or DV
// compound), the sound of each channel (one eight-channel place for D-10) and ANC, in that order,
// one delta entry at the start of each, and their sum.
struct CBEEditUnitLayout {
    std::vector<uint32_t> places;
    std::vector<MXFIndexTableSegment::DeltaEntry> deltaEntries;
    uint32_t editUnitByteCount = 0;
};

// For D-10, DV, MPEG (as MPEG-4 Studio Profile), raw and AVC (as AVC-Intra); other formats fail
// "valid essence format". "valid bit rate" for a bit rate of 0 (MPEG, AVC), "valid edit rate"
// for an edit-rate numerator of 0 or a rate the picture size is not defined for.
CBEEditUnitLayout cbeEditUnitLayout(TrelkitMasterMetadata& metadata);

// The delta entries of a variable-bytes-per-edit-unit segment: system item and picture in slice
// 0 (the picture reordered unless the GOP is one picture), each channel's 48 kHz sound and then
// ANC in slice 1.
std::vector<MXFIndexTableSegment::DeltaEntry> vbeDeltaEntries(TrelkitMasterMetadata& metadata);

}  // namespace trelkit
