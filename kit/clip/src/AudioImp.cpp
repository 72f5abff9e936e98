// The audio item: value rules by index type, and sealing.
#include "AudioImp.h"

#include "ClipLog.h"
#include "EssenceRules.h"

namespace kivo_middle_clip_manager {

CAudioImp::CAudioImp(unsigned long channel, const std::string& fileName, CRefer& parent,
                     IndexType type)
    : CComponentImp(parent),
      mx_strFileName(fileName),
      mx_ulChannel(channel),
      mx_bEditable(true),
      mx_eIndexType(type) {}

CAudioImp::~CAudioImp() = default;

bool CAudioImp::SetImp(IAudioGetting*, CRefer*) { return false; }
bool CAudioImp::SetImp(IAudioSetting*, CRefer*) { return false; }

bool CAudioImp::isPermittedToSet() { return CanAccess() && mx_bEditable; }

long CAudioImp::GetFileName(std::string& name) {
    if (!CanAccess()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return CLIP_ERR_ACCESS;
    }
    if (mx_strFileName.empty()) return CLIP_ERR_NOT_SET;
    name = mx_strFileName;
    return CLIP_SUCCESS;
}

long CAudioImp::GetChannelNo(unsigned long& channel) {
    if (!CanAccess()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return CLIP_ERR_ACCESS;
    }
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
    if (!IsValidSamplingRate(rate)) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %lu).", rate);
        return CLIP_ERR_INVALID_ARG;
    }
    return set(mx_samplingRate, rate);
}

long CAudioImp::SetBitsPerSample(unsigned long bits) {
    if (!IsValidBitsPerSample(bits)) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %lu).", bits);
        return CLIP_ERR_INVALID_ARG;
    }
    return set(mx_bitsPerSample, bits);
}

long CAudioImp::SetStartByteOffset(unsigned long offset) {
    if (mx_eIndexType == INDEX_ONE_FILE) {
        HOLLIN_LOG_ERROR("Cannot call this function.");
        return CLIP_ERR_NOT_AVAILABLE;
    }
    if (mx_eIndexType == INDEX_ZERO_FORBIDDEN && offset == 0) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %lu).", offset);
        return CLIP_ERR_INVALID_ARG;
    }
    return set(mx_startByteOffset, offset);
}

long CAudioImp::SetDataSize(unsigned long long size) {
    if (mx_eIndexType == INDEX_ONE_FILE) {
        HOLLIN_LOG_ERROR("Cannot call this function.");
        return CLIP_ERR_NOT_AVAILABLE;
    }
    if (size == 0) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %llu).", size);
        return CLIP_ERR_INVALID_ARG;
    }
    return set(mx_dataSize, size);
}

}  // namespace kivo_middle_clip_manager
