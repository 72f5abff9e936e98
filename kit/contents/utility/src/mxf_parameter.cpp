/*
 * Derives the parameters of an MXF file from one clip: codes for the video standard, compression
 * and clip type, the binary UMID, the bytes per audio sample and a default timecode. The public
 * getters ask the clip for its video or audio item and hand the raw values to lowercase helpers,
 * which map them through fixed tables. A value that can't be read raises no error: the getter
 * answers a fallback instead, such as 0, an all-zero UMID or 2 bytes. For the video codes a failed
 * read therefore looks the same as an unmapped value.
 */
#include "gorran/mxf_parameter.h"

#include <cassert>
#include <cstring>

#include <hollin/audio.h>
#include <hollin/clip.h>
#include <hollin/video.h>
#include <mostel/codec.h>

namespace kivo_middle_contents_utility {

using kivo_middle_clip_manager::CAudioGetting;
using kivo_middle_clip_manager::CVideoGetting;
using kivo_middle_clip_manager::IClip;

namespace {

// Value of the leading hexadecimal digits of a two-character pair (0 when the first is none).
unsigned char hexPair(char high, char low)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const int first = digit(high);
    if (first < 0) {
        return 0;
    }
    const int second = digit(low);
    // With "4b" this is 4 * 16 + 11 = 75. With "4G" the lone digit stays unshifted and gives 4,
    // not 0x40.
    return static_cast<unsigned char>(second < 0 ? first : first * 16 + second);
}

}  // namespace

MxfParameter::MxfParameter(IClip& clip) : mx_clip(clip) {}

MxfParameter::~MxfParameter() = default;

// Both steps must answer 0. Callers start frameRate at 0 and use it only when this returns true.
bool MxfParameter::getFrameRate(unsigned long& frameRate)
{
    CVideoGetting video;
    return mx_clip.GetVideoGetting(video) == 0 && video.GetFrameRate(frameRate) == 0;
}

unsigned long MxfParameter::GetVideoStandard()
{
    unsigned long frameRate = 0;
    return getFrameRate(frameRate) ? getVideoStandard(frameRate) : 0;
}

unsigned long MxfParameter::GetVideoCompType()
{
    CVideoGetting video;
    CCodec codec;
    unsigned long frameRate = 0;
    if (mx_clip.GetVideoGetting(video) != 0 || video.GetCodec(codec) != 0 ||
        video.GetFrameRate(frameRate) != 0) {
        return 0;
    }
    return getVideoCompType(codec, frameRate);
}

unsigned long MxfParameter::GetClipType()
{
    return getClipType(mx_clip.GetAudioChannel());
}

MXFUMIDTag MxfParameter::GetUmid()
{
    // An unreadable UMID gives the all-zero UMID rather than whatever the stack held.
    MXFUMIDTag umid;
    std::memset(umid.data, 0, sizeof umid.data);
    std::string text;
    if (mx_clip.GetUMID(text) == 0) {
        getBinaryUmid(text, umid);
    }
    return umid;
}

unsigned char MxfParameter::GetBytesPerSample()
{
    // A clip without audio channels, or whose channel 0 can't be read, answers 2 bytes, the same
    // as 16-bit samples. Only channel 0 is asked, so its depth stands for the whole clip.
    if (mx_clip.GetAudioChannel() == 0) {
        return 2;
    }
    CAudioGetting audio;
    unsigned long bitsPerSample = 0;
    if (mx_clip.GetAudioGetting(0, audio) != 0 || audio.GetBitsPerSample(bitsPerSample) != 0) {
        return 2;
    }
    assert((bitsPerSample == 16) || (bitsPerSample == 24));
    return static_cast<unsigned char>(bitsPerSample / 8);
}

CTimecode MxfParameter::GetDefaultTimecode()
{
    CTimecode timecode;
    unsigned long frameRate = 0;
    // Without a readable frame rate the timecode keeps the standard its default constructor gave
    // it.
    if (getFrameRate(frameRate)) {
        timecode.SetVideoStd(getTcVideoStandard(frameRate));
    }
    return timecode;
}

