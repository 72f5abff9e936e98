// The files of one clip: paths, two-phase additions and deletions, renaming and repair.
#include "ClipLocation.h"

#include <hollin/clip_play_info.h>
#include <hollin/clip_status.h>
#include <hollin/file_mapper.h>

#include "ClipLog.h"
#include "HeldObject.h"

#include <wendal/directory.h>
#include <wendal/file_io.h>

#include <algorithm>
#include <iterator>

namespace kivo_middle_clip_manager {

namespace {

// Created and existing components count as present. A component in STATE_DELETED does not,
// although its file stays on the medium until Commit unlinks it, so callers that need such files
// test against STATE_NONE instead.
bool isPresent(CComponentState state) {
    return state == STATE_EXISTS || state == STATE_CREATED;
}

}  // namespace

// A new record starts in the creating state with no components. A clip found on the medium needs
// SetExisting (or a Commit) to leave that state, because Cancel on a creating clip runs Delete on
// all its recorded files. The factory may be null, and the methods that reach files check for
// that; the mapper is used without a check.
CClipLocation::CClipLocation(const std::string& name, IFileIOFactory* factory, CFileMapper* mapper)
    : mx_bCreating(true),
      mx_strClipName(name),
      mx_bVideo(false),
      mx_eThumbnail(STATE_NONE),
      mx_eProxyAV(STATE_NONE),
      mx_eProxyRTM(STATE_NONE),
      mx_pFileIOFactory(factory),
      mx_pFileMapper(mapper) {}

void CClipLocation::GetClipPath(std::string& path) const {
    path = mx_pFileMapper->GenerateClipFileName(mx_strClipName);
}

void CClipLocation::GetClip2ndPath(std::string& path) const {
    path = mx_pFileMapper->GenerateClip2ndFileName(mx_strClipName);
}

void CClipLocation::GetTempClipPath(std::string& path) const {
    path = mx_pFileMapper->GenerateTempClipFileName(mx_strClipName);
}

long CClipLocation::GetVideoPath(std::string& path) const {
    if (!mx_bVideo) return CLIP_ERR_NOT_SET;
    path = mx_pFileMapper->GenerateVideoFileName(mx_strClipName);
    return CLIP_SUCCESS;
}

// Channels run from 0 to 15. A gap below the highest recorded channel is told apart from a channel
// beyond it: with channels 0 and 3 recorded, asking for 1 gives CLIP_ERR_NO_AUDIO without a log
// entry, while asking for 5 logs an error and gives CLIP_ERR_NOT_SET.
long CClipLocation::GetAudioPath(unsigned long channel, std::string& path) const {
    HOLLIN_REFUSE_IF(channel > 15, CLIP_ERR_INVALID_ARG,
                     "Audio ChannelNo is too large(ClipName = %s, ChannelNo = %lu).",
                     mx_strClipName.c_str(), channel);
    if (!mx_setAudioChannel.count(channel)) {
        if (channel < GetAudioChannel()) return CLIP_ERR_NO_AUDIO;
        HOLLIN_LOG_ERROR("Audio doesn't exist(ClipName = %s, ChannelNo = %lu).",
                         mx_strClipName.c_str(), channel);
        return CLIP_ERR_NOT_SET;
    }
    path = mx_pFileMapper->GenerateAudioFileName(mx_strClipName, channel);
    return CLIP_SUCCESS;
}

// Memo numbers run from 0 to 99. The memo's state is not looked at, so one with a pending deletion
// still yields its path until Commit erases its entry.
long CClipLocation::GetVoicePath(unsigned long memo, std::string& path) const {
    HOLLIN_REFUSE_IF(memo >= 100, CLIP_ERR_INVALID_ARG,
                     "MemoID is too large(ClipName = %s, MemoID = %lu).", mx_strClipName.c_str(),
                     memo);
    HOLLIN_REFUSE_IF(!mx_mapVoiceMemo.count(memo), CLIP_ERR_NOT_SET,
                     "Voice memo doesn't exist(ClipName = %s, MemoID = %lu).",
                     mx_strClipName.c_str(), memo);
    path = mx_pFileMapper->GenerateVoiceFileName(mx_strClipName, memo);
    return CLIP_SUCCESS;
}

// Only STATE_NONE is refused, so a thumbnail with a pending deletion still has a path here,
// whereas GetFiles leaves it out.
long CClipLocation::GetThumbnailPath(std::string& path) const {
    if (mx_eThumbnail == STATE_NONE) return CLIP_ERR_NOT_SET;
    path = mx_pFileMapper->GenerateThumbnailFileName(mx_strClipName);
    return CLIP_SUCCESS;
}

long CClipLocation::GetProxyAVPath(std::string& path) const {
    if (mx_eProxyAV == STATE_NONE) return CLIP_ERR_NOT_SET;
    path = currentProxyAVPath();
    return CLIP_SUCCESS;
}

long CClipLocation::GetProxyRTMPath(std::string& path) const {
    if (mx_eProxyRTM == STATE_NONE) return CLIP_ERR_NOT_SET;
    path = mx_pFileMapper->GenerateProxyRTMFileName(mx_strClipName);
    return CLIP_SUCCESS;
}

// The front of the format list is the current format, and the proxy AV file name depends on it.
// With an empty list, format 0 is used. The state is not checked here, so renamedFiles can ask for
// the path even when no proxy is recorded.
std::string CClipLocation::currentProxyAVPath() const {
    const unsigned long format =
        mx_dequeProxyFormat.empty() ? 0 : static_cast<unsigned long>(mx_dequeProxyFormat.front());
    return mx_pFileMapper->GenerateProxyAVFileName(mx_strClipName, format);
}

// This is the highest recorded channel plus one, not the number of channels: the set {0, 3} gives
// 4. It relies on the set being ordered, so that rbegin is the largest, and the empty set must be
// handled first because it has no last element to read.
unsigned long CClipLocation::GetAudioChannel() const {
    return mx_setAudioChannel.empty()
               ? 0
               : static_cast<unsigned long>(*mx_setAudioChannel.rbegin() + 1);
}

// The caller's list is replaced, not extended. Numbers come out in ascending order, as the map
// keeps them, and memos with a pending deletion are included.
void CClipLocation::GetVoiceMemoIDList(std::list<unsigned long>& ids) const {
    ids.clear();
    for (const auto& memo : mx_mapVoiceMemo) ids.push_back(static_cast<unsigned long>(memo.first));
}

// The answer comes from the medium, not from a recorded state, since the record has no field for
// the temporary file. A missing factory or file object counts as no temporary file.
bool CClipLocation::IsTempClipFile() const {
    if (!mx_pFileIOFactory) return false;
    Held<IFileIO> file{mx_pFileIOFactory->GetFileIO(true)};
    std::string path;
    GetTempClipPath(path);
    return file.object && file.object->Access(path.c_str(), 0);
}

// Paths are appended, so whatever the caller already has in the vector stays. The clip file and
// the second file are listed without any check; thumbnail, memos and proxies are listed only while
// present, which leaves out pending deletions.
long CClipLocation::GetFiles(std::vector<std::string>& files) const {
    std::string path;
    GetClipPath(path);
    files.push_back(path);
    GetClip2ndPath(path);
    files.push_back(path);
    if (GetVideoPath(path) == CLIP_SUCCESS) files.push_back(path);
    for (unsigned long long channel : mx_setAudioChannel) {
        files.push_back(mx_pFileMapper->GenerateAudioFileName(mx_strClipName,
                                                              static_cast<unsigned long>(channel)));
    }
    for (const auto& memo : mx_mapVoiceMemo) {
        if (isPresent(memo.second)) {
            files.push_back(mx_pFileMapper->GenerateVoiceFileName(
                mx_strClipName, static_cast<unsigned long>(memo.first)));
        }
    }
    if (isPresent(mx_eThumbnail))
        files.push_back(mx_pFileMapper->GenerateThumbnailFileName(mx_strClipName));
    if (isPresent(mx_eProxyAV)) files.push_back(currentProxyAVPath());
    if (isPresent(mx_eProxyRTM))
        files.push_back(mx_pFileMapper->GenerateProxyRTMFileName(mx_strClipName));
    return CLIP_SUCCESS;
}

// The channel count covers gaps, so each recorded channel is also switched on individually. For
// channels 0 and 3 the count is 4, and only 0 and 3 are turned on.
void CClipLocation::GetPlayInfo(ClipPlayInfo& info) const {
    std::string clipFile;
    std::string secondFile;
    GetClipPath(clipFile);
    GetClip2ndPath(secondFile);
    info.SetClipFileName(clipFile, secondFile, mx_pFileIOFactory);
    if (mx_bVideo) info.SetVideo();
    info.SetChannel(static_cast<unsigned char>(GetAudioChannel()));
    for (unsigned long long channel : mx_setAudioChannel) {
        info.SetChannelOn(static_cast<unsigned char>(channel));
    }
}

// Only the record changes; no file is touched here. Video can be added this way just once and only
// before Commit ends the creating state.
long CClipLocation::CreateVideoFileName() {
    HOLLIN_REFUSE_IF(!mx_bCreating, CLIP_ERR_ACCESS, "Clip is not creating state(ClipName = %s).",
                     mx_strClipName.c_str());
    HOLLIN_REFUSE_IF(mx_bVideo, CLIP_ERR_EXISTS, "Video already exists(ClipName = %s).",
                     mx_strClipName.c_str());
    mx_bVideo = true;
    return CLIP_SUCCESS;
}

long CClipLocation::CreateAudioFileName(unsigned long channel) {
    HOLLIN_REFUSE_IF(!mx_bCreating, CLIP_ERR_ACCESS, "Clip is not creating state(ClipName = %s).",
                     mx_strClipName.c_str());
    HOLLIN_REFUSE_IF(channel > 15, CLIP_ERR_INVALID_ARG,
                     "Audio ChannelNo is too large(ClipName = %s, ChannelNo = %lu).",
                     mx_strClipName.c_str(), channel);
    HOLLIN_REFUSE_IF(mx_setAudioChannel.count(channel), CLIP_ERR_EXISTS,
                     "Audio already exists(ClipName = %s, ChannelNo = %lu).",
                     mx_strClipName.c_str(), channel);
    mx_setAudioChannel.insert(channel);
    return CLIP_SUCCESS;
}

// Unlike video and audio, memos can be added after creation has ended. A new number is recorded as
// created, so that Cancel can remove its file and Commit can make it permanent.
long CClipLocation::CreateVoiceFileName(unsigned long memo) {
    HOLLIN_REFUSE_IF(memo >= 100, CLIP_ERR_INVALID_ARG,
                     "MemoID is too large(ClipName = %s, MemoID = %lu).", mx_strClipName.c_str(),
                     memo);
    auto found = mx_mapVoiceMemo.find(memo);
    if (found == mx_mapVoiceMemo.end()) {
        mx_mapVoiceMemo[memo] = STATE_CREATED;
        return CLIP_SUCCESS;
    }
    // A pending deletion has not unlinked the old file, so adding the memo again returns it to
    // existing rather than created. A later Cancel then leaves it alone; as created, it would be
    // deleted.
    if (found->second == STATE_DELETED) {
        found->second = STATE_EXISTS;
        return CLIP_SUCCESS;
    }
    HOLLIN_LOG_ERROR("Voice memo already exists(ClipName = %s, MemoID = %lu).",
                     mx_strClipName.c_str(), memo);
    return CLIP_ERR_EXISTS;
}

long CClipLocation::CreateThumbnailFileName() {
    HOLLIN_REFUSE_IF(isPresent(mx_eThumbnail), CLIP_ERR_EXISTS,
                     "Thumbnail already exists(ClipName = %s).", mx_strClipName.c_str());
    // The same rule as for memos: a thumbnail awaiting deletion goes back to existing, and one
    // that was absent becomes created.
    mx_eThumbnail = mx_eThumbnail == STATE_DELETED ? STATE_EXISTS : STATE_CREATED;
    return CLIP_SUCCESS;
}

// The AV and RTM proxies are added as a pair: either both states change or neither does.
long CClipLocation::CreateProxyFileName(unsigned long format) {
    HOLLIN_REFUSE_IF(isPresent(mx_eProxyAV), CLIP_ERR_EXISTS,
                     "ProxyAV already exists(ClipName = %s).", mx_strClipName.c_str());
    // The AV state is saved because it is changed before the RTM check. If the RTM proxy is
    // already present, the saved value is put back, and the format list has not been touched yet.
    const CComponentState before = mx_eProxyAV;
    mx_eProxyAV = before == STATE_DELETED ? STATE_EXISTS : STATE_CREATED;
    if (isPresent(mx_eProxyRTM)) {
        mx_eProxyAV = before;
        HOLLIN_LOG_ERROR("ProxyRTM already exists(ClipName = %s).", mx_strClipName.c_str());
        return CLIP_ERR_EXISTS;
    }
    mx_eProxyRTM = mx_eProxyRTM == STATE_DELETED ? STATE_EXISTS : STATE_CREATED;
    // Moving the format to the front makes it the one that currentProxyAVPath uses.
    addProxyFileFormat(format);
    return CLIP_SUCCESS;
}

long CClipLocation::SetProxyFileFormat(unsigned long format) {
    HOLLIN_REFUSE_IF(!addProxyFileFormat(format), CLIP_ERR_NOT_SET,
                     "ProxyAV doesn't exists(ClipName = %s).", mx_strClipName.c_str());
    return CLIP_SUCCESS;
}

// The format ends up at the front in either case, and erasing the old entry first keeps this call
// from listing it twice. With the list {1, 2}, format 2 gives {2, 1} and true, while format 5
// gives {5, 1, 2} and false.
bool CClipLocation::addProxyFileFormat(unsigned long format) {
    auto found = std::find(mx_dequeProxyFormat.begin(), mx_dequeProxyFormat.end(), format);
    const bool listed = found != mx_dequeProxyFormat.end();
    if (listed) mx_dequeProxyFormat.erase(found);
    mx_dequeProxyFormat.push_front(format);
    return listed;
}

// Formats found by the scan go to the back, so the first one reported stays the current format.
// Duplicates are not filtered here.
void CClipLocation::SetProxyAV(unsigned long format) {
    mx_eProxyAV = STATE_EXISTS;
    mx_dequeProxyFormat.push_back(format);
}

// Everything not in STATE_NONE is gathered, pending deletions included, because those files are
// still on the medium. Delete and FileRepair both build on this list; GetFiles uses the narrower
// test of isPresent.
void CClipLocation::recordedFiles(bool thumbnail, std::vector<std::string>& paths) const {
    if (thumbnail && mx_eThumbnail != STATE_NONE) {
        paths.push_back(mx_pFileMapper->GenerateThumbnailFileName(mx_strClipName));
    }
    for (const auto& memo : mx_mapVoiceMemo) {
        paths.push_back(mx_pFileMapper->GenerateVoiceFileName(
            mx_strClipName, static_cast<unsigned long>(memo.first)));
    }
    if (mx_eProxyRTM != STATE_NONE) {
        paths.push_back(mx_pFileMapper->GenerateProxyRTMFileName(mx_strClipName));
    }
    // The format list counts only while the AV state is set, so leftover formats add no paths once
    // the state is none.
    if (mx_eProxyAV == STATE_NONE) return;
    for (unsigned long long format : mx_dequeProxyFormat) {
        paths.push_back(mx_pFileMapper->GenerateProxyAVFileName(
            mx_strClipName, static_cast<unsigned long>(format)));
    }
}

// One AV state covers a file for each listed format, so dropping the proxy must collect all of
// them. The names can be built only from the list, hence the paths are taken before it is cleared.
void CClipLocation::takeProxyAVFiles(std::vector<std::string>& paths) {
    for (unsigned long long format : mx_dequeProxyFormat) {
        paths.push_back(mx_pFileMapper->GenerateProxyAVFileName(
            mx_strClipName, static_cast<unsigned long>(format)));
    }
    mx_dequeProxyFormat.clear();
}

long CClipLocation::DeleteThumbnail() {
    HOLLIN_REFUSE_IF(!isPresent(mx_eThumbnail), CLIP_ERR_NOT_SET,
                     "Thumbnail doesn't exist or is deleted state(ClipName = %s).",
                     mx_strClipName.c_str());
    // An existing thumbnail is only marked here. Its file stays, so that Cancel can turn the mark
    // back into existing; Commit does the unlinking.
    if (mx_eThumbnail == STATE_EXISTS) {
        mx_eThumbnail = STATE_DELETED;
        return CLIP_SUCCESS;
    }
    // A thumbnail created since the last Commit has no earlier state to return to, so it is
    // forgotten and its file unlinked at once.
    mx_eThumbnail = STATE_NONE;
    return DeleteFiles({mx_pFileMapper->GenerateThumbnailFileName(mx_strClipName)})
               ? CLIP_SUCCESS
               : CLIP_ERR_DELETE_FILE;
}

long CClipLocation::DeleteVoice(unsigned long memo) {
    HOLLIN_REFUSE_IF(memo >= 100, CLIP_ERR_INVALID_ARG,
                     "MemoID is too large(ClipName = %s, MemoID = %lu).", mx_strClipName.c_str(),
                     memo);
    auto found = mx_mapVoiceMemo.find(memo);
    HOLLIN_REFUSE_IF(found == mx_mapVoiceMemo.end(), CLIP_ERR_NOT_SET,
                     "Voice memo doesn't exist(ClipName = %s, MemoID = %lu).",
                     mx_strClipName.c_str(), memo);
    HOLLIN_REFUSE_IF(!isPresent(found->second), CLIP_ERR_NOT_SET,
                     "Voice memo is deleted state(ClipName = %s, MemoID = %lu).",
                     mx_strClipName.c_str(), memo);
    // The same split as in DeleteThumbnail: an existing memo waits for Commit, and a created one
    // is removed at once.
    if (found->second == STATE_EXISTS) {
        found->second = STATE_DELETED;
        return CLIP_SUCCESS;
    }
    // Erasing invalidates the iterator, so the path below is built from the memo argument and not
    // from the entry.
    mx_mapVoiceMemo.erase(found);
    return DeleteFiles({mx_pFileMapper->GenerateVoiceFileName(mx_strClipName, memo)})
               ? CLIP_SUCCESS
               : CLIP_ERR_DELETE_FILE;
}

// One present proxy, AV or RTM, is enough to go on. Each state then moves by itself: existing
// becomes deleted and waits for Commit, created becomes none. With both existing, no path is
// collected and nothing is unlinked yet; with both created, the RTM file and the AV file of each
// listed format are deleted now.
long CClipLocation::DeleteProxy() {
    HOLLIN_REFUSE_IF(!isPresent(mx_eProxyAV) && !isPresent(mx_eProxyRTM), CLIP_ERR_NOT_SET,
                     "Proxy doesn't exist or is deleted state(ClipName = %s).",
                     mx_strClipName.c_str());
    for (CComponentState* state : {&mx_eProxyAV, &mx_eProxyRTM}) {
        if (*state == STATE_EXISTS) {
            *state = STATE_DELETED;
        } else if (*state == STATE_CREATED) {
            *state = STATE_NONE;
        }
    }
    std::vector<std::string> paths;
    if (mx_eProxyRTM == STATE_NONE) {
        paths.push_back(mx_pFileMapper->GenerateProxyRTMFileName(mx_strClipName));
    }
    if (mx_eProxyAV == STATE_NONE) takeProxyAVFiles(paths);
    return DeleteFiles(paths) ? CLIP_SUCCESS : CLIP_ERR_DELETE_FILE;
}

long CClipLocation::DeleteTempClipFile() {
    std::string path;
    GetTempClipPath(path);
    return DeleteFiles({path}) ? CLIP_SUCCESS : CLIP_ERR_DELETE_FILE;
}

// This takes effect at once and has no pending phase: recorded files are unlinked whatever their
// state. Cancel uses it to discard a clip that is still being created.
long CClipLocation::Delete() {
    std::vector<std::string> paths;
    const bool oneFile = mx_pFileMapper->IsOneFile();
    // A one-file clip's thumbnail lives in its clip file: no thumbnail file is deleted for it.
    recordedFiles(!oneFile, paths);
    // The formats may be cleared only after recordedFiles has turned them into paths; the other
    // way round, the AV files would be missed.
    if (mx_eProxyAV != STATE_NONE) mx_dequeProxyFormat.clear();
    std::string path;
    if (oneFile) {
        // The path is taken straight from the mapper, so it is queued whether or not video is
        // recorded; GetVideoPath would refuse when it is not.
        paths.push_back(mx_pFileMapper->GenerateVideoFileName(mx_strClipName));
        GetClip2ndPath(path);
        paths.push_back(path);
        GetTempClipPath(path);
        paths.push_back(path);
    } else {
        for (unsigned long long channel : mx_setAudioChannel) {
            paths.push_back(mx_pFileMapper->GenerateAudioFileName(
                mx_strClipName, static_cast<unsigned long>(channel)));
        }
        if (GetVideoPath(path) == CLIP_SUCCESS) paths.push_back(path);
        GetTempClipPath(path);
        paths.push_back(path);
        // The clip file and the second file come last. DeleteFiles stops at the first failure, so
        // if an earlier file cannot be deleted, these two are still there.
        GetClipPath(path);
        paths.push_back(path);
        GetClip2ndPath(path);
        paths.push_back(path);
    }
    return DeleteFiles(paths) ? CLIP_SUCCESS : CLIP_ERR_DELETE_FILE;
}

// The factory is checked before the list is looked at, so without one even an empty list gives
// false. Files deleted before a failure are not brought back.
bool CClipLocation::DeleteFiles(const std::vector<std::string>& paths) const {
    if (!mx_pFileIOFactory) {
        HOLLIN_LOG_ERROR("FileIOFactory is NULL %s", mx_strClipName.c_str());
        return false;
    }
    Held<IDirectoryOp> op{mx_pFileIOFactory->GetDirectoryOp()};
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        if (!op.object || !op.object->Unlink(path.c_str())) {
            HOLLIN_LOG_ERROR("Fail to delete file(FilePath = %s).", path.c_str());
            return false;
        }
    }
    return true;
}

