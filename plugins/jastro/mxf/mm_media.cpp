/*
 * Reduces MXF track and descriptor metadata to the compact values a reader works with: packed
 * rates, numeric codes, label texts, clips and a table of sample runs. MMTrack lists the clips of
 * a material track, while the picture and sound media build on MMMedia, which takes the timing
 * from the source track before the derived constructor reads the descriptor. Runs are then
 * appended in order with AddRun, FindRun maps a sample number back to its run, and LimitDuration
 * works from the number of runs, so it belongs after them. Metadata that would give wrong sample
 * counts is refused with an MXError.
 */
#include "mxf/mm_media.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace MXF {

namespace {

// Keys of descriptor properties as 16 dotted hex bytes. The constructors find values by them, so
// one wrong digit means another property.
#define LABEL(name, text) const MXKey16 name = MXKey16::FromText(text)
LABEL(kStoredWidth, "06.0e.2b.34.01.01.01.01.04.01.05.02.02.00.00.00");
LABEL(kStoredHeight, "06.0e.2b.34.01.01.01.01.04.01.05.02.01.00.00.00");
LABEL(kSampledWidth, "06.0e.2b.34.01.01.01.01.04.01.05.01.08.00.00.00");
LABEL(kSampledHeight, "06.0e.2b.34.01.01.01.01.04.01.05.01.07.00.00.00");
LABEL(kDisplayWidth, "06.0e.2b.34.01.01.01.01.04.01.05.01.0c.00.00.00");
LABEL(kDisplayHeight, "06.0e.2b.34.01.01.01.01.04.01.05.01.0b.00.00.00");
LABEL(kDisplayYOffset, "06.0e.2b.34.01.01.01.01.04.01.05.01.0e.00.00.00");
LABEL(kFrameLayout, "06.0e.2b.34.01.01.01.01.04.01.03.01.04.00.00.00");
LABEL(kVideoLineMap, "06.0e.2b.34.01.01.01.02.04.01.03.02.05.00.00.00");
LABEL(kAspectRatio, "06.0e.2b.34.01.01.01.01.04.01.01.01.01.00.00.00");
LABEL(kCaptureGamma, "06.0e.2b.34.01.01.01.02.04.01.02.01.01.01.02.00");
LABEL(kPictureEssenceCoding, "06.0e.2b.34.01.01.01.02.04.01.06.01.00.00.00.00");
LABEL(kComponentDepth, "06.0e.2b.34.01.01.01.02.04.01.05.03.0a.00.00.00");
LABEL(kEssenceContainer, "06.0e.2b.34.01.01.01.02.06.01.01.04.01.02.00.00");
LABEL(kAudioSamplingRate, "06.0e.2b.34.01.01.01.05.04.02.03.01.01.01.00.00");
LABEL(kChannelCount, "06.0e.2b.34.01.01.01.05.04.02.01.01.04.00.00.00");
LABEL(kQuantizationBits, "06.0e.2b.34.01.01.01.04.04.02.03.03.04.00.00.00");
#undef LABEL

// The code goes into coding_. The frame size is used only when the container is mapping 0x11, and
// 0 there means that the coding sets no fixed size.
struct Coding {
    const char* label;
    uint32_t code;
    uint32_t frameSize;
};
const Coding kCodings[] = {
    {"06.0e.2b.34.04.01.01.01.04.01.02.02.71.01.00.00", 2, 917504},
    {"06.0e.2b.34.04.01.01.01.04.01.02.02.71.03.00.00", 3, 606208},
    {"06.0e.2b.34.04.01.01.01.04.01.02.02.71.04.00.00", 4, 0},
    {"06.0e.2b.34.04.01.01.01.04.01.02.02.71.07.00.00", 5, 0},
    {"06.0e.2b.34.04.01.01.01.04.01.02.02.71.08.00.00", 6, 0},
    {"06.0e.2b.34.04.01.01.01.04.01.02.02.71.09.00.00", 7, 0},
    {"06.0e.2b.34.04.01.01.01.04.01.02.02.71.10.00.00", 8, 0},
    {"06.0e.2b.34.04.01.01.01.04.01.02.02.71.11.00.00", 9, 0},
    {"06.0e.2b.34.04.01.01.01.04.01.02.02.71.12.00.00", 10, 0},
    {"06.0e.2b.34.04.01.01.01.04.01.02.02.71.13.00.00", 11, 0},
    {"06.0e.2b.34.04.01.01.0d.04.01.02.02.71.16.00.00", 12, 1835008},
};

// For properties a descriptor has to hold; U32Or is for the optional ones and asks HasObject
// first.
uint32_t U32(const MXKLV& d, const MXKey16& label) { return d.Get<MXSimpleType>(label).GetUInt32(); }
uint32_t U32Or(const MXKLV& d, const MXKey16& label, uint32_t fallback) {
    return d.HasObject(label) ? U32(d, label) : fallback;
}

// A packed rate that cannot hold the ratio would be misreported downstream.
uint32_t PackedRate(const MXRatio& ratio, const char* tag, const char* what) {
    // The packed form has the numerator in the upper and the denominator in the lower 16 bits:
    // 24000/1001 becomes 0x5DC003E9. A rate of 96000/1 has a numerator above 65535 and is refused.
    if (!ratio.FitsPack16()) throw MXError(tag, std::string(what) + " " + ratio.ToString() + " does not fit\n");
    return ratio.Pack16();
}

// The descriptor's BlockAlign: bytes of one sample of all channels.
const MXKey16 kBlockAlign = MXKey16::FromText("06.0e.2b.34.01.01.01.05.04.02.03.02.01.00.00.00");
// The most bits a PCM sample the host takes may have.
constexpr uint32_t kMaxQuantizationBits = 32;
}  // namespace

