/*
 * Serialises MXF tracks and the structures beneath them: sequences, source clips, timecode and
 * filler components. The setters store values, and each GetData passes mx_length and an
 * item-writing lambda to RenderSet. Objects refer to one another by UID, a track to its sequence
 * and a sequence to its components, so the caller has to supply matching keys. Constructors that
 * take a track or video-standard code derive the data definition or the timecode settings from it.
 */
#include "vardo/Header/track.h"

#include "SetCoding.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace vardo;

namespace {

// Whole set sizes, including 40 bytes up to the end of the instance UID item. A track adds 8 + 8 +
// 12 + 12 + 20 = 60 for its items, giving 100. Adding or resizing an item in a GetData means
// changing the matching constant.
constexpr unsigned int kTrackLength = 100;
// Counts the component batch as empty: 40 + 20 + 12 + 12, where the last 12 are the item header
// and the batch header.
constexpr unsigned int kSequenceBaseLength = 84;
constexpr unsigned int kSourceClipLength = 128;
constexpr unsigned int kTimecodeLength = 95;
constexpr unsigned int kFillerLength = 72;

constexpr unsigned int kTimecodeMask = 0x31000;
constexpr unsigned int kPictureMask = 0x30F00;
constexpr unsigned int kSoundMask = 0x300FF;
constexpr unsigned int kDataMask = 0x32000;

constexpr MXFKEYTag kNoDefinition{};

// True when code has no bit outside mask. Code 0 therefore fits every mask, and the order of the
// tests below decides its result.
bool Within(unsigned int code, unsigned int mask) { return (code & ~mask) == 0; }

// 0x30100 has a bit outside the timecode mask but fits the picture mask, so it gives
// LABEL_PICTURE. 0x30101 mixes picture and sound bits, fits no mask and ends at kNoDefinition.
MXFKEYTag SequenceDefinition(unsigned int code) {
    if (Within(code, kTimecodeMask)) return LABEL_TIMECODE;
    if (Within(code, kPictureMask)) return LABEL_PICTURE;
    if (Within(code, kSoundMask)) return LABEL_SOUND;
    if (Within(code, kDataMask)) return LABEL_DATA;
    return kNoDefinition;
}

// Has no timecode case: 0x31000 gives LABEL_TIMECODE for a sequence but kNoDefinition here.
MXFKEYTag ClipDefinition(unsigned int code) {
    if (Within(code, kPictureMask)) return LABEL_PICTURE;
    if (Within(code, kSoundMask)) return LABEL_SOUND;
    if (Within(code, kDataMask)) return LABEL_DATA;
    return kNoDefinition;
}

// These are the three standards for which GetTimecodeEditRate returns 25/1; the two lists must
// agree.
bool Is25Frame(unsigned int videoStandard) {
    return videoStandard == 0x010000B2 || videoStandard == 0x02000099 || videoStandard == 0x020000B2;
}

}  // namespace

// ---- CTrack ----

CTrack::CTrack() : CMXFHeaderBase(KEY_TRACK, kTrackLength) {}

long CTrack::SetTrackID(unsigned int trackID) {
    mx_trackID = trackID;
    return kMXFSuccess;
}

long CTrack::SetTrackNumber(unsigned int trackNumber) {
    mx_trackNumber = trackNumber;
    return kMXFSuccess;
}

long CTrack::SetOrigin(long long origin) {
    mx_origin = origin;
    return kMXFSuccess;
}

long CTrack::SetEditRate(MXFRATIONALTag rate) {
    mx_editRate = rate;
    return kMXFSuccess;
}

long CTrack::SetSequence(MXFKEYTag sequenceUID) {
    mx_sequence = sequenceUID;
    return kMXFSuccess;
}

long CTrack::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x4801, 4);
        w.U32(mx_trackID);
        w.Item(0x4804, 4);
        w.U32(mx_trackNumber);
        w.Item(0x4B01, 8);
        w.Rational(mx_editRate);
        w.Item(0x4B02, 8);
        w.U64(static_cast<uint64_t>(mx_origin));
        w.Item(0x4803, 16);
        w.Key(mx_sequence);
    });
}

// ---- CSequence ----

CSequence::CSequence(unsigned int trackCode)
    : CMXFHeaderBase(KEY_SEQUENCE, kSequenceBaseLength), mx_dataDefinition(SequenceDefinition(trackCode)) {}

long CSequence::SetDuration(long long duration) {
    mx_duration = duration;
    return kMXFSuccess;
}

