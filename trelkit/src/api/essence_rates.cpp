/*
 * Maps edit rates, formats and bit rates to the codes and labels written into a container, and
 * builds the timecode stamp for a frame. The label functions share one rate table, whose row
 * positions also serve as bit numbers in the per-format masks. systemItemEssenceContainer falls
 * back on pictureEssenceContainer when a single label is enough. Unsupported combinations fail an
 * assertion instead of getting a default label.
 */
#include "trelkit/api/essence_rates.h"

#include "trelkit/api/labels.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/rates.h"

namespace trelkit {

namespace {

struct RateCode {
    MXFRational rate;
    uint8_t code;
};

// Row order matters because the masks below refer to rows by position. A row inserted in the
// middle would shift the rates each format accepts; a row added at the end needs a wider
// kAllRates.
const RateCode kContentPackageRates[] = {
    {{24000, 1001}, 3}, {{24, 1}, 2},   {{25, 1}, 4},          {{30000, 1001}, 7}, {{30, 1}, 6},
    {{48000, 1001}, 9}, {{48, 1}, 8},   {{50, 1}, 10},         {{60000, 1001}, 13}, {{60, 1}, 12},
};

// Bit i of a format's mask allows kContentPackageRates[i].
const uint16_t kAllRates = 0x3FF;
const uint16_t kVideoRates = 0x3FF & ~((1u << 5) | (1u << 6));  // no 48000/1001, 48/1
// Indexed by essence format, so the entries must stay in the order 0 to 5.
const uint16_t kFormatRates[] = {
    (1u << 2) | (1u << 3),             // D-10: 25/1, 30000/1001
    (1u << 2) | (1u << 3),             // DV
    kVideoRates,                       // MPEG
    (1u << 0) | (1u << 2) | (1u << 3),  // proxy: 24000/1001, 25/1, 30000/1001
    kAllRates,                         // raw
    kVideoRates,                       // AVC
};

// Returns a pointer into the table, so callers can recover the row number by subtraction, or null
// when the rate is not listed.
const RateCode* findRate(const MXFRational& editRate) {
    for (const RateCode& row : kContentPackageRates)
        if (equalRationals(row.rate, editRate)) return &row;
    return nullptr;
}

// Packs two decimal digits into one byte, so 29 becomes 0x29. Values must stay below 100.
unsigned char bcd(uint8_t value) { return static_cast<unsigned char>(((value / 10) << 4) | (value % 10)); }

}  // namespace

uint8_t contentPackageRate(const MXFRational& editRate) {
    const RateCode* row = findRate(editRate);
    util::assertion_check(row != nullptr, "valid edit rate");
    return row->code;
}

KLVKey pictureEssenceContainer(uint32_t essenceFormat, int32_t bitRate, const MXFRational& editRate) {
    util::assertion_check(essenceFormat <= 5, "valid essence format");
    const RateCode* row = findRate(editRate);
    // The null test has to come first, since the row number is computed from the pointer. For
    // format 0 at 24/1 the row is 1 and bit 1 of its mask is clear, so the rate is refused.
    util::assertion_check(row != nullptr && (kFormatRates[essenceFormat] >> (row - kContentPackageRates) & 1) != 0,
                          "valid edit rate");
    // Formats 0 and 1 accept only 25/1 and 30000/1001, so false means the latter in their
    // branches.
    const bool rate625 = equalRationals(editRate, MXFRational{25, 1});
    switch (essenceFormat) {
        case 0:
            // The bit rate must match exactly, as each label names one rate.
            switch (bitRate) {
                case 50000000:
                    return rate625 ? EC_D10_625X50I_50M_DEFINED_TEMPLATE : EC_D10_525X60I_50M_DEFINED_TEMPLATE;
                case 40000000:
                    return rate625 ? EC_D10_625X50I_40M_DEFINED_TEMPLATE : EC_D10_525X60I_40M_DEFINED_TEMPLATE;
                case 30000000:
                    return rate625 ? EC_D10_625X50I_30M_DEFINED_TEMPLATE : EC_D10_525X60I_30M_DEFINED_TEMPLATE;
                default:
                    throw util::assertion_failure("valid bit rate");
            }
        case 1:
            util::assertion_check(bitRate == 25000000, "valid bit rate");
            return rate625 ? EC_DV_IEC_625X50I_FRAME : EC_DV_IEC_525X60I_FRAME;
        case 2: return EC_MPEG_ES_VIDEO_FRAME;
        case 3: return EC_PROXY_SUBSTREAM;
        case 4: return EC_ORVANE_RAW;
        default: return EC_AVC_BYTE_STREAM_FRAME;
    }
}

KLVKey systemItemEssenceContainer(uint32_t essenceFormat, int32_t bitRate, const MXFRational& editRate,
                                  bool hasSound, bool hasANC) {
    util::assertion_check(essenceFormat != 3 && essenceFormat <= 5, "valid essence format");
    // Returns before the bit rate and edit rate are checked; only the single-label path checks
    // them. Format 0 keeps its picture label even with sound.
    if (essenceFormat != 0 && (hasSound || hasANC)) return EC_MULTIPLE_WRAPPINGS;
    return pictureEssenceContainer(essenceFormat, bitRate, editRate);
}

// Accepts the same two rates as the format 1 mask, so a rate added there needs a frame size here
// too.
uint32_t dvFrameSize(const MXFRational& editRate) {
    if (equalRationals(editRate, MXFRational{25, 1})) return 144000;
    if (equalRationals(editRate, MXFRational{30000, 1001})) return 120000;
    throw util::assertion_failure("valid edit rate");
}

MXFSDTICPStamp buildTimecodeStamp(const TimecodeCalculator& calculator, TrelkitMasterMetadata& metadata,
                                  uint32_t index) {
    // 32-bit wrap-around, as the count is carried on a day's clock.
    const uint32_t start = static_cast<uint32_t>(metadata.getStartTimecode());
    const uint32_t origin = static_cast<uint32_t>(metadata.getOrigin());
    // A start before the origin gives a negative count: index 0, start 5 and origin 10 yield -5,
    // which normalize receives as a signed value.
    const int32_t count = calculator.normalize(static_cast<int32_t>(index + start - origin));
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0, subFrame = 0;
    calculator.split(static_cast<uint32_t>(count), hours, minutes, seconds, frames, &subFrame);
    // These limits keep the tens digits clear of the flag bits. Hours below 30 and frames below 40
    // use two bits for the tens, and minutes and seconds below 80 use three.
    util::assertion_check(hours < 30, "valid tens");
    util::assertion_check(minutes < 80, "valid tens");
    util::assertion_check(seconds < 80, "valid tens");
    util::assertion_check(frames < 40, "valid tens");

    const uint8_t timecodeClass = checkRoundedTimecodeBase(timecodeBaseOf(metadata.getEditRate()));
    unsigned char framesByte = bcd(frames);
    unsigned char secondsByte = bcd(seconds);
    unsigned char hoursByte = bcd(hours);
    // A non-zero sub-frame sets the top bit of one byte, and the timecode class decides which.
    // Seconds of 45 become 0xC5 when the class is not 1.
    if (subFrame != 0) {
        if (timecodeClass == 1)
            hoursByte |= 0x80;
        else
            secondsByte |= 0x80;
    }
    // Frame tens stop at 3, so bit 0x40 is free: frame 12 with drop-frame becomes 0x52.
    if (metadata.isDropFrame()) framesByte |= 0x40;

    // Zeroes the whole stamp, so bytes after the fifth stay zero.
    MXFSDTICPStamp stamp = {};
    stamp[0] = 0x81;
    stamp[1] = framesByte;
    stamp[2] = secondsByte;
    stamp[3] = bcd(minutes);
    stamp[4] = hoursByte;
    return stamp;
}

}  // namespace trelkit
