/*
 * Describes recording formats by codec and frame rate, and derives frame sizes, audio sample
 * counts, scan lines, chroma sampling and compression codes from them. A raw frame-rate code is
 * split up by CFrameRate, whose GetVideoStandard reduces it to one of seven standards or 0.
 * CCalcSize joins a codec with a rate: the pair yields a compression code, and that code with the
 * standard selects a frame size. Lookups report an unknown combination as 0 or false, so a caller
 * has to test the result before dividing by it or allocating from it.
 */
#include "mostel/codec.h"

#include <cstddef>

const CCodec CCodec::CONSUMER_DV(KIND_CONSUMER_DV, 25);
const CCodec CCodec::DVCPRO25(KIND_DV, 25);
const CCodec CCodec::DVCPRO50(KIND_DV, 50);
const CCodec CCodec::DVCPROHD(KIND_DV, 100);
// Class 0 acts as a wildcard in IsSubType, so this constant stands for AVC-Intra of every class at
// 1080 lines; it has no compression code of its own.
const CCodec CCodec::AVCI_1080(KIND_AVC_INTRA, 0, 1080);
const CCodec CCodec::AVCI_720(KIND_AVC_INTRA, 0, 720);

namespace {

// The kit's video-standard codes.
constexpr unsigned long STD_5994I = 0x0100007C;
constexpr unsigned long STD_2997P = 0x0200005E;
constexpr unsigned long STD_5994P = 0x0200007C;
constexpr unsigned long STD_50I = 0x010000B2;
constexpr unsigned long STD_25P = 0x02000099;
constexpr unsigned long STD_50P = 0x020000B2;
constexpr unsigned long STD_2398P = 0x02000058;

// Nominal rate of a frame-rate code's low byte.
unsigned char NominalRate(unsigned long lowByte) {
    switch (lowByte) {
        case 0x7C: return 60;
        case 0xB2: return 50;
        case 0x5E: return 30;
        case 0x99: return 25;
        case 0x58: return 24;
        default: return 0;
    }
}

bool IsKnownStandard(unsigned long standard) {
    switch (standard) {
        case STD_5994I: case STD_2997P: case STD_5994P: case STD_50I: case STD_25P:
        case STD_50P: case STD_2398P:
            return true;
        default:
            return false;
    }
}

// Rate 24 belongs here because 23.98p shares the progressive60 column and the 480-line DV raster
// with the 30 and 60 rates.
bool Is60Family(const CFrameRate& rate) {
    return rate.GetRate() == 24 || rate.GetRate() == 30 || rate.GetRate() == 60;
}

// Bytes of one frame by compression code and video standard, as the MXF format tables give them.
struct FrameSizeRow {
    unsigned long compression;
    unsigned long interlaced60;   // 0x0100007C
    unsigned long interlaced50;   // 0x010000B2
    unsigned long progressive60;  // 0x02000058, 0x0200005E, 0x0200007C
    unsigned long progressive50;  // 0x02000099, 0x020000B2
};

// A 0 marks a compression that does not exist for that scanning, and callers see it just like a
// missing row. The AVC LongG codes have no row, so their frame size is 0.
const FrameSizeRow kFrameSizes[] = {
    {0x0400, 120000, 144000, 0, 0},
    {0x4800, 240000, 288000, 0, 0},
    {0x4D00, 480000, 576000, 0, 0},
    {0x4E00, 0, 0, 240000, 288000},
    {0xC900, 232448, 280576, 232448, 280576},
    {0xCA00, 0, 0, 116224, 140288},
    {0xCD00, 472064, 568320, 472064, 568320},
    {0xCE00, 0, 0, 236032, 284160},
    {0xD100, 952320, 1143808, 952320, 1143808},
    {0xD200, 0, 0, 476160, 571904},
};

// Needs a standard already reduced by GetVideoStandard; a raw code with the drop bit set would
// match no case and give 0.
unsigned long FrameSize(unsigned long standard, unsigned long compression) {
    for (const FrameSizeRow& row : kFrameSizes) {
        if (row.compression != compression) continue;
        switch (standard) {
            case STD_5994I: return row.interlaced60;
            case STD_50I: return row.interlaced50;
            case STD_2398P: case STD_2997P: case STD_5994P: return row.progressive60;
            case STD_25P: case STD_50P: return row.progressive50;
            default: return 0;
        }
    }
    return 0;
}

// Audio samples at 48 kHz spanned by the first `frames` frames. The 1000/1001 rates repeat a
// pattern of 8008 samples, so every count is exact and a run of frames is a difference.
bool SamplesAt48k(unsigned long standard, unsigned long frames, unsigned long& samples) {
    // Each table holds the running total inside one pattern, indexed by the frames left over. At
    // 29.97, 7 frames are 1 * 8008 + k30[2] = 11212 samples and 8 frames are 8008 + 4804 = 12812,
    // so the eighth frame alone spans 1600. Rounding a per-frame average instead would drift over
    // a long clip.
    static const unsigned long k30[5] = {0, 1600, 3204, 4804, 6408};
    static const unsigned long k60[10] = {0, 800, 1600, 2404, 3204, 4004, 4804, 5608, 6408, 7208};
    static const unsigned long k24[4] = {0, 2004, 4004, 6008};
    switch (standard) {
        case STD_5994I: case STD_2997P: samples = frames / 5 * 8008 + k30[frames % 5]; return true;
        case STD_5994P: samples = frames / 10 * 8008 + k60[frames % 10]; return true;
        case STD_2398P: samples = frames / 4 * 8008 + k24[frames % 4]; return true;
        case STD_50I: case STD_25P: samples = frames * 1920; return true;
        case STD_50P: samples = frames * 960; return true;
        default: return false;
    }
}

}  // namespace

