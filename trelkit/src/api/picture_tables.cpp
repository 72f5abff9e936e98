/*
 * Translates between essence labels and the coding values behind them: bit rates, stored sizes,
 * subsampling, profiles and levels. The functions keep no state and work from constant tables or
 * switches, several of which are read in both directions, so a new row changes both the label
 * lookup and its reverse. In most lookups an unlisted input ends in assertion_check, followed by a
 * zero or empty result. The AVC bit rate and level functions instead return 0 to say that no value
 * could be determined. AVC-Intra labels carry a variant in their last byte, which is written when
 * a label is chosen and read back when the bit rate is computed.
 */
#include "trelkit/api/picture_tables.h"

#include <limits>

#include "trelkit/api/labels.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/classifier_names.h"
#include "trelkit/nrt/rates.h"

namespace trelkit {

namespace {

// Bytes 0-6 and 8-13 of the template, and byte 7 set.
bool inFamily(const KLVKey& label, const KLVKey& family) {
    // Byte 7 is the registry version in a SMPTE label, so a different version still belongs to the
    // family. Bytes 14 and 15 are left for the callers to test as variant and wrapping.
    for (size_t i = 0; i < 14; ++i)
        if (i != 7 && label.bytes[i] != family.bytes[i]) return false;
    return label.bytes[7] != 0;
}

bool isOneOf(const MXFRational& rate, std::initializer_list<MXFRational> rates) {
    for (const MXFRational& r : rates)
        if (equalRationals(rate, r)) return true;
    return false;
}

struct RawCoding {
    KLVKey label;
    uint16_t code;
};

// Searched by label in rawProfileAndLevel and by code in rawPictureEssenceCoding. Each code occurs
// once, so a code found here survives the round trip. The first hex digit, 3 or 4, also selects
// the stored size rules further down.
constexpr RawCoding kRawCodings[] = {
    {PC_ORVANE_RAW_03_01_01, 0x311}, {PC_ORVANE_RAW_03_01_02, 0x312}, {PC_ORVANE_RAW_03_02_01, 0x321},
    {PC_ORVANE_RAW_03_02_02, 0x322}, {PC_ORVANE_RAW_03_03_01, 0x331}, {PC_ORVANE_RAW_03_03_02, 0x332},
    {PC_ORVANE_RAW_03_04_01, 0x341}, {PC_ORVANE_RAW_03_04_02, 0x342}, {PC_ORVANE_RAW_04_02_01, 0x421},
    {PC_ORVANE_RAW_04_03_01, 0x431},
};

struct StudioCoding {
    uint16_t profileAndLevel;
    KLVKey label;
};

// The codes jump from 0xE4 to 0xEB, so the level cannot be computed from the code by subtraction
// and needs this table.
constexpr StudioCoding kStudioCodings[] = {
    {0xE1, PC_MPEG4_SSTP_L1}, {0xE2, PC_MPEG4_SSTP_L2}, {0xE3, PC_MPEG4_SSTP_L3},
    {0xE4, PC_MPEG4_SSTP_L4}, {0xEB, PC_MPEG4_SSTP_L5}, {0xEC, PC_MPEG4_SSTP_L6},
};

// The class family of an AVC-Intra variant label (any last byte, byte 7 free): 50, 100, 200 or 0.
int intraClassFamily(const KLVKey& label) {
    if (MASK_PC_AVC_INTRA_CLASS50.matches(label)) return 50;
    if (MASK_PC_AVC_INTRA_CLASS100.matches(label)) return 100;
    if (MASK_PC_AVC_INTRA_CLASS200.matches(label)) return 200;
    return 0;
}

// The label is taken by value, so the shared constant passed in stays unchanged. Byte 15 is the
// one avcIntraBitRate later uses to find its row.
KLVKey withVariant(KLVKey label, unsigned char variant) {
    label.bytes[15] = variant;
    return label;
}

// The class variant byte for a picture, 0 when no rule applies.
unsigned char intraVariant(uint32_t height, bool progressive, const MXFRational& rate) {
    // Rates outside these lists, such as 24/1 or 30/1, give 0, and the caller then falls back to a
    // general intra label.
    if (height == 1080 && progressive) {
        if (isOneOf(rate, {RATE_23_98, RATE_29_97, RATE_59_94})) return 0x03;
        if (isOneOf(rate, {RATE_25, RATE_50})) return 0x04;
    } else if (height == 720 && progressive) {
        if (equalRationals(rate, RATE_59_94)) return 0x08;
        if (equalRationals(rate, RATE_50)) return 0x09;
    } else if (height == 540 && !progressive) {
        // Interlaced pictures are given by field height, so 540 here means a frame of 1080 lines.
        // At 25 frames per second that yields 0x02.
        if (equalRationals(rate, RATE_29_97)) return 0x01;
        if (equalRationals(rate, RATE_25)) return 0x02;
    }
    return 0;
}

// Bits per frame, not per second, for one variant. The column order must match the index chosen in
// avcIntraBitRate.
struct IntraBits {
    unsigned char variant;
    uint32_t bits[3];  // class 50, 100, 200
};

constexpr IntraBits kIntraBits[] = {
    {0x01, {1785856, 3702784, 7544832}}, {0x02, {2170880, 4472832, 9076736}}, {0x03, {1785856, 3702784, 7544832}},
    {0x04, {2170880, 4472832, 9076736}}, {0x08, {888832, 1847296, 3768320}},  {0x09, {1081344, 2232320, 4534272}},
};

// With family 0 the label must be equal. With any other family the label field is not compared,
// and one row serves all variants of that class.
struct AVCCodingRow {
    KLVKey label;
    int family;  // an AVC-Intra class family: any variant matches
    uint8_t profile, constraint;
};

// Constraint bit 0x10 marks the intra-only form, the same bit avcPictureEssenceCoding tests, so
// the two directions must be kept in step.
const AVCCodingRow kAVCCodings[] = {
    {PC_AVC_BASELINE, 0, 66, 0x80},
    {PC_AVC_MAIN, 0, 77, 0x40},
    {PC_AVC_EXTENDED, 0, 88, 0x20},
    {PC_AVC_HIGH, 0, 100, 0x20},
    {PC_AVC_HIGH_10_INTRA, 0, 110, 0x10},
    {PC_AVC_INTRA_CLASS50_1080X59I, 50, 110, 0x10},
    {PC_AVC_HIGH_10, 0, 110, 0},
    {PC_AVC_HIGH_422_INTRA, 0, 122, 0x10},
    {PC_AVC_INTRA_CLASS100_1080X59I, 100, 122, 0x10},
    {PC_AVC_INTRA_CLASS200_1080X59I, 200, 122, 0x10},
    {PC_AVC_HIGH_422, 0, 122, 0},
    {PC_AVC_HIGH_444_INTRA, 0, 244, 0x10},
    {PC_AVC_HIGH_444_PREDICTIVE, 0, 244, 0},
    {PC_AVC_CAVLC_444_INTRA, 0, 44, 0x10},
};

// The limits are macroblocks per second, macroblocks per frame, the padded width or height, and
// the bit rate in units of a profile factor. The dimension is 16 * floor(sqrt(8 * maxFS)) + 15:
// for maxFS 8192 that is 16 * 256 + 15 = 4111, which admits up to 4096 pixels.
struct LevelLimits {
    uint8_t level;
    uint32_t maxMBPS, maxFS, dimension, maxBR;
};

// avcLevel returns the first row that fits, so the rows must stay in ascending order for it to
// find the lowest level.
constexpr LevelLimits kLevels[] = {
    {10, 1485, 99, 463, 64},           {11, 3000, 396, 911, 192},         {12, 6000, 396, 911, 384},
    {13, 11880, 396, 911, 768},        {20, 11880, 396, 911, 2000},       {21, 19800, 792, 1279, 4000},
    {22, 20250, 1620, 1823, 4000},     {30, 40500, 1620, 1823, 10000},    {31, 108000, 3600, 2719, 14000},
    {32, 216000, 5120, 3247, 20000},   {40, 245760, 8192, 4111, 20000},   {41, 245760, 8192, 4111, 50000},
    {42, 522240, 8704, 4223, 50000},   {50, 589824, 22080, 6735, 135000}, {51, 983040, 36864, 8703, 240000},
    {52, 2073600, 36864, 8703, 240000},
};

}  // namespace

// Variants 1 to 6 are the ones d10BitRate can rate, two for each bit rate. Widening the range here
// would send new variants into its last branch.
bool isD10Container(const KLVKey& label) {
    const unsigned char variant = label.bytes[14], wrapping = label.bytes[15];
    return inFamily(label, EC_D10_625X50I_50M_DEFINED_TEMPLATE) && variant >= 1 && variant <= 6 &&
           (wrapping == 1 || wrapping == 2 || wrapping == 0x7F);
}

bool isDVContainer(const KLVKey& label) {
    const unsigned char variant = label.bytes[14], wrapping = label.bytes[15];
    const bool definedVariant = (variant >= 1 && variant <= 4) || variant == 0x3F || variant == 0x40 ||
                                variant == 0x41 || variant == 0x50 || variant == 0x51 ||
                                (variant >= 0x60 && variant <= 0x63) || variant == 0x7F;
    return inFamily(label, EC_DV_IEC_525X60I_FRAME) && definedVariant && (wrapping == 1 || wrapping == 2);
}

uint32_t d10BitRate(const KLVKey& essenceContainer) {
    util::assertion_check(isD10Container(essenceContainer), "valid D-10 essence container");
    const unsigned char variant = essenceContainer.bytes[14];
    // The check above limits the variant to 1 to 6, so the final branch stands for 5 and 6.
    // Variant 3, for example, gives 40000000.
    return variant <= 2 ? 50000000 : variant <= 4 ? 40000000 : 30000000;
}

uint32_t dvBitRate(const KLVKey& essenceContainer) {
    util::assertion_check(isDVContainer(essenceContainer), "valid DV essence container");
    const unsigned char variant = essenceContainer.bytes[14];
    // Testing only the upper bound is enough, because isDVContainer has already ruled out variant
    // 0.
    if (variant <= 4 || variant == 0x40 || variant == 0x41) return 25000000;
    if (variant == 0x50 || variant == 0x51) return 50000000;
    if (variant >= 0x60 && variant <= 0x63) return 100000000;
    // Variants 0x3F and 0x7F count as DV containers but have no single bit rate here, so they end
    // up at this point.
    util::assertion_check(false, "defined DV bit rate");
    return 0;
}

// Code 0 is treated as 0x321, as in rawPictureEssenceCoding. The display width matters only for
// 0x421 and 0x431: code 0x421 gives 4915176 at width 4096 and 1228776 at 2048.
uint32_t rawPictureElementSize(uint16_t code, uint32_t displayWidth) {
    switch (code) {
    case 0:
    case 0x321: return 10190824;
    case 0x311: return 20381672;
    case 0x322: return 5091304;
    case 0x331: return 6012904;
    case 0x421:
    case 0x431:
        util::assertion_check(displayWidth == 2048 || displayWidth == 4096, "supported display width");
        if (code == 0x421) return displayWidth == 4096 ? 4915176 : 1228776;
        return displayWidth == 4096 ? 2949096 : 737256;
    default: util::assertion_check(false, "supported Orvane Raw profile and level"); return 0;
    }
}

uint16_t rawProfileAndLevel(const KLVKey& pictureEssenceCoding) {
    for (const RawCoding& row : kRawCodings)
        if (row.label == pictureEssenceCoding) return row.code;
    util::assertion_check(false, "recognized profileAndLevel");
    return 0;
}

KLVKey rawPictureEssenceCoding(uint16_t code) {
    // A label made from code 0 therefore reads back as 0x321, not as 0.
    if (code == 0) code = 0x321;
    for (const RawCoding& row : kRawCodings)
        if (row.code == code) return row.label;
    util::assertion_check(false, "recognized profileAndLevel");
    return KLVKey();
}

uint32_t rawStoredWidth(uint32_t displayWidth, uint16_t code) {
    // Takes the first of the three hex digits: 0x421 gives 4 and 0x331 gives 3. Code 0 has no
    // default here, so a caller must settle on a real code first.
    const unsigned kind = (code >> 8) & 0xF;
    if (kind == 4) {
        if (displayWidth == 2048) return 2064;
        if (displayWidth == 4096) return 4128;
    } else if (kind == 3) {
        // Both display widths share one stored width in this kind, so the display width cannot be
        // recovered from the result.
        if (displayWidth == 3840 || displayWidth == 4096) return 4160;
    } else {
        util::assertion_check(false, "recognized profileAndLevel");
    }
    util::assertion_check(false, "recognized displayWidth");
    return 0;
}

uint32_t rawStoredHeight(uint32_t displayHeight, uint16_t code) {
    const unsigned kind = (code >> 8) & 0xF;
    if (kind == 4) {
        if (displayHeight == 1080) return 1096;
        if (displayHeight == 2160) return 2192;
    } else if (kind == 3) {
        if (displayHeight == 2160) return 2204;
    } else {
        util::assertion_check(false, "recognized profileAndLevel");
    }
    util::assertion_check(false, "recognized displayHeight");
    return 0;
}

// Uses the same table as mpegPictureEssenceCoding, so each studio label that function returns is
// recognized here.
bool isMPEG4StudioProfileCoding(const KLVKey& pictureEssenceCoding) {
    for (const StudioCoding& row : kStudioCodings)
        if (row.label == pictureEssenceCoding) return true;
    return false;
}

// Accepts the same three rates as the rows of proxyDecoderSpecificInfo; keep the two in step when
// adding a rate.
uint32_t proxyStoredHeight(const MXFRational& editRate) {
    if (equalRationals(editRate, RATE_29_97) || equalRationals(editRate, RATE_23_98)) return 240;
    if (equalRationals(editRate, RATE_25)) return 288;
    util::assertion_check(false, "valid editRate");
    return 0;
}

std::array<unsigned char, 18> proxyDecoderSpecificInfo(const MXFRational& editRate, const MXFRational& aspectRatio) {
    const int64_t num = aspectRatio.numerator, den = aspectRatio.denominator;
    // Cross-multiplying avoids division and accepts unreduced ratios: 8/6 passes because 4 * 6 = 3
    // * 8. The zero test is needed because 0/0 would satisfy both equations.
    const bool is4x3 = den != 0 && 4 * den == 3 * num;
    const bool is16x9 = den != 0 && 16 * den == 9 * num;
    struct Row {
        MXFRational rate;
        bool wide;
        unsigned char bytes[8];
    };
    // Only the eight bytes that vary are stored. The 23.98 rate has a wide row only, so 4:3 at
    // that rate matches nothing and ends in the assertion below.
    static const Row kRows[] = {
        {RATE_23_98, true, {0x05, 0x14, 0x57, 0x70, 0x28, 0x58, 0x20, 0xf0}},
        {RATE_29_97, false, {0x05, 0x0c, 0x5d, 0x4c, 0x28, 0x58, 0x20, 0xf0}},
        {RATE_29_97, true, {0x05, 0x14, 0x5d, 0x4c, 0x28, 0x58, 0x20, 0xf0}},
        {RATE_25, false, {0x05, 0x08, 0x40, 0x06, 0x68, 0x58, 0x21, 0x20}},
        {RATE_25, true, {0x05, 0x10, 0x40, 0x06, 0x68, 0x58, 0x21, 0x20}},
    };
    for (const Row& row : kRows) {
        if (!equalRationals(editRate, row.rate) || !(row.wide ? is16x9 : is4x3)) continue;
        // The ten elements not listed start as zero and are then filled: 8 to 15 from the row, 16
        // and 17 with fixed values.
        std::array<unsigned char, 18> info = {0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x01, 0x20};
        for (size_t i = 0; i < 8; ++i) info[8 + i] = row.bytes[i];
        info[16] = 0xa3;
        info[17] = 0x1f;
        return info;
    }
    util::assertion_check(false, "valid combination of editRate and aspectRatio");
    return {};
}

// The pair is horizontal then vertical subsampling: {2, 2} is 4:2:0, {2, 1} is 4:2:2 and {1, 1} is
// 4:4:4. The avc flag is tested first and so wins over the studio flag, and the studio branch does
// not look at the profile.
SubsamplingPair mpegSubsampling(bool mpeg4StudioProfile, uint16_t profileAndLevel, bool rgbOrXYZ, bool avc) {
    if (avc) {
        // For AVC the profile is in the high byte and the low byte is ignored: 0x7A10 >> 8 is 122,
        // which gives {2, 1}.
        switch (profileAndLevel >> 8) {
        case 44:
        case 244: return {1, 1};
        case 66:
        case 77:
        case 88:
        case 100:
        case 110: return {2, 2};
        case 122: return {2, 1};
        default: break;
        }
    } else if (mpeg4StudioProfile) {
        return rgbOrXYZ ? SubsamplingPair(1, 1) : SubsamplingPair(2, 1);
    } else {
        switch (profileAndLevel) {
        case 0x44:
        case 0x46: return {2, 2};
        case 0x82:
        case 0x85: return {2, 1};
        default: break;
        }
    }
    util::assertion_check(false, "recognized profileAndLevel");
    return {};
}

// Each stored height is the display height rounded up to a multiple of 16: 1080 becomes 68 * 16 =
// 1088, while 720 is already 45 * 16. Heights not listed are not rounded but end in the assertion.
uint32_t mpegStoredHeight(uint32_t displayHeight) {
    switch (displayHeight) {
    case 540: return 544;
    case 720: return 720;
    case 1080: return 1088;
    case 1556: return 1568;
    case 2160: return 2160;
    default: util::assertion_check(false, "recognized displayHeight"); return 0;
    }
}

// The studio flag takes precedence, and halfVerticalResolution then has no effect. With half
// resolution only 0x44, 0x46 and 0x82 have a label.
KLVKey mpegPictureEssenceCoding(bool mpeg4StudioProfile, uint16_t profileAndLevel, bool halfVerticalResolution) {
    if (mpeg4StudioProfile) {
        for (const StudioCoding& row : kStudioCodings)
            if (row.profileAndLevel == profileAndLevel) return row.label;
    } else if (halfVerticalResolution) {
        switch (profileAndLevel) {
        case 0x44: return PC_ORVANE_41_02_01_03;
        case 0x82: return PC_ORVANE_41_02_01_04;
        case 0x46: return PC_ORVANE_41_02_01_05;
        default: break;
        }
    } else {
        switch (profileAndLevel) {
        case 0x44: return PC_MPEG2_MPHL_LONG_GOP;
        case 0x46: return PC_MPEG2_MPH14_LONG_GOP;
        case 0x48: return PC_MPEG2_MPML_LONG_GOP;
        case 0x82: return PC_MPEG2_422PHL_LONG_GOP;
        case 0x85: return PC_MPEG2_422PML_LONG_GOP;
        default: break;
        }
    }
    util::assertion_check(false, "recognized profileAndLevel");
    return KLVKey();
}

KLVKey avcPictureEssenceCoding(uint8_t profile, uint8_t profileConstraint, uint32_t displayWidth,
                               uint32_t displayHeight, bool progressive, const MXFRational& editRate,
                               uint32_t bitRate) {
    // This bit matters for profiles 110, 122 and 244. The others return a label from the profile
    // number alone.
    const bool intra = (profileConstraint & 0x10) != 0;
    switch (profile) {
    case 44: return PC_AVC_CAVLC_444_INTRA;
    case 66: return PC_AVC_BASELINE;
    case 77: return PC_AVC_MAIN;
    case 88: return PC_AVC_EXTENDED;
    case 100: return PC_AVC_HIGH;
    case 244: return intra ? PC_AVC_HIGH_444_INTRA : PC_AVC_HIGH_444_PREDICTIVE;
    case 110:
    case 122: {
        // Size, scan type and rates are used only past this point, to see whether an intra stream
        // fits one of the classes.
        if (!intra) return profile == 110 ? PC_AVC_HIGH_10 : PC_AVC_HIGH_422;
        const uint8_t avcClass =
            avcIntraClass(editRate, bitRate, PictureSize(displayWidth, displayHeight), progressive);
        const unsigned char variant = intraVariant(displayHeight, progressive, editRate);
        // A class label needs both the matching class and a known variant. Profile 122 with class
        // 100, 1080 progressive lines at 25 gets variant 0x04; the same class at 24/1 has variant
        // 0 and gets the general intra label.
        if (profile == 110) return avcClass == 50 && variant ? withVariant(PC_AVC_INTRA_CLASS50_1080X59I, variant)
                                                             : PC_AVC_HIGH_10_INTRA;
        if (avcClass == 100 && variant) return withVariant(PC_AVC_INTRA_CLASS100_1080X59I, variant);
        if (avcClass == 200 && variant) return withVariant(PC_AVC_INTRA_CLASS200_1080X59I, variant);
        return PC_AVC_HIGH_422_INTRA;
    }
    default: util::assertion_check(false, "recognized profile"); return KLVKey();
    }
}

uint8_t colourSiting(const SubsamplingPair& subsampling, uint16_t version) {
    // The version is major and minor in one byte each, so 0x0103 gives 6 and 0x0102 gives 0xFF.
    if (subsampling == SubsamplingPair(2, 2)) return version > 0x0102 ? 6 : 0xFF;
    if (subsampling == SubsamplingPair(2, 1) || subsampling == SubsamplingPair(1, 1)) return 0;
    // A 0,0 pair means no subsampling is set; it is answered with 0xFF instead of reaching the
    // assertion.
    if (subsampling == SubsamplingPair(0, 0)) return 0xFF;
    util::assertion_check(false, "recognized MPEG subsampling");
    return 0;
}

uint32_t mpegHDWidth(uint16_t profileAndLevel) {
    if (profileAndLevel == 0x44 || profileAndLevel == 0x46) return 1440;
    if (profileAndLevel == 0x82) return 1920;
    util::assertion_check(false, "recognized profileAndLevel");
    return 0;
}

// The outputs are written only when a row matches. The bit rate changes only for a class label
// with a computable rate; otherwise the caller's value stays, so it should be initialized before
// the call.
void avcCodingProfile(const KLVKey& pictureEssenceCoding, const MXFRational& editRate, uint8_t& profile,
                      uint8_t& profileConstraint, uint32_t& bitRate) {
    const int family = intraClassFamily(pictureEssenceCoding);
    for (const AVCCodingRow& row : kAVCCodings) {
        // A row with a family is compared by class, so any variant byte matches; other rows need
        // the exact label.
        if (row.family ? row.family != family : !(row.label == pictureEssenceCoding)) continue;
        profile = row.profile;
        profileConstraint = row.constraint;
        if (row.family) {
            const uint32_t classRate = avcIntraBitRate(pictureEssenceCoding, editRate);
            if (classRate != 0) bitRate = classRate;
        }
        return;
    }
    util::assertion_check(false, "supported AVC picture essence coding");
}

uint32_t avcIntraBitRate(const KLVKey& pictureEssenceCoding, const MXFRational& editRate) {
    // Guards the division below; 0 tells callers that the label and rate give no bit rate.
    if (editRate.denominator == 0) return 0;
    const int family = intraClassFamily(pictureEssenceCoding);
    if (family == 0) return 0;
    // 64-bit: a numerator near 2^31 would overflow the rounding sum, and a large rate the product.
    const int64_t framesPerSecond =
        (int64_t(editRate.numerator) + editRate.denominator - 1) / int64_t(editRate.denominator);
    // The frame rate was rounded up to a whole number: 30000/1001 becomes (30000 + 1000) / 1001 =
    // 30. Class 100 with variant 0x01 then gives 30 * 3702784 = 111083520 bits per second.
    for (const IntraBits& row : kIntraBits) {
        if (row.variant != pictureEssenceCoding.bytes[15]) continue;
        const int64_t rate = framesPerSecond * row.bits[family == 50 ? 0 : family == 100 ? 1 : 2];
        // A negative rate or one above 32 bits becomes 0, so it is reported as unknown and not cut
        // down to a wrong number.
        return rate > 0 && rate <= std::numeric_limits<uint32_t>::max() ? uint32_t(rate) : 0;
    }
    return 0;
}

// Tries fixed levels for the AVC-Intra classes first, then searches the level limits. A class
// label with another height or rate falls through to the search, and 0 means no level was found.
uint8_t avcLevel(uint8_t profile, uint32_t displayWidth, uint32_t displayHeight, bool progressive,
                 const MXFRational& editRate, uint32_t bitRate, const KLVKey& pictureEssenceCoding) {
    const int family = intraClassFamily(pictureEssenceCoding);
    if (family != 0) {
        const bool fast = isOneOf(editRate, {RATE_50, RATE_59_94});
        const bool slow = isOneOf(editRate, {RATE_23_98, RATE_25, RATE_29_97});
        // As in intraVariant, 540 is the field height of an interlaced 1080-line picture.
        const bool full = displayHeight == (progressive ? 1080u : 540u);
        const bool hd720 = displayHeight == 720 && progressive;
        if ((fast || slow) && (full || hd720)) {
            // Bit rate plays no part in these levels. Class 100 at 1080 lines gives 42 at 50 or
            // 59.94 and 41 at the slower rates.
            if (family == 50) return hd720 ? 32 : fast ? 42 : 40;
            if (family == 100) return hd720 ? 41 : fast ? 42 : 41;
            return hd720 ? 41 : fast ? 50 : 41;
        }
    }
    if (profile == 0 || displayWidth == 0 || displayHeight == 0 || bitRate == 0) return 0;
    uint64_t factor;
    switch (profile) {
    // The factor turns the table's maxBR into bits per second. For profile 100 at level 41 the
    // limit is 1250 * 50000 = 62500000.
    case 66:
    case 77:
    case 88: factor = 1000; break;
    case 100: factor = 1250; break;
    case 110: factor = 3000; break;
    case 122:
    case 244:
    case 44: factor = 4000; break;
    default: return 0;
    }
    // 64-bit throughout: sizes near 2^32 must not wrap into a small picture.
    const uint64_t frameHeight = progressive ? uint64_t(displayHeight) : 2 * uint64_t(displayHeight);
    const uint64_t width = displayWidth;
    // Counts macroblocks, with partial ones rounded up: 1920 by 1080 is 120 * 68 = 8160.
    const uint64_t frameSize = ((width + 15) / 16) * ((frameHeight + 15) / 16);
    uint64_t fps;
    // Fractional rates count as the next whole number, so the macroblock rate is not
    // underestimated. Rates outside this list give level 0.
    if (isOneOf(editRate, {RATE_23_98, RATE_24})) fps = 24;
    else if (equalRationals(editRate, RATE_25)) fps = 25;
    else if (isOneOf(editRate, {RATE_29_97, RATE_30})) fps = 30;
    else if (equalRationals(editRate, RATE_50)) fps = 50;
    else if (isOneOf(editRate, {RATE_59_94, RATE_60})) fps = 60;
    else return 0;
    const uint64_t mbRate = fps * frameSize;
    // All limits must hold at once. Profile 100 at 1920 by 1080, 25 frames and 20000000 bits per
    // second needs 204000 macroblocks per second: level 32 allows that rate but only 5120 per
    // frame, so the result is 40. At 40000000 bits per second it is 41.
    for (const LevelLimits& row : kLevels)
        if (mbRate <= row.maxMBPS && frameSize <= row.maxFS && width + 15 <= row.dimension &&
            frameHeight + 15 <= row.dimension && bitRate <= factor * row.maxBR)
            return row.level;
    // The picture or its bit rate exceeds even the last row.
    return 0;
}

}  // namespace trelkit
