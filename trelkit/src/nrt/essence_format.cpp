/*
 * Maps picture size, scan, edit rate and bit rate to codec classes and back by table lookup, with
 * 0 as the answer when nothing fits. classifyMPEGHDBitRate() finds an AVC-Intra class from a bit
 * rate, computeAVCIntraBitRate() goes the other way, and estimateEditUnitSize() picks a profile
 * and level code. For interlaced pictures displaySize holds the lines of one field, 540 for a
 * 1080-line frame.
 */
#include "trelkit/nrt/essence_format.h"

#include <initializer_list>

#include "trelkit/nrt/rates.h"

namespace {

const MXFRational kRate24000{24000, 1001}, kRate24{24, 1}, kRate25{25, 1}, kRate30000{30000, 1001},
    kRate30{30, 1}, kRate50{50, 1}, kRate60000{60000, 1001}, kRate60{60, 1};

// Rounds up so that the 1001-based rates reach their nominal value: 30000/1001 gives (30000 +
// 1000) / 1001 = 30, where plain division would give 29. Whole rates such as 25/1 stay as they
// are. The sum is taken in 64 bits so that it cannot overflow.
int32_t ceilingFps(const MXFRational& rate) {
    if (rate.denominator == 0) return 0;
    return int32_t((int64_t(rate.numerator) + rate.denominator - 1) / rate.denominator);
}

bool rateIn(const MXFRational& rate, std::initializer_list<MXFRational> rates) {
    for (const MXFRational& r : rates)
        if (equalRationals(rate, r)) return true;
    return false;
}

// familyA is the frame size at 24, 30 and 60 frames per second, familyB the one at 25 and 50.
struct IntraClassRow {
    uint8_t avcIntraClass;
    uint32_t frameHeight, width, familyA, familyB;  // bytes per frame
};
const IntraClassRow kIntraClasses[] = {
    {50, 1080, 1440, 223232, 271360}, {100, 1080, 1920, 462848, 559104}, {200, 1080, 1920, 943104, 1134592},
    {50, 720, 960, 111104, 135168},   {100, 720, 1280, 230912, 279040},  {200, 720, 1280, 471040, 566784},
};

struct IntraRateRow {
    uint8_t avcIntraClass;
    bool progressive;
    uint32_t width, height;
    MXFRational rates[3];  // unused entries 0/0 match no rate
    uint32_t bitsPerFrame;
};

// Heights here are field heights when progressive is false. Each bitsPerFrame is eight times the
// matching byte count in kIntraClasses, as 3702784 = 8 * 462848, and both tables must change
// together or a computed bit rate no longer classifies back to its class.
const IntraRateRow kIntraRates[] = {
    {50, false, 1440, 540, {kRate30000}, 1785856},
    {50, false, 1440, 540, {kRate25}, 2170880},
    {50, true, 1440, 1080, {kRate30000, kRate24000}, 1785856},
    {50, true, 1440, 1080, {kRate25}, 2170880},
    {50, true, 960, 720, {kRate60000}, 888832},
    {50, true, 960, 720, {kRate50}, 1081344},
    {100, false, 1920, 540, {kRate30000}, 3702784},
    {100, false, 1920, 540, {kRate25}, 4472832},
    {100, true, 1920, 1080, {kRate30000, kRate24000, kRate60000}, 3702784},
    {100, true, 1920, 1080, {kRate25, kRate50}, 4472832},
    {100, true, 1280, 720, {kRate60000}, 1847296},
    {100, true, 1280, 720, {kRate50}, 2232320},
    {200, false, 1920, 540, {kRate30000}, 7544832},
    {200, false, 1920, 540, {kRate25}, 9076736},
    {200, true, 1920, 1080, {kRate30000, kRate24000, kRate60000}, 7544832},
    {200, true, 1920, 1080, {kRate25, kRate50}, 9076736},
    {200, true, 1280, 720, {kRate60000}, 3768320},
    {200, true, 1280, 720, {kRate50}, 4534272},
};

struct StudioLimit {
    uint8_t profileAndLevel;
    uint32_t samples, sampleRate, bitRate, componentDepth;
};
// No limit decreases from one row to the next, so the first row that fits is also the lowest. New
// rows must keep that order.
const StudioLimit kStudioLimits[] = {
    {226, 4194304, 125829120, 600000000, 10},   {227, 6291456, 188743680, 900000000, 12},
    {228, 12582912, 377487360, 1800000000, 12}, {235, 26542080, 796262400, 1800000000, 12},
    {236, 53084160, 1592524800, 3600000000u, 12},
};

}  // namespace

