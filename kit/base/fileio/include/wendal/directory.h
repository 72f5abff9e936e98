// Folder listing and folder changes, obtained from IFileIOFactory::GetDirectoryScan() and
// GetDirectoryOp(). Results are bool; nothing logs or throws.
#pragma once

#include <cstdint>

#include "wendal/file_io.h"

// One folder entry as IDirectoryScan::Read() hands it out: the NUL-terminated name, every byte
// after it zero. The other fields carry nothing on this platform and are zero.
struct SDirectoryEntry {
    char name[258];
    uint16_t reserved16;
    uint64_t reserved64[3];
};

class IDirectoryScan {
public:
    virtual bool Open(const char* path) = 0;  // false when open already or not a readable folder
    virtual bool Close() = 0;
    // The next entry ("." and ".." included, in the system's order); null at the end or when
    // closed. The record is the scanner's own and is overwritten by the next Read().
    virtual SDirectoryEntry* Read() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IDirectoryScan() = default;
};

class IDirectoryOp {
public:
    virtual bool Mkdir(const char* path, unsigned short mode) = 0;
    // Creates the folder and any missing parents; true when the folder exists afterwards.
    virtual bool Mkdir_r(const char* path, unsigned short mode) = 0;
    virtual bool Rmdir(const char* path) = 0;
    // Removes a folder tree; true for a missing folder. Symbolic links are removed, never
    // followed.
    virtual bool Rmdir_r(const char* path) = 0;
    virtual bool Unlink(const char* path) = 0;  // true also when the path does not exist
    virtual bool Rename(const char* from, const char* to) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IDirectoryOp() = default;
};