// Creation ends before the pending changes are settled, and it stays ended even if a deletion
// fails. From then on, video and audio can no longer be added through the Create methods, and
// SetClipName moves files instead of changing only the name.
long CClipLocation::Commit() {
    mx_bCreating = false;
    return settle(STATE_DELETED, STATE_CREATED);
}

// For a clip still being created, undoing means removing the whole clip. Otherwise only changes
// since the last Commit are reversed: created files are deleted, and pending deletions return to
// existing.
long CClipLocation::Cancel() {
    if (mx_bCreating) return Delete();
    return settle(STATE_CREATED, STATE_DELETED);
}

// States change while the paths are being collected, and files are unlinked only at the end in a
// single call. An error return therefore leaves the new states in place. Components already in
// STATE_EXISTS match neither argument and are not touched.
long CClipLocation::settle(CComponentState dropped, CComponentState kept) {
    std::vector<std::string> paths;
    // Handles a component that has one state and one file. On Commit, a thumbnail in STATE_DELETED
    // has its path queued and becomes none, while a memo in STATE_CREATED becomes existing and
    // queues nothing.
    auto one = [&](CComponentState& state, const std::string& path) {
        if (state == dropped) {
            paths.push_back(path);
            state = STATE_NONE;
        } else if (state == kept) {
            state = STATE_EXISTS;
        }
    };
    one(mx_eThumbnail, mx_pFileMapper->GenerateThumbnailFileName(mx_strClipName));
    for (auto memo = mx_mapVoiceMemo.begin(); memo != mx_mapVoiceMemo.end();) {
        // The path is built before the entry can be erased, since it needs the memo number from
        // the map key.
        const std::string path = mx_pFileMapper->GenerateVoiceFileName(
            mx_strClipName, static_cast<unsigned long>(memo->first));
        if (memo->second == STATE_NONE) memo->second = dropped;  // never kept in state none
        one(memo->second, path);
        // Erasing returns the next valid iterator, which is why the loop header does not advance
        // it. A dropped memo loses its entry altogether, so its number is free to be created
        // again.
        memo = memo->second == STATE_NONE ? mx_mapVoiceMemo.erase(memo) : std::next(memo);
    }
    one(mx_eProxyRTM, mx_pFileMapper->GenerateProxyRTMFileName(mx_strClipName));
    // The AV proxy cannot go through the lambda, because its single state stands for one file per
    // listed format.
    if (mx_eProxyAV == dropped) {
        takeProxyAVFiles(paths);
        mx_eProxyAV = STATE_NONE;
    } else if (mx_eProxyAV == kept) {
        mx_eProxyAV = STATE_EXISTS;
    }
    return DeleteFiles(paths) ? CLIP_SUCCESS : CLIP_ERR_DELETE_FILE;
}

