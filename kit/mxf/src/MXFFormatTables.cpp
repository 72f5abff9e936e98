// Format tables by video-standard and compression code.
#include <cstring>

#include "AVCIParameterSets.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace vardo;

namespace {

// The number in a name counts fields for the interlaced codes and frames for the progressive ones:
// k60I has an edit rate of 30000/1001, k60P one of 60000/1001. The switches below match whole
// codes, so a new standard needs a case in each one that should know it.
constexpr unsigned int k60I = 0x0100007C;
constexpr unsigned int k50I = 0x010000B2;
constexpr unsigned int k24P = 0x02000058;
constexpr unsigned int k30P = 0x0200005E;
constexpr unsigned int k60P = 0x0200007C;
constexpr unsigned int k25P = 0x02000099;
constexpr unsigned int k50P = 0x020000B2;

// The standard families the frame tables are laid out by.
enum class Family { Interlaced60, Interlaced50, Progressive30, Progressive25, None };

// 24p shares the family, and thus the frame sizes, of 30p and 60p.
Family FamilyOf(unsigned int videoStandard) {
    switch (videoStandard) {
    case k60I: return Family::Interlaced60;
    case k50I: return Family::Interlaced50;
    case k24P:
    case k30P:
    case k60P: return Family::Progressive30;
    case k25P:
    case k50P: return Family::Progressive25;
    default: return Family::None;
    }
}

// The sizes are indexed by the integer value of Family, so their order must follow the
// enumerators. A 0 means the compression has no size for that family.
struct FrameSizeRow {
    unsigned int compression;
    unsigned int sizes[4];  // by family: 60i, 50i, 30-family p, 25-family p
};

constexpr FrameSizeRow kFrameSizes[] = {
    {0x0400, {120000, 144000, 0, 0}},
    {0x4800, {240000, 288000, 0, 0}},
    {0x4D00, {480000, 576000, 0, 0}},
    {0x4E00, {0, 0, 240000, 288000}},
    {0xC900, {232448, 280576, 232448, 280576}},
    {0xCA00, {0, 0, 116224, 140288}},
    {0xCD00, {472064, 568320, 472064, 568320}},
    {0xCE00, {0, 0, 236032, 284160}},
    {0xD100, {952320, 1143808, 952320, 1143808}},
    {0xD200, {0, 0, 476160, 571904}},
};

bool IsKnownStandard(unsigned int videoStandard) { return FamilyOf(videoStandard) != Family::None; }

struct Span {
    const unsigned char* bytes;
    size_t size;
};

template <size_t N>
constexpr Span SpanOf(const unsigned char (&bytes)[N]) {
    return Span{bytes, N};
}

// The sequence-parameter-set table of a standard and an AVC-Intra code; none for the 720-line
// codes under an interlaced standard.
Span SequenceParameterSet(unsigned int videoStandard, unsigned int compression) {
    const bool c50_1080 = compression == 0xC900;
    const bool c50_720 = compression == 0xCA00;
    const bool c100_1080 = compression == 0xCD00;
    const bool c200_1080 = compression == 0xD100;
    const bool c100_200_720 = compression == 0xCE00 || compression == 0xD200;
    switch (videoStandard) {
    case k60I:
        if (c50_1080) return SpanOf(AVCI_SPS_1080_60I_C50);
        if (c100_1080 || c200_1080) return SpanOf(AVCI_SPS_1080_60I_C100_200);
        break;
    case k50I:
        if (c50_1080) return SpanOf(AVCI_SPS_1080_50I_C50);
        if (c100_1080 || c200_1080) return SpanOf(AVCI_SPS_1080_50I_C100_200);
        break;
    case k60P:
        if (c50_1080) return SpanOf(AVCI_SPS_1080_60P_C50);
        if (c50_720) return SpanOf(AVCI_SPS_720_60P_C50);
        // At 60p and 50p the 1080-line codes 0xCD00 and 0xD100 have separate tables; the other
        // standards share one for both.
        if (c100_1080) return SpanOf(AVCI_SPS_1080_60P_C100);
        if (c200_1080) return SpanOf(AVCI_SPS_1080_60P_C200);
        if (c100_200_720) return SpanOf(AVCI_SPS_720_60P_C100_200);
        break;
    case k50P:
        if (c50_1080) return SpanOf(AVCI_SPS_1080_50P_C50);
        if (c50_720) return SpanOf(AVCI_SPS_720_50P_C50);
        if (c100_1080) return SpanOf(AVCI_SPS_1080_50P_C100);
        if (c200_1080) return SpanOf(AVCI_SPS_1080_50P_C200);
        if (c100_200_720) return SpanOf(AVCI_SPS_720_50P_C100_200);
        break;
    case k30P:
        if (c50_1080) return SpanOf(AVCI_SPS_1080_30P_C50);
        if (c50_720) return SpanOf(AVCI_SPS_720_30P_C50);
        if (c100_1080 || c200_1080) return SpanOf(AVCI_SPS_1080_30P_C100_200);
        if (c100_200_720) return SpanOf(AVCI_SPS_720_30P_C100_200);
        break;
    case k25P:
        if (c50_1080) return SpanOf(AVCI_SPS_1080_25P_C50);
        if (c50_720) return SpanOf(AVCI_SPS_720_25P_C50);
        if (c100_1080 || c200_1080) return SpanOf(AVCI_SPS_1080_25P_C100_200);
        if (c100_200_720) return SpanOf(AVCI_SPS_720_25P_C100_200);
        break;
    case k24P:
        if (c50_1080) return SpanOf(AVCI_SPS_1080_24P_C50);
        if (c50_720) return SpanOf(AVCI_SPS_720_24P_C50);
        if (c100_1080 || c200_1080) return SpanOf(AVCI_SPS_1080_24P_C100_200);
        if (c100_200_720) return SpanOf(AVCI_SPS_720_24P_C100_200);
        break;
    default: break;
    }
    // Reached also when a known standard has no table for the code, so callers must test bytes
    // before copying.
    return Span{nullptr, 0};
}

// Depends on the compression alone. The cases cover the same six codes as IsAVCI, which
// GetAVCIHeader relies on.
Span PictureParameterSet(unsigned int compression) {
    switch (compression) {
    case 0xC900:
    case 0xCA00: return SpanOf(AVCI_PPS_C50);
    case 0xCD00:
    case 0xD100: return SpanOf(AVCI_PPS_1080_C100_200);
    case 0xCE00:
    case 0xD200: return SpanOf(AVCI_PPS_720_C100_200);
    default: return Span{nullptr, 0};
    }
}

// The sequence parameter set has the first 256 bytes of the header; the end of a longer one would
// be overwritten by the picture parameter set.
constexpr size_t kPictureParameterSetOffset = 256;

}  // namespace

