/*
 * Writes timecodes into encoded video frames in place, for AVC-Intra and for DIF-based codecs.
 * SetFormat finds where the timecode packs lie in a frame and keeps their offsets, and SetTimecode
 * gives the value to start from. ReplaceTimecode stamps the held value on a frame and then moves
 * it on, while CopyTimecode takes the value from another frame and leaves the held one alone. Both
 * end in the private replaceTimecode, which patches every kept offset. SetFormat has to succeed
 * first, since without offsets no pack is written.
 */
#include "gorran/replace_timecode.h"

#include <cassert>
#include <cstring>
#include <memory>

#include <mostel/log.h>
#include <pirrow/avc_frame.h>
#include <pirrow/dif_frame.h>
#include <wendal/file_io.h>

namespace {

constexpr unsigned char kTimecodePackId = 0x13;
// DV packs are patched through windows of two 80-byte DIF blocks.
constexpr unsigned long kBlockBytes = 80;
// Two blocks leave room for a pack that begins near the end of the first: one at byte 79 ends at
// 84, well within 160.
constexpr unsigned long kWindowBytes = 160;
constexpr unsigned long kDvPackBytes = 5;
constexpr unsigned long kAvcPackBytes = 8;

// Chooses the path throughout: true leads to the AVC-Intra calls and the 8-byte pack, and any
// other codec kind is treated as DIF data with the 5-byte pack.
bool isAvcIntra(const CCodec& codec) { return codec.GetType() == CCodec::KIND_AVC_INTRA; }

// "<condition>=<found> expected=<hex>", one error record.
void logCheck(const char* function, long line, const char* condition, long found,
              unsigned long expected)
{
    kivo_middle_common::Log record("", function, "ReplaceTimecode", line,
                                   kivo_middle_common::LOG_ERROR);
    record << condition << "=" << found << " expected=" << kivo_middle_common::Hex(expected);
}

void logNull(const char* function, long line, const char* name)
{
    kivo_middle_common::Log record("", function, "ReplaceTimecode", line,
                                   kivo_middle_common::LOG_ERROR);
    record.SetMessage("%s is null pointer", name);
}

// A copy of a piece's whole contents, freed when it goes.
class TemporaryPointer {
public:
    explicit TemporaryPointer(const StreamPiece& piece)
    {
        const long long size = piece.GetSize();
        const unsigned char* source = piece.GetPointer();
        // An empty or null piece leaves the copy null with size 0, and readTimecode hands exactly
        // that to the frame parser.
        if (size > 0 && source != nullptr) {
            mx_size = static_cast<unsigned long>(size);
            mx_data = std::make_unique<unsigned char[]>(mx_size);
            std::memcpy(mx_data.get(), source, mx_size);
        }
    }
    unsigned char* Get() const { return mx_data.get(); }
    unsigned long GetSize() const { return mx_size; }

private:
    std::unique_ptr<unsigned char[]> mx_data;
    unsigned long mx_size = 0;
};

// The source frame's first timecode pack, parsed within the copy's size.
long readTimecode(const CCodec& codec, const TemporaryPointer& copy, unsigned char* tc)
{
    // The frame object needs its data before it can be asked for a timecode, so a failed first
    // step returns at once. The log records carry the name of the public call, CopyTimecode, not
    // of this helper.
    long status;
    if (isAvcIntra(codec)) {
        CAVCIFrame avciFrame;
        if ((status = avciFrame.SetFrameData(copy.Get(), copy.GetSize())) != 0) {
            logCheck("CopyTimecode", __LINE__, "avciFrame.SetFrameData( buf )", status, 0);
            return status;
        }
        if ((status = avciFrame.GetTimecode(tc, SEI_DATA_SUBCODE)) != 0) {
            logCheck("CopyTimecode", __LINE__, "avciFrame.GetTimecode( tc )", status, 0);
        }
        return status;
    }
    CDIFFrame difFrame;
    if ((status = difFrame.SetDIFData(copy.Get(), copy.GetSize())) != 0) {
        logCheck("CopyTimecode", __LINE__, "difFrame.SetDIFData( buf )", status, 0);
        return status;
    }
    if ((status = difFrame.GetTimecode(tc, 0xFFFFFFFF)) != 0) {
        logCheck("CopyTimecode", __LINE__, "difFrame.GetTimecode( tc )", status, 0);
    }
    return status;
}

}  // namespace

CReplaceTimecode::CReplaceTimecode() : mx_codec(), mx_frameRate(), mx_timecode(), mx_repeat(false)
{
}

long CReplaceTimecode::SetFormat(const CCodec& codec, const CFrameRate& frameRate)
{
    // The offsets go into a local list, and members change only after the lookup has succeeded. A
    // failed call thus leaves the former format whole.
    std::vector<unsigned long> offsets;
    long status;
    if (isAvcIntra(codec)) {
        status = CAVCIFrame().GetTimecodeOffset(offsets);
    } else {
        // Rates 24, 30 and 60 take the 60 Hz layout. Any other rate, such as 25 or 50, takes the
        // 50 Hz one.
        const unsigned long system = (frameRate.GetRate() == 24 || frameRate.GetRate() == 30 ||
                                      frameRate.GetRate() == 60)
                                         ? CDIFFrame::kSystem60Hz
                                         : CDIFFrame::kSystem50Hz;
        status = CDIFFrame().GetTimecodeOffset(system, GetCompType(codec, frameRate), offsets);
    }
    if (status != 0) {
        return status;
    }
    mx_vcTCOffset.swap(offsets);
    mx_codec = codec;
    mx_frameRate = frameRate;
    // An unknown rate leaves the timecode's base as it is.
    mx_timecode.SetVideoStd(frameRate.GetVideoStandard());
    return 0;
}