// The order of the five paths is fixed, so calling this before and after a name change gives two
// lists that match index by index. Recorded states are ignored; renameFiles skips whatever is not
// on the medium.
std::vector<std::string> CClipLocation::renamedFiles() const {
    std::string second;
    GetClip2ndPath(second);
    return {mx_pFileMapper->GenerateVideoFileName(mx_strClipName), second,
            mx_pFileMapper->GenerateThumbnailFileName(mx_strClipName), currentProxyAVPath(),
            mx_pFileMapper->GenerateProxyRTMFileName(mx_strClipName)};
}

// The caller must have checked the factory and must pass lists of equal length, since each from[i]
// is moved to to[i].
bool CClipLocation::renameFiles(const std::vector<std::string>& from,
                                const std::vector<std::string>& to,
                                std::vector<std::size_t>& renamed) const {
    Held<IDirectoryOp> op{mx_pFileIOFactory->GetDirectoryOp()};
    Held<IFileIO> file{mx_pFileIOFactory->GetFileIO(true)};
    if (!op.object || !file.object) return false;
    for (std::size_t i = 0; i < from.size(); ++i) {
        // A file that is absent is skipped and does not count as a failure, so the moved files
        // need not be consecutive. That is why their indexes are recorded: if 0 and 2 have moved
        // and 3 fails, 2 is put back first and then 0.
        if (from[i].empty() || !file.object->Access(from[i].c_str(), 0)) continue;
        if (!op.object->Rename(from[i].c_str(), to[i].c_str())) {
            HOLLIN_LOG_ERROR("Fail to rename file(From = %s, To = %s).", from[i].c_str(),
                             to[i].c_str());
            // Put back what moved already, so the clip keeps one consistent name.
            for (auto back = renamed.rbegin(); back != renamed.rend(); ++back) {
                op.object->Rename(to[*back].c_str(), from[*back].c_str());
            }
            return false;
        }
        renamed.push_back(i);
    }
    return true;
}

