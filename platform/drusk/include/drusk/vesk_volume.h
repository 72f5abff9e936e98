// The volume helper: a folder tree the bundles walk by name, starting at a volume's root.
//
// Names and patterns are matched ASCII case-insensitively, as the card file systems do: "*.xml"
// finds "0001AB.XML", and ChangeDir("contents") enters "CONTENTS" (an exact match wins over a
// folded one). Nothing throws: a missing folder or file is an answer, not an error.
#pragma once

#include <cstdint>
#include <string>

#include "lorn/lorn_string.h"
#include "lorn/vesk_types.h"

class VeskString;

class VeskVolume {
public:
    // Identifies one file search of this volume.
    typedef uint32_t SearchHandle;

    // The volume whose root is `path` (its text is copied; null stands for the empty path).
    explicit VeskVolume(ILornString* path);
    explicit VeskVolume(const VeskString& path);
    ~VeskVolume();
    VeskVolume(const VeskVolume&) = delete;
    VeskVolume& operator=(const VeskVolume&) = delete;

    // Enters the folder `name` below the current folder ("A/B" enters both; a leading separator
    // starts at the volume root; ".." is refused). 0 on success; LORN_E_FAIL when it does not
    // exist (the current folder stays), LORN_E_INVALIDARG for a malformed name.
    int32_t ChangeDir(ILornString* name);
    int32_t ChangeDir(const VeskString& name);
    int32_t ChangeDir(const char* utf8);

    // Non-zero when the current folder holds a folder `name`.
    int32_t DirExists(ILornString* name);
    int32_t DirExists(const VeskString& name);
    int32_t DirExists(const char* utf8);

    // The first file of the current folder whose name matches `pattern` ("*" any run, "?" one
    // character), as a new host string with the name only (one reference); null when none
    // matches. Files are reported in name order; folders are not reported. GetNextFile gives the
    // following matches of the same search, null after the last.
    ILornString* GetFirstFile(ILornString* pattern, SearchHandle& handle);
    ILornString* GetFirstFile(const VeskString& pattern, SearchHandle& handle);
    ILornString* GetFirstFile(const char* utf8Pattern, SearchHandle& handle);
    ILornString* GetNextFile(SearchHandle handle);

    // The current folder's path ending with the separator, so a file name can follow (one
    // reference).
    ILornString* GetFullPath();
    // "/" (one reference).
    ILornString* GetPathSeparator();

    // The modification time (seconds since 1970, UTC) of the file or folder `name` in the current
    // folder; 0 when there is none.
    uint32_t GetModificationDate(ILornString* name);
    uint32_t GetModificationDate(const VeskString& name);

    // The volume's name: the last component of its root path (one reference).
    ILornString* GetVolumeLabel();
    // A number that identifies the file system holding the volume; 0 when it cannot be read.
    uint32_t GetVolumeSerialNumber();
    // Removable for the card file systems (FAT, exFAT), network for shares, else fixed;
    // unknown when the volume cannot be examined.
    Vesk::_VeskVolumeType GetVolumeType();

private:
    struct Impl;
    Impl* m_Impl;
};

namespace drusk {

// ASCII case-insensitive match of a UTF-8 name against a pattern with "*" and "?" (each standing
// for whole characters).
bool MatchFilePattern(const std::string& pattern, const std::string& name);

}  // namespace drusk
