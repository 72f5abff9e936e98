// The recording whose essence layout comes from the process-wide settings.
#include <hollin/creating_clip_handle.h>

#include <hollin/clip_status.h>
#include <hollin/file_mapper.h>

#include <mostel/codec.h>

#include "ClipImpCommon.h"

namespace kivo_middle_clip_manager {

// Starts a recording whose channel counts and formats are held once for the whole process instead
// of in each handle. The static setters check and store the values. CommonInitialize checks that
// those it needs are there, copies the counts into the handle and has the base class build and
// bind the clip; fillItems then writes the shared formats into the new essence items. The setters
// therefore have to run before Initialize, and a later call leaves the items of a handle already
// initialised as they are.
unsigned long CCreatingAVClip::mx_ulVideoChannel = 0;
unsigned long CCreatingAVClip::mx_ulAudioChannel = 0;
CVideoFormat CCreatingAVClip::mxs_videoFormat;
CAudioFormat CCreatingAVClip::mxs_audioFormat;

namespace {

// A format counts as set once both getters succeed. CommonInitialize applies the same test before
// it relies on the shared format.
bool hasCodecAndRate(const CVideoFormat& format) {
    CCodec codec;
    unsigned long rate = 0;
    return format.GetCodec(codec) == CLIP_SUCCESS && format.GetFrameRate(rate) == CLIP_SUCCESS;
}

bool hasRateAndBits(const CAudioFormat& format) {
    unsigned long rate = 0;
    unsigned long bits = 0;
    return format.GetSamplingRate(rate) == CLIP_SUCCESS &&
           format.GetBitsPerSample(bits) == CLIP_SUCCESS;
}

}  // namespace

long CCreatingAVClip::SetAVChannel(unsigned long video, unsigned long audio) {
    // Video is 0 or 1 and audio 0 to 16, but not both 0: (1, 0) and (0, 16) pass, while (2, 4) and
    // (0, 0) are refused and leave the stored pair as it was.
    HOLLIN_REFUSE_IF(video >= 2 || audio > 16 || (video == 0 && audio == 0), CLIP_ERR_INVALID_ARG,
                     "Invalid number of video and audio(video = %lu, audio = %lu).", video, audio);
    mx_ulVideoChannel = video;
    mx_ulAudioChannel = audio;
    return CLIP_SUCCESS;
}

void CCreatingAVClip::GetAVChannel(unsigned long& video, unsigned long& audio) {
    video = mx_ulVideoChannel;
    audio = mx_ulAudioChannel;
}

long CCreatingAVClip::SetVideoFormat(CVideoFormat& format) {
    HOLLIN_REFUSE_IF(!hasCodecAndRate(format), CLIP_ERR_INVALID_ARG, "Invalid video format");
    mxs_videoFormat = format;
    return CLIP_SUCCESS;
}

long CCreatingAVClip::SetAudioFormat(CAudioFormat& format) {
    HOLLIN_REFUSE_IF(!hasRateAndBits(format), CLIP_ERR_INVALID_ARG, "Invalid audio format");
    mxs_audioFormat = format;
    return CLIP_SUCCESS;
}

unsigned long CCreatingAVClip::getFormatType() {
    // The base Initialize asks for the type to choose a location before CommonInitialize has
    // filled the counts, so without a video count the answer comes from the shared video format.
    if (mx_ulVideoCount) return mx_ulFormatType;
    return FormatConfig(mxs_videoFormat).GetFormatType();
}

long CCreatingAVClip::CommonInitialize(ILocation& location, ILocation* second,
                                       const unsigned char* umid, const std::string* name) {
    HOLLIN_REFUSE_IF(mx_ulVideoChannel == 0 && mx_ulAudioChannel == 0, CLIP_ERR_NOT_SET,
                     "AV channel isn't set.");
    HOLLIN_REFUSE_IF(mx_ulVideoChannel && !hasCodecAndRate(mxs_videoFormat), CLIP_ERR_NOT_SET,
                     "Video format isn't set.");
    HOLLIN_REFUSE_IF(mx_ulAudioChannel && !hasRateAndBits(mxs_audioFormat), CLIP_ERR_NOT_SET,
                     "Audio format isn't set.");
    // The base CommonInitialize reads these three members to check the counts and create the
    // items, so they have to be set before that call.
    mx_ulFormatType = FormatConfig(mxs_videoFormat).GetFormatType();
    mx_ulVideoCount = mx_ulVideoChannel;
    mx_ulAudioCount = mx_ulAudioChannel;
    const long status = CCreatingClip::CommonInitialize(location, second, umid, name);
    // CLIP_ERR_SUB_MEDIA can also come back with the clip bound to the main location alone, and
    // then its items still need their formats.
    if (status != CLIP_SUCCESS && status != CLIP_ERR_SUB_MEDIA) return status;
    // With the second location refused before anything was bound, the items are not there and
    // fillItems leaves them.
    const long filled = fillItems();
    return filled != CLIP_SUCCESS ? filled : status;
}

// The items take the shared formats; a setter refusing a format checked above is a fault here.
long CCreatingAVClip::fillItems() {
    if (mx_ulVideoCount) {
        CVideoSetting video;
        long status = GetVideoSetting(video);
        if (status == CLIP_ERR_UNBOUND) return CLIP_SUCCESS;
        CCodec codec;
        unsigned long rate = 0;
        // The results need no check here: CommonInitialize has already refused a video format
        // without these two values.
        mxs_videoFormat.GetCodec(codec);
        mxs_videoFormat.GetFrameRate(rate);
        if (status == CLIP_SUCCESS) status = video.SetCodec(codec);
        if (status == CLIP_SUCCESS) status = video.SetFrameRate(rate);
        // Ratio, pulldown and aspect ratio are optional: each is passed on if the shared format
        // has it. Once a setter fails, status keeps its code and the later setters are skipped.
        unsigned long first = 0, second = 0, state = 0, value = 0;
        if (status == CLIP_SUCCESS && mxs_videoFormat.GetVFRRatio(first, second, state) == 0)
            status = video.SetVFRRatio(first, second, state);
        if (status == CLIP_SUCCESS && mxs_videoFormat.GetPulldown(value) == 0)
            status = video.SetPulldown(value);
        if (status == CLIP_SUCCESS && mxs_videoFormat.GetAspectRatio(value) == 0)
            status = video.SetAspectRatio(value);
        bool valid = false;
        mxs_videoFormat.GetValidAudioFlag(valid);
        if (status == CLIP_SUCCESS) status = video.SetValidAudioFlag(valid);
        if (status != CLIP_SUCCESS) return internalFault(status, __func__);
    }
    unsigned long rate = 0;
    unsigned long bits = 0;
    mxs_audioFormat.GetSamplingRate(rate);
    mxs_audioFormat.GetBitsPerSample(bits);
    for (unsigned long channel = 0; channel < mx_ulAudioCount; ++channel) {
        CAudioSetting audio;
        long status = GetAudioSetting(channel, audio);
        if (status == CLIP_ERR_UNBOUND) return CLIP_SUCCESS;
        if (status == CLIP_SUCCESS) status = audio.SetSamplingRate(rate);
        if (status == CLIP_SUCCESS) status = audio.SetBitsPerSample(bits);
        if (status != CLIP_SUCCESS) return internalFault(status, __func__);
    }
    return CLIP_SUCCESS;
}

}  // namespace kivo_middle_clip_manager
