// A move: a new clip that takes over the source's essence, thumbnail and voice-memo files by
// renaming them. Until the new clip is registered the source stays whole: whatever ends the move
// earlier renames the files back before the new clip's reservation (which deletes every file the
// new clip holds) is given up.
#include <hollin/audio.h>
#include <hollin/clip_status.h>
#include <hollin/creating_copy_clip.h>
#include <hollin/video.h>

#include <wendal/directory.h>
#include <wendal/file_io.h>

#include "ClipImpCommon.h"
#include "HeldObject.h"

namespace kivo_middle_clip_manager {

namespace {

constexpr unsigned long kRendering = 1;
constexpr long kRenameRefused = -1;

}  // namespace

CCreatingMoveClip::~CCreatingMoveClip() { moveBack(); }

long CCreatingMoveClip::Initialize(IClip& source, CLocationManager& destination) {
    moveBack();
    long status = initializeNormal(source, destination);
    if (status != CLIP_SUCCESS) return status;
    status = SetDataSource(kRendering);
    if (status == CLIP_SUCCESS) status = copyDuration(source);
    if (status == CLIP_SUCCESS) status = copyVideoMetadata(source);
    if (status == CLIP_SUCCESS) status = copyAudioMetadata(source);
    if (status == CLIP_SUCCESS) status = copyDescriptiveMetadata(source, *this);
    if (status == CLIP_SUCCESS) {
        ClearCreator();
        ClearUpdatePerson();
        // The proxy's files stay with the source.
        CProxy proxy;
        if (GetProxy(proxy) == CLIP_SUCCESS) status = DeleteProxy();
    }
    if (status == CLIP_SUCCESS) status = moveFiles(source);
    if (status != CLIP_SUCCESS) {
        moveBack();
        release();
        return status;
    }
    createSrcClip(source);
    return CLIP_SUCCESS;
}

long CCreatingMoveClip::moveFile(const std::string& from, const std::string& to,
                                 IFileIOFactory* factory) {
    Held<IDirectoryOp> op{factory->GetDirectoryOp()};
    if (!op.object || !op.object->Rename(from.c_str(), to.c_str())) return kRenameRefused;
    mx_vecMoved.emplace_back(from, to);
    return CLIP_SUCCESS;
}

long CCreatingMoveClip::moveFiles(IClip& source) {
    IFileIOFactory* factory = GetFileIOFactory();
    if (!factory) return internalFault(CLIP_ERR_NULL_POINTER, __func__);
    std::string from, to;
    // Both file names of one item pair, then the rename.
    const auto move = [&](auto& sourceItem, auto& newItem) {
        long status = sourceItem.GetFileName(from);
        if (status == CLIP_SUCCESS) status = newItem.GetFileName(to);
        if (status == CLIP_SUCCESS) status = moveFile(from, to, factory);
        return status;
    };
    long status = CLIP_SUCCESS;
    CVideoGetting sourceVideo, newVideo;
    if (source.GetVideoGetting(sourceVideo) == CLIP_SUCCESS &&
        GetVideoGetting(newVideo) == CLIP_SUCCESS) {
        status = move(sourceVideo, newVideo);
    }
    const unsigned long channels = GetAudioChannel();
    for (unsigned long channel = 0; status == CLIP_SUCCESS && channel < channels; ++channel) {
        CAudioGetting sourceAudio, newAudio;
        if (source.GetAudioGetting(channel, sourceAudio) == CLIP_SUCCESS &&
            GetAudioGetting(channel, newAudio) == CLIP_SUCCESS) {
            status = move(sourceAudio, newAudio);
        }
    }
    CThumbnail sourceThumbnail, newThumbnail;
    if (status == CLIP_SUCCESS && source.GetThumbnail(sourceThumbnail) == CLIP_SUCCESS &&
        GetThumbnail(newThumbnail) == CLIP_SUCCESS) {
        status = move(sourceThumbnail, newThumbnail);
    }
    std::list<unsigned long> sourceIDs, newIDs;
    if (status == CLIP_SUCCESS) status = source.GetVoiceMemoIDList(sourceIDs);
    if (status == CLIP_SUCCESS) status = GetVoiceMemoIDList(newIDs);
    for (auto s = sourceIDs.begin(), n = newIDs.begin();
         status == CLIP_SUCCESS && s != sourceIDs.end() && n != newIDs.end(); ++s, ++n) {
        CVoiceMemo sourceMemo, newMemo;
        status = source.GetVoiceMemo(*s, sourceMemo);
        if (status == CLIP_SUCCESS) status = GetVoiceMemo(*n, newMemo);
        if (status == CLIP_SUCCESS) status = move(sourceMemo, newMemo);
        // The moved file is a finished recording: without this the memo would stay out of the
        // new clip's XML while the source, and its mention of the file, goes.
        if (status == CLIP_SUCCESS) status = newMemo.FinishCreate();
    }
    return status;
}

void CCreatingMoveClip::moveBack() {
    if (mx_vecMoved.empty()) return;
    IFileIOFactory* factory = GetFileIOFactory();
    Held<IDirectoryOp> op{factory ? factory->GetDirectoryOp() : nullptr};
    for (auto moved = mx_vecMoved.rbegin(); moved != mx_vecMoved.rend(); ++moved) {
        if (!op.object || !op.object->Rename(moved->second.c_str(), moved->first.c_str())) {
            HOLLIN_LOG_ERROR("Fail to rename file(FilePath = %s).", moved->second.c_str());
        }
    }
    mx_vecMoved.clear();
}

long CCreatingMoveClip::Register(IClip& clip) {
    // The new clip first: the source goes only once it is registered.
    const long status = CCreatingClip::Register(clip);
    if (status != CLIP_SUCCESS && status != CLIP_ERR_SUB_ACCESS) return status;
    mx_vecMoved.clear();
    if (mx_pSourceClip) {
        if (mx_pSourceClip->Delete() != CLIP_SUCCESS) HOLLIN_LOG_ERROR("Delete Error");
        mx_pSourceClip.reset();
    }
    return status;
}

long CCreatingMoveClip::RegisterTemp() { return CLIP_SUCCESS; }

long CCreatingMoveClip::Cancel() {
    moveBack();
    return CCreatingClip::Cancel();
}

}  // namespace kivo_middle_clip_manager
