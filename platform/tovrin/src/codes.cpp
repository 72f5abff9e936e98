/*
 * Turns the numeric rate, drop and compression codes of a session into the codec, frame-rate code
 * and frame size the kit works with. The tables here settle which codes exist; the kit's own
 * lookups then decide whether the pair can be recorded. Channel counts are checked separately,
 * against a fixed list.
 */
#include "codes.h"

namespace tovrin {

namespace {

// The marks use the top two bits, which no entry of kStandards sets, so they can be ORed in.
constexpr unsigned long kDropMark = 0x80000000;
constexpr unsigned long kNonDropMark = 0x40000000;

// The kit's video standards of rate codes 0-6.
constexpr unsigned long kStandards[] = {0x0100007C, 0x010000B2, 0x0200007C, 0x020000B2,
                                        0x0200005E, 0x02000099, 0x02000058};

// Codes 8 to 14 and 16 fall between the known ones and are refused.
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
    // Only the 29.97 and 59.94 rates count their timecode with or without drop; the clip model
    // takes the mark on those and on no other rate.
    const bool marked = (standard & 0xFF) == 0x7C || (standard & 0xFF) == 0x5E;
    if (dropFrame && !marked) return false;
    // Rate 4 with drop 0 gives 0x0200005E | 0x80000000 = 0x8200005E; rate 1 stays 0x010000B2,
    // without a mark.
    made.frameRate = standard | (marked ? (dropFrame ? kDropMark : kNonDropMark) : 0);
    const CFrameRate frameRate(made.frameRate);
    if (!frameRate.IsValid() || GetCompType(made.codec, frameRate) == 0) return false;
    if (GetScanLine(made.codec, frameRate) == 0) return false;
    if (!made.codec.IsAvcLongG()) {
        made.frameSize = CCalcSize(made.codec, frameRate).GetFrameDataSize();
        if (made.frameSize == 0) return false;
    }
    // The caller's format is assigned only here, so a refusal leaves it as it was.
    format = made;
    return true;
}

bool IsChannelCount(uint32_t channels) {
    return channels == 0 || channels == 1 || channels == 2 || channels == 4 || channels == 8;
}

}  // namespace tovrin
