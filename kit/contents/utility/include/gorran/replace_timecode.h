// CReplaceTimecode: rewrites the timecode held inside compressed frames in stream pieces, either
// a running timecode that advances frame by frame or the timecode copied from another frame.
// DV DIF frames carry it in the timecode packs of every DIF sequence's subcode blocks, AVC-Intra
// frames in the kit's SEI user data at one fixed position.
//
// One caller at a time per object; the object holds the running timecode.
#pragma once

#include <mostel/codec.h>
#include <yorrin/timecode.h>

#include <vector>

class StreamPiece;

class CReplaceTimecode {
public:
    CReplaceTimecode();

    // The frames' codec (kind 2 AVC-Intra, any other kind DV) and frame rate. 0, or the frame
    // parser's status, in which case nothing changes. On success the running timecode takes the
    // frame rate's video standard (its timecode base).
    long SetFormat(const CCodec& codec, const CFrameRate& frameRate);
    // The running timecode's next value; a pair of 50p or 60p frames starts with it. When a
    // format is set, the value takes its video standard.
    void SetTimecode(const CTimecode& timecode);
    // Writes the running timecode into the frame, then advances it: by one frame, or at 50p and
    // 60p by one every second frame. 0, -1 for a failed piece access, or the timecode's status.
    long ReplaceTimecode(StreamPiece* frame);
    // Writes the timecode read from the frame in `src` into the frame in `dst`. 0, -1, or the
    // frame parser's status (then `dst` is untouched). The running timecode is not touched.
    long CopyTimecode(StreamPiece* src, StreamPiece* dst);

private:
    long replaceTimecode(const unsigned char* tc, StreamPiece* frame);

    CCodec mx_codec;
    CFrameRate mx_frameRate;
    CTimecode mx_timecode;
    std::vector<unsigned long> mx_vcTCOffset;
    bool mx_repeat;
};