long CClipLocation::SetClipName(const std::string& name) {
    // During creation only the recorded name changes, and no file is moved.
    if (mx_bCreating) {
        mx_strClipName = name;
        return CLIP_SUCCESS;
    }
    HOLLIN_REFUSE_IF(!mx_pFileIOFactory, CLIP_ERR_RENAME_FILE, "FileIOFactory is NULL %s",
                     mx_strClipName.c_str());
    const std::string oldName = mx_strClipName;
    const std::vector<std::string> from = renamedFiles();
    // The mapper calls in renamedFiles read the current name, so the old paths must be captured
    // before this assignment and the new ones after it.
    mx_strClipName = name;
    const std::vector<std::string> to = renamedFiles();
    std::vector<std::size_t> renamed;
    if (!renameFiles(from, to, renamed)) {
        // By now renameFiles has tried to put back what it moved, so the old name is restored to
        // match those files.
        mx_strClipName = oldName;
        return CLIP_ERR_RENAME_FILE;
    }
    return CLIP_SUCCESS;
}

// Moves the temporary file to the second clip path or to the main one, as the flag says. The
// clip's name and component states stay as they are.
long CClipLocation::RenameTempClipFile(bool toSecond) {
    HOLLIN_REFUSE_IF(!mx_pFileIOFactory, CLIP_ERR_RENAME_FILE, "FileIOFactory is NULL %s",
                     mx_strClipName.c_str());
    std::string from;
    std::string to;
    GetTempClipPath(from);
    if (toSecond) {
        GetClip2ndPath(to);
    } else {
        GetClipPath(to);
    }
    Held<IDirectoryOp> op{mx_pFileIOFactory->GetDirectoryOp()};
    HOLLIN_REFUSE_IF(!op.object || !op.object->Rename(from.c_str(), to.c_str()),
                     CLIP_ERR_RENAME_FILE, "Fail to rename file(From = %s, To = %s).", from.c_str(),
                     to.c_str());
    return CLIP_SUCCESS;
}

