// Operations on groups and pairs of clips: the group save, which on direct-write media keeps the
// first clip's temporary file open around all others, and the copy of a clip's user area.
#pragma once

#include <string>
#include <vector>

class IFileIOFactory;

namespace kivo_middle_clip_manager {

class IClip;
class ITempFile;

// Drives one group save over the clips' saving protocol objects (not owned).
class TempFileSaver {
public:
    TempFileSaver(const std::vector<ITempFile*>& files, bool directWrite)
        : mx_vFiles(files), mx_bDirectWrite(directWrite) {}
    long Execute();

private:
    long executeDirect();
    long executeAllFiles(long (ITempFile::*operation)());

    std::vector<ITempFile*> mx_vFiles;
    bool mx_bDirectWrite;
};

// Card media that are written directly (media types 1 and 5).
bool IsDirectWrite(IFileIOFactory* factory);

// Saves every clip; Reset reaches every clip's protocol object afterwards, whatever happened.
long SaveAllClip(const std::vector<IClip*>& clips);
long CopyUserArea(IClip& from, IClip& to);

}  // namespace kivo_middle_clip_manager
