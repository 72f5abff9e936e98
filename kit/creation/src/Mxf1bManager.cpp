/*
 * Records a clip's picture and sound through one compound writer, in a fixed interleave order. The
 * video writer holds the compound writer and the turn counter, and each audio writer forwards its
 * blocks to it. The counter climbs from minus the interleave frame count to 0 while frames are
 * written, then counts through the audio channels and starts over. Writing sound does not check
 * the turn, so callers must ask MayWriteAudio first. The manager owns all the writers and passes
 * metadata and closing to the video writer alone.
 */
#include <ostwin/mxf_1b_manager.h>

#include <ostwin/identification.h>

#include <gorran/mxf_parameter.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/essence_factory.h>
#include <hollin/video.h>
#include <vardo/DMS/descriptive_metadata.h>

#include "CreatorError.h"

namespace kivo_middle_creator {

using kivo_middle_clip_manager::CVideoGetting;

namespace {
constexpr const char kSource[] = "Mxf1bManager";
}

// ---- video writer

Mxf1bWriter::Mxf1bWriter(kivo_middle_clip_manager::ICompoundWriter* compoundWriter,
                         unsigned long channels, const CFrameRate& frameRate, Hook* hook,
                         unsigned char bytesPerSample)
    : mx_compoundWriter(compoundWriter),
      mx_channels(channels),
      mx_hook(hook),
      mx_calcSize(frameRate),
      mx_bytesPerSample(bytesPerSample) {
    // Has to come before the next line, which already uses the pointer.
    if (!mx_compoundWriter) OSTWIN_THROW("Mxf is 0");
    mx_interleaveFrames = static_cast<int>(mx_compoundWriter->GetInterleaveFrame());
    // With 15 interleave frames and 2 channels the counter starts at -15 and is 0 after 15 frames.
    // Channel 0 then writes and makes it 1, and channel 1 makes it 2, which equals the channel
    // count and resets it to -15.
    mx_counter = -mx_interleaveFrames;
}

long long Mxf1bWriter::Write(TransmitBuffer& buffer) {
    StreamPiece* piece = buffer.GetStreamPiece();
    // The offsets can be negative and travel as raw bytes: -2 is passed as 254.
    const long result = mx_compoundWriter->WriteVideo(
        piece, static_cast<unsigned char>(static_cast<signed char>(buffer.GetTemporalOffset())),
        static_cast<unsigned char>(static_cast<signed char>(buffer.GetKeyFrameOffset())),
        static_cast<unsigned char>(buffer.GetIndexFlags()));
    if (result > 0) mx_dataSize += static_cast<unsigned long long>(result);
    // The hook sees the frame stored where the first displayed frame is: the one whose position
    // in writing order equals the first frame's temporal offset.
    if (mx_framesWritten == 0) mx_hookFrame = static_cast<signed char>(buffer.GetTemporalOffset());
    // Both values are taken before the count moves on, since they describe the frame just written.
    // If the first frame has a temporal offset of 2, the hook gets the third written frame, with
    // first being false.
    const bool first = mx_framesWritten == 0;
    const bool forHook = mx_hook && static_cast<long long>(mx_framesWritten) == mx_hookFrame;
    // Counted before the hook runs: a hook that throws (no thumbnail) must not leave a written
    // frame out of the duration and the interleave order.
    ++mx_framesWritten;
    // Without sound no audio turn ever closes the period, so video starts the next one itself.
    if (++mx_counter == 0 && mx_channels == 0) mx_counter = -mx_interleaveFrames;
    if (forHook) mx_hook->Write(piece, first);
    return result;
}

long long Mxf1bWriter::WriteAudio(unsigned long channel, TransmitBuffer& buffer) {
    // An unknown channel is turned away before the counter moves, so it cannot disturb the order.
    if (channel >= mx_channels) return -1;
    // The turn is used up before the write and whatever its result, so a failed block does not
    // hold up the following channels.
    if (++mx_counter == static_cast<long long>(mx_channels)) mx_counter = -mx_interleaveFrames;
    return mx_compoundWriter->WriteAudio(buffer.GetStreamPiece(), static_cast<unsigned char>(channel));
}

bool Mxf1bWriter::MayWriteAudio(unsigned long channel) const {
    // A negative counter means that video frames are still due. It is tested first because the
    // cast would turn it into a huge channel number.
    return mx_counter >= 0 && static_cast<unsigned long>(mx_counter) == channel;
}

unsigned long long Mxf1bWriter::GetAudioUnit(unsigned long long block) const {
    // Cumulative sizes: per-block sizes multiplied out would drift at the 1000/1001 rates.
    const unsigned long long frames = static_cast<unsigned long long>(mx_interleaveFrames);
    // With 15 interleave frames, block 0 is size(15) - size(0) and block 1 is size(30) - size(15).
    // Added up, the blocks give exactly the size of all their frames.
    return mx_calcSize.DurationToDataSize(static_cast<unsigned long>(frames * (block + 1)), mx_bytesPerSample) -
           mx_calcSize.DurationToDataSize(static_cast<unsigned long>(frames * block), mx_bytesPerSample);
}

unsigned long long Mxf1bWriter::GetCurrentOffset() { return mx_compoundWriter->GetCurrentOffset(); }

void Mxf1bWriter::SetStartTimecode(CTimecode& timecode) {
    if (!mx_compoundWriter->SetStartTimecode(timecode)) OSTWIN_THROW_CODE(-1);
}

void Mxf1bWriter::SetDms1(Dms1& dms1) {
    // The package name is handed over for every clip, the metadata only if the Dms1 object has
    // some. The compound writer answers with false instead of a status, hence the fixed code -1.
    if (!mx_compoundWriter->SetPackageName(dms1.GetPackageName())) OSTWIN_THROW_CODE(-1);
    CDescriptiveMetadata* metadata = dms1.GetDescriptiveMetadata();
    if (metadata && !mx_compoundWriter->SetDescriptiveMetadata(*metadata)) OSTWIN_THROW_CODE(-1);
}

bool Mxf1bWriter::RegisterCallback(IFileIOCallback* callback) {
    if (!callback) return false;
    // Entry 0 belongs to video. The first call also registers this object with the compound
    // writer; later calls only exchange the entry, so completions are not reported twice.
    if (!mx_callbacks.empty()) {
        mx_callbacks[0] = callback;
        return true;
    }
    if (!mx_compoundWriter->RegisterCallback(this)) return false;
    mx_callbacks.push_back(callback);
    return true;
}

bool Mxf1bWriter::RegisterAudioCallback(unsigned long channel, IFileIOCallback* callback) {
    // Forces registration in order: channel 0 needs exactly the video entry in place, channel 1
    // needs two entries. A channel registered twice or out of turn is refused, which keeps channel
    // c at entry c + 1.
    if (mx_callbacks.size() != channel + 1) return false;
    mx_callbacks.push_back(callback);
    return true;
}

void Mxf1bWriter::CallbackForWriteComplete(unsigned long bytes, int status, int id) {
    if (mx_callbacks.empty() || id == kOwnId || id < kVideoId) return;
    // The id kVideoId maps to entry 0 and kVideoId + 1 to channel 0. Ids without an entry are
    // dropped, and the receiver gets 0 as id because it serves a single stream.
    const std::size_t entry = static_cast<std::size_t>(id - kVideoId);
    if (entry >= mx_callbacks.size() || !mx_callbacks[entry]) return;
    mx_callbacks[entry]->CallbackForWriteComplete(bytes, status, 0);
}

// ---- audio writer

long long Mxf1bAudioWriter::Write(TransmitBuffer& buffer) {
    // Counts the attempt, as WriteAudio does with the turn, while the byte count below grows only
    // on success.
    ++mx_blocksWritten;
    const long long result = mx_owner.WriteAudio(mx_channel, buffer);
    if (result >= 1) mx_bytesWritten += static_cast<unsigned long long>(result);
    return result;
}

// ---- manager

Mxf1bManager::Mxf1bManager(const MXFUMIDTag&, kivo_middle_clip_manager::CCreatingClip& clip,
                           Hook& hook) {
    const unsigned long channels = clip.GetAudioChannel();
    kivo_middle_clip_manager::ICompoundWriter* compoundWriter = clip.GetCompoundWriter();
    CVideoGetting video;
    OSTWIN_CHECK(clip.GetVideoGetting(video));
    unsigned long rate = 0;
    OSTWIN_CHECK(video.GetFrameRate(rate));
    // Audio blocks take the sample size the compound writer was given for this clip.
    const unsigned char bytesPerSample = kivo_middle_contents_utility::MxfParameter(clip).GetBytesPerSample();
    mx_videoWriter = new Mxf1bWriter(compoundWriter, channels, CFrameRate(rate), &hook, bytesPerSample);
    // The compound writer cannot be null here, because the constructor of the video writer would
    // have thrown.
    const int interleaveFrames = static_cast<int>(compoundWriter->GetInterleaveFrame());
    for (unsigned long c = 0; c < channels; ++c)
        mx_audioWriters.push_back(new Mxf1bAudioWriter(c, interleaveFrames, *mx_videoWriter));
}

Mxf1bManager::~Mxf1bManager() { deleteWriters(); }

void Mxf1bManager::deleteWriters() {
    // The audio writers refer to the video writer, so they go first. Emptying the list and the
    // pointer lets the destructor run after Cancel and turns later calls on the manager into
    // no-ops.
    for (Mxf1bAudioWriter* writer : mx_audioWriters) delete writer;
    mx_audioWriters.clear();
    delete mx_videoWriter;
    mx_videoWriter = nullptr;
}

void Mxf1bManager::SetDms1(Dms1& dms1) {
    if (mx_videoWriter) mx_videoWriter->SetDms1(dms1);
}

void Mxf1bManager::SetShotUMID(const MXFUMIDTag& umid) {
    if (mx_videoWriter) mx_videoWriter->SetShotUmid(umid);
}

void Mxf1bManager::SetStartTimecode(CTimecode& timecode) {
    if (mx_videoWriter) mx_videoWriter->SetStartTimecode(timecode);
}

void Mxf1bManager::Close() {
    if (mx_videoWriter) mx_videoWriter->Close();
}

void Mxf1bManager::Cancel() {
    // If closing throws, the writers remain until the destructor deletes them.
    Close();
    deleteWriters();
}

EssenceWriter* Mxf1bManager::GetAudioWriter(unsigned long channel) {
    // The manager keeps ownership, so the pointer is valid only until Cancel or destruction.
    return channel < mx_audioWriters.size() ? mx_audioWriters[channel] : nullptr;
}

unsigned long long Mxf1bManager::GetDuration() {
    // Only the video writer's length counts here, and after Cancel it is 0.
    return mx_videoWriter ? mx_videoWriter->GetDuration() : 0;
}

}  // namespace kivo_middle_creator
