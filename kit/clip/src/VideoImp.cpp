// The video item: value rules, sealing and the consumer-DV check.
#include "VideoImp.h"

#include <hollin/clip_status.h>
#include <hollin/essence_factory.h>

#include "ClipLog.h"
#include "EssenceRules.h"

#include <memory>

namespace kivo_middle_clip_manager {

namespace {

constexpr unsigned char kCodecNone = CCodec::KIND_NONE;
constexpr unsigned char kCodecLongGop = CCodec::KIND_AVC_LONGG;

bool isNtscInterlaced(unsigned long frameRate) {
    return frameRate == 0x4100007C || frameRate == 0x8100007C;
}

}  // namespace

CVideoImp::CVideoImp(unsigned long formatType, const std::string& fileName, CRefer& parent,
                     IFileIOFactory* factory)
    : CComponentImp(parent),
      mx_codec(),
      mx_bCodecSet(false),
      mx_bValidAudio(false),
      mx_bConsumerDVChecked(false),
      mx_bStartTimecodeSet(false),
      mx_bEndTimecodeSet(false),
      mx_ulFormatType(formatType),
      mx_strFileName(fileName),
      mx_bEditable(true),
      mx_pFileIOFactory(factory) {}

CVideoImp::~CVideoImp() = default;

bool CVideoImp::SetImp(IVideoGetting*, CRefer*) { return false; }
bool CVideoImp::SetImp(IVideoSetting*, CRefer*) { return false; }

bool CVideoImp::isPermittedToSet() { return CanAccess() && mx_bEditable; }

bool CVideoImp::IsLongGop() const {
    if (mx_ulFormatType == FORMAT_UNDETERMINED) return mx_codec.GetType() == kCodecLongGop;
    return mx_ulFormatType == FORMAT_LONG_GOP;
}

bool CVideoImp::isValudTc(const CTimecode& timecode) const {
    return timecode.GetHours() <= 23 && timecode.GetMinutes() <= 59 &&
           timecode.GetSeconds() <= 59 && timecode.GetFrames() < 30;
}

void CVideoImp::CheckConsumerDV() {
    if (!mx_bCodecSet || mx_codec != CCodec::DVCPRO25) return;
    if (!mx_frameRate.IsSet() || !isNtscInterlaced(mx_frameRate.Get())) return;
    if (mx_strFileName.empty() || !mx_pFileIOFactory) return;
    std::unique_ptr<IEssence> essence(CEssenceFactory::Create(mx_pFileIOFactory));
    if (!essence) return;
    if (essence->IsConsumerDV(mx_strFileName)) {
        mx_codec = CCodec::CONSUMER_DV;
        mx_bCodecSet = true;
    }
}

// Getters.

long CVideoImp::GetFileName(std::string& name) {
    if (!CanAccess()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return CLIP_ERR_ACCESS;
    }
    if (mx_strFileName.empty()) return CLIP_ERR_NOT_SET;
    name = mx_strFileName;
    return CLIP_SUCCESS;
}

long CVideoImp::GetCodec(CCodec& codec) {
    if (!mx_bConsumerDVChecked && !mx_bEditable) {
        CheckConsumerDV();
        mx_bConsumerDVChecked = true;
    }
    if (!isPermittedToGet()) return CLIP_ERR_ACCESS;
    if (!mx_bCodecSet) return CLIP_ERR_NOT_SET;
    codec = mx_codec;
    return CLIP_SUCCESS;
}

long CVideoImp::GetFrameRate(unsigned long& frameRate) { return get(mx_frameRate, frameRate); }

long CVideoImp::GetVFRRatio(unsigned long& first, unsigned long& second, unsigned long& state) {
    get(mx_vfrFirst, first);
    get(mx_vfrSecond, second);
    return get(mx_vfrState, state);
}

long CVideoImp::GetStartTimecode(CTimecode& timecode) {
    if (!CanAccess()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return CLIP_ERR_ACCESS;
    }
    if (!mx_bStartTimecodeSet) return CLIP_ERR_NOT_SET;
    timecode = mx_startTimecode;
    return CLIP_SUCCESS;
}

long CVideoImp::GetEndTimecode(CTimecode& timecode) {
    if (!CanAccess()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return CLIP_ERR_ACCESS;
    }
    if (!mx_bEndTimecodeSet) return CLIP_ERR_NOT_SET;
    timecode = mx_endTimecode;
    return CLIP_SUCCESS;
}

long CVideoImp::GetStartBinaryGroup(unsigned long& bits) { return get(mx_startBinaryGroup, bits); }
long CVideoImp::GetPulldown(unsigned long& pulldown) { return get(mx_pulldown, pulldown); }
long CVideoImp::GetAspectRatio(unsigned long& aspect) { return get(mx_aspectRatio, aspect); }
long CVideoImp::GetUnusedOffset(unsigned long& offset) { return get(mx_unusedOffset, offset); }
long CVideoImp::GetStartByteOffset(unsigned long& offset) {
    return get(mx_startByteOffset, offset);
}
long CVideoImp::GetDataSize(unsigned long long& size) { return get(mx_dataSize, size); }

long CVideoImp::GetValidAudioFlag(bool& flag) {
    if (!CanAccess()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return CLIP_ERR_ACCESS;
    }
    flag = mx_bValidAudio;
    return CLIP_SUCCESS;
}

bool CVideoImp::IsConsumerDV() {
    if (!CanAccess()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return false;
    }
    CCodec codec;
    if (GetCodec(codec) != CLIP_SUCCESS) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return false;
    }
    return codec == CCodec::CONSUMER_DV;
}

// Setters: the argument is checked first, then the permission.

