// MxfParameter: the MXF writer parameters of a clip, derived from its metadata (video standard,
// compression type, clip type, UMID, bytes per audio sample and a start timecode).
#pragma once

#include <string>

#include <vardo/mxf_types.h>
#include <yorrin/timecode.h>

class CCodec;

namespace kivo_middle_clip_manager {
class IClip;
}

namespace kivo_middle_contents_utility {

class MxfParameter {
public:
    explicit MxfParameter(kivo_middle_clip_manager::IClip& clip);
    ~MxfParameter();

    MxfParameter(const MxfParameter&) = delete;
    MxfParameter& operator=(const MxfParameter&) = delete;

    // 0 for a frame rate outside the table or an unreadable one.
    unsigned long GetVideoStandard();
    // 0 for a codec outside the table or an unreadable one.
    unsigned long GetVideoCompType();
    unsigned long GetClipType();
    // All zero when the clip's UMID text cannot be read.
    MXFUMIDTag GetUmid();
    unsigned char GetBytesPerSample();
    CTimecode GetDefaultTimecode();

    // The tables behind the operations above.
    static unsigned long getVideoStandard(unsigned long frameRate);
    static unsigned long getTcVideoStandard(unsigned long frameRate);
    static unsigned long getClipType(unsigned long count);
    static unsigned long getVideoCompType(const CCodec& codec, unsigned long frameRate);
    static void getBinaryUmid(const std::string& text, MXFUMIDTag& umid);

private:
    bool getFrameRate(unsigned long& frameRate);

    kivo_middle_clip_manager::IClip& mx_clip;
};

}  // namespace kivo_middle_contents_utility
