// Overwrite mode of the copy handle: one clip's memos, thumbnail and proxy replace another's at
// once, its other descriptive values at Register; until then the target's own come back when the
// handle goes.
#include <hollin/clip_status.h>
#include <hollin/creating_copy_clip.h>

#include <mostel/datetime.h>

#include "ClipLog.h"
#include "CopyMemos.h"

#include <new>

namespace kivo_middle_clip_manager {

// Replaces one clip's attachments and metadata with another's as a transaction over two cloned
// handles. Initialisation clones both clips, records the target's memos, thumbnail and proxy as
// values, can also put their files under backup names, and then deletes and copies.
// registerOverwrite swaps the remaining metadata, saves the target and drops the backups, while
// rollback rebuilds the recorded values and renames the files back. These steps share the two
// handles, the recorded data and mx_ulBackedUp, the count of files now under a backup name;
// endOverwrite clears them together.
long CCreatingCopyClip::InitializeForOverwrite(IClip& source, IClip& target, bool backupFiles) {
    restart();
    std::unique_ptr<CClip> sourceClip(new (std::nothrow) CClip);
    std::unique_ptr<CClip> targetClip(new (std::nothrow) CClip);
    if (!sourceClip || !targetClip) return CLIP_ERR_NO_MEMORY;
    long status = source.Clone(*sourceClip);
    if (status == CLIP_SUCCESS) status = target.Clone(*targetClip);
    if (status == CLIP_SUCCESS) status = backupMetadata(*targetClip);
    if (status == CLIP_SUCCESS && backupFiles) status = backupFile(*targetClip);
    if (status != CLIP_SUCCESS) {
        // Nothing of the target has been deleted yet, and backupFile has put back whatever it
        // renamed before failing, so dropping the records is enough.
        endOverwrite();
        return status;
    }
    // From here on the target changes: both handles are held so that a rollback can run.
    mx_pSourceClip = std::move(sourceClip);
    mx_pTargetClip = std::move(targetClip);
    status = deleteAttach(*mx_pTargetClip);
    if (status == CLIP_SUCCESS) status = copyMemo(*mx_pSourceClip, *mx_pTargetClip);
    if (status == CLIP_SUCCESS) status = copyThumbnail(*mx_pSourceClip, *mx_pTargetClip);
    if (status == CLIP_SUCCESS) status = copyProxy(*mx_pSourceClip, *mx_pTargetClip);
    if (status != CLIP_SUCCESS) {
        // A half-made overwrite is undone now rather than left to a Register.
        rollback();
        // The handles go after the rollback, which works through them. The caller gets the status
        // of the failed copy step, not that of the rollback.
        endOverwrite();
    }
    return status;
}

// Has to come last: references into either handle dangle afterwards, and no Restore or Clear is
// called here, so the callers deal with the backup files first.
void CCreatingCopyClip::endOverwrite() {
    mx_pTargetClip.reset();
    mx_pSourceClip.reset();
    mx_listMemoData.clear();
    mx_thumbnailData = CThumbnailData();
    mx_proxyData = CProxyData();
    mx_vecFileBackup.clear();
    mx_ulBackedUp = 0;
}

// A clip without a thumbnail or proxy is normal: a getter that fails is passed over, while a
// failed memo collection or Set ends the backup with its status.
long CCreatingCopyClip::backupMetadata(IClip& target) {
    long status = CollectMemos(target, mx_listMemoData);
    if (status != CLIP_SUCCESS) return status;
    CThumbnail thumbnail;
    if (target.GetThumbnail(thumbnail) == CLIP_SUCCESS) {
        status = mx_thumbnailData.Set(thumbnail);
        if (status != CLIP_SUCCESS) return status;
    }
    CProxy proxy;
    if (target.GetProxy(proxy) == CLIP_SUCCESS) status = mx_proxyData.Set(proxy);
    return status;
}

// Works in two passes. The paths are gathered in a local list first, so a failing getter returns
// before a file is touched; then the files are backed up one by one. A proxy adds two entries, so
// two voice memos, a thumbnail and a proxy make 2 + 1 + 2 = 5.
long CCreatingCopyClip::backupFile(IClip& target) {
    IFileIOFactory* factory = target.GetFileIOFactory();
    std::vector<CFileBackup> backups;
    std::string path;
    std::list<unsigned long> voices;
    long status = target.GetVoiceMemoIDList(voices);
    for (unsigned long id : voices) {
        if (status != CLIP_SUCCESS) break;
        CVoiceMemo memo;
        status = target.GetVoiceMemo(id, memo);
        if (status == CLIP_SUCCESS) status = memo.GetFileName(path);
        if (status == CLIP_SUCCESS) backups.emplace_back(factory, path);
    }
    CThumbnail thumbnail;
    if (status == CLIP_SUCCESS && target.GetThumbnail(thumbnail) == CLIP_SUCCESS) {
        status = thumbnail.GetFileName(path);
        if (status == CLIP_SUCCESS) backups.emplace_back(factory, path);
    }
    CProxy proxy;
    if (status == CLIP_SUCCESS && target.GetProxy(proxy) == CLIP_SUCCESS) {
        status = proxy.GetAVFileName(path);
        if (status == CLIP_SUCCESS) backups.emplace_back(factory, path);
        if (status == CLIP_SUCCESS) status = proxy.GetRTMFileName(path);
        if (status == CLIP_SUCCESS) backups.emplace_back(factory, path);
    }
    if (status != CLIP_SUCCESS) return status;
    mx_vecFileBackup = std::move(backups);
    // Nothing of the target is deleted unless every file is safe: a failed backup puts the ones
    // made back.
    for (mx_ulBackedUp = 0; mx_ulBackedUp < mx_vecFileBackup.size(); ++mx_ulBackedUp) {
        CFileBackup& backup = mx_vecFileBackup[mx_ulBackedUp];
        if (backup.Backup()) continue;
        // mx_ulBackedUp is both the index and the count of finished backups. If entry 2 fails, the
        // loop below restores entries 1 and 0 and leaves the count at 0.
        HOLLIN_LOG_ERROR("Fail to rename file(FilePath = %s).", backup.GetBackupName().c_str());
        while (mx_ulBackedUp > 0) mx_vecFileBackup[--mx_ulBackedUp].Restore();
        mx_vecFileBackup.clear();
        return CLIP_ERR_RENAME_FILE;
    }
    return CLIP_SUCCESS;
}

namespace {

// The item deleted when the clip has it.
template <class Handle, class Face>
long deleteIfPresent(IClip& clip, long (IClip::*get)(Face&), long (IClip::*remove)()) {
    // A getter that fails is taken to mean that the item is absent, which counts as success.
    Handle item;
    return (clip.*get)(item) == CLIP_SUCCESS ? (clip.*remove)() : CLIP_SUCCESS;
}

}  // namespace

// Clears the target for the copy and, in a rollback, clears what the copy put there, so it has to
// accept a target that holds only some of the items.
long CCreatingCopyClip::deleteAttach(IClip& target) {
    std::list<unsigned long> texts, voices;
    long status = target.GetTextMemoIDList(texts);
    if (status == CLIP_SUCCESS) status = target.GetVoiceMemoIDList(voices);
    // DeleteMemo serves both kinds, so the lists are joined. If a list could not be read nothing
    // is deleted, because the status is tested before each deletion.
    texts.splice(texts.end(), voices);
    for (unsigned long id : texts) {
        if (status != CLIP_SUCCESS) return status;
        status = target.DeleteMemo(id);
    }
    if (status == CLIP_SUCCESS)
        status = deleteIfPresent<CThumbnail>(target, &IClip::GetThumbnail, &IClip::DeleteThumbnail);
    if (status == CLIP_SUCCESS)
        status = deleteIfPresent<CProxy>(target, &IClip::GetProxy, &IClip::DeleteProxy);
    return status;
}

// The first deletion that fails skips the rest and gives the status.
long CCreatingCopyClip::deleteMetadata(IClip& target) {
    target.ClearShotMark();
    target.ClearUserClipName();
    long status = deleteIfPresent<CShootingLocation>(target, &IClip::GetShootingLocation,
                                                     &IClip::DeleteShootingLocation);
    if (status == CLIP_SUCCESS)
        status = deleteIfPresent<CDevice>(target, &IClip::GetDevice, &IClip::DeleteDevice);
    if (status == CLIP_SUCCESS)
        status = deleteIfPresent<CScenario>(target, &IClip::GetScenario, &IClip::DeleteScenario);
    if (status == CLIP_SUCCESS)
        status = deleteIfPresent<CNews>(target, &IClip::GetNews, &IClip::DeleteNews);
    return status;
}

// Needs a successful InitializeForOverwrite before it, so that both handles are set.
long CCreatingCopyClip::registerOverwrite(IClip& clip) {
    IClip& target = *mx_pTargetClip;
    IClip& source = *mx_pSourceClip;
    CDateTime created, updated;
    long status = deleteMetadata(target);
    if (status == CLIP_SUCCESS) status = copyNoAttach(source, target);
    if (status == CLIP_SUCCESS) status = source.GetCreationDate(created);
    if (status == CLIP_SUCCESS) status = source.GetUpdateDate(updated);
    if (status == CLIP_SUCCESS) status = target.Save(&created, &updated, false);
    // The backups stay until the target is saved, so a failed save still rolls back.
    if (status != CLIP_SUCCESS) return status;
    // The save is the point of no return: a backup that cannot be deleted now is logged and does
    // not change the result.
    for (std::size_t i = 0; i < mx_ulBackedUp; ++i) {
        if (!mx_vecFileBackup[i].Clear())
            HOLLIN_LOG_ERROR("Fail to delete file(FilePath = %s).",
                             mx_vecFileBackup[i].GetBackupName().c_str());
    }
    // The clone is made before endOverwrite, which destroys the clip that target refers to.
    status = target.Clone(clip);
    endOverwrite();
    return status;
}

// The copied attachments go first, so that the recorded ones are not added beside them. A failure
// stops the rebuilding of values but not the file loop.
long CCreatingCopyClip::rollback() {
    if (!isOverwriteMode()) return CLIP_SUCCESS;
    IClip& target = *mx_pTargetClip;
    long status = deleteAttach(target);
    if (status == CLIP_SUCCESS) status = CreateMemos(mx_listMemoData, target);
    if (status == CLIP_SUCCESS) status = mx_thumbnailData.Create(target);
    if (status == CLIP_SUCCESS) status = mx_proxyData.Create(target);
    // Every file goes back to its name even when the values could not be made again.
    for (std::size_t i = 0; i < mx_ulBackedUp; ++i) {
        if (mx_vecFileBackup[i].Restore()) continue;
        HOLLIN_LOG_ERROR("Fail to rename file(FilePath = %s).",
                         mx_vecFileBackup[i].GetBackupName().c_str());
        // The earlier failure wins: a rename error is returned only when the values were rebuilt.
        if (status == CLIP_SUCCESS) status = CLIP_ERR_RENAME_FILE;
    }
    // With the count at 0, a second rollback does not try to restore the same files again.
    mx_ulBackedUp = 0;
    return status;
}

}  // namespace kivo_middle_clip_manager
