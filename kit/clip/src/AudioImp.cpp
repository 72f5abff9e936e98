// The audio item: value rules by index type, and sealing.
#include "AudioImp.h"

#include "ClipLog.h"
#include "EssenceRules.h"

namespace kivo_middle_clip_manager {

// Holds the values of one audio channel and decides which of them a caller may read or change.
// Setters test the argument against the rules and then hand it to the common set helper; the
// getters of those same values go through get. The channel number and index type are fixed at
// construction, where the item also starts out editable.
CAudioImp::CAudioImp(unsigned long channel, const std::string& fileName, CRefer& parent,
                     IndexType type)
    : CComponentImp(parent),
      mx_strFileName(fileName),
      mx_ulChannel(channel),
      mx_bEditable(true),
      mx_eIndexType(type) {}

CAudioImp::~CAudioImp() = default;

// This object is what handles bind to, so it cannot itself be bound to another.
bool CAudioImp::SetImp(IAudioGetting*, CRefer*) { return false; }
bool CAudioImp::SetImp(IAudioSetting*, CRefer*) { return false; }

// Once sealed this stays false even when access is possible, while the file name and channel
// getters test CanAccess alone.
bool CAudioImp::isPermittedToSet() { return CanAccess() && mx_bEditable; }

long CAudioImp::GetFileName(std::string& name) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    // An empty name counts as not set, and the caller's string is left as it was.
    if (mx_strFileName.empty()) return CLIP_ERR_NOT_SET;
    name = mx_strFileName;
    return CLIP_SUCCESS;
}

long CAudioImp::GetChannelNo(unsigned long& channel) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    channel = mx_ulChannel;
    return CLIP_SUCCESS;
}

long CAudioImp::GetSamplingRate(unsigned long& rate) { return get(mx_samplingRate, rate); }
long CAudioImp::GetBitsPerSample(unsigned long& bits) { return get(mx_bitsPerSample, bits); }
long CAudioImp::GetStartByteOffset(unsigned long& offset) {
    return get(mx_startByteOffset, offset);
}
long CAudioImp::GetDataSize(unsigned long long& size) { return get(mx_dataSize, size); }

long CAudioImp::SetSamplingRate(unsigned long rate) {
    HOLLIN_REFUSE_IF(!IsValidSamplingRate(rate), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", rate);
    return set(mx_samplingRate, rate);
}

long CAudioImp::SetBitsPerSample(unsigned long bits) {
    HOLLIN_REFUSE_IF(!IsValidBitsPerSample(bits), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", bits);
    return set(mx_bitsPerSample, bits);
}

long CAudioImp::SetStartByteOffset(unsigned long offset) {
    // Tested before the value, so a one-file item answers CLIP_ERR_NOT_AVAILABLE for any offset,
    // zero included.
    HOLLIN_REFUSE_IF(mx_eIndexType == INDEX_ONE_FILE, CLIP_ERR_NOT_AVAILABLE,
                     "Cannot call this function.");
    // Offset 0 is refused under INDEX_ZERO_FORBIDDEN but goes on to set under INDEX_DEFAULT;
    // offset 1 passes in both.
    HOLLIN_REFUSE_IF(mx_eIndexType == INDEX_ZERO_FORBIDDEN && offset == 0, CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", offset);
    return set(mx_startByteOffset, offset);
}

long CAudioImp::SetDataSize(unsigned long long size) {
    HOLLIN_REFUSE_IF(mx_eIndexType == INDEX_ONE_FILE, CLIP_ERR_NOT_AVAILABLE,
                     "Cannot call this function.");
    // Unlike a zero offset, a zero size is refused under INDEX_DEFAULT too.
    HOLLIN_REFUSE_IF(size == 0, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %llu).", size);
    return set(mx_dataSize, size);
}

}  // namespace kivo_middle_clip_manager
