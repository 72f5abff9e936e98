// Making a clip that loaded with errors whole again (salvage), giving a clip a new duration, and
// deleting a clip with its files.
#include "ClipImp.h"

#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/items.h>
#include <hollin/location.h>
#include <hollin/video.h>
#include <hollin/audio.h>
#include <hollin/xml/clip_writer.h>

#include <wendal/file_io.h>

#include "AudioImp.h"
#include "ClipImpCommon.h"
#include "ClipLog.h"
#include "HeldObject.h"
#include "MetadataItems.h"
#include "Salvage.h"
#include "VideoImp.h"

namespace kivo_middle_clip_manager {

namespace {

constexpr const char* kSalvageFailed = "Fail to salvage clip.";
constexpr const char* kResetFailed = "Fail to reset clip duration.";
// The start offset that the video and every audio channel must report before a duration reset goes
// ahead; checkStartByteOffset compares against it.
constexpr unsigned long kEssenceStart = 0x8000;
// The only maker whose essence files a duration reset may rewrite.
constexpr const char* kResettingMaker = "Varnel";

}  // namespace

// ---- salvage

long CClipImp::Salvage() {
    // The order matters: the damaged parts are put right first, then the files, then memo texts
    // still only in the file are read, and only then is the clip written and committed. The error
    // state is cleared at the very end, so a salvage that stops halfway leaves mx_bError and
    // mx_pClipError standing.
    CLIP_ACCESS();
    HOLLIN_REFUSE_IF(!CanSalvage(), CLIP_ERR_REPAIR, kSalvageFailed);
    // Cleared before the first step that can fail, so a failed attempt uses up the try as well.
    mx_bCanSalvage = false;  // tried once
    IFileIOFactory* factory = GetFileIOFactory();
    HOLLIN_REFUSE_IF(!factory, CLIP_ERR_REPAIR, kSalvageFailed);
    long status = salvageClip(factory);
    if (status != CLIP_SUCCESS) return status;
    status = fileRepair(factory);
    if (status != CLIP_SUCCESS) return status;
    HOLLIN_REFUSE_IF(LoadPersonAndText() != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
    status = saveClipOnSalvage();
    if (status != CLIP_SUCCESS) return status;
    // Runs after the write, so the person in memory matches what the saved file holds.
    applyUpdatePersonRule();
    HOLLIN_REFUSE_IF(mx_pLocation->Commit(mx_strClipName) != CLIP_SUCCESS, CLIP_ERR_REPAIR,
                     kSalvageFailed);
    NotifySavingToMemo();
    // Video and audio are sealed only once the commit has succeeded.
    if (mx_pVideo) mx_pVideo->Seal();
    for (CAudioImp* audio : mx_vecAudio)
        if (audio) audio->Seal();
    mx_bError = false;
    mx_bCanPlay = true;
    // salvageClip, fileRepair and saveClipOnSalvage all read this record, so it can go only after
    // they are done.
    mx_pClipError.reset();
    CheckAVMetadata();
    return CLIP_SUCCESS;
}

long CClipImp::salvageClip(IFileIOFactory* factory) {
    if (!mx_pClipError) return -1;
    // A recording error takes the first branch and returns from it, so memo and thumbnail errors
    // in the same record are not handled in that case.
    const CClipError& record = *mx_pClipError;
    if (record.recError) {
        if (record.dataSource) {
            // The data source is set back to 0 before CSalvage works on the clip.
            HOLLIN_REFUSE_IF(SetDataSource(0) != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
        }
        const long status = CSalvage(factory).SalvageRecError(*this);
        if (status != CLIP_SUCCESS) return status;
        if (mx_pVideo) mx_pVideo->CheckConsumerDV();
        return CLIP_SUCCESS;
    }
    // Only memos that the rule let through have errors here: voice files the XML did not list.
    std::vector<unsigned long> memos;
    // The ids are copied out first, so the loop that deletes memos does not walk the error record
    // while DeleteMemo is at work.
    for (const auto& entry : record.memoErrors) memos.push_back(entry.first);
    for (unsigned long id : memos) {
        HOLLIN_REFUSE_IF(DeleteMemo(id) != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
    }
    if (record.thumbnail || record.thumbnailFile || record.thumbnailValue) {
        CVideoGetting video;
        HOLLIN_REFUSE_IF(GetVideoGetting(video) != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
        unsigned long aspect = 0;
        // An aspect ratio that cannot be read counts as not wide; it does not stop the salvage.
        const bool wide = video.GetAspectRatio(aspect) == CLIP_SUCCESS && aspect == 0x20000;
        HOLLIN_REFUSE_IF(CSalvage(factory).SalvageThumbnail(*this, wide) != CLIP_SUCCESS,
                         CLIP_ERR_REPAIR, kSalvageFailed);
    }
    return CLIP_SUCCESS;
}

long CClipImp::fileRepair(IFileIOFactory* factory) {
    const CClipError& record = *mx_pClipError;
    // Nothing to repair unless a temporary clip file played a part in loading: either the clip was
    // read from it, or it was found beside the clip file.
    if (!record.loadedFromTemp && !record.tempFileFound) return CLIP_SUCCESS;
    Held<IFileIO> file(factory->GetFileIO(true));
    HOLLIN_REFUSE_IF(!file.object, CLIP_ERR_REPAIR, kSalvageFailed);
    // `path` is taken by reference, so the naming call in the argument list has filled it before
    // the body reads it. A failed naming skips the repair and counts as a failure.
    const auto repair = [&](long named, const std::string& path) {
        return named == CLIP_SUCCESS && file.object->FileRepair(path.c_str());
    };
    std::string path;
    if (record.loadedFromTemp) {
        // The clip file itself is the broken one.
        HOLLIN_REFUSE_IF(!repair(mx_pLocation->GetClipFileName(mx_strClipName, path), path),
                         CLIP_ERR_REPAIR, kSalvageFailed);
        std::string second;
        // A second clip file is optional: no name, or an empty one, is passed over, but a named
        // one must be repaired.
        if (mx_pLocation->GetClip2ndFileName(mx_strClipName, second) == CLIP_SUCCESS &&
            !second.empty()) {
            HOLLIN_REFUSE_IF(!file.object->FileRepair(second.c_str()), CLIP_ERR_REPAIR,
                             kSalvageFailed);
        }
        return CLIP_SUCCESS;
    }
    HOLLIN_REFUSE_IF(!repair(mx_pLocation->GetTempClipFileName(mx_strClipName, path), path),
                     CLIP_ERR_REPAIR, kSalvageFailed);
    return CLIP_SUCCESS;
}

long CClipImp::saveClipOnSalvage() {
    CDateTime kept;
    // A clip without an update date is fine here; `found` remembers which case it was, for the way
    // back after a failed write.
    const long found = GetUpdateDate(kept);
    HOLLIN_REFUSE_IF(found != CLIP_SUCCESS && found != CLIP_ERR_NOT_SET, CLIP_ERR_REPAIR,
                     kSalvageFailed);
    HOLLIN_REFUSE_IF(stampUpdateDate() != CLIP_SUCCESS, CLIP_ERR_REPAIR, kSalvageFailed);
    const bool fromTemp = mx_pClipError->loadedFromTemp;
    CClipWriter writer(CClipWriter::Normal, *this, nullptr);
    long status;
    if (IsLongGop()) {
        // A long GOP clip is written directly, first to its clip file and then, with the last
        // argument true, to its second file. The second write is tried only when the first
        // succeeded.
        status = CommonSave(*mx_pLocation, writer, false, false, false, false, false, false);
        if (status == CLIP_SUCCESS)
            status = CommonSave(*mx_pLocation, writer, false, false, false, false, false, true);
    } else {
        // A clip read from its temporary file is written straight to its clip file.
        status = CommonSave(*mx_pLocation, writer, !fromTemp, false, false, false, false, false);
    }
    if (status != CLIP_SUCCESS) {
        // Date and flag go back together, so a clip that had no update date before the attempt has
        // none after it.
        mx_dateUpdate = kept;
        mx_bUpdateDateSet = found == CLIP_SUCCESS;
        HOLLIN_REFUSE_IF(true, CLIP_ERR_REPAIR, kSalvageFailed);
    }
    // The temporary file was the source of this clip, so it is deleted only after the clip file
    // has been written.
    if (fromTemp) {
        HOLLIN_REFUSE_IF(mx_pLocation->DeleteTempClipFile(mx_strClipName) != CLIP_SUCCESS,
                         CLIP_ERR_REPAIR, kSalvageFailed);
    }
    return CLIP_SUCCESS;
}

// ---- duration reset

bool CClipImp::checkStartByteOffset() {
    CVideoGetting video;
    unsigned long offset = 0;
    if (GetVideoGetting(video) != CLIP_SUCCESS || video.GetStartByteOffset(offset) != CLIP_SUCCESS ||
        offset != kEssenceStart)
        return false;
    // One channel with another offset, or one that cannot be read, refuses the reset. A clip
    // without audio is judged by its video alone.
    for (unsigned long channel = 0; channel < mx_vecAudio.size(); ++channel) {
        CAudioGetting audio;
        if (GetAudioGetting(channel, audio) != CLIP_SUCCESS ||
            audio.GetStartByteOffset(offset) != CLIP_SUCCESS || offset != kEssenceStart)
            return false;
    }
    return true;
}

long CClipImp::ResetDuration(unsigned long duration) {
    // The argument is tested before access, so a duration of 0 answers CLIP_ERR_INVALID_ARG even
    // on a deleted clip.
    HOLLIN_REFUSE_IF(duration == 0, CLIP_ERR_INVALID_ARG, kResetFailed);
    CLIP_ACCESS();
    std::string maker;
    HOLLIN_REFUSE_IF(mx_bError || !mx_pDevice ||
                         mx_pDevice->GetManufacturer(maker) != CLIP_SUCCESS ||
                         maker != kResettingMaker || !checkStartByteOffset(),
                     CLIP_ERR_RESET_DURATION, kResetFailed);
    unsigned long current = 0;
    // The same duration again succeeds without touching a file or the update date. A current
    // duration that cannot be read does not stop the reset.
    if (GetDuration(current) == CLIP_SUCCESS && current == duration) return CLIP_SUCCESS;
    IFileIOFactory* factory = GetFileIOFactory();
    HOLLIN_REFUSE_IF(!factory, CLIP_ERR_RESET_DURATION, kSalvageFailed);
    HOLLIN_REFUSE_IF(CSalvage(factory).ResetDuration(*this, duration) != CLIP_SUCCESS,
                     CLIP_ERR_RESET_DURATION, kResetFailed);
    // Save without dates stamps the current time as the update date, so a reset counts as an
    // update.
    return Save(nullptr, nullptr, false);
}

// ---- deletion

long CClipImp::Delete() {
    CLIP_ACCESS();
    // The result of the load is not looked at: a clip that cannot be loaded can still be deleted.
    if (!mx_bLoaded) Load();
    ForbidAccess();
    // The answer is held back until the observers have been told, so they hear of the deletion
    // even when the location reports an error.
    const long deleted = mx_pLocation->ClipDeleted(mx_strClipName);
    {
        CClip handle;
        for (IClipNotify* notify : mx_vecNotify) {
            // The handle is set to this clip anew for each observer. The first failure ends the
            // round, and later observers are not called.
            if (Clone(handle) != CLIP_SUCCESS) {
                mx_bAccessible = false;
                HOLLIN_LOG_ERROR("Fail to set implementation object.");
                return CLIP_ERR_INTERNAL;
            }
            if (!notify->ClipDeleted(&handle)) {
                mx_bAccessible = false;
                HOLLIN_REFUSE_IF(true, CLIP_ERR_NOTIFY, "Fail to notify for IClipNotify.");
            }
        }
    }
    // Every way out from here on leaves the clip inaccessible, whatever the location answered, so
    // a second Delete is refused with CLIP_ERR_ACCESS.
    mx_bAccessible = false;
    if (deleted == CLIP_SUCCESS || deleted == CLIP_ERR_DELETE_FILE || deleted == CLIP_ERR_ACCESS)
        return deleted;
    return internalFault(deleted, __func__);
}

}  // namespace kivo_middle_clip_manager