CCodec CCodec::AvcI(unsigned char codecClass, unsigned short lines) {
    return CCodec(KIND_AVC_INTRA, codecClass, lines);
}

CCodec CCodec::AvcLongG(unsigned char codecClass, unsigned short lines) {
    return CCodec(KIND_AVC_LONGG, codecClass, lines);
}

// Tests this codec against a broader group; zero fields of the group match anything. AvcI(100,
// 1080) is a subtype of AVCI_1080, whose class is 0, but not the other way round, because a 0 in
// this codec is no wildcard.
bool CCodec::IsSubType(const CCodec& group) const {
    return (group.mx_type == mx_type || group.mx_type == KIND_NONE) &&
           (group.mx_class == mx_class || group.mx_class == 0) &&
           (group.mx_subType == mx_subType || group.mx_subType == 0);
}

CFrameRate::CFrameRate(unsigned long code) : mx_code(code) {
    // Bits 24 and 25 hold the scanning (1 interlaced, 2 progressive), the low byte the rate and
    // bit 31 the drop flag. 0x8100007C therefore reads as interlaced, rate 60, drop frame. With an
    // unknown scanning or rate the constructor returns early and leaves the other flags at their
    // initial values.
    const unsigned long scanning = (code >> 24) & 0x3;
    mx_rate = scanning == 1 || scanning == 2 ? NominalRate(code & 0xFF) : 0;
    if (mx_rate == 0) return;
    mx_progressive = scanning == 2 ? 1 : 0;
    mx_drop = (code & 0x80000000UL) ? 1 : 0;
}

unsigned long CFrameRate::GetVideoStandard() const {
    // The mask removes the drop bit, so 0x8100007C and 0x0100007C give the same standard. A
    // recognised rate is not enough: 0x0100005E has rate 30, yet interlaced 30 is not a listed
    // standard and gives 0.
    const unsigned long standard = mx_code & 0x030000FFUL;
    return mx_rate != 0 && IsKnownStandard(standard) ? standard : 0;
}

bool CFrameRate::IsNtscRate() const {
    switch (GetVideoStandard()) {
        case STD_5994I: case STD_2997P: case STD_5994P: case STD_2398P: return true;
        default: return false;
    }
}

// Gives frames per second, not fields, so 59.94i yields 30000/1001 like 29.97p. The outputs are
// left untouched when the answer is false.
bool CFrameRate::GetEditRate(unsigned long& numerator, unsigned long& denominator) const {
    switch (GetVideoStandard()) {
        case STD_5994I: case STD_2997P: numerator = 30000; denominator = 1001; return true;
        case STD_5994P: numerator = 60000; denominator = 1001; return true;
        case STD_2398P: numerator = 24000; denominator = 1001; return true;
        case STD_50I: case STD_25P: numerator = 25; denominator = 1; return true;
        case STD_50P: numerator = 50; denominator = 1; return true;
        default: return false;
    }
}

CCalcSize::CCalcSize(const CCodec& codec, const CFrameRate& frameRate)
    : mx_codec(codec), mx_frameRate(frameRate) {}

CCalcSize::CCalcSize(const CFrameRate& frameRate) : mx_frameRate(frameRate) {}

