#include "trelkit/api/edit_unit_layout.h"

#include "trelkit/api/essence_rates.h"
#include "trelkit/api/labels.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/rates.h"

namespace trelkit {

namespace {

struct Alignment {
    MXFRational rate;
    uint32_t avc;
    uint32_t mpeg;
};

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

}  // namespace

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
    if (rate.numerator == 0 || rate.denominator == 0) rate = MXFRational{48000, 1};
    const int64_t dividend = int64_t(rate.numerator) * editRate.denominator;
    const int64_t divisor = int64_t(rate.denominator) * editRate.numerator;
    int64_t samples = dividend / divisor;
    if (samples * divisor != dividend && (dividend < 0) == (divisor < 0)) ++samples;
    return static_cast<uint16_t>(samples);
}

std::vector<KLVKey> essenceContainerBatch(uint32_t essenceFormat, int32_t bitRate, const MXFRational& editRate,
                                          bool hasSound, bool hasANC) {
    std::vector<KLVKey> batch{pictureEssenceContainer(essenceFormat, bitRate, editRate)};
    if (hasSound && essenceFormat != 0) batch.push_back(essenceFormat == 3 ? EC_ALAW_CUSTOM : EC_AES3_FRAME);
    if (hasANC) batch.push_back(EC_ANC);
    if (batch.size() >= 2) batch.push_back(EC_MULTIPLE_WRAPPINGS);
    return batch;
}

uint32_t avcIndexSegmentAlignment(const MXFRational& editRate) { return findAlignment(editRate).avc; }
uint32_t mpegIndexSegmentAlignment(const MXFRational& editRate) { return findAlignment(editRate).mpeg; }

}  // namespace trelkit