// Byte 13, counted from zero, names the mapping only under the generic container's prefix, so the
// prefix is matched first. Mapping 0x11 gives "VC-3"; an unlisted mapping and a foreign prefix
// give the same last answer.
std::string PictureContainerKind(const MXKey16& container) {
    // The generic container's mappings by byte 13 of their labels.
    static const struct {
        uint8_t mapping;
        const char* kind;
    } kKinds[] = {{0x01, "D-10"},         {0x02, "DV"},          {0x03, "D-11"},
                  {0x04, "MPEG video elementary stream"},        {0x05, "uncompressed"},
                  {0x07, "MPEG packetised elementary stream"},   {0x0c, "JPEG 2000"},
                  {0x10, "AVC"},          {0x11, "VC-3"},        {0x12, "VC-1"}};
    if (container.Matches("06.0e.2b.34.04.01.01.??.0d.01.03.01.02.??.??.??")) {
        for (const auto& k : kKinds) {
            if (container.GetByte(13) == k.mapping) return k.kind;
        }
    }
    return "another kind";
}

// Uses the ratio's own terms and not the packed ones, so a message can show a rate that does not
// fit.
std::string RateText(const MXRatio& rate) {
    return std::to_string(rate.Numerator()) + "/" + std::to_string(rate.Denominator());
}

// An empty text means the rate is usable. Zero terms are tested separately because they do fit 16
// bits. MMTrack keeps the text as its reason, while MMMedia throws it.
std::string EditRateProblem(const MXRatio& rate) {
    if (rate.Numerator() == 0 || rate.Denominator() == 0) return "its edit rate " + RateText(rate) + " has a zero term";
    if (!rate.FitsPack16()) return "its edit rate " + RateText(rate) + " does not fit the 16-bit terms the reader keeps";
    return std::string();
}

std::string DottedLabel(const MXKey16& label) {
    std::string text;
    // Room for a dot, two hex digits and the terminating null.
    char byte[4];
    for (unsigned i = 0; i < 16; ++i) {
        std::snprintf(byte, sizeof byte, i ? ".%02x" : "%02x", label.GetByte(i));
        text += byte;
    }
    return text;
}

// ---------------------------------------------------------------- material tracks

MMTrack::MMTrack(const MXTrack& track) {
    try {
        name_ = track.HasName() ? track.GetName() : std::string();
        const MXKey16& def = track.GetDataDefinition();
        // 2 is picture and 3 is sound, the same numbers the media constructors hand to MMMedia. A
        // track of any other kind keeps its name but gets no rate and no clips.
        kind_ = def == Keys::kPictureDef ? 2 : def == Keys::kSoundDef ? 3 : 0;
        if (kind_ == 0) return;
        const MXRatio& rate = track.GetEditRate();
        // No unit of the track could be placed or counted: the track is not kept, and says why.
        if (unusableRate_ = EditRateProblem(rate); !unusableRate_.empty()) return;
        editRate_ = rate.Pack16();
        for (size_t i = 0; i < track.ComponentCount(); ++i) {
            Timeline::MTClip clip;
            clip.duration = track.GetComponentDuration(i);
            // A component that is not a source clip still adds an entry with its duration, so the
            // clips after it keep their place on the track.
            if (track.GetComponentKey(i) == Keys::kSourceClip) {
                clip.start = track.GetStartPosition(i);
                const MXKey& umid = track.GetSourcePackageID(i);
                // The clip has room for exactly 32 bytes; an identifier of another length is not
                // copied.
                if (umid.ByteCount() == 32) std::memcpy(clip.sourcePackageID, umid.Bytes(), 32);
                clip.sourceTrackID = int32_t(track.GetSourceTrackID(i));
            }
            clips_.push_back(clip);
        }
    } catch (const MXError& e) {
        WrapAlways("M_MT_Cst", e);
    }
}

