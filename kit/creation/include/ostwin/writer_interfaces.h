// The writer interfaces of the clip creator: one essence stream (EssenceWriter), one MXF file
// with its header values (MxfWriter), the writer set of one clip (MxfManager), the per-frame
// observer a video writer calls before writing (Hook), and TransmitBuffer, which carries one frame
// or one audio block into a writer.
//
// Setters report failure by throwing kivo_middle_common::Exception; Write answers its result.
// Nothing here locks: one caller at a time.
#pragma once

#include <vardo/mxf_types.h>

class CTimecode;
class IFileIOCallback;
class IStreamPieceAllocator;
class StreamPiece;

namespace kivo_middle_clip_manager {
class ICreatingClip;
}

namespace kivo_middle_creator {

class Dms1;
class Identification;

// One frame or audio block. The buffer owns its piece: it goes back to the allocator it came
// from, or, adopted without one, is destroyed by the buffer. Move-only, so a piece is released
// exactly once.
class TransmitBuffer {
public:
    TransmitBuffer() = default;
    // A piece of `size` bytes from `allocator` holding a copy of `data`. Throws "Allocate fail"
    // when the allocator gives none and "Write Error:StreamPiece" when the copy fails.
    TransmitBuffer(IStreamPieceAllocator* allocator, const void* data, unsigned long size);
    ~TransmitBuffer();

    TransmitBuffer(const TransmitBuffer&) = delete;
    TransmitBuffer& operator=(const TransmitBuffer&) = delete;
    TransmitBuffer(TransmitBuffer&& other) noexcept;
    TransmitBuffer& operator=(TransmitBuffer&& other) noexcept;

    // Releases the current piece, then adopts `piece` without an allocator. The piece must be
    // one of the kit's stream pieces (as any piece an allocator or stream file hands out).
    void SetStreamPiece(StreamPiece* piece);
    void SetFrameData(unsigned char flags, int temporalOffset, int keyFrameOffset);
    unsigned long long GetSize() const;
    void reset();

    StreamPiece* GetStreamPiece() const { return mx_piece; }
    int GetIndexFlags() const { return mx_indexFlags; }
    int GetTemporalOffset() const { return mx_temporalOffset; }
    int GetKeyFrameOffset() const { return mx_keyFrameOffset; }

private:
    IStreamPieceAllocator* mx_allocator = nullptr;
    StreamPiece* mx_piece = nullptr;
    int mx_indexFlags = 3;
    int mx_temporalOffset = 0;
    int mx_keyFrameOffset = 0;
};

class EssenceWriter {
public:
    // Bytes written; 0 or negative on failure.
    virtual long long Write(TransmitBuffer& buffer) = 0;
    virtual void Close() = 0;
    // Bytes of the trailing partial cluster of the essence written so far; 0 when none.
    virtual unsigned long long GetReadBackSize() = 0;
    // Takes those trailing bytes back out of the file into `piece`; true when the writer holds it.
    virtual bool ReadBack(StreamPiece* piece) = 0;
    // Writes the held bytes again at the current position; true when done.
    virtual bool WriteBack() = 0;
    virtual bool DataSync() = 0;
    virtual bool RegisterCallback(IFileIOCallback* callback) = 0;
    virtual bool MayWrite() const = 0;
    virtual unsigned long long GetUnit() const = 0;
    virtual unsigned long long GetCurrentOffset() = 0;
    virtual ~EssenceWriter() = default;
};

class MxfWriter : public EssenceWriter {
public:
    virtual unsigned long long GetDuration() = 0;
    virtual unsigned long long GetDataOffset() = 0;
    virtual unsigned long long GetDataSize() = 0;
    virtual void SetShotUmid(const MXFUMIDTag& umid) = 0;
    virtual void SetStartTimecode(CTimecode& timecode) = 0;
    virtual void SetIdentification(const Identification& identification) = 0;
    virtual void SetDms1(Dms1& dms1) = 0;
};

class MxfManager {
public:
    virtual ~MxfManager() = default;
    virtual void SetDataSize(kivo_middle_clip_manager::ICreatingClip& clip) = 0;
    virtual void SetDms1(Dms1& dms1) = 0;
    virtual void SetShotUMID(const MXFUMIDTag& umid) = 0;
    virtual void SetStartTimecode(CTimecode& timecode) = 0;
    virtual void Close() = 0;
    virtual void Cancel() = 0;
    virtual MxfWriter* GetVideoWriter() = 0;
    virtual EssenceWriter* GetAudioWriter(unsigned long channel) = 0;
    virtual unsigned long long GetDuration() = 0;
    virtual unsigned long long GetMinDuration() = 0;
    virtual bool IsSameAvDuration() = 0;
};

class Hook {
public:
    virtual void Write(StreamPiece* frame, bool flag) = 0;
    virtual ~Hook() = default;
};

}  // namespace kivo_middle_creator