long CVideoImp::SetCodec(const CCodec& codec) {
    if (codec.GetType() == kCodecNone) {
        HOLLIN_LOG_ERROR("Invalid argument.");
        return CLIP_ERR_INVALID_ARG;
    }
    // A long-GOP format takes only the long-GOP family; any other known format refuses it.
    if (mx_ulFormatType != FORMAT_UNDETERMINED &&
        (codec.GetType() == kCodecLongGop) != (mx_ulFormatType == FORMAT_LONG_GOP)) {
        HOLLIN_LOG_ERROR("Invalid argument.");
        return CLIP_ERR_INVALID_ARG;
    }
    if (!isPermittedToSet()) return CLIP_ERR_ACCESS;
    mx_codec = codec;
    mx_bCodecSet = true;
    // A codec given while the item is built is never re-examined.
    if (mx_bEditable) mx_bConsumerDVChecked = true;
    return CLIP_SUCCESS;
}

long CVideoImp::SetFrameRate(unsigned long frameRate) {
    if (!IsValidFrameRate(frameRate)) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %lu).", frameRate);
        return CLIP_ERR_INVALID_ARG;
    }
    return set(mx_frameRate, frameRate);
}

long CVideoImp::SetVFRRatio(unsigned long first, unsigned long second, unsigned long state) {
    if (first == 0 || second == 0) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %lu).", first);
        return CLIP_ERR_INVALID_ARG;
    }
    if (!IsValidVFRState(state)) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %lu).", state);
        return CLIP_ERR_INVALID_ARG;
    }
    set(mx_vfrFirst, first);
    set(mx_vfrSecond, second);
    return set(mx_vfrState, state);
}

long CVideoImp::SetStartTimecode(const CTimecode& timecode) {
    if (!isPermittedToSet()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return CLIP_ERR_ACCESS;
    }
    if (!isValudTc(timecode)) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %.2u:%.2u:%.2u:%.2u).", timecode.GetHours(),
                         timecode.GetMinutes(), timecode.GetSeconds(), timecode.GetFrames());
        return CLIP_ERR_INVALID_ARG;
    }
    mx_startTimecode = timecode;
    mx_bStartTimecodeSet = true;
    return CLIP_SUCCESS;
}

long CVideoImp::SetEndTimecode(const CTimecode& timecode) {
    if (!isPermittedToSet()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return CLIP_ERR_ACCESS;
    }
    if (!IsLongGop()) {
        HOLLIN_LOG_ERROR("Cannot call this function.");
        return CLIP_ERR_NOT_AVAILABLE;
    }
    if (!isValudTc(timecode)) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %.2u:%.2u:%.2u:%.2u).", timecode.GetHours(),
                         timecode.GetMinutes(), timecode.GetSeconds(), timecode.GetFrames());
        return CLIP_ERR_INVALID_ARG;
    }
    mx_endTimecode = timecode;
    mx_bEndTimecodeSet = true;
    return CLIP_SUCCESS;
}

long CVideoImp::SetStartBinaryGroup(unsigned long bits) { return set(mx_startBinaryGroup, bits); }

long CVideoImp::SetPulldown(unsigned long pulldown) {
    if (!IsValidPulldown(pulldown)) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %lu).", pulldown);
        return CLIP_ERR_INVALID_ARG;
    }
    return set(mx_pulldown, pulldown);
}

long CVideoImp::SetAspectRatio(unsigned long aspect) {
    if (!IsValidAspectRatio(aspect)) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %lu).", aspect);
        return CLIP_ERR_INVALID_ARG;
    }
    return set(mx_aspectRatio, aspect);
}

long CVideoImp::SetUnusedOffset(unsigned long offset) {
    if (offset == 0) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %lu).", offset);
        return CLIP_ERR_INVALID_ARG;
    }
    return set(mx_unusedOffset, offset);
}

long CVideoImp::SetStartByteOffset(unsigned long offset) {
    if (offset == 0) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %lu).", offset);
        return CLIP_ERR_INVALID_ARG;
    }
    if (isLongGopFormat()) {
        HOLLIN_LOG_ERROR("Cannot call this function.");
        return CLIP_ERR_NOT_AVAILABLE;
    }
    return set(mx_startByteOffset, offset);
}

long CVideoImp::SetDataSize(unsigned long long size) {
    if (size == 0) {
        HOLLIN_LOG_ERROR("Invalid argument(arg = %llu).", size);
        return CLIP_ERR_INVALID_ARG;
    }
    if (isLongGopFormat()) {
        HOLLIN_LOG_ERROR("Cannot call this function.");
        return CLIP_ERR_NOT_AVAILABLE;
    }
    return set(mx_dataSize, size);
}

long CVideoImp::SetValidAudioFlag(bool flag) {
    if (!isPermittedToSet()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return CLIP_ERR_ACCESS;
    }
    mx_bValidAudio = flag;
    return CLIP_SUCCESS;
}

long CVideoImp::clearValue(CValue<unsigned long>& value) {
    if (!isPermittedToSet()) {
        HOLLIN_LOG_ERROR("Can't access object.");
        return CLIP_ERR_ACCESS;
    }
    value.Clear();
    return CLIP_SUCCESS;
}

long CVideoImp::ClearStartBinaryGroup() { return clearValue(mx_startBinaryGroup); }
long CVideoImp::ClearPulldown() { return clearValue(mx_pulldown); }
long CVideoImp::ClearAspectRatio() { return clearValue(mx_aspectRatio); }
long CVideoImp::ClearUnusedOffset() { return clearValue(mx_unusedOffset); }

}  // namespace kivo_middle_clip_manager
