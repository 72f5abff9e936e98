// Handles of the audio item, their null objects, and the audio format record.
#include <hollin/audio.h>
#include <hollin/clip_status.h>

#include "ClipLog.h"
#include "EssenceRules.h"

namespace kivo_middle_clip_manager {

namespace {

// Forwards each call on an audio handle to the object it is bound to, and falls back to a
// stateless null object when there is none. Both getImp overrides make that choice afresh on each
// call, so a handle starts answering for real as soon as it is bound. CAudioFormat stands apart:
// it stores the sampling rate and the bits per sample itself and checks them before storing, with
// no binding involved.
class CNullAudioGetting : public IAudioGetting {
public:
    // One instance is shared by all unbound reading handles, so it must refuse to be bound itself.
    bool SetImp(IAudioGetting*, CRefer*) override { return false; }
    long GetFileName(std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetChannelNo(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetSamplingRate(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetBitsPerSample(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetStartByteOffset(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetDataSize(unsigned long long&) override { return CLIP_ERR_UNBOUND; }
};

class CNullAudioSetting : public IAudioSetting {
public:
    bool SetImp(IAudioSetting*, CRefer*) override { return false; }
    long SetSamplingRate(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetBitsPerSample(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetStartByteOffset(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetDataSize(unsigned long long) override { return CLIP_ERR_UNBOUND; }
};

}  // namespace

IAudioGetting* CAudioGetting::getImp() {
    // The qualified name calls the base version directly; a plain getImp() would dispatch back
    // here and recurse without end.
    if (IAudioGetting* imp = CReferer<IAudioGetting>::getImp()) return imp;
    // Built on first use and kept until the process exits; having no data, it can serve many
    // handles at once.
    static CNullAudioGetting null;
    return &null;
}

long CAudioGetting::GetFileName(std::string& name) { return getImp()->GetFileName(name); }
long CAudioGetting::GetChannelNo(unsigned long& channel) { return getImp()->GetChannelNo(channel); }
long CAudioGetting::GetSamplingRate(unsigned long& rate) { return getImp()->GetSamplingRate(rate); }
long CAudioGetting::GetBitsPerSample(unsigned long& bits) {
    return getImp()->GetBitsPerSample(bits);
}
long CAudioGetting::GetStartByteOffset(unsigned long& offset) {
    return getImp()->GetStartByteOffset(offset);
}
long CAudioGetting::GetDataSize(unsigned long long& size) { return getImp()->GetDataSize(size); }

IAudioSetting* CAudioSetting::getImp() {
    if (IAudioSetting* imp = CReferer<IAudioSetting>::getImp()) return imp;
    static CNullAudioSetting null;
    return &null;
}

long CAudioSetting::SetSamplingRate(unsigned long rate) { return getImp()->SetSamplingRate(rate); }
long CAudioSetting::SetBitsPerSample(unsigned long bits) {
    return getImp()->SetBitsPerSample(bits);
}
long CAudioSetting::SetStartByteOffset(unsigned long offset) {
    return getImp()->SetStartByteOffset(offset);
}
long CAudioSetting::SetDataSize(unsigned long long size) { return getImp()->SetDataSize(size); }

long CAudioFormat::GetSamplingRate(unsigned long& rate) const {
    return ReadFormatValue(mx_samplingRate, rate);
}

long CAudioFormat::GetBitsPerSample(unsigned long& bits) const {
    return ReadFormatValue(mx_bitsPerSample, bits);
}

long CAudioFormat::SetSamplingRate(unsigned long rate) {
    // Checked before the store, so a refused rate leaves the one set earlier in place.
    HOLLIN_REFUSE_IF(!IsValidSamplingRate(rate), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", rate);
    mx_samplingRate.Set(rate);
    return CLIP_SUCCESS;
}

long CAudioFormat::SetBitsPerSample(unsigned long bits) {
    // As with the rate, a refused value never reaches the stored one.
    HOLLIN_REFUSE_IF(!IsValidBitsPerSample(bits), CLIP_ERR_INVALID_ARG,
                     "Invalid argument(arg = %lu).", bits);
    mx_bitsPerSample.Set(bits);
    return CLIP_SUCCESS;
}

}  // namespace kivo_middle_clip_manager
