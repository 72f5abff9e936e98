// Clip doubles for the contents utility's tests: a clip whose duration, edit unit, UMID, audio,
// video item, file access and copy are the test's, and video and audio items with set values.
// Each is reference counted like the clip model's own objects: made with new, ended with Release().
#pragma once

#include <hollin/audio.h>
#include <hollin/clip_handle.h>
#include <hollin/video.h>

#include <memory>
#include <string>

#include "fake_clip.h"

namespace gorran_test {

using kivo_middle_clip_manager::CRefer;
using kivo_middle_clip_manager::IAudioGetting;
using kivo_middle_clip_manager::IClip;
using kivo_middle_clip_manager::IVideoGetting;

// The answer of calls that a double doesn't support. Its sign depends on the width of long,
// negative with 32 bits and positive with 64, so compare it with 0 or with this constant and don't
// test for less than 0.
constexpr long kRefused = 0xFFFCFFEA;

// A video item whose file name, codec and frame rate are public fields, each with a status of its
// own. A nonzero status is returned and the out argument stays as it was, so a test can see
// whether the caller wrongly uses it. The other status getters answer kRefused.
class VideoDouble : public IVideoGetting, public CRefer {
public:
    std::string fileName;
    CCodec codec;
    unsigned long frameRate = 0;
    long nameStatus = 0, codecStatus = 0, rateStatus = 0;

    // The double is an implementation, not a handle, so it can't be bound to another one.
    bool SetImp(IVideoGetting*, CRefer*) override { return false; }
    long GetFileName(std::string& name) override {
        if (nameStatus == 0) name = fileName;
        return nameStatus;
    }
    long GetCodec(CCodec& out) override {
        if (codecStatus == 0) out = codec;
        return codecStatus;
    }
    long GetFrameRate(unsigned long& out) override {
        if (rateStatus == 0) out = frameRate;
        return rateStatus;
    }
    long GetVFRRatio(unsigned long&, unsigned long&, unsigned long&) override { return kRefused; }
    long GetStartTimecode(CTimecode&) override { return kRefused; }
    long GetEndTimecode(CTimecode&) override { return kRefused; }
    long GetStartBinaryGroup(unsigned long&) override { return kRefused; }
    long GetPulldown(unsigned long&) override { return kRefused; }
    long GetAspectRatio(unsigned long&) override { return kRefused; }
    long GetUnusedOffset(unsigned long&) override { return kRefused; }
    long GetStartByteOffset(unsigned long&) override { return kRefused; }
    long GetDataSize(unsigned long long&) override { return kRefused; }
    long GetValidAudioFlag(bool&) override { return kRefused; }
    bool IsConsumerDV() override { return false; }
};

// An audio item that knows only its sample depth, 16 bits unless the test sets another. Setting
// bitsStatus makes that one call fail as well.
class AudioDouble : public IAudioGetting, public CRefer {
public:
    unsigned long bitsPerSample = 16;
    long bitsStatus = 0;

    bool SetImp(IAudioGetting*, CRefer*) override { return false; }
    long GetFileName(std::string&) override { return kRefused; }
    long GetChannelNo(unsigned long&) override { return kRefused; }
    long GetSamplingRate(unsigned long&) override { return kRefused; }
    long GetBitsPerSample(unsigned long& bits) override {
        if (bitsStatus == 0) bits = bitsPerSample;
        return bitsStatus;
    }
    long GetStartByteOffset(unsigned long&) override { return kRefused; }
    long GetDataSize(unsigned long long&) override { return kRefused; }
};

// A clip double built on FakeClip that adds audio, edit unit, long-GOP flag and cloning. It is
// both the clip and its own reference counter, which is why it passes itself twice to SetImp.
class ClipDouble : public kivo_middle_clip_manager::testing_support::FakeClip, public CRefer {
public:
    unsigned long editUnit = 1;
    long editUnitStatus = 0;
    unsigned long audioChannels = 0;
    // This class never releases the item, so the test keeps its own owning pointer to it.
    AudioDouble* audio = nullptr;  // channel 0's item; null answers kRefused
    bool longGop = false;
    long cloneStatus = 0;
    int getDurationCalls = 0;

    long GetDuration(unsigned long& out) override {
        // Counted before FakeClip answers, so failing calls count as well.
        ++getDurationCalls;
        return FakeClip::GetDuration(out);
    }
    long GetEditUnit(unsigned long& out) override {
        if (editUnitStatus == 0) out = editUnit;
        return editUnitStatus;
    }
    unsigned long GetAudioChannel() override { return audioChannels; }
    long GetAudioGetting(unsigned long channel, IAudioGetting& item) override {
        // Only channel 0 can have an item, even when audioChannels says there are more. A test can
        // thus announce channels and still have the lookup fail.
        if (channel != 0 || !audio) return kRefused;
        // The caller's handle is bound to the double. An argument that refuses binding, such as
        // another double, turns into kRefused.
        return item.SetImp(audio, audio) ? 0 : kRefused;
    }
    bool IsLongGop() override { return longGop; }
    long Clone(IClip& other) override {
        // A set status is answered before the other handle is touched.
        if (cloneStatus != 0) return cloneStatus;
        // No second clip is made: the other handle is bound to this very object, so
        // getDurationCalls also counts calls that reach it through the clone.
        return other.SetImp(this, this) ? 0 : kRefused;
    }
    void AttachVideo(VideoDouble* item) {
        // The item and its reference counter are kept in separate fields of the base and must name
        // the same object, so set them together here.
        video = item;
        videoRefer = item;
    }
};

// Owning pointer for the doubles: gives the creator's reference back.
struct Releaser {
    // Handles may still hold references to the object, so only one reference is given back and
    // delete is not used.
    void operator()(CRefer* object) const { object->Release(); }
};
template <class T>
using Owned = std::unique_ptr<T, Releaser>;

template <class T>
Owned<T> Make() {
    return Owned<T>(new T);
}

// A clip handle bound to a double.
inline kivo_middle_clip_manager::CClip Bind(ClipDouble& clip) {
    // The clip comes in as a plain reference, so the caller's owning pointer keeps its duty to
    // release it.
    kivo_middle_clip_manager::CClip handle;
    handle.SetImp(&clip, &clip);
    return handle;
}

}  // namespace gorran_test