// ---------------------------------------------------------------- media

MMMedia::MMMedia(const MXTrack& source, uint32_t kind, uint32_t bodySID) : kind_(kind), bodySID_(bodySID) {
    duration_ = source.GetDuration();
    origin_ = source.GetOrigin();
    // Taken from the first component alone; a track without components starts at 0.
    startPosition_ = source.ComponentCount() ? source.GetStartPosition(0) : 0;
    trackID_ = int32_t(source.GetTrackID());
    trackNumber_ = int32_t(source.GetTrackNumber());
    sourceEditRate_ = PackedRate(source.GetEditRate(), "M_T_gER", "EditRate");
    // PackedRate has already refused terms that are too large, so this catches the zero ones: 0/1
    // packs without complaint but would later be a divisor or give no units.
    if (const std::string problem = EditRateProblem(source.GetEditRate()); !problem.empty()) {
        throw MXError("M_T_gER", problem);
    }
}

// Each run notes the total before its own samples are added, which is the number of its first
// sample: runs of 1602 and 1601 start at 0 and 1602. constantSamples_ holds the common length; the
// first run that differs sets it to 0, and it stays 0. Runs must be added in playing order.
void MMMedia::AddRun(int64_t position, uint32_t bytes, uint32_t samples) {
    runs_.push_back({position, bytes, samples, totalSamples_});
    totalSamples_ += samples;
    if (runs_.size() == 1)
        constantSamples_ = samples;
    else if (int64_t(samples) != constantSamples_)
        constantSamples_ = 0;
}

// The reference points into the vector, so it must not be kept across another AddRun.
const Timeline::MTSampleRun& MMMedia::LastRun() const {
    if (runs_.empty()) throw MXError("MT_M_lIE", "No Index Entry stored");
    return runs_.back();
}

// Gives RunsEnd() for a negative sample, for one past the last run and when there are no runs, so
// callers compare with that before they read. With equal runs one division is enough: sample 4000
// in runs of 1600 is in run 2.
const Timeline::MTSampleRun* MMMedia::FindRun(int64_t sample) const {
    const int64_t n = int64_t(runs_.size());
    if (n == 0 || sample < 0) return RunsEnd();
    if (constantSamples_ > 0) {
        int64_t i = sample / constantSamples_;
        return i < n ? &runs_[size_t(i)] : RunsEnd();
    }
    // Uneven runs start from an estimate by average length, which can be off either way. Runs of
    // 1602, 1601, 1602, 1601 and 1602 average 1601, so sample 1601 is first sought in run 1, which
    // starts at 1602, and the loop steps back to run 0.
    int64_t perRun = totalSamples_ / n;
    // Runs of fewer samples than there are runs give no estimate: search from the first.
    int64_t i = perRun > 0 ? std::min(sample / perRun, n - 1) : 0;
    while (i > 0 && sample < runs_[size_t(i)].firstSample) --i;
    // Also steps over empty runs, whose range holds no sample.
    while (sample >= runs_[size_t(i)].firstSample + runs_[size_t(i)].samples) {
        if (++i == n) return RunsEnd();
    }
    return &runs_[size_t(i)];
}

// Only ever shortens a known duration. One of zero or less counts as unknown and is first replaced
// by the runs after the origin: with 100 runs, origin 4 and a length of 200, the result is 96.
void MMMedia::LimitDuration(int64_t length) {
    if (duration_ <= 0) duration_ = int64_t(runs_.size()) - origin_;
    if (length < duration_) duration_ = length;
}

// A picture also cannot outlast its stored runs, even where the track claims more: duration 120,
// length 110, 100 runs and origin 4 give 96.
void MMPictureMedia::LimitDuration(int64_t length) {
    MMMedia::LimitDuration(length);
    duration_ = std::min(duration_, int64_t(runs_.size()) - origin_);
}

