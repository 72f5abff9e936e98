// Handles of the video item, their null objects, and the video format record.
#include <hollin/clip_status.h>
#include <hollin/video.h>

#include "ClipLog.h"
#include "EssenceRules.h"

namespace kivo_middle_clip_manager {

namespace {

// Forwards calls on a video handle to the item it is bound to, and keeps a video format's codec,
// rates and flags by value. Each forwarding method asks getImp() for its target; with nothing
// bound it gets a null object, so the caller receives CLIP_ERR_UNBOUND, or false, and its output
// arguments stay untouched. CVideoFormat stands apart from that path: it checks arguments and
// stores them itself, with no binding or permission step, and its getters report values that were
// never set.
class CNullVideoGetting : public IVideoGetting {
public:
    bool SetImp(IVideoGetting*, CRefer*) override { return false; }
    long GetFileName(std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetCodec(CCodec&) override { return CLIP_ERR_UNBOUND; }
    long GetFrameRate(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetVFRRatio(unsigned long&, unsigned long&, unsigned long&) override {
        return CLIP_ERR_UNBOUND;
    }
    long GetStartTimecode(CTimecode&) override { return CLIP_ERR_UNBOUND; }
    long GetEndTimecode(CTimecode&) override { return CLIP_ERR_UNBOUND; }
    long GetStartBinaryGroup(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetPulldown(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetAspectRatio(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetUnusedOffset(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetStartByteOffset(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetDataSize(unsigned long long&) override { return CLIP_ERR_UNBOUND; }
    long GetValidAudioFlag(bool&) override { return CLIP_ERR_UNBOUND; }
    bool IsConsumerDV() override { return false; }
};

// Refuses each change, so a value written through an unbound handle is dropped and the caller
// learns of it only from the returned code. The class holds no state, which lets one instance
// serve all unbound handles.
class CNullVideoSetting : public IVideoSetting {
public:
    bool SetImp(IVideoSetting*, CRefer*) override { return false; }
    long SetCodec(const CCodec&) override { return CLIP_ERR_UNBOUND; }
    long SetFrameRate(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetVFRRatio(unsigned long, unsigned long, unsigned long) override {
        return CLIP_ERR_UNBOUND;
    }
    long SetStartTimecode(const CTimecode&) override { return CLIP_ERR_UNBOUND; }
    long SetEndTimecode(const CTimecode&) override { return CLIP_ERR_UNBOUND; }
    long SetStartBinaryGroup(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long ClearStartBinaryGroup() override { return CLIP_ERR_UNBOUND; }
    long SetPulldown(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long ClearPulldown() override { return CLIP_ERR_UNBOUND; }
    long SetAspectRatio(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long ClearAspectRatio() override { return CLIP_ERR_UNBOUND; }
    long SetUnusedOffset(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long ClearUnusedOffset() override { return CLIP_ERR_UNBOUND; }
    long SetStartByteOffset(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetDataSize(unsigned long long) override { return CLIP_ERR_UNBOUND; }
    long SetValidAudioFlag(bool) override { return CLIP_ERR_UNBOUND; }
};

}  // namespace

IVideoGetting* CVideoGetting::getImp() {
    // The base class must be named here: an unqualified getImp() would call this method again and
    // recurse without end.
    if (IVideoGetting* imp = CReferer<IVideoGetting>::getImp()) return imp;
    // Built on the first unbound call and then shared by all handles of this class. Callers use
    // the pointer for one call and must not delete it.
    static CNullVideoGetting null;
    return &null;
}

// The target is looked up anew on each call and not kept, so a handle whose binding changes
// follows it from the next call on.
long CVideoGetting::GetFileName(std::string& name) { return getImp()->GetFileName(name); }
long CVideoGetting::GetCodec(CCodec& codec) { return getImp()->GetCodec(codec); }
long CVideoGetting::GetFrameRate(unsigned long& frameRate) {
    return getImp()->GetFrameRate(frameRate);
}
long CVideoGetting::GetVFRRatio(unsigned long& first, unsigned long& second, unsigned long& state) {
    return getImp()->GetVFRRatio(first, second, state);
}
long CVideoGetting::GetStartTimecode(CTimecode& timecode) {
    return getImp()->GetStartTimecode(timecode);
}
long CVideoGetting::GetEndTimecode(CTimecode& timecode) {
    return getImp()->GetEndTimecode(timecode);
}
long CVideoGetting::GetStartBinaryGroup(unsigned long& bits) {
    return getImp()->GetStartBinaryGroup(bits);
}
long CVideoGetting::GetPulldown(unsigned long& pulldown) { return getImp()->GetPulldown(pulldown); }
long CVideoGetting::GetAspectRatio(unsigned long& aspect) {
    return getImp()->GetAspectRatio(aspect);
}
long CVideoGetting::GetUnusedOffset(unsigned long& offset) {
    return getImp()->GetUnusedOffset(offset);
}
long CVideoGetting::GetStartByteOffset(unsigned long& offset) {
    return getImp()->GetStartByteOffset(offset);
}
long CVideoGetting::GetDataSize(unsigned long long& size) { return getImp()->GetDataSize(size); }
long CVideoGetting::GetValidAudioFlag(bool& flag) { return getImp()->GetValidAudioFlag(flag); }
// There is no status code here: false means either that the item is not consumer DV or that no
// answer could be had, as with an unbound handle. Call GetCodec to tell these apart.
bool CVideoGetting::IsConsumerDV() { return getImp()->IsConsumerDV(); }

// Works like the getter handle's lookup, but with its own null object, because the two interfaces
// share no common type here.
IVideoSetting* CVideoSetting::getImp() {
    if (IVideoSetting* imp = CReferer<IVideoSetting>::getImp()) return imp;
    static CNullVideoSetting null;
    return &null;
}

long CVideoSetting::SetCodec(const CCodec& codec) { return getImp()->SetCodec(codec); }
long CVideoSetting::SetFrameRate(unsigned long frameRate) {
    return getImp()->SetFrameRate(frameRate);
}
long CVideoSetting::SetVFRRatio(unsigned long first, unsigned long second, unsigned long state) {
    return getImp()->SetVFRRatio(first, second, state);
}
long CVideoSetting::SetStartTimecode(const CTimecode& timecode) {
    return getImp()->SetStartTimecode(timecode);
}
long CVideoSetting::SetEndTimecode(const CTimecode& timecode) {
    return getImp()->SetEndTimecode(timecode);
}
long CVideoSetting::SetStartBinaryGroup(unsigned long bits) {
    return getImp()->SetStartBinaryGroup(bits);
}
// Clearing goes through the same lookup as setting, so on an unbound handle it also fails with
// CLIP_ERR_UNBOUND and does not count as already cleared.
long CVideoSetting::ClearStartBinaryGroup() { return getImp()->ClearStartBinaryGroup(); }
long CVideoSetting::SetPulldown(unsigned long pulldown) { return getImp()->SetPulldown(pulldown); }
long CVideoSetting::ClearPulldown() { return getImp()->ClearPulldown(); }
long CVideoSetting::SetAspectRatio(unsigned long aspect) {
    return getImp()->SetAspectRatio(aspect);
}
long CVideoSetting::ClearAspectRatio() { return getImp()->ClearAspectRatio(); }
long CVideoSetting::SetUnusedOffset(unsigned long offset) {
    return getImp()->SetUnusedOffset(offset);
}
long CVideoSetting::ClearUnusedOffset() { return getImp()->ClearUnusedOffset(); }
long CVideoSetting::SetStartByteOffset(unsigned long offset) {
    return getImp()->SetStartByteOffset(offset);
}
long CVideoSetting::SetDataSize(unsigned long long size) { return getImp()->SetDataSize(size); }
long CVideoSetting::SetValidAudioFlag(bool flag) { return getImp()->SetValidAudioFlag(flag); }

// The format record.

CVideoFormat::CVideoFormat() : mx_codec(), mx_bCodecSet(false), mx_bValidAudio(false) {}

long CVideoFormat::GetCodec(CCodec& codec) const {
    // A separate flag records whether a codec was given, since mx_codec holds a default-built
    // object from the start. On this return the caller's codec is unchanged.
    if (!mx_bCodecSet) return CLIP_ERR_NOT_SET;
    codec = mx_codec;
    return CLIP_SUCCESS;
}

long CVideoFormat::GetFrameRate(unsigned long& frameRate) const {
    return ReadFormatValue(mx_frameRate, frameRate);
}

long CVideoFormat::GetVFRRatio(unsigned long& first, unsigned long& second,
                               unsigned long& state) const {
    // Testing the first number is enough for all three, because SetVFRRatio stores them together
    // and ClearVFRRatio clears them together. Code that set or cleared one alone would break this
    // test.
    if (!mx_vfrFirst.IsSet()) return CLIP_ERR_NOT_SET;
    first = mx_vfrFirst.Get();
    second = mx_vfrSecond.Get();
    state = mx_vfrState.Get();
    return CLIP_SUCCESS;
}

long CVideoFormat::GetPulldown(unsigned long& pulldown) const {
    return ReadFormatValue(mx_pulldown, pulldown);
}

long CVideoFormat::GetAspectRatio(unsigned long& aspect) const {
    return ReadFormatValue(mx_aspectRatio, aspect);
}

long CVideoFormat::SetCodec(const CCodec& codec) {
    // A codec of kind KIND_NONE is refused, so mx_bCodecSet can only become true together with a
    // real kind. There is no way to unset the codec later.
    HOLLIN_REFUSE_IF(codec.GetType() == CCodec::KIND_NONE, CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    mx_codec = codec;
    mx_bCodecSet = true;
    return CLIP_SUCCESS;
}

long CVideoFormat::SetFrameRate(unsigned long frameRate) {
    // The check comes before the store, so a refused rate leaves an earlier one in place. The
    // other setters of this record keep the same order.
    HOLLIN_REFUSE_IF(!IsValidFrameRate(frameRate), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", frameRate);
    mx_frameRate.Set(frameRate);
    return CLIP_SUCCESS;
}

long CVideoFormat::SetVFRRatio(unsigned long first, unsigned long second, unsigned long state) {
    // Either number being zero refuses the whole ratio: 24 and 0 fails just as 0 and 24 does. The
    // logged value is a fixed 0 because that is the offending number in both cases.
    HOLLIN_REFUSE_IF(first == 0 || second == 0, CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", 0UL);
    HOLLIN_REFUSE_IF(!IsValidVFRState(state), CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).",
                     state);
    // All checks are done by now, so the three values change as one set and a refused call never
    // leaves a mix of old and new.
    mx_vfrFirst.Set(first);
    mx_vfrSecond.Set(second);
    mx_vfrState.Set(state);
    return CLIP_SUCCESS;
}

long CVideoFormat::SetPulldown(unsigned long pulldown) {
    // Removing the pulldown is the job of ClearPulldown; a value passed here must satisfy
    // IsValidPulldown.
    HOLLIN_REFUSE_IF(!IsValidPulldown(pulldown), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", pulldown);
    mx_pulldown.Set(pulldown);
    return CLIP_SUCCESS;
}

long CVideoFormat::SetAspectRatio(unsigned long aspect) {
    HOLLIN_REFUSE_IF(!IsValidAspectRatio(aspect), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", aspect);
    mx_aspectRatio.Set(aspect);
    return CLIP_SUCCESS;
}

// All three parts go together. If only the second or third were cleared, GetVFRRatio would still
// take the ratio as set and read an empty value.
void CVideoFormat::ClearVFRRatio() {
    mx_vfrFirst.Clear();
    mx_vfrSecond.Clear();
    mx_vfrState.Clear();
}

void CVideoFormat::ClearPulldown() { mx_pulldown.Clear(); }
void CVideoFormat::ClearAspectRatio() { mx_aspectRatio.Clear(); }
// The flag has no unset state: it is false from construction, so the getter has nothing to report
// but the value and returns void.
void CVideoFormat::SetValidAudioFlag(bool flag) { mx_bValidAudio = flag; }
void CVideoFormat::GetValidAudioFlag(bool& flag) const { flag = mx_bValidAudio; }

}  // namespace kivo_middle_clip_manager
