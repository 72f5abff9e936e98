// POSIX folder scanner and folder operations.
#pragma once

#include <dirent.h>

#include "Common/DirectoryOp.h"

class CMacDirectoryScan : public IDirectoryScan {
public:
    // A closed scanner with its entry record, or null when out of memory.
    static CMacDirectoryScan* Create();

    bool Open(const char* path) override;
    bool Close() override;
    SDirectoryEntry* Read() override;
    void Release() override;

    explicit CMacDirectoryScan(SDirectoryEntry* entry);

protected:
    ~CMacDirectoryScan() override;

private:
    DIR* mx_dir = nullptr;
    SDirectoryEntry* mx_entry;  // owned
};

class CMacDirectoryOp : public CDirectoryOp {
public:
    CMacDirectoryOp(IFileIO* file, IDirectoryScan* scan);

    bool Mkdir(const char* path, unsigned short mode) override;
    bool Rmdir(const char* path) override;
    bool Unlink(const char* path) override;
    bool Rename(const char* from, const char* to) override;
    void Release() override;

protected:
    ~CMacDirectoryOp() override = default;
    bool IsSymbolicLink(const char* path) override;
};