void CReplaceTimecode::SetTimecode(const CTimecode& timecode)
{
    mx_timecode = timecode;
    // A new value starts a fresh pair of frames. If mx_repeat stayed true, the first value would
    // appear on one frame instead of two at progressive 50 or 60.
    mx_repeat = false;
    if (mx_frameRate.IsValid()) {
        mx_timecode.SetVideoStd(mx_frameRate.GetVideoStandard());
    }
}

long CReplaceTimecode::ReplaceTimecode(StreamPiece* frame)
{
    unsigned char tc[4];
    long status = mx_timecode.GetData(tc);
    if (status != 0) {
        return status;
    }
    // The held value moves on only after the frame was written, so after a failure the next call
    // uses the same value again.
    if ((status = replaceTimecode(tc, frame)) != 0) {
        return status;
    }
    const unsigned char rate = mx_frameRate.GetRate();
    // mx_repeat is false on the first frame of a pair and true on the second, and the value steps
    // after the second. Starting at frame 10, four calls write 10, 10, 11 and 11; at other rates
    // they write 10, 11, 12 and 13.
    if (mx_frameRate.IsProgressive() && (rate == 50 || rate == 60)) {
        // Two frames carry each timecode value.
        if (mx_repeat && (status = mx_timecode.Increment(1)) != 0) {
            return status;
        }
        mx_repeat = !mx_repeat;
        return 0;
    }
    return mx_timecode.Increment(1);
}

long CReplaceTimecode::CopyTimecode(StreamPiece* src, StreamPiece* dst)
{
    if (src == nullptr) {
        logNull(__func__, __LINE__, "src");
        return -1;
    }
    if (dst == nullptr) {
        logNull(__func__, __LINE__, "dst");
        return -1;
    }
    const TemporaryPointer copy(*src);
    unsigned char tc[4];
    // The source is parsed by mx_codec, the format also used for the destination, so both frames
    // must match what SetFormat was given. mx_timecode and mx_repeat stay untouched, which leaves
    // ReplaceTimecode's count undisturbed.
    if (const long status = readTimecode(mx_codec, copy, tc); status != 0) {
        return status;
    }
    return replaceTimecode(tc, dst);
}

long CReplaceTimecode::replaceTimecode(const unsigned char* tc, StreamPiece* pStreamPiece)
{
    assert(pStreamPiece != NULL);
    assert(tc != NULL);
    if (isAvcIntra(mx_codec)) {
        // The four timecode bytes are split in pairs: tc[0] and tc[1] sit at bytes 2 and 3, tc[2]
        // and tc[3] at bytes 5 and 6, with 0xFF as filling. The pack is written directly at each
        // offset, without a window.
        const unsigned char pucTC[kAvcPackBytes] = {kTimecodePackId, 0xFF, tc[0], tc[1],
                                                    0xFF,            tc[2], tc[3], 0xFF};
        for (std::size_t i = 0; i < mx_vcTCOffset.size(); ++i) {
            if (pStreamPiece->Write(mx_vcTCOffset[i], pucTC, kAvcPackBytes) != 0) {
                logCheck(__func__, __LINE__,
                         "pStreamPiece->Write( mx_vcTCOffset[i], pucTC, writeSize ) == 0", 0, 1);
                return -1;
            }
        }
        return 0;
    }
    const unsigned char pack[kDvPackBytes] = {kTimecodePackId, tc[0], tc[1], tc[2], tc[3]};
    unsigned char buf[kWindowBytes];
    bool loaded = false;
    unsigned long window = 0;
    for (const unsigned long offset : mx_vcTCOffset) {
        // Packs that lie close together share one window. With offsets 85, 93 and 250 the window
        // starts at 80 and reaches up to 240, so 85 and 93 are patched together. Since 250 + 5
        // exceeds 240, the window is written back and the next one starts at 240.
        if (!loaded || offset + kDvPackBytes > window + kWindowBytes) {
            if (loaded && pStreamPiece->Write(window, buf, kWindowBytes) != 0) {
                logCheck(__func__, __LINE__, "pStreamPiece->Write( offset, buf, size ) == 0", 0, 1);
                return -1;
            }
            // The window starts at the DIF block holding the pack.
            window = offset / kBlockBytes * kBlockBytes;
            // The whole window is written back later, so it is read first to keep the bytes around
            // the packs.
            if (pStreamPiece->Read(window, buf, kWindowBytes) != 0) {
                logCheck(__func__, __LINE__, "pStreamPiece->Read( offset, buf, size ) == 0", 0, 1);
                return -1;
            }
            loaded = true;
        }
        // The offsets must not fall below the window's start, or this unsigned difference would
        // wrap. Ascending offsets meet that rule.
        std::memcpy(buf + (offset - window), pack, kDvPackBytes);
    }
    // The loop writes a window only when a later pack leaves it, so the last one is still pending
    // here. With no offsets nothing was loaded and nothing is written.
    if (loaded && pStreamPiece->Write(window, buf, kWindowBytes) != 0) {
        logCheck(__func__, __LINE__, "pStreamPiece->Write( offset, buf, size ) == 0", 0, 1);
        return -1;
    }
    return 0;
}
