// MXF values of one clip's essence, as a salvage or duration reset exchanges them.
#include <hollin/mxf_data.h>
#include <hollin/umid_metadata.h>

#include "ClipLog.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kivo_middle_clip_manager {

namespace {

// Both bits are tested together: SetClipType sets 0x10000 for every accepted type and adds 0x100
// for video only, so neither an audio clip nor the initial 0 matches.
constexpr unsigned long long kClipTypeVideo = 0x10100;
constexpr long long kDropFrameMark = 2;  // bits 31-30 of a frame-rate code

}  // namespace

// The minimum starts at the largest value and the maximum at 0, so the first SetDuration sets
// both. Call SetClipType and SetVideoInfo before getDuration, and SetVideoInfo before SetTimecode,
// since the later calls read what the earlier ones store.
CMxfData::CMxfData()
    : mx_ulMinDuration(std::numeric_limits<unsigned long long>::max()),
      mx_ulMaxDuration(0),
      mx_ulVideoOffset(0),
      mx_ulVideoSize(0),
      mx_ulUsersBit(0),
      mx_umid(),
      mx_lVideoStandard(0),
      mx_lMxfVideoStandard(0x0100007C),
      mx_ulDvType(0),
      mx_ulClipType(0),
      mx_bWide(false),
      mx_sAudioKind(2) {
    std::memset(mx_startUmid, 0, sizeof mx_startUmid);
    std::memset(mx_endUmid, 0, sizeof mx_endUmid);
}

// Widens the range instead of replacing a value: calls with 300 and then 298 leave minimum 298 and
// maximum 300.
void CMxfData::SetDuration(unsigned long duration) {
    mx_ulMinDuration = std::min<unsigned long long>(mx_ulMinDuration, duration);
    mx_ulMaxDuration = std::max<unsigned long long>(mx_ulMaxDuration, duration);
}

// For video the result stays in frames, cut down to a multiple the standard needs. Otherwise
// frames become 48 kHz samples at 30000/1001 frames per second: 30 frames give 48048, and 1 frame
// gives 1601.6, cut to 1601.
unsigned long CMxfData::getDuration(unsigned long duration) const {
    if ((mx_ulClipType & kClipTypeVideo) == kClipTypeVideo) {
        switch (mx_lMxfVideoStandard) {
        // Whole groups of four only: 10 becomes 8.
        case 0x02000058:
            return duration - duration % 4;
        case 0x0200005E:
        case 0x0200007C:
        case 0x02000099:
        case 0x020000B2:
            return duration - duration % 2;
        default:
            return duration;
        }
    }
    const double samples = static_cast<double>(duration) * 1001.0 * 48000.0 / 30000.0;
    // This is 2 to the 64th, one past the largest 64-bit unsigned value. Converting a double that
    // large is undefined, so the answer is 0 instead.
    if (samples >= 18446744073709551616.0) return 0;
    return static_cast<unsigned long>(samples);
}

// A null pointer leaves that side as it was, so start and end can be given in separate calls. A
// non-null one must point to a whole UMID of the member's size.
void CMxfData::SetBodyUMID(const unsigned char* start, const unsigned char* end) {
    if (start) std::memcpy(mx_startUmid, start, sizeof mx_startUmid);
    if (end) std::memcpy(mx_endUmid, end, sizeof mx_endUmid);
}

bool CMxfData::GetStartDate(CDateTime& date) const {
    return CUMIDMetadata(mx_startUmid).GetDate(date);
}

bool CMxfData::GetEndDate(CDateTime& date) const { return CUMIDMetadata(mx_endUmid).GetDate(date); }

void CMxfData::SetUMID(const MXFUMIDTag& umid) { mx_umid = umid; }

void CMxfData::GetUMID(MXFUMIDTag& umid) const { umid = mx_umid; }

// Builds the type from flag bits and the channel count: video with 4 channels gives 0x10104, audio
// with 2 gives 0x10002. A refused count leaves the former type in place.
bool CMxfData::SetClipType(bool video, unsigned long channels) {
    switch (channels) {
    case 0:
        // Zero channels makes sense only with video; without it there would be no essence at all.
        if (!video) break;
        [[fallthrough]];
    case 1:
    case 2:
    case 4:
    case 8:
        mx_ulClipType = 0x10000 | (video ? 0x100 : 0) | channels;
        return true;
    default:
        break;
    }
    HOLLIN_LOG_ERROR("Fail to salvage clip.");
    return false;
}

bool CMxfData::SetTimecode(const CTimecode& timecode) {
    mx_timecode = timecode;
    if (mx_timecode.SetVideoStd(static_cast<unsigned long>(mx_lVideoStandard & 0x030000FF)) != 0) {
        HOLLIN_LOG_ERROR("Fail to salvage clip.");
        return false;
    }
    // The mark is read from the unmasked standard, because the mask above removes bits 31-30.
    // 0x8100007C yields 2 and means drop frame; 0x4100007C yields 1 and does not.
    const bool drop = ((mx_lVideoStandard >> 30) & 3) == kDropFrameMark;
    mx_timecode.SetDropFlag(drop ? 1 : 0, false);
    return true;
}

namespace {

// Folds the frame-rate variants of a standard into one: 0x4200005E and 0x8200005E both give
// 0x0200005E. The drop-frame mark is lost here, which is why SetTimecode uses mx_lVideoStandard.
long long mxfStandardOf(unsigned long standard) {
    switch (standard) {
    case 0x010000B2:
    case 0x02000058:
    case 0x02000099:
    case 0x020000B2:
        return standard;
    case 0x4100007C:
    case 0x8100007C:
        return 0x0100007C;
    case 0x4200005E:
    case 0x8200005E:
        return 0x0200005E;
    default:
        return 0x0200007C;
    }
}

// Returns 0 for a codec with no matching entry. Only class 100 of the first codec group needs the
// line count to decide.
unsigned long essenceTypeOf(unsigned long standard, const CCodec& codec) {
    if (codec.GetType() < 2) {
        switch (codec.GetClass()) {
        case 25:
            return 0x0400;
        case 50:
            return 0x4800;
        case 100:
            return GetScanLine(codec, CFrameRate(standard)) == 720 ? 0x4E00 : 0x4D00;
        default:
            return 0;
        }
    }
    if (codec.IsSubType(CCodec::AVCI_1080)) {
        if (codec.GetClass() == 100) return 0xCD00;
        if (codec.GetClass() == 50) return 0xC900;
    }
    if (codec.IsSubType(CCodec::AVCI_720)) {
        if (codec.GetClass() == 100) return 0xCE00;
        if (codec.GetClass() == 50) return 0xCA00;
    }
    return 0;
}

}  // namespace

// The standards are stored even when the codec has no essence type and 0 is returned.
unsigned long CMxfData::SetVideoInfo(unsigned long standard, const CCodec& codec) {
    mx_lVideoStandard = static_cast<long long>(standard);
    mx_lMxfVideoStandard = mxfStandardOf(standard);
    mx_ulDvType = essenceTypeOf(standard, codec);
    return static_cast<unsigned long>(mx_ulDvType);
}

}  // namespace kivo_middle_clip_manager