unsigned int GetFrameDataSize(unsigned int videoStandard, unsigned int compressionType) {
    const Family family = FamilyOf(videoStandard);
    // None must leave here, because its value 4 would index past the four sizes.
    if (family == Family::None) return 0;
    for (const FrameSizeRow& row : kFrameSizes) {
        if (row.compression == compressionType) return row.sizes[static_cast<int>(family)];
    }
    return 0;
}

long long DataSizeToDuration(long long size, unsigned int videoStandard, unsigned int compressionType) {
    const unsigned int frameSize = GetFrameDataSize(videoStandard, compressionType);
    if (frameSize == 0 || size <= 0) return 0;
    long long frames = size / frameSize;
    // Codes with both 0xC000 bits set, the AVC-Intra ones among them, keep odd counts; other
    // progressive material is rounded down to an even count. With 0x4E00 at k60P, 1700000 bytes
    // hold 7 whole frames of 240000, and 6 are returned.
    if ((compressionType & 0xC000) != 0xC000 && IsProgressive(videoStandard)) frames &= ~1LL;
    return frames;
}

// An unknown standard gives 0/0, so test the denominator before dividing.
MXFRATIONALTag GetVideoEditRate(unsigned int videoStandard) {
    switch (videoStandard) {
    case k60I:
    case k30P: return {30000, 1001};
    case k50I:
    case k25P: return {25, 1};
    case k24P: return {24000, 1001};
    case k60P: return {60000, 1001};
    case k50P: return {50, 1};
    default: return {0, 0};
    }
}

// 60p and 50p run timecode at half the picture rate; CalcTimecodeDuration halves the frame count
// to match.
MXFRATIONALTag GetTimecodeEditRate(unsigned int videoStandard) {
    switch (videoStandard) {
    case k60I:
    case k30P:
    case k60P: return {30000, 1001};
    case k50I:
    case k25P:
    case k50P: return {25, 1};
    case k24P: return {24000, 1001};
    default: return {0, 0};
    }
}

MXFRATIONALTag GetAudioEditRate(unsigned int samplingRate) {
    return {samplingRate == 96000 ? 96000 : 48000, 1};
}

unsigned int ConvertTCVideoStd(unsigned int videoStandard) {
    return IsKnownStandard(videoStandard) ? videoStandard : 0xFFFFFFFF;
}

long long CalcTimecodeDuration(unsigned int videoStandard, long long frames) {
    // Rounds up so that an odd last frame still counts: 101 frames give 51.
    if (videoStandard == k60P || videoStandard == k50P) return (frames + 1) / 2;
    return frames;
}

// Only the numerator is compared, so 30/1 and 30000/1001 both give k30P for a frameLayout of 0.
// With another layout, 25 and 30 become the interlaced standards, while 24, 50 and 60 have no
// match and give 0.
unsigned int EditRateToVideoStd(MXFRATIONALTag rate, unsigned char frameLayout) {
    const bool fullFrame = frameLayout == 0;
    switch (rate.numerator) {
    case 24:
    case 24000: return fullFrame ? k24P : 0;
    case 25: return fullFrame ? k25P : k50I;
    case 30:
    case 30000: return fullFrame ? k30P : k60I;
    case 50: return fullFrame ? k50P : 0;
    case 60:
    case 60000: return fullFrame ? k60P : 0;
    default: return 0;
    }
}

