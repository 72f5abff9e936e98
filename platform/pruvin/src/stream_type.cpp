// A frame's parameter sets give the picture size, chroma format, scan and rate, which name the
// standard and the class, except that the kit's own blocks share one sequence parameter set
// between classes 100 and 200 at most rates: the frame's source pack then names the class.
#include "stream_type.h"

#include <cmath>
#include <cstring>

#include "avcu/avcu_decoder.h"
#include "pirrow/avc_frame.h"
#include "vardo/mxf_utility.h"

namespace pruvin {
namespace {

struct Standard {
    uint32_t code;
    double frameRate;
    bool interlaced;
};

// Index + 1 is the standard's number in a stream type.
constexpr Standard kStandards[] = {
    {0x0100007C, 30000.0 / 1001, true}, {0x010000B2, 25, true},           {0x0200007C, 60000.0 / 1001, false},
    {0x020000B2, 50, false},            {0x0200005E, 30000.0 / 1001, false}, {0x02000099, 25, false},
    {0x02000058, 24000.0 / 1001, false},
};
constexpr uint32_t kStandardCount = sizeof(kStandards) / sizeof(kStandards[0]);

uint32_t StandardIndex(uint32_t code) {
    for (uint32_t i = 0; i < kStandardCount; ++i) {
        if (kStandards[i].code == code) return i + 1;
    }
    return 0;
}

bool Is720(uint32_t codec) { return (codec & 0x0200) != 0; }
bool IsClass50(uint32_t codec) { return codec == 0xC900 || codec == 0xCA00; }

// Offset of the first NAL unit of `type` within `limit` bytes, or -1.
long FindNal(const uint8_t* data, uint32_t limit, uint8_t type) {
    for (uint32_t i = 0; i + 4 <= limit; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == type) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Standard and codec from the sequence parameter set of a 512-byte block; 0 when it names none.
uint32_t TypeOfParameterSets(const uint8_t* block) {
    const long sps = FindNal(block, kParameterSetBlock, 7);
    if (sps < 0) return 0;
    AvcuStreamBuffer buffer{};
    buffer.data = block + sps;
    buffer.size = kParameterSetBlock - static_cast<uint32_t>(sps);
    AvcuStreamInfo info{};
    if (avcuGetStreamInfo(&buffer, &info) != 0) return 0;
    if (info.bit_depth_luma_minus8 != 2 || info.num_units_in_tick == 0) return 0;
    const bool interlaced = info.frame_mbs_only_flag == 0;
    const double rate = static_cast<double>(info.time_scale) / (2.0 * info.num_units_in_tick);
    uint32_t standard = 0;
    for (const Standard& s : kStandards) {
        if (s.interlaced == interlaced && std::fabs(s.frameRate - rate) < 0.01) standard = s.code;
    }
    if (standard == 0) return 0;
    uint32_t codec = 0;
    const bool highLevel = info.level_idc >= 50;
    if (info.chroma_format_idc == 1) {
        if (info.width == 1440 && info.height == 1080) codec = 0xC900;
        if (info.width == 960 && info.height == 720) codec = 0xCA00;
    } else if (info.chroma_format_idc == 2) {
        if (info.width == 1920 && info.height == 1080) codec = highLevel ? 0xD100 : 0xCD00;
        if (info.width == 1280 && info.height == 720) codec = highLevel ? 0xD200 : 0xCE00;
    }
    return codec != 0 ? TypeOf(standard, codec) : 0;
}

// Standard and codec from the source pack of the kit's user data at the frame's start.
uint32_t TypeOfSourcePack(const uint8_t* frame) {
    CAVCSEIData sei;
    // The parser takes a writable pointer but only reads.
    if (sei.SetSEIData(const_cast<uint8_t*>(frame), true, kParameterSetBlock) != 0) return 0;
    unsigned long standard = 0;
    unsigned long codec = 0;
    if (sei.GetFormat(standard, codec) != 0) return 0;
    return TypeOf(static_cast<uint32_t>(standard), static_cast<uint32_t>(codec));
}

}  // namespace

uint32_t TypeOf(uint32_t standard, uint32_t codec) {
    const uint32_t index = StandardIndex(standard);
    if (index == 0 || !IsAVCI(codec) || GetFrameDataSize(standard, codec) == 0) return 0;
    return index << 16 | codec;
}

bool FormatOfType(uint32_t stype, StreamFormat* out) {
    const uint32_t index = (stype >> 16) & 0xFF;
    const uint32_t codec = stype & 0xFFFF;
    if ((stype >> 24) != 0 || index == 0 || index > kStandardCount) return false;
    const Standard& s = kStandards[index - 1];
    const uint32_t frameSize = GetFrameDataSize(s.code, codec);
    if (!IsAVCI(codec) || frameSize == 0) return false;
    StreamFormat f;
    f.standard = s.code;
    f.codec = codec;
    f.height = Is720(codec) ? 720 : 1080;
    f.width = Is720(codec) ? (IsClass50(codec) ? 960 : 1280) : (IsClass50(codec) ? 1440 : 1920);
    f.interlaced = s.interlaced;
    f.chroma420 = IsClass50(codec);
    f.frameSize = frameSize;
    *out = f;
    return true;
}

bool StartsWithParameterSets(const uint8_t* frame) {
    static const uint8_t kDelimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09};
    return std::memcmp(frame, kDelimiter, sizeof(kDelimiter)) == 0 && FindNal(frame, kParameterSetBlock, 7) >= 0;
}

uint32_t TypeOfFrame(const uint8_t* frame) {
    if (!StartsWithParameterSets(frame)) return TypeOfSourcePack(frame);
    const uint32_t fromSps = TypeOfParameterSets(frame);
    if (fromSps == 0) return 0;
    // Classes 100 and 200 may share the set: a source pack of the same standard and lines decides.
    const uint32_t codec = fromSps & 0xFFFF;
    if (codec == 0xCD00 || codec == 0xCE00) {
        const uint32_t fromPack = TypeOfSourcePack(frame + kParameterSetBlock);
        if (fromPack == (fromSps + 0x0400)) return fromPack;
    }
    return fromSps;
}

}  // namespace pruvin