// Returns a profileAndLevel code from kStudioLimits, or 0. A progressive 1920x1080 picture with
// subsampling (2, 1) has 1920 * 2 * 1080 = 4147200 samples, at 30 per second 124416000, so 10-bit
// depth and at most 600 Mbit/s give 226. Subsampling (1, 1) raises the samples to 6220800 and the
// result to 227.
uint8_t estimateEditUnitSize(const PictureSize& displaySize, bool progressive, const Subsampling& subsampling,
                             uint32_t componentDepth, const MXFRational& editRate, uint32_t bitRate) {
    if (displaySize.first == 0 || displaySize.second == 0 || componentDepth == 0 || bitRate == 0) return 0;
    uint32_t samplesPerLine;
    if (subsampling == Subsampling(1, 1)) samplesPerLine = displaySize.first * 3;
    else if (subsampling == Subsampling(2, 1)) samplesPerLine = displaySize.first * 2;
    else return 0;
    const uint32_t samples = samplesPerLine * displaySize.second;
    uint32_t nominal;
    if (rateIn(editRate, {kRate24000, kRate24})) nominal = 24;
    else if (rateIn(editRate, {kRate25})) nominal = 25;
    else if (rateIn(editRate, {kRate30000, kRate30})) nominal = 30;
    else if (rateIn(editRate, {kRate50})) nominal = 50;
    else if (rateIn(editRate, {kRate60000, kRate60})) nominal = 60;
    else return 0;
    const uint32_t sampleRate = samples * (progressive ? 1 : 2) * nominal;
    for (const StudioLimit& limit : kStudioLimits)
        if (samples <= limit.samples && sampleRate <= limit.sampleRate && bitRate <= limit.bitRate &&
            componentDepth <= limit.componentDepth)
            return limit.profileAndLevel;
    return 0;
}

uint8_t classifyMPEGHDBitRate(const MXFRational& editRate, uint32_t bitRate, const PictureSize& displaySize,
                              bool progressive) {
    const int32_t fps = ceilingFps(editRate);
    bool familyA;
    if (fps == 24 || fps == 30 || fps == 60) familyA = true;
    else if (fps == 25 || fps == 50) familyA = false;
    else return 0;
    // The match below is exact: 88866816 bit/s at 24000/1001 gives 11108352 bytes, divided by 24
    // is 462848, class 100 at 1920x1080. Dividing by the rounded rate undoes the multiplication in
    // computeAVCIntraBitRate().
    const uint32_t bytesPerFrame = (bitRate / 8) / uint32_t(fps);
    const uint32_t frameHeight = displaySize.second * (progressive ? 1 : 2);
    for (const IntraClassRow& row : kIntraClasses)
        if (row.frameHeight == frameHeight && row.width == displaySize.first &&
            bytesPerFrame == (familyA ? row.familyA : row.familyB))
            return row.avcIntraClass;
    return 0;
}

uint32_t computeAVCIntraBitRate(uint8_t avcIntraClass, bool progressive, const PictureSize& displaySize,
                                const MXFRational& editRate) {
    // Leaves before a zero denominator can reach ceilingFps() or be compared with the 0/0 fillers
    // of the table.
    if (editRate.denominator == 0) return 0;
    for (const IntraRateRow& row : kIntraRates)
        if (row.avcIntraClass == avcIntraClass && row.progressive == progressive && row.width == displaySize.first &&
            row.height == displaySize.second && (equalRationals(editRate, row.rates[0]) || equalRationals(editRate, row.rates[1]) ||
             equalRationals(editRate, row.rates[2])))
            return row.bitsPerFrame * uint32_t(ceilingFps(editRate));
    return 0;
}
