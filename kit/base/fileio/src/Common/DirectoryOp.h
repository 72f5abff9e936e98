// Base of the folder-operation classes: the recursive operations, built on a plain file object
// and a folder scanner of the medium (both owned), so they work on any medium that has those.
#pragma once

#include "wendal/directory.h"

class CDirectoryOp : public IDirectoryOp {
public:
    CDirectoryOp(IFileIO* file, IDirectoryScan* scan);

    bool Mkdir_r(const char* path, unsigned short mode) override;
    bool Rmdir_r(const char* path) override;

    bool isExist(const char* path);
    bool fileRepair(const char* path);

protected:
    ~CDirectoryOp() override;

    // True when `path` itself is a symbolic link; a medium without links keeps the default.
    virtual bool IsSymbolicLink(const char* path);

    IFileIO* mx_file;
    IDirectoryScan* mx_scan;
};