// The compression code depends on the scanning too: DVCPROHD becomes 0x4D00 at 59.94i, which gives
// 480000 bytes, and 0x4E00 at 59.94p, which gives 240000.
unsigned long CCalcSize::GetFrameDataSize() const {
    return FrameSize(mx_frameRate.GetVideoStandard(), GetCompType(mx_codec, mx_frameRate));
}

unsigned long CCalcSize::DurationToAudioSample(unsigned long frames,
                                               unsigned long samplingRate) const {
    // Left unset by a failing SamplesAt48k, so it may be read only after the check below.
    unsigned long samples;
    if (!SamplesAt48k(mx_frameRate.GetVideoStandard(), frames, samples)) return 0;
    // Doubling the 48 kHz count keeps the frame pattern exact: 5 frames at 29.97 are 8008 samples,
    // or 16016 at 96000. Another sampling rate gets the 48 kHz count.
    return samplingRate == 96000 ? samples * 2 : samples;
}

unsigned long CCalcSize::DurationToDataSize(unsigned long frames,
                                            unsigned char bytesPerSample) const {
    return DurationToAudioSample(frames) * bytesPerSample;
}

// DV derives its line count from class and rate, while the AVC kinds carry it in the codec's
// subtype and ignore the rate.
unsigned long GetScanLine(const CCodec& codec, const CFrameRate& frameRate) {
    if (codec.IsDV()) {
        if (!frameRate.IsValid()) return 0;
        if (codec.GetClass() == 100) return frameRate.IsProgressive() ? 720 : 1080;
        if (codec.GetClass() == 25 || codec.GetClass() == 50) return Is60Family(frameRate) ? 480 : 576;
        return 0;
    }
    if (codec.IsAvcIntra() || codec.IsAvcLongG()) return codec.GetSubType();
    return 0;
}

// The ratio is written as a decimal number, 411 for 4:1:1. The two 25-class DV kinds differ here:
// consumer DV turns to 420 at the 50-family rates, whereas KIND_DV stays at 411.
unsigned long GetSubSampling(const CCodec& codec, const CFrameRate& frameRate) {
    const unsigned char c = codec.GetClass();
    switch (codec.GetType()) {
        case CCodec::KIND_CONSUMER_DV:
            if (c != 25 || !frameRate.IsValid()) return 0;
            return Is60Family(frameRate) ? 411 : 420;
        case CCodec::KIND_DV:
            if (c == 25) return 411;
            return c == 50 || c == 100 ? 422 : 0;
        case CCodec::KIND_AVC_INTRA:
            if (c == 50) return 420;
            return c == 100 || c == 200 ? 422 : 0;
        case CCodec::KIND_AVC_LONGG:
            // Classes 25 and 50 are coded 10-bit 4:2:2, the lower ones 8-bit 4:2:0.
            if (c == 6 || c == 12) return 420;
            return c == 25 || c == 50 ? 422 : 0;
        default:
            return 0;
    }
}

unsigned long GetCompType(const CCodec& codec, const CFrameRate& frameRate) {
    const unsigned char c = codec.GetClass();
    const unsigned short lines = codec.GetSubType();
    switch (codec.GetType()) {
        case CCodec::KIND_CONSUMER_DV:
            return c == 25 ? 0x0400 : 0;
        case CCodec::KIND_DV:
            if (c == 25) return 0x0400;
            if (c == 50) return 0x4800;
            // Only class 100 has separate interlaced and progressive codes, so it is the only DV
            // class that needs a valid rate.
            if (c == 100 && frameRate.IsValid()) return frameRate.IsProgressive() ? 0x4E00 : 0x4D00;
            return 0;
        case CCodec::KIND_AVC_INTRA: {
            if (lines != 1080 && lines != 720) return 0;
            const bool hd = lines == 1080;
            if (c == 50) return hd ? 0xC900 : 0xCA00;
            if (c == 100) return hd ? 0xCD00 : 0xCE00;
            if (c == 200) return hd ? 0xD100 : 0xD200;
            return 0;
        }
        case CCodec::KIND_AVC_LONGG: {
            unsigned long rate;
            switch (c) {
                case 6: rate = 0x0400; break;
                case 12: rate = 0x0C00; break;
                case 25: rate = 0x1000; break;
                case 50: rate = 0x2000; break;
                default: return 0;
            }
            // The class goes into the upper 16 bits and the line count into the lower: class 25
            // gives 0x1000C200 at 720 lines and 0x1000C100 otherwise.
            return rate << 16 | (lines == 720 ? 0xC200 : 0xC100);
        }
        default:
            return 0;
    }
}
