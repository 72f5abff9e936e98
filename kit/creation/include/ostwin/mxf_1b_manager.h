// The writer set of a one-file (OP1b) long-GOP clip: the clip model's compound writer adapted to
// the writer interfaces. Mxf1bWriter writes the video and, for its audio writers, the audio; it
// keeps the interleave order the compound writer needs (I video frames, then one block per audio
// channel in channel order), sizes the audio blocks and routes write completions to the callers'
// callbacks. The compound writer's owner (the clip model) finishes the file, so Close writes
// nothing here.
#pragma once

#include <ostwin/writer_interfaces.h>

#include <mostel/codec.h>
#include <wendal/file_io.h>

#include <vector>

namespace kivo_middle_clip_manager {
class CCreatingClip;
class ICompoundWriter;
}  // namespace kivo_middle_clip_manager

namespace kivo_middle_creator {

class Mxf1bWriter : public MxfWriter, public IFileIOCallback {
public:
    // Completion ids of the MXF library: 4 the video essence, 5 + c audio channel c; 99 and ids
    // below 4 are its own pieces.
    static constexpr int kVideoId = 4;
    static constexpr int kOwnId = 99;

    // Throws "Mxf is 0" for a null compound writer. `bytesPerSample` (2 or 3) is the one the
    // compound writer was set up with; `hook` may be null.
    Mxf1bWriter(kivo_middle_clip_manager::ICompoundWriter* compoundWriter, unsigned long channels,
                const CFrameRate& frameRate, Hook* hook, unsigned char bytesPerSample = 2);
    ~Mxf1bWriter() override = default;
    Mxf1bWriter(const Mxf1bWriter&) = delete;
    Mxf1bWriter& operator=(const Mxf1bWriter&) = delete;

    // One video frame; the compound writer's result (bytes, or -1).
    long long Write(TransmitBuffer& buffer) override;
    // One audio block of `channel`; -1 for a channel not below the channel count.
    long long WriteAudio(unsigned long channel, TransmitBuffer& buffer);
    bool MayWrite() const override { return mx_counter < 0; }
    bool MayWriteAudio(unsigned long channel) const;
    unsigned long long GetUnit() const override { return 0; }
    // Bytes of audio block `block` (from 0) of one channel.
    unsigned long long GetAudioUnit(unsigned long long block) const;
    unsigned long long GetCurrentOffset() override;
    unsigned long long GetDuration() override { return mx_framesWritten; }
    unsigned long long GetDataSize() override { return mx_dataSize; }
    unsigned long long GetDataOffset() override { return 1; }
    unsigned long long GetReadBackSize() override { return 0; }
    bool ReadBack(StreamPiece*) override { return false; }
    bool WriteBack() override { return false; }
    bool DataSync() override { return false; }
    void Close() override {}
    void SetShotUmid(const MXFUMIDTag&) override {}
    void SetIdentification(const Identification&) override {}
    // A refusal of the compound writer throws status code -1.
    void SetStartTimecode(CTimecode& timecode) override;
    void SetDms1(Dms1& dms1) override;
    // The video callback; false for null or when the compound writer refuses this writer as its
    // callback (nothing is kept then, so a later call tries again).
    bool RegisterCallback(IFileIOCallback* callback) override;
    // Accepted only once the video callback and those of all lower channels are registered.
    bool RegisterAudioCallback(unsigned long channel, IFileIOCallback* callback);
    void CallbackForWriteComplete(unsigned long bytes, int status, int id) override;

private:
    kivo_middle_clip_manager::ICompoundWriter* mx_compoundWriter;
    unsigned long long mx_dataSize = 0;
    long long mx_hookFrame = 0;
    unsigned long long mx_framesWritten = 0;
    unsigned long long mx_channels;
    Hook* mx_hook;
    std::vector<IFileIOCallback*> mx_callbacks;
    CCalcSize mx_calcSize;
    unsigned char mx_bytesPerSample;
    int mx_interleaveFrames;
    int mx_counter;
};

class Mxf1bAudioWriter : public EssenceWriter {
public:
    Mxf1bAudioWriter(unsigned long channel, int interleaveFrames, Mxf1bWriter& owner)
        : mx_channel(channel), mx_interleaveFrames(interleaveFrames), mx_owner(owner) {}

    long long Write(TransmitBuffer& buffer) override;
    bool MayWrite() const override { return mx_owner.MayWriteAudio(mx_channel); }
    // The size the next block must have.
    unsigned long long GetUnit() const override { return mx_owner.GetAudioUnit(mx_blocksWritten); }
    bool RegisterCallback(IFileIOCallback* callback) override {
        return mx_owner.RegisterAudioCallback(mx_channel, callback);
    }
    unsigned long long GetDataSize() const { return mx_bytesWritten; }
    void Close() override {}
    unsigned long long GetReadBackSize() override { return 0; }
    bool ReadBack(StreamPiece*) override { return false; }
    bool WriteBack() override { return false; }
    unsigned long long GetCurrentOffset() override { return 0; }
    bool DataSync() override { return true; }

private:
    unsigned long mx_channel;
    int mx_interleaveFrames;
    unsigned long long mx_blocksWritten = 0;
    unsigned long long mx_bytesWritten = 0;
    Mxf1bWriter& mx_owner;
};

class Mxf1bManager : public MxfManager {
public:
    // Wraps the clip's compound writer; the UMID is not used. Throws the status code of an
    // unreadable video item or frame rate, or "Mxf is 0" without compound writer.
    Mxf1bManager(const MXFUMIDTag& umid, kivo_middle_clip_manager::CCreatingClip& clip, Hook& hook);
    ~Mxf1bManager() override;
    Mxf1bManager(const Mxf1bManager&) = delete;
    Mxf1bManager& operator=(const Mxf1bManager&) = delete;

    void SetDataSize(kivo_middle_clip_manager::ICreatingClip&) override {}
    void SetDms1(Dms1& dms1) override;
    void SetShotUMID(const MXFUMIDTag& umid) override;
    void SetStartTimecode(CTimecode& timecode) override;
    void Close() override;
    // Close, then every writer is deleted.
    void Cancel() override;
    MxfWriter* GetVideoWriter() override { return mx_videoWriter; }
    EssenceWriter* GetAudioWriter(unsigned long channel) override;
    unsigned long long GetDuration() override;
    unsigned long long GetMinDuration() override { return GetDuration(); }
    // The clip's duration is the video frame count whatever the audio holds.
    bool IsSameAvDuration() override { return true; }

private:
    void deleteWriters();

    Mxf1bWriter* mx_videoWriter = nullptr;
    std::vector<Mxf1bAudioWriter*> mx_audioWriters;
};

}  // namespace kivo_middle_creator