// The try block covers the whole constructor, so errors from the MMMedia part reach the handler
// too. Such a handler cannot swallow an exception: the object is not built, and members must not
// be read there.
MMPictureMedia::MMPictureMedia(const MXTrack& source, const MXKLV* descriptor, uint32_t bodySID) try
    : MMMedia(source, 2, bodySID) {
    if (!descriptor) throw MXError("MM_PM_const", "No descriptor found");
    const MXKLV& d = *descriptor;
    storedWidth_ = U32(d, kStoredWidth);
    storedHeight_ = U32(d, kStoredHeight);
    // The size shown falls back from display to sampled to stored, so a descriptor with the stored
    // size alone is enough.
    displayWidth_ = U32Or(d, kDisplayWidth, U32Or(d, kSampledWidth, storedWidth_));
    displayHeight_ = U32Or(d, kDisplayHeight, U32Or(d, kSampledHeight, storedHeight_));
    displayYOffset_ = d.HasObject(kDisplayYOffset) ? d.Get<MXSimpleType>(kDisplayYOffset).GetInt32() : 0;
    componentDepth_ = U32Or(d, kComponentDepth, 0);
    // Layouts 1 and 3 take the two-field path, which also needs a VideoLineMap further down; 0, 2
    // and 255 leave the heights as they are, and any other value is refused.
    uint8_t layout = d.Get<MXSimpleType>(kFrameLayout).GetUInt8();
    if (layout == 1 || layout == 3) {
        interlaced_ = true;
        // Both heights of a field-stored picture as frame heights, so the descriptor builder's
        // halving gives the stored field back (the stored height alone would be halved twice).
        displayHeight_ *= 2;
        storedHeight_ *= 2;
    } else if (layout != 0 && layout != 2 && layout != 255) {
        throw MXError("MM_PM_const", "Unknown Frame Layout");
    }
    uint32_t aspect = d.Get<MXRatio>(kAspectRatio).Pack16();
    // The three values kept are 4/3, 16/9 and 1/1 in packed form; every other ratio is stored as
    // 1/1.
    aspectRatio_ = (aspect == 0x40003 || aspect == 0x100009 || aspect == 0x10001) ? aspect : 0x10001;
    if (interlaced_) {
        const MXArray* map = d.HasObject(kVideoLineMap) ? &d.Get<MXArray>(kVideoLineMap) : nullptr;
        if (!map || map->Count() == 0) throw MXError("MM_PM_const", "No VideoLineMap");
        int64_t sum = static_cast<MXSimpleType*>(map->At(0))->GetInt32();
        if (map->Count() >= 2) sum += static_cast<MXSimpleType*>(map->At(1))->GetInt32();
        sum += displayYOffset_;
        fieldDominance_ = (sum & 1) ? 2 : 3;
    }
    if (d.HasObject(kCaptureGamma)) {
        const MXKey16& gamma = d.Get<MXKey16>(kCaptureGamma);
        if (gamma == MXKey16::FromText("06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00")) transferCode_ = 3;
        else if (gamma == MXKey16::FromText("06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00")) transferCode_ = 4;
        else if (gamma == MXKey16::FromText("06.0e.2b.34.04.01.01.01.04.01.01.01.01.03.00.00")) transferCode_ = 2;
        else if (gamma == MXKey16::FromText("06.0e.2b.34.04.01.01.0c.0e.17.00.00.00.01.01.01")) transferCode_ = 5;
    }
    uint32_t frameSize = 0;
    if (d.HasObject(kPictureEssenceCoding)) {
        const MXKey16& coding = d.Get<MXKey16>(kPictureEssenceCoding);
        // Set before the table is searched, so a coding that is not in it can still be named.
        codingLabel_ = DottedLabel(coding);
        for (const Coding& c : kCodings) {
            if (coding.MatchesAnyVersion(c.label)) {
                coding_ = c.code;
                frameSize = c.frameSize;
                break;
            }
        }
    }
    const MXKey16& container = d.Get<MXKey16>(kEssenceContainer);
    containerLabel_ = DottedLabel(container);
    containerKind_ = PictureContainerKind(container);
    // Only this mapping sets the essence kind, the wrapping and the fixed frame size; other
    // containers keep just their label and kind text. Byte 14 holds the wrapping, and values other
    // than 1 and 2 are stored as 0.
    if (container.Matches("06.0e.2b.34.04.01.01.??.0d.01.03.01.02.11.??.??")) {
        essenceKind_ = 7;
        uint8_t w = container.GetByte(14);
        wrapping_ = (w == 1 || w == 2) ? w : 0;
        fixedFrameSize_ = frameSize;
    }
} catch (const MXError& e) {
    WrapCompare("MM_PM_const", e);
}