long CSequence::AddComponent(MXFKEYTag componentUID) {
    const long result = mx_components.Add(componentUID);
    // GetData does not recompute the length, so it has to be updated here. Two components give 84
    // + 32 = 116 bytes.
    mx_length = kSequenceBaseLength + 16 * mx_components.Count();
    return result;
}

long CSequence::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x0201, 16);
        w.Key(mx_dataDefinition);
        w.Item(0x0202, 8);
        w.U64(static_cast<uint64_t>(mx_duration));
        w.Item(0x1001, static_cast<uint16_t>(mx_components.CodedLength()));
        w.Batch(mx_components);
    });
}

// ---- CSourceComponent ----

CSourceComponent::CSourceComponent(unsigned int trackCode)
    : CMXFHeaderBase(KEY_SOURCE_CLIP, kSourceClipLength), mx_dataDefinition(ClipDefinition(trackCode)) {}

long CSourceComponent::SetTrackID(unsigned int sourceTrackID) {
    mx_sourceTrackID = sourceTrackID;
    return kMXFSuccess;
}

long CSourceComponent::SetDuration(long long duration) {
    mx_duration = duration;
    return kMXFSuccess;
}

long CSourceComponent::SetStartPosition(long long position) {
    mx_startPosition = position;
    return kMXFSuccess;
}

long CSourceComponent::SetPackageID(MXFUMIDTag sourcePackageID) {
    mx_sourcePackage = sourcePackageID;
    return kMXFSuccess;
}

long CSourceComponent::GetPackageID(MXFUMIDTag& out) const {
    out = mx_sourcePackage;
    return kMXFSuccess;
}

long CSourceComponent::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x0201, 16);
        w.Key(mx_dataDefinition);
        w.Item(0x1201, 8);
        w.U64(static_cast<uint64_t>(mx_startPosition));
        w.Item(0x0202, 8);
        w.U64(static_cast<uint64_t>(mx_duration));
        w.Item(0x1101, 32);
        w.Umid(mx_sourcePackage);
        w.Item(0x1102, 4);
        w.U32(mx_sourceTrackID);
    });
}

// ---- CTimecodeComponent ----

CTimecodeComponent::CTimecodeComponent(unsigned int videoStandard)
    : CMXFHeaderBase(KEY_TIMECODE_COMPONENT, kTimecodeLength),
      mx_25Frame(Is25Frame(videoStandard)),
      mx_base(mx_25Frame ? 25 : videoStandard == 0x02000058 ? 24 : 30),
      mx_dropFrame(mx_25Frame ? 0 : 1) {}

long CTimecodeComponent::SetDuration(long long duration) {
    mx_duration = duration;
    return kMXFSuccess;
}

long CTimecodeComponent::SetStartTimecode(long long frames, bool dropFrame) {
    mx_start = frames;
    // A drop-frame request is ignored for the 25-frame standards, whose flag stays 0.
    mx_dropFrame = (dropFrame && !mx_25Frame) ? 1 : 0;
    return kMXFSuccess;
}

long CTimecodeComponent::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x0201, 16);
        w.Key(LABEL_TIMECODE);
        w.Item(0x0202, 8);
        w.U64(static_cast<uint64_t>(mx_duration));
        w.Item(0x1502, 2);
        // The constructor sets this to 25 for the 25-frame standards, 24 for 0x02000058 and 30 for
        // anything else, 0x0200007C included.
        w.U16(mx_base);
        w.Item(0x1501, 8);
        w.U64(static_cast<uint64_t>(mx_start));
        w.Item(0x1503, 1);
        w.U8(mx_dropFrame);
    });
}

// ---- CFillerComponent ----

CFillerComponent::CFillerComponent(unsigned int videoStandard, unsigned int trackCode, unsigned int samplingRate)
    : CMXFHeaderBase(KEY_FILLER_COMPONENT, kFillerLength),
      mx_videoStandard(videoStandard),
      mx_trackCode(trackCode),
      mx_samplingRate(samplingRate == 96000 ? 96000 : 48000),
      mx_picture(Within(trackCode, kPictureMask)) {}

// Takes a count of video frames. Picture filler stores it unchanged; other track codes convert it
// to samples at 48000 or 96000, so the stored unit depends on the constructor's arguments.
long CFillerComponent::SetDuration(long long frames) {
    mx_duration = mx_picture ? frames : DurationToAudioSample(mx_videoStandard, frames, mx_samplingRate);
    return kMXFSuccess;
}

long CFillerComponent::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x0201, 16);
        // Whatever is not picture is labelled sound, matching the unit chosen in SetDuration.
        w.Key(mx_picture ? LABEL_PICTURE : LABEL_SOUND);
        w.Item(0x0202, 8);
        w.U64(static_cast<uint64_t>(mx_duration));
    });
}
