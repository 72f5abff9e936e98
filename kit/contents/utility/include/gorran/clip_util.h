// CClipUtil: values read from the video essence file of a clip (the timecode of a frame, the
// values of the last frame, the frame rate with the 24-frame shooting flag).
#pragma once

class CTimecode;
class CUsersBit;
class IFileIOFactory;
class IReadVideo;
class IStreamFileIO;

namespace kivo_middle_clip_manager {
class IClip;
}

class CClipUtil {
public:
    // Absence bits of GetLastFrameInfo.
    static constexpr unsigned long kNoTimecode = 0x1000000;
    static constexpr unsigned long kNoSubcodeUsersBit = 0x10000;
    static constexpr unsigned long kNoVauxUsersBit = 0x100;
    static constexpr unsigned long kNoClf = 0x1;

    explicit CClipUtil(kivo_middle_clip_manager::IClip* clip);
    ~CClipUtil();

    CClipUtil(const CClipUtil&) = delete;
    CClipUtil& operator=(const CClipUtil&) = delete;

    // 0 or -1. Frames count from 0 and must lie below the clip's duration.
    long GetTimecode(unsigned long frame, CTimecode* tc);
    // 0 or -1. `flag` is the shooting flag of 24-frame clips, false for every other rate.
    long GetFrameRate(unsigned long& frameRate, bool& flag);
    // 0 or -1. Each non-null pointer receives the value of the last frame; `flags` the absence bits.
    long GetLastFrameInfo(CTimecode* tc, CUsersBit* subcodeUsersBit, CUsersBit* vauxUsersBit,
                          unsigned char* clf, unsigned long* flags);

private:
    // The clip's video file opened in a new reader (the caller deletes it), or null; with
    // `stepMessages` the failing step is logged at `level`.
    IReadVideo* openVideo(const char* function, int level, bool stepMessages);
    long getStartUsersBit(CUsersBit& ub);
    unsigned long getLastFrameInfo(IReadVideo* readVideo, CTimecode* tc, CUsersBit* subcodeUsersBit,
                                   CUsersBit* vauxUsersBit, unsigned char* clf);

    bool mx_error;
    kivo_middle_clip_manager::IClip* mx_clip;
    IStreamFileIO* mx_streamIO = nullptr;
    IFileIOFactory* mx_factory = nullptr;
};
