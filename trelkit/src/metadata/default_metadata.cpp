/*
 * Holds the start values and channel lookups of the default metadata record.
 */
#include "trelkit/metadata/default_metadata.h"

#include <cstring>

namespace {

// A default UMID is a new one: the record's are all zero instead.
void clear(UMID& umid) {
    umid.extended = false;
    std::memset(umid.bytes, 0, sizeof umid.bytes);
}

}  // namespace

TrelkitDefaultMetadata::TrelkitDefaultMetadata(int) {
    // The int argument is not used. Both UMIDs have already been built as new ones by now, so they
    // must be cleared in the body.
    clear(materialPackageUID);
    clear(sourcePackageUID);
}

TrelkitDefaultMetadata::~TrelkitDefaultMetadata() = default;

MXFRational TrelkitDefaultMetadata::getAudioSamplingRate(uint32_t channel) {
    if (channel < audioSamplingRates.size()) return audioSamplingRates[channel];
    // With two rates stored, channel 2 gets zero over one, which keeps the denominator usable.
    return MXFRational{0, 1};
}

AES3ChannelStatusData TrelkitDefaultMetadata::getFixedChannelStatusData(uint32_t channel) {
    if (channel < fixedChannelStatusData.size()) return fixedChannelStatusData[channel];
    return AES3ChannelStatusData();
}