unsigned long MxfParameter::getVideoStandard(unsigned long frameRate)
{
    // Codes in the first group pass unchanged. The others lose their top hex digit, so 0x4100007C
    // and 0x8100007C both become 0x0100007C. A code not listed gives 0.
    switch (frameRate) {
    case 0x010000B2:
    case 0x02000058:
    case 0x02000099:
    case 0x020000B2:
        return frameRate;
    case 0x4100007C:
    case 0x8100007C:
        return 0x0100007C;
    case 0x4200005E:
    case 0x8200005E:
        return 0x0200005E;
    case 0x4200007C:
    case 0x8200007C:
        return 0x0200007C;
    default:
        return 0;
    }
}

unsigned long MxfParameter::getTcVideoStandard(unsigned long frameRate)
{
    const unsigned long standard = getVideoStandard(frameRate);
    // Never answers 0: an unmapped rate falls to 0x0100007C here, whereas GetVideoStandard reports
    // it as 0.
    return standard == 0 || standard == 0x0100007C ? 0x0100007C : standard;
}

unsigned long MxfParameter::getClipType(unsigned long count)
{
    switch (count) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 8:
        // The count is added to the base, so 4 channels give 0x10104 and 8 give 0x10108. Counts
        // such as 3 or 16 fall to 0x1FFFF.
        return 0x10100 + count;
    default:
        return 0x1FFFF;
    }
}

unsigned long MxfParameter::getVideoCompType(const CCodec& codec, unsigned long frameRate)
{
    if (codec == CCodec::DVCPRO25 || codec == CCodec::CONSUMER_DV) {
        return 0x0400;
    }
    if (codec == CCodec::DVCPRO50) {
        return 0x4800;
    }
    if (codec == CCodec::DVCPROHD) {
        // This tests the raw rate code, before getVideoStandard folds it, so 0x4100007C and
        // 0x8100007C are listed one by one. Any rate outside the three gives 0x4E00.
        const bool interlaced = frameRate == 0x010000B2 || frameRate == 0x4100007C || frameRate == 0x8100007C;
        return interlaced ? 0x4D00 : 0x4E00;
    }
    struct Entry {
        unsigned char rate;
        unsigned short lines;
        unsigned long type;
    };
    static const Entry intra[] = {
        {50, 1080, 0xC900}, {50, 720, 0xCA00}, {100, 1080, 0xCD00},
        {100, 720, 0xCE00}, {200, 1080, 0xD100}, {200, 720, 0xD200},
    };
    // Each row is compared as a whole codec value built by AvcI. A rate or line count outside the
    // six rows falls through to the long-GOP test.
    for (const Entry& entry : intra) {
        if (codec == CCodec::AvcI(entry.rate, entry.lines)) {
            return entry.type;
        }
    }
    if (codec.GetType() == CCodec::KIND_AVC_LONGG) {
        // The results share their low part 0xC100 and differ in the top byte, which is not always
        // the class number: class 6 gives 0x04 but class 25 gives 0x10. An unlisted class leaves
        // the switch and ends at 0.
        switch (codec.GetClass()) {
        case 6: return 0x0400C100;
        case 12: return 0x0C00C100;
        case 25: return 0x1000C100;
        case 50: return 0x2000C100;
        default: break;
        }
    }
    return 0;
}

// Byte k comes from characters 2k and 2k + 1, and an odd last character is left out: "06A" sets
// only data[0], to 6. Text beyond the array's size is ignored. The caller must fill umid
// beforehand, as GetUmid does with zeros.
void MxfParameter::getBinaryUmid(const std::string& text, MXFUMIDTag& umid)
{
    // A shorter text converts the pairs it has; the rest of the UMID stays as it was.
    for (std::size_t k = 0; k < sizeof umid.data && 2 * k + 1 < text.size(); ++k) {
        umid.data[k] = hexPair(text[2 * k], text[2 * k + 1]);
    }
}

}  // namespace kivo_middle_contents_utility