MMSoundMedia::MMSoundMedia(const MXTrack& source, const MXKLV* descriptor, uint32_t bodySID) try
    : MMMedia(source, 3, bodySID) {
    if (!descriptor) throw MXError("MM_SM_const", "No descriptor found");
    const MXKLV& d = *descriptor;
    const MXRatio& samplingRate = d.Get<MXRatio>(kAudioSamplingRate);
    sampleRate_ = PackedRate(samplingRate, "MM_SM_const", "AudioSamplingRate");
    channels_ = U32(d, kChannelCount);
    if (channels_ == 0) throw MXError("MM_SM_const", "No audio channel count");
    bits_ = U32(d, kQuantizationBits);
    if (bits_ == 0) throw MXError("MM_SM_const", "No audio resolution");
    // Every count of samples comes from the rate or from element lengths over the block size:
    // a rate giving no sample in an edit unit, or a block size the descriptor contradicts, would
    // serve other samples than the file holds.
    if (bits_ > kMaxQuantizationBits) {
        throw MXError("MM_SM_const", "its QuantizationBits of " + std::to_string(bits_) + " are more than the " +
                                         std::to_string(kMaxQuantizationBits) + " a PCM sample is read with");
    }
    // Samples per edit unit are rn * ud / (rd * un), compared crosswise to avoid rounding: 20/1
    // against 25/1 is 20 < 25 and is refused. The products of 16-bit terms fit easily in 64 bits.
    // The edit rate needs no zero test, as the MMMedia constructor has refused zero terms.
    const uint64_t rn = sampleRate_ >> 16, rd = sampleRate_ & 0xFFFF;
    const uint64_t un = sourceEditRate_ >> 16, ud = sourceEditRate_ & 0xFFFF;
    if (rn == 0 || rd == 0 || rn * ud < rd * un) {
        throw MXError("MM_SM_const", "its AudioSamplingRate " + RateText(samplingRate) +
                                         " gives no sample in an edit unit of " + RateText(source.GetEditRate()));
    }
    const MXKey16& container = d.Get<MXKey16>(kEssenceContainer);
    containerLabel_ = DottedLabel(container);
    if (container.MatchesUpToVersion("06.0E.2B.34.04.01.01.02.0d.01.03.01.02.06.01.00") ||
        container.MatchesUpToVersion("06.0E.2B.34.04.01.01.01.0d.01.03.01.02.06.03.00")) {
        // Each sample is rounded up to whole bytes before the channels are multiplied in: 20 or 24
        // bits take 3 bytes, so two channels take 6. A missing BlockAlign falls back to this value
        // and passes the test below.
        blockAlign_ = (bits_ + 7) / 8 * channels_;
        const uint32_t stored = d.HasObject(kBlockAlign) ? d.Get<MXSimpleType>(kBlockAlign).GetUInt16() : blockAlign_;
        if (stored != blockAlign_) {
            throw MXError("MM_SM_const", "its ChannelCount " + std::to_string(channels_) + " of " +
                                             std::to_string(bits_) + "-bit samples takes blocks of " +
                                             std::to_string(blockAlign_) + " bytes, but its BlockAlign is " +
                                             std::to_string(stored));
        }
        wrapping_ = 1;
        essenceKind_ = 10;
        coding_ = 0;
    } else {
        // Another container is not an error: the media is built, but with -1 as track identifier
        // and number, and without a block size, wrapping or coding set here.
        trackID_ = -1;
        trackNumber_ = -1;
    }
    if (sourceEditRate_ == (48000u << 16 | 1)) {
        cadence_ = 0;
    } else if (sourceEditRate_ == (60000u << 16 | 1001) || sourceEditRate_ == (30000u << 16 | 1001)) {
        // The number of edit units after which the samples come out whole: 48000 Hz at 30000/1001
        // is 1601.6 a unit, so 5 units hold 8008, while 32000 Hz needs 15 units for 16016. At
        // 60000/1001 the same 5 and 15 hold, with 4004 and 8008.
        cadence_ = sampleRate_ == (32000u << 16 | 1) ? 15 : sampleRate_ == (48000u << 16 | 1) ? 5 : 1;
    } else {
        cadence_ = 1;
    }
} catch (const MXError& e) {
    WrapCompare("MM_SM_const", e);
}

// Sound has no such code, so a caller must tell the kinds apart before asking.
uint32_t MMSoundMedia::GetFormatCode() const { throw MXError("MSouM_gUPP", "Unknown Essence"); }

}  // namespace MXF
