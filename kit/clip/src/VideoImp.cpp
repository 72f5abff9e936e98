// The video item: value rules, sealing and the consumer-DV check.
#include "VideoImp.h"

#include <hollin/clip_status.h>
#include <hollin/essence_factory.h>

#include "ClipLog.h"
#include "EssenceRules.h"

#include <memory>

namespace kivo_middle_clip_manager {

namespace {

// Holds the values of one video item and decides who may change them and when. While the clip is
// being built, setters validate and store; once the item is sealed, isPermittedToSet() turns them
// away and only reading is left. The format type given at construction limits which codec, end
// timecode, byte offset and data size are accepted. Sealing also opens the way for GetCodec to run
// CheckConsumerDV once, which may replace the stored codec after looking into the essence file, so
// a read can change state.
constexpr unsigned char kCodecNone = CCodec::KIND_NONE;
constexpr unsigned char kCodecLongGop = CCodec::KIND_AVC_LONGG;

// Matches the whole rate code against two exact values; any other code makes CheckConsumerDV stop
// before it opens a file.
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

// The file I/O factory is a plain pointer and is not released here. It must outlive the item,
// since the consumer-DV check may use it long after construction.
CVideoImp::~CVideoImp() = default;

// This is the real item at the end of the handle chain, so it can't be bound to another one.
bool CVideoImp::SetImp(IVideoGetting*, CRefer*) { return false; }
bool CVideoImp::SetImp(IVideoSetting*, CRefer*) { return false; }

// Both conditions are needed: the item must still be reachable, and the clip must not have sealed
// it. Reading needs only the first.
bool CVideoImp::isPermittedToSet() { return CanAccess() && mx_bEditable; }

bool CVideoImp::IsLongGop() const {
    // With an undetermined format the codec decides, so on such an item set the codec before the
    // end timecode, which depends on this answer. isLongGopFormat() looks at the format type alone
    // and can differ.
    if (mx_ulFormatType == FORMAT_UNDETERMINED) return mx_codec.GetType() == kCodecLongGop;
    return mx_ulFormatType == FORMAT_LONG_GOP;
}

bool CVideoImp::isValudTc(const CTimecode& timecode) const {
    // 23:59:59:29 is the highest timecode accepted; 24:00:00:00 and 10:00:00:30 are both refused.
    return timecode.GetHours() <= 23 && timecode.GetMinutes() <= 59 &&
           timecode.GetSeconds() <= 59 && timecode.GetFrames() < 30;
}

void CVideoImp::CheckConsumerDV() {
    // The tests on stored values come first because the last step has to look into the file.
    // Leaving at any of them keeps the codec as it is.
    if (!mx_bCodecSet || mx_codec != CCodec::DVCPRO25) return;
    if (!mx_frameRate.IsSet() || !isNtscInterlaced(mx_frameRate.Get())) return;
    if (mx_strFileName.empty() || !mx_pFileIOFactory) return;
    std::unique_ptr<IEssence> essence(CEssenceFactory::Create(mx_pFileIOFactory));
    if (!essence) return;
    if (essence->IsConsumerDV(mx_strFileName)) {
        // Written directly and not through SetCodec, which would refuse the change on a sealed
        // item.
        mx_codec = CCodec::CONSUMER_DV;
        mx_bCodecSet = true;
    }
}

// Getters.

long CVideoImp::GetFileName(std::string& name) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    if (mx_strFileName.empty()) return CLIP_ERR_NOT_SET;
    name = mx_strFileName;
    return CLIP_SUCCESS;
}

long CVideoImp::GetCodec(CCodec& codec) {
    // The check waits for sealing, since codec, frame rate and file name may still change before
    // that.
    if (!mx_bConsumerDVChecked && !mx_bEditable) {
        CheckConsumerDV();
        // Marked as done whatever the outcome, so a check that stopped early, for example for lack
        // of a factory, is not repeated by later reads.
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
    // Only the last result is returned. It can speak for all three because SetVFRRatio writes them
    // together.
    return get(mx_vfrState, state);
}

long CVideoImp::GetStartTimecode(CTimecode& timecode) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    if (!mx_bStartTimecodeSet) return CLIP_ERR_NOT_SET;
    timecode = mx_startTimecode;
    return CLIP_SUCCESS;
}

long CVideoImp::GetEndTimecode(CTimecode& timecode) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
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
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    // There is no "not set" answer: until SetValidAudioFlag is called the flag reads false.
    flag = mx_bValidAudio;
    return CLIP_SUCCESS;
}

bool CVideoImp::IsConsumerDV() {
    HOLLIN_REFUSE_IF(!CanAccess(), false, "Can't access object.");
    CCodec codec;
    // Going through GetCodec and not mx_codec makes the pending check run first on a sealed item.
    // An item without a codec ends here with false.
    HOLLIN_REFUSE_IF(GetCodec(codec) != CLIP_SUCCESS, false, "Can't access object.");
    return codec == CCodec::CONSUMER_DV;
}

// Setters: the argument is checked first, then the permission.

