// The group save and the user-area copy.
#include <hollin/clip.h>
#include <hollin/clip_group.h>
#include <hollin/clip_status.h>

#include <wendal/file_io.h>

#include "ClipLog.h"

namespace kivo_middle_clip_manager {

// Saves a set of clips together and copies the user area from one clip to another. SaveAllClip
// chooses direct writing only if each clip's file factory reports media type 1 or 5, collects the
// clips' ITempFile pointers and lets TempFileSaver run the steps. The first failing step ends the
// save with its status.
bool IsDirectWrite(IFileIOFactory* factory) {
    if (!factory) return false;
    const unsigned long type = factory->GetMediaType();
    return type == 1 || type == 5;
}

long TempFileSaver::Execute() {
    if (mx_bDirectWrite) return executeDirect();
    return executeAllFiles(&ITempFile::SaveNormalFile);
}

long TempFileSaver::executeAllFiles(long (ITempFile::*operation)()) {
    for (ITempFile* file : mx_vFiles) {
        const long status = (file->*operation)();
        if (status != CLIP_SUCCESS) return status;
    }
    return CLIP_SUCCESS;
}

// For clips A, B and C the order is save A, save B, close B, save C, close C, close A, then
// release all, then rename all. No rename starts until each file has been saved, closed and
// released.
long TempFileSaver::executeDirect() {
    // Calling front() on an empty vector is undefined, so an empty list must leave here.
    if (mx_vFiles.empty()) return CLIP_SUCCESS;
    ITempFile* first = mx_vFiles.front();
    long status = first->SaveTempFile();
    if (status != CLIP_SUCCESS) return status;
    for (size_t i = 1; i < mx_vFiles.size(); ++i) {
        status = mx_vFiles[i]->SaveTempFile();
        if (status == CLIP_SUCCESS) status = mx_vFiles[i]->CloseTempFile();
        if (status != CLIP_SUCCESS) return status;
    }
    // The first clip's temporary file is the first opened and the last closed.
    status = first->CloseTempFile();
    if (status != CLIP_SUCCESS) return status;
    status = executeAllFiles(&ITempFile::ReleaseFileIO);
    if (status != CLIP_SUCCESS) return status;
    return executeAllFiles(&ITempFile::RenameTempFile);
}

long SaveAllClip(const std::vector<IClip*>& clips) {
    // A single clip that cannot be written directly switches the whole group to normal saving.
    bool directWrite = true;
    for (IClip* clip : clips) {
        HOLLIN_REFUSE_IF(!clip, CLIP_ERR_INVALID_ARG, "Invalid argument.");
        if (!IsDirectWrite(clip->GetFileIOFactory())) {
            directWrite = false;
            break;
        }
    }
    std::vector<ITempFile*> files;
    for (IClip* clip : clips) {
        // The loop above may stop before it reaches a null clip, so null is tested again.
        ITempFile* file = clip ? clip->GetTempFile() : nullptr;
        HOLLIN_REFUSE_IF(!file, CLIP_ERR_INVALID_ARG, "Invalid argument.");
        files.push_back(file);
    }
    // Every clip is reset, also when the save ends by an exception.
    struct ResetAll {
        std::vector<ITempFile*>& files;
        ~ResetAll() {
            for (ITempFile* file : files) file->Reset();
        }
    } resetAll{files};
    return TempFileSaver(files, directWrite).Execute();
}

long CopyUserArea(IClip& from, IClip& to) {
    std::string area;
    const long status = from.GetUserArea(area);
    if (status == CLIP_SUCCESS) return to.SetUserArea(area);
    // A source without a user area clears the destination's, so no old content is left behind.
    if (status == CLIP_ERR_NOT_SET) return to.ClearUserArea();
    return status;
}

}  // namespace kivo_middle_clip_manager