// Covers each recorded file, pending deletions included, because those are still on the medium.
// The first file that cannot be repaired ends the call, and later ones are not tried.
long CClipLocation::FileRepair() {
    HOLLIN_REFUSE_IF(!mx_pFileIOFactory, CLIP_ERR_REPAIR, "FileIOFactory is NULL %s",
                     mx_strClipName.c_str());
    std::vector<std::string> paths;
    recordedFiles(true, paths);
    for (unsigned long long channel : mx_setAudioChannel) {
        paths.push_back(mx_pFileMapper->GenerateAudioFileName(mx_strClipName,
                                                              static_cast<unsigned long>(channel)));
    }
    std::string path;
    if (GetVideoPath(path) == CLIP_SUCCESS) paths.push_back(path);
    // The temporary file is added only when it is found on the medium, as the record cannot tell
    // whether there is one.
    if (IsTempClipFile()) {
        GetTempClipPath(path);
        paths.push_back(path);
    }
    GetClipPath(path);
    paths.push_back(path);
    GetClip2ndPath(path);
    paths.push_back(path);

    Held<IFileIO> file{mx_pFileIOFactory->GetFileIO(true)};
    for (const std::string& each : paths) {
        if (each.empty()) continue;
        // A missing file object is reported the same way as a failed repair, at the first
        // non-empty path.
        HOLLIN_REFUSE_IF(!file.object || !file.object->FileRepair(each.c_str()), CLIP_ERR_REPAIR,
                         "Fail to repair file(FilePath = %s).", each.c_str());
    }
    return CLIP_SUCCESS;
}

}  // namespace kivo_middle_clip_manager
