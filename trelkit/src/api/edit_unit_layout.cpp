/*
 * Works out how many bytes the elements of an edit unit take and where they start, so that index
 * tables can point at them. cbeEditUnitLayout handles units of constant size and turns the element
 * sizes into running offsets, while vbeDeltaEntries handles units whose picture size varies. Both
 * rely on cbeElementPlace for padding and on soundSamplesPerEditUnit for sound. The other exported
 * functions derive labels, a sound key and alignments from the format and rates. Nothing is kept
 * between calls.
 */
#include "trelkit/api/edit_unit_layout.h"

#include "trelkit/api/essence_rates.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/picture_tables.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/rates.h"

namespace trelkit {

namespace {

struct Alignment {
    MXFRational rate;
    uint32_t avc;
    uint32_t mpeg;
};

// The two columns differ only at 50/1, so that row shows whether a caller uses the right one.
const Alignment kAlignments[] = {
    {{24000, 1001}, 4096, 4096}, {{24, 1}, 4096, 4096}, {{25, 1}, 4096, 4096},
    {{30000, 1001}, 5120, 5120}, {{30, 1}, 5120, 5120}, {{50, 1}, 7680, 8192},
    {{60000, 1001}, 9728, 9728}, {{60, 1}, 9728, 9728},
};

const Alignment& findAlignment(const MXFRational& editRate) {
    for (const Alignment& row : kAlignments)
        if (equalRationals(row.rate, editRate)) return row;
    throw util::assertion_failure("valid edit rate");
}

const MXFRational k48kHz{48000, 1};
const uint32_t kSystemItemPlace = 512;
const uint32_t kKAG = 512;

// Rounds up to whole bytes: 16 bits give 2, while 20 and 24 bits both give 3.
uint32_t bytesPerSample(TrelkitMasterMetadata& metadata) { return (metadata.getQuantizationBits() + 7) / 8; }

// Bits per second to bytes per frame at `rate`, in 64 bits: 1001 times a bit rate leaves 32.
uint32_t bytesPerFrame(uint32_t bitRate, const MXFRational& rate) {
    util::assertion_check(rate.numerator != 0, "valid edit rate");
    // Fractions are dropped: 50000000 bits at 25/1 give 250000 bytes, and at 30000/1001 they give
    // 208541.
    return static_cast<uint32_t>(int64_t(bitRate) * rate.denominator / rate.numerator / 8);
}

uint32_t displayWidth(TrelkitMasterMetadata& metadata) {
    const uint32_t width = metadata.getDisplaySize().first;
    return width == 2048 ? 1920 : width;
}

}  // namespace

// An element that already ends on a boundary takes just its own size. Otherwise the gap must hold
// another element header, so that size is added before rounding up. An element ending one byte
// short of a boundary therefore runs on to a later one.
uint32_t cbeElementPlace(uint32_t valueSize, uint32_t headerSize, uint32_t alignment) {
    const uint64_t element = uint64_t(valueSize) + headerSize;
    uint64_t place = element;
    if (element % alignment != 0) {
        place = element + kElementHeaderSize;
        if (place % alignment != 0) place = (place / alignment + 1) * alignment;
    }
    return static_cast<uint32_t>(place);
}

uint16_t soundSamplesPerEditUnit(const MXFRational& editRate, const MXFRational& samplingRate) {
    util::assertion_check(editRate.numerator != 0, "valid edit rate");
    MXFRational rate = samplingRate;
    // A sampling rate with a zero part counts as unset and becomes 48000/1, which also keeps the
    // divisor from being zero.
    if (rate.numerator == 0 || rate.denominator == 0) rate = MXFRational{48000, 1};
    const int64_t dividend = int64_t(rate.numerator) * editRate.denominator;
    const int64_t divisor = int64_t(rate.denominator) * editRate.numerator;
    int64_t samples = dividend / divisor;
    // Division truncates toward zero, which is already the ceiling for a negative quotient, so
    // only an inexact positive one is raised.
    if (samples * divisor != dividend && (dividend < 0) == (divisor < 0)) ++samples;
    return static_cast<uint16_t>(samples);
}

// Keys for the channels of one unit differ only in the last byte. The channel number is stored as
// passed, without adding one.
KLVKey aes3SoundElementKey(uint32_t channelCount, uint32_t channel) {
    KLVKey key = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x00, 0x03, 0x00});
    key.bytes[13] = static_cast<unsigned char>(channelCount);
    key.bytes[15] = static_cast<unsigned char>(channel);
    return key;
}

// The picture label comes first and the multiple-wrappings label last, added only when at least
// two labels are present. Format 0 gets no separate sound label, so with sound alone its batch
// stays at one entry.
std::vector<KLVKey> essenceContainerBatch(uint32_t essenceFormat, int32_t bitRate, const MXFRational& editRate,
                                          bool hasSound, bool hasANC) {
    std::vector<KLVKey> batch{pictureEssenceContainer(essenceFormat, bitRate, editRate)};
    if (hasSound && essenceFormat != 0) batch.push_back(essenceFormat == 3 ? EC_ALAW_CUSTOM : EC_AES3_FRAME);
    if (hasANC) batch.push_back(EC_ANC);
    if (batch.size() >= 2) batch.push_back(EC_MULTIPLE_WRAPPINGS);
    return batch;
}