long CVideoImp::SetCodec(const CCodec& codec) {
    HOLLIN_REFUSE_IF(codec.GetType() == kCodecNone, CLIP_ERR_INVALID_ARG, "Invalid argument.");
    // A long-GOP format takes only the long-GOP family; any other known format refuses it.
    if (mx_ulFormatType != FORMAT_UNDETERMINED &&
        (codec.GetType() == kCodecLongGop) != (mx_ulFormatType == FORMAT_LONG_GOP)) {
        // With format type 1, a KIND_AVC_LONGG codec passes and any other lands here; with another
        // known format it is the reverse.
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
    HOLLIN_REFUSE_IF(!IsValidFrameRate(frameRate), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", frameRate);
    return set(mx_frameRate, frameRate);
}

long CVideoImp::SetVFRRatio(unsigned long first, unsigned long second, unsigned long state) {
    HOLLIN_REFUSE_IF(first == 0 || second == 0, CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", first);
    HOLLIN_REFUSE_IF(!IsValidVFRState(state), CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).",
                     state);
    set(mx_vfrFirst, first);
    set(mx_vfrSecond, second);
    return set(mx_vfrState, state);
}

// Unlike the setters that start with a value check, this one asks for permission first, so a
// sealed item answers CLIP_ERR_ACCESS even for a malformed timecode.
long CVideoImp::SetStartTimecode(const CTimecode& timecode) {
    HOLLIN_REFUSE_IF(!isPermittedToSet(), CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_IF(!isValudTc(timecode), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %.2u:%.2u:%.2u:%.2u).", timecode.GetHours(),
                     timecode.GetMinutes(), timecode.GetSeconds(), timecode.GetFrames());
    mx_startTimecode = timecode;
    mx_bStartTimecodeSet = true;
    return CLIP_SUCCESS;
}

long CVideoImp::SetEndTimecode(const CTimecode& timecode) {
    HOLLIN_REFUSE_IF(!isPermittedToSet(), CLIP_ERR_ACCESS, "Can't access object.");
    // Only long-GOP items carry an end timecode. This uses IsLongGop(), so an undetermined format
    // qualifies through its codec.
    HOLLIN_REFUSE_IF(!IsLongGop(), CLIP_ERR_NOT_AVAILABLE, "Cannot call this function.");
    HOLLIN_REFUSE_IF(!isValudTc(timecode), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %.2u:%.2u:%.2u:%.2u).", timecode.GetHours(),
                     timecode.GetMinutes(), timecode.GetSeconds(), timecode.GetFrames());
    mx_endTimecode = timecode;
    mx_bEndTimecodeSet = true;
    return CLIP_SUCCESS;
}

// Any value is accepted, 0 included, so 0 is not the same as cleared; use ClearStartBinaryGroup to
// remove it.
long CVideoImp::SetStartBinaryGroup(unsigned long bits) { return set(mx_startBinaryGroup, bits); }

long CVideoImp::SetPulldown(unsigned long pulldown) {
    HOLLIN_REFUSE_IF(!IsValidPulldown(pulldown), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", pulldown);
    return set(mx_pulldown, pulldown);
}

long CVideoImp::SetAspectRatio(unsigned long aspect) {
    HOLLIN_REFUSE_IF(!IsValidAspectRatio(aspect), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", aspect);
    return set(mx_aspectRatio, aspect);
}

long CVideoImp::SetUnusedOffset(unsigned long offset) {
    // 0 can't be used to remove the offset; that is what ClearUnusedOffset is for.
    HOLLIN_REFUSE_IF(offset == 0, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).", offset);
    return set(mx_unusedOffset, offset);
}

long CVideoImp::SetStartByteOffset(unsigned long offset) {
    HOLLIN_REFUSE_IF(offset == 0, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).", offset);
    // Only format type 1 is refused. An undetermined item is let through even if its codec is
    // long-GOP, because this does not ask IsLongGop().
    HOLLIN_REFUSE_IF(isLongGopFormat(), CLIP_ERR_NOT_AVAILABLE, "Cannot call this function.");
    return set(mx_startByteOffset, offset);
}

long CVideoImp::SetDataSize(unsigned long long size) {
    HOLLIN_REFUSE_IF(size == 0, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %llu).", size);
    HOLLIN_REFUSE_IF(isLongGopFormat(), CLIP_ERR_NOT_AVAILABLE, "Cannot call this function.");
    return set(mx_dataSize, size);
}

long CVideoImp::SetValidAudioFlag(bool flag) {
    HOLLIN_REFUSE_IF(!isPermittedToSet(), CLIP_ERR_ACCESS, "Can't access object.");
    mx_bValidAudio = flag;
    return CLIP_SUCCESS;
}

// Shared by the four clear methods. It does not test whether a value was present, so clearing
// twice succeeds as long as the item is editable.
long CVideoImp::clearValue(CValue<unsigned long>& value) {
    HOLLIN_REFUSE_IF(!isPermittedToSet(), CLIP_ERR_ACCESS, "Can't access object.");
    value.Clear();
    return CLIP_SUCCESS;
}

long CVideoImp::ClearStartBinaryGroup() { return clearValue(mx_startBinaryGroup); }
long CVideoImp::ClearPulldown() { return clearValue(mx_pulldown); }
long CVideoImp::ClearAspectRatio() { return clearValue(mx_aspectRatio); }
long CVideoImp::ClearUnusedOffset() { return clearValue(mx_unusedOffset); }

}  // namespace kivo_middle_clip_manager