// Unknown standards also give false, so false alone does not mean interlaced.
bool IsProgressive(unsigned int videoStandard) {
    const Family family = FamilyOf(videoStandard);
    return family == Family::Progressive30 || family == Family::Progressive25;
}

bool IsDV(unsigned int compressionType) {
    switch (compressionType) {
    case 0x0400:
    case 0x4800:
    case 0x4D00:
    case 0x4E00: return true;
    default: return false;
    }
}

bool IsAVCI(unsigned int compressionType) {
    switch (compressionType) {
    case 0xC900:
    case 0xCA00:
    case 0xCD00:
    case 0xCE00:
    case 0xD100:
    case 0xD200: return true;
    default: return false;
    }
}

// Narrower than GetAVCBitRate, which also accepts codes ending in 0xC200.
bool IsAVCGOP(unsigned int compressionType) {
    switch (compressionType) {
    case 0x0400C100:
    case 0x0C00C100:
    case 0x1000C100:
    case 0x2000C100: return true;
    default: return false;
    }
}

unsigned int GetAVCBitRate(unsigned int compressionType) {
    const unsigned int low = compressionType & 0xFFFF;
    if (low != 0xC100 && low != 0xC200) return 0;
    // The upper half selects the rate: 0x0C00C100 gives 0x0C00 and so 12000000. A result of 0
    // doubles as the sign that the code is not of this kind.
    switch (compressionType >> 16) {
    case 0x0400: return 6000000;
    case 0x0C00: return 12000000;
    case 0x1000: return 25000000;
    case 0x2000: return 50000000;
    default: return 0;
    }
}

// Bits 8 to 11 hold the picture number and bits 0 to 7 the sound number: 0x30204 gives 2 here and
// 4 from GetSoundTrackNum.
unsigned int GetPictureTrackNum(unsigned int clipType) { return (clipType >> 8) & 0xF; }

unsigned int GetSoundTrackNum(unsigned int clipType) { return clipType & 0xFF; }

bool GetEssenceContainerLabel(unsigned int videoStandard, unsigned int compressionType, bool consumerDV,
                              bool frameWrapped, MXFKEYTag& out) {
    const Family family = FamilyOf(videoStandard);
    const MXFKEYTag* label = nullptr;
    switch (compressionType) {
    case 0x0400:
        if (family == Family::Interlaced60) label = consumerDV ? &LABEL_DV25_CO_60I : &LABEL_DV25_60I;
        if (family == Family::Interlaced50) label = consumerDV ? &LABEL_DV25_CO_50I : &LABEL_DV25_50I;
        break;
    case 0x4800:
        if (family == Family::Interlaced60) label = &LABEL_DV50_60I;
        if (family == Family::Interlaced50) label = &LABEL_DV50_50I;
        break;
    case 0x4D00:
        if (family == Family::Interlaced60) label = &LABEL_DVHD_1080_60I;
        if (family == Family::Interlaced50) label = &LABEL_DVHD_1080_50I;
        break;
    case 0x4E00:
        if (family == Family::Progressive30) label = &LABEL_DVHD_720_60P;
        if (family == Family::Progressive25) label = &LABEL_DVHD_720_50P;
        break;
    default:
        // The family is not consulted for these codes, so the label does not depend on the
        // standard. The two tests cannot both hold, as AVC-Intra codes have an empty upper half.
        if (IsAVCI(compressionType)) label = &LABEL_AVCI_CLIP;
        if (GetAVCBitRate(compressionType) != 0) label = &LABEL_AVC_LONGG_CLIP;
        break;
    }
    // Covers a code without a label as well as a DV code whose family does not fit; out is left
    // untouched.
    if (!label) return false;
    out = *label;
    // Changes the caller's copy, not the shared label constant.
    if (frameWrapped) out.data[15] = 0x01;
    return true;
}

bool GetAVCIHeader(unsigned int videoStandard, unsigned int compressionType, unsigned char* out) {
    if (!out || !IsAVCI(compressionType)) return false;
    // Cleared before the standard is checked, so out is all zero when an unknown standard returns
    // false. The caller must provide room for kAVCIHeaderSize bytes.
    std::memset(out, 0, kAVCIHeaderSize);
    if (!IsKnownStandard(videoStandard)) return false;
    const Span sps = SequenceParameterSet(videoStandard, compressionType);
    // A 720-line code under an interlaced standard has no table, and the first 256 bytes then stay
    // zero.
    if (sps.bytes) std::memcpy(out, sps.bytes, sps.size);
    const Span pps = PictureParameterSet(compressionType);
    std::memcpy(out + kPictureParameterSetOffset, pps.bytes, pps.size);
    return true;
}