// Sizes are gathered in stream order: system item, picture, sound, then ancillary data. Index
// deltas depend on that order, so a new element must be pushed where it is written. Format 3 has
// no constant layout here and is refused.
CBEEditUnitLayout cbeEditUnitLayout(TrelkitMasterMetadata& metadata) {
    const int format = metadata.getEssenceFormat();
    util::assertion_check(format >= 0 && format <= 5 && format != 3, "valid essence format");
    const MXFRational editRate = metadata.getEditRate();
    const uint32_t channels = metadata.getChannelCount();
    CBEEditUnitLayout layout;
    layout.places.push_back(kSystemItemPlace);
    const auto place = [&](uint32_t value) { layout.places.push_back(cbeElementPlace(value, kElementHeaderSize, kKAG)); };
    // With ownRate set, channels may differ in size because each uses its own sampling rate;
    // otherwise 48000/1 applies to all. Zero channels add no places.
    const auto channelSound = [&](bool ownRate) {
        for (uint32_t channel = 0; channel < channels; ++channel) {
            const MXFRational rate = ownRate ? metadata.getAudioSamplingRate(channel) : k48kHz;
            place(soundSamplesPerEditUnit(editRate, rate) * bytesPerSample(metadata));
        }
    };
    switch (format) {
        case 0:
            place(bytesPerFrame(metadata.getBitRate(), editRate));
            place(soundSamplesPerEditUnit(editRate, k48kHz) * 32u + 4u);  // eight AES3 channels and a header
            break;
        case 1:
            place(dvFrameSize(editRate));
            channelSound(false);
            break;
        case 2: {
            util::assertion_check(metadata.getBitRate() != 0, "valid bit rate");
            // The frame size uses the rate returned by checkedRoundedFrameRate, while sound still
            // uses the exact edit rate.
            place(bytesPerFrame(metadata.getBitRate(), checkedRoundedFrameRate(editRate)));
            channelSound(true);
            if (metadata.hasANCData()) place((lookupEditRate(editRate) ? 3 : 6) * displayWidth(metadata));
            break;
        }
        case 4: {
            const uint16_t profileAndLevel = metadata.getProfileAndLevel();
            const uint32_t alignment = (profileAndLevel & 0x0f) == 2 ? 4096 : 8192;
            // Raw pictures have their own header size and a coarser alignment than the 512 bytes
            // used elsewhere, so the place helper cannot be used.
            layout.places.push_back(cbeElementPlace(
                rawPictureElementSize(profileAndLevel, metadata.getDisplaySize().first), kRawElementHeaderSize, alignment));
            channelSound(true);
            // Pushed without padding because 11776 is already 23 times 512.
            if (metadata.hasANCData()) layout.places.push_back(11776);
            break;
        }
        default: {
            util::assertion_check(metadata.getBitRate() != 0, "valid bit rate");
            const uint32_t coded = bytesPerFrame(metadata.getBitRate(), checkedRoundedFrameRate(editRate));
            // The margin on top of the coded size depends on picture height: 500000 coded bytes at
            // height 1080 become 509728 before alignment.
            place(coded + (metadata.getDisplaySize().second == 720 ? 5632 : 9728));
            channelSound(true);
            if (metadata.hasANCData()) layout.places.push_back(metadata.isProgressive() ? 2560 : 5632);
            break;
        }
    }
    // The running total is stored before the element's size is added, so each delta is the sum of
    // the places before it. Places of 512, 1024 and 2048 give deltas 0, 512 and 1536, and a total
    // of 3584.
    for (uint32_t size : layout.places) {
        MXFIndexTableSegment::DeltaEntry entry;
        entry.ElementDelta = layout.editUnitByteCount;
        layout.deltaEntries.push_back(entry);
        layout.editUnitByteCount += size;
    }
    return layout;
}

// Only the system item and picture have offsets fixed from the start of the unit. What follows a
// picture of varying size goes in slice 1, where offsets restart at zero.
std::vector<MXFIndexTableSegment::DeltaEntry> vbeDeltaEntries(TrelkitMasterMetadata& metadata) {
    std::vector<MXFIndexTableSegment::DeltaEntry> entries(2);
    // Position index -1 marks a picture that may be reordered; with a GOP of one picture there is
    // nothing to reorder.
    entries[1].PosTableIndex = metadata.getMaxGOP() == 1 ? 0 : -1;
    entries[1].ElementDelta = kSystemItemPlace;
    uint32_t offset = 0;
    const auto next = [&] {
        MXFIndexTableSegment::DeltaEntry entry;
        entry.Slice = 1;
        entry.ElementDelta = offset;
        entries.push_back(entry);
    };
    const uint32_t channels = metadata.getChannelCount();
    for (uint32_t channel = 0; channel < channels; ++channel) {
        // The entry is added before the offset grows, so the first channel sits at 0 and the
        // ancillary entry lands after the last channel.
        next();
        offset += cbeElementPlace(soundSamplesPerEditUnit(metadata.getEditRate(), k48kHz) * bytesPerSample(metadata),
                                  kElementHeaderSize, kKAG);
    }
    if (metadata.hasANCData()) next();
    return entries;
}

uint32_t avcIndexSegmentAlignment(const MXFRational& editRate) { return findAlignment(editRate).avc; }
uint32_t mpegIndexSegmentAlignment(const MXFRational& editRate) { return findAlignment(editRate).mpeg; }

}  // namespace trelkit
