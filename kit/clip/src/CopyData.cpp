// What a copy or an overwrite carries from one clip to another: memo, thumbnail and proxy values,
// and attachment files moved aside to their backup names.
#include <hollin/clip_status.h>
#include <hollin/creating_copy_clip.h>

#include <wendal/directory.h>
#include <wendal/file_io.h>

#include "ClipLog.h"
#include "HeldObject.h"

namespace kivo_middle_clip_manager {

// ---- file backups

std::string CFileBackup::GetBackupName() const {
    // Without a path there is no last character to replace, and the size minus one would wrap
    // around.
    if (mx_strPath.empty()) return std::string();
    // The last character gives way to "~", so "0001AB.XML" becomes "0001AB.XM~" in the same
    // directory and the length stays the same.
    return mx_strPath.substr(0, mx_strPath.size() - 1) + "~";
}

namespace {

// Runs one step on the factory's directory operations. A null factory, a missing operation object
// and a failed step all come back as false, so callers cannot tell them apart.
template <class Step>
bool onDirectory(IFileIOFactory* factory, Step step) {
    if (!factory) return false;
    Held<IDirectoryOp> op{factory->GetDirectoryOp()};
    return op.object && step(*op.object);
}

}  // namespace

// Moves the file aside instead of copying it, so nothing remains under the original path. Restore
// renames it back and Clear deletes the backup, after which Restore has nothing to return to. The
// backup name is computed anew each time, so all three must work with the same path.
bool CFileBackup::Backup() {
    const std::string backup = GetBackupName();
    return onDirectory(mx_pFactory, [&](IDirectoryOp& op) {
        return op.Rename(mx_strPath.c_str(), backup.c_str());
    });
}

bool CFileBackup::Restore() {
    const std::string backup = GetBackupName();
    return onDirectory(mx_pFactory, [&](IDirectoryOp& op) {
        return op.Rename(backup.c_str(), mx_strPath.c_str());
    });
}

bool CFileBackup::Clear() {
    const std::string backup = GetBackupName();
    return onDirectory(mx_pFactory, [&](IDirectoryOp& op) { return op.Unlink(backup.c_str()); });
}

// ---- memos

namespace {

// Optional values: taken when the getter answers, absent otherwise.
template <class T, class Memo>
void takeIfPresent(Memo& memo, long (Memo::*get)(T&), T& value, bool& present) {
    // The flag is written on both outcomes, so an object that is filled again keeps no old flag.
    // Create reads the value only when its flag is set.
    present = (memo.*get)(value) == CLIP_SUCCESS;
}

}  // namespace

long CMemoData::Set(unsigned long id, CTextMemo& memo) {
    mx_ulID = id;
    mx_bText = true;
    // The cast is needed because the template deduces Memo from both the object and the member
    // pointer, and the pointer names CMemo.
    takeIfPresent(static_cast<CMemo&>(memo), &CMemo::GetOffset, mx_ulOffset, mx_bOffset);
    takeIfPresent(static_cast<CMemo&>(memo), &CMemo::GetPerson, mx_strPerson, mx_bPerson);
    // Clears what an earlier voice memo may have left in the same object.
    mx_bRecCondition = false;
    // The text is required, so its status decides the result, while a missing offset or person is
    // no error.
    return memo.GetText(mx_strText);
}

long CMemoData::Set(unsigned long id, CVoiceMemo& memo) {
    mx_ulID = id;
    mx_bText = false;
    // Bits per sample and sampling rate are required and are read first. If either fails, the
    // optional values are not touched and the object is only partly filled.
    long status = memo.GetBitsPerSample(mx_ulBitsPerSample);
    if (status == CLIP_SUCCESS) status = memo.GetSamplingRate(mx_ulSamplingRate);
    if (status != CLIP_SUCCESS) return status;
    takeIfPresent(static_cast<CMemo&>(memo), &CMemo::GetOffset, mx_ulOffset, mx_bOffset);
    takeIfPresent(static_cast<CMemo&>(memo), &CMemo::GetPerson, mx_strPerson, mx_bPerson);
    takeIfPresent(memo, &CVoiceMemo::GetRecCondition, mx_ulRecCondition, mx_bRecCondition);
    return CLIP_SUCCESS;
}

// Makes a new memo in the clip from the saved values. The id passed to Set is not used, and the
// first failing step stops the ones after it.
long CMemoData::Create(IClip& clip) const {
    CTextMemo text;
    CVoiceMemo voice;
    // Points to whichever handle was used, so offset and person are set in one place. Both handles
    // are declared outside the branches to outlive them.
    CMemo* memo = nullptr;
    long status;
    if (mx_bText) {
        status = clip.CreateTextMemo(text);
        if (status == CLIP_SUCCESS) status = text.SetText(mx_strText);
        memo = &text;
    } else {
        status = clip.CreateVoiceMemo(voice);
        if (status == CLIP_SUCCESS) status = voice.SetBitsPerSample(mx_ulBitsPerSample);
        if (status == CLIP_SUCCESS) status = voice.SetSamplingRate(mx_ulSamplingRate);
        if (status == CLIP_SUCCESS && mx_bRecCondition)
            status = voice.SetRecCondition(mx_ulRecCondition);
        memo = &voice;
    }
    if (status == CLIP_SUCCESS && mx_bOffset) status = memo->SetOffset(mx_ulOffset);
    if (status == CLIP_SUCCESS && mx_bPerson) status = memo->SetPerson(mx_strPerson);
    return status;
}

// ---- thumbnail

long CThumbnailData::Set(IThumbnail& thumbnail) {
    // Cleared before reading, so after a failed Set the object counts as empty and Create does
    // nothing.
    mx_bPresent = false;
    long status = thumbnail.GetFrameOffset(mx_ulFrameOffset);
    if (status == CLIP_SUCCESS) status = thumbnail.GetWidth(mx_ulWidth);
    if (status == CLIP_SUCCESS) status = thumbnail.GetHeight(mx_ulHeight);
    mx_bPresent = status == CLIP_SUCCESS;
    return status;
}

long CThumbnailData::Create(IClip& clip) const {
    // A source without a thumbnail is a normal case and no failure of the copy.
    if (!mx_bPresent) return CLIP_SUCCESS;
    CThumbnail thumbnail;
    long status = clip.CreateThumbnail(thumbnail);
    if (status == CLIP_SUCCESS) status = thumbnail.SetFrameOffset(mx_ulFrameOffset);
    if (status == CLIP_SUCCESS) status = thumbnail.SetWidth(mx_ulWidth);
    if (status == CLIP_SUCCESS) status = thumbnail.SetHeight(mx_ulHeight);
    return status;
}

// ---- proxy

namespace {

// SetBitRate takes a video and an audio rate together, so a proxy without audio channels still
// needs a value for the second.
constexpr unsigned long kBitRateWithoutAudio = 32000;

}  // namespace

// Reads the proxy into a local format and stores that in the object only when every required step
// has succeeded. The status chain skips all steps after the first failure, and value is reused as
// scratch space between each getter and its setter.
long CProxyData::Set(IProxy& proxy) {
    mx_bPresent = false;
    CProxyFormat format;
    CProxyVideo video;
    unsigned long value = 0, videoRate = 0, audioRate = kBitRateWithoutAudio, channels = 0;
    unsigned long width = 0, height = 0;
    bool on = false;
    long status = proxy.GetFileFormat(value);
    if (status == CLIP_SUCCESS) status = format.SetFileFormat(value);
    if (status == CLIP_SUCCESS) status = proxy.GetVideo(video);
    if (status == CLIP_SUCCESS) status = video.GetCodec(value);
    if (status == CLIP_SUCCESS) status = format.SetVideoCodec(value);
    if (status == CLIP_SUCCESS) status = video.GetBitRate(videoRate);
    if (status == CLIP_SUCCESS) status = proxy.GetAudioChannel(channels);
    // Channel 0 speaks for all channels: its bit rate, codec and sampling rate go into the one
    // format. It is kept here because the rate is needed before the other two.
    CProxyAudio first;
    if (status == CLIP_SUCCESS && channels > 0) {
        status = proxy.GetAudio(0, first);
        if (status == CLIP_SUCCESS) status = first.GetBitRate(audioRate);
    }
    if (status == CLIP_SUCCESS) status = format.SetBitRate(videoRate, audioRate);
    if (status == CLIP_SUCCESS) status = format.SetAudioChannel(channels);
    if (status == CLIP_SUCCESS && channels > 0) {
        status = first.GetCodec(value);
        if (status == CLIP_SUCCESS) status = format.SetAudioCodec(value);
        if (status == CLIP_SUCCESS) status = first.GetSamplingRate(value);
        if (status == CLIP_SUCCESS) status = format.SetSamplingRate(value);
    }
    if (status == CLIP_SUCCESS) status = video.GetFrameRate(value);
    if (status == CLIP_SUCCESS) status = format.SetFrameRate(value);
    if (status == CLIP_SUCCESS) status = video.GetResolution(width, height);
    if (status == CLIP_SUCCESS) status = format.SetResolution(width, height);
    // The aspect ratio is optional, so a failing getter is passed over, but a value that the
    // format refuses ends the copy.
    if (status == CLIP_SUCCESS && video.GetAspectRatio(value) == CLIP_SUCCESS)
        status = format.SetAspectRatio(value);
    if (status == CLIP_SUCCESS) status = video.GetOnScreenTimecode(on);
    if (status == CLIP_SUCCESS) status = format.SetOnScreenTimecode(on);
    // Runs over all MAX_CHANNEL lists and not just the channels in use, so a second Set with 2
    // channels after one with 4 also empties lists 2 and 3.
    for (unsigned long channel = 0; status == CLIP_SUCCESS && channel < MAX_CHANNEL; ++channel) {
        mx_vecOriginal[channel].clear();
        if (channel >= channels) continue;
        CProxyAudio audio;
        status = proxy.GetAudio(channel, audio);
        // A channel without original channels keeps an empty list.
        if (status == CLIP_SUCCESS &&
            audio.GetOriginalChannel(mx_vecOriginal[channel]) != CLIP_SUCCESS) {
            mx_vecOriginal[channel].clear();
        }
    }
    if (status != CLIP_SUCCESS) return status;
    mx_format = format;
    mx_bPresent = true;
    return CLIP_SUCCESS;
}

// The format for new proxies is set on the CProxy class and not passed to CreateProxy. The current
// one is therefore saved, replaced by the copied format for the creation and put back afterwards.
long CProxyData::Create(IClip& clip) const {
    if (!mx_bPresent) return CLIP_SUCCESS;
    CProxyFormat saved;
    const bool hadFormat = CProxy::GetFormat(saved) == CLIP_SUCCESS && saved.IsValid();
    CProxyFormat format = mx_format;
    long status = CProxy::SetFormat(format);
    CProxy proxy;
    if (status == CLIP_SUCCESS) status = clip.CreateProxy(proxy);
    unsigned long channels = 0;
    if (status == CLIP_SUCCESS) status = proxy.GetAudioChannel(channels);
    for (unsigned long channel = 0; status == CLIP_SUCCESS && channel < channels; ++channel) {
        // The count comes from the new proxy, so this keeps the index inside the saved lists.
        if (channel >= MAX_CHANNEL) break;
        std::vector<unsigned long> original = mx_vecOriginal[channel];
        // With nothing saved for the channel, the new proxy keeps the original channels it was
        // created with.
        if (original.empty()) continue;
        CProxyAudio audio;
        status = proxy.GetAudio(channel, audio);
        if (status == CLIP_SUCCESS) status = audio.SetOriginalChannel(original);
    }
    // Also runs after a failure, and its own result is dropped so that the status of the creation
    // is returned. If no valid format was set before, the copied one stays in place.
    if (hadFormat) CProxy::SetFormat(saved);
    return status;
}

}  // namespace kivo_middle_clip_manager
