#include "codes.h"

namespace tovrin {

namespace {

constexpr unsigned long kDropMark = 0x80000000;
constexpr unsigned long kNonDropMark = 0x40000000;

// The kit's video standards of rate codes 0-6.
constexpr unsigned long kStandards[] = {0x0100007C, 0x010000B2, 0x0200007C, 0x020000B2,
                                        0x0200005E, 0x02000099, 0x02000058};

bool CodecOf(int32_t compression, CCodec& codec) {
    switch (compression) {
        case 0: codec = CCodec::CONSUMER_DV; return true;
        case 1: codec = CCodec::DVCPRO25; return true;
        case 2: codec = CCodec::DVCPRO50; return true;
        case 3: codec = CCodec::DVCPROHD; return true;
        case 4: codec = CCodec::AvcI(50, 720); return true;
        case 5: codec = CCodec::AvcI(50, 1080); return true;
        case 6: codec = CCodec::AvcI(100, 720); return true;
        case 7: codec = CCodec::AvcI(100, 1080); return true;
        case 15: codec = CCodec::AvcLongG(25, 1080); return true;
        case 17: codec = CCodec::AvcLongG(50, 1080); return true;
        default: return false;
    }
}

}  // namespace

bool MapFormat(int32_t rate, int32_t drop, int32_t compression, Format& format) {
    if (rate < 0 || rate > 6) return false;
    Format made;
    if (!CodecOf(compression, made.codec)) return false;
    const unsigned long standard = kStandards[rate];
    const bool dropFrame = drop == 0;
    // Only the 30-frame timecode base counts frames with drop.
    if (dropFrame && !CFrameRate(standard).IsNtscRate()) return false;
    if (dropFrame && (standard & 0xFF) == 0x58) return false;
    made.frameRate = standard | (dropFrame ? kDropMark : kNonDropMark);
    const CFrameRate frameRate(made.frameRate);
    if (!frameRate.IsValid() || GetCompType(made.codec, frameRate) == 0) return false;
    if (GetScanLine(made.codec, frameRate) == 0) return false;
    if (!made.codec.IsAvcLongG()) {
        made.frameSize = CCalcSize(made.codec, frameRate).GetFrameDataSize();
        if (made.frameSize == 0) return false;
    }
    format = made;
    return true;
}

bool IsChannelCount(uint32_t channels) {
    return channels == 0 || channels == 1 || channels == 2 || channels == 4 || channels == 8;
}

}  // namespace tovrin
