// POSIX implementations of the file interfaces.
#pragma once

#include "wendal/file_io.h"

#include <string>

// Makes the POSIX objects for one medium. Each Get call that creates something returns a new
// object, or null when memory runs out, and the caller gives it back through Release.
class CMacFileIOFactory : public IFileIOFactory {
public:
    CMacFileIOFactory(unsigned long mediaType, unsigned long clusterSize);

    IFileIO* GetFileIO(bool option) override;
    IStreamFileIO* GetStreamFileIO(unsigned long option) override;
    IDirectoryScan* GetDirectoryScan() override;
    IDirectoryOp* GetDirectoryOp() override;
    // Callers must expect null here, as there is no connection object to hand out.
    IConnectionOp* GetConnectionOp() override { return nullptr; }
    unsigned long GetMediaType() override { return mx_mediaType; }
    unsigned long GetClusterSize() override { return mx_clusterSize; }
    IFileIOFactory* Clone() override;
    void Release() override;

protected:
    // Protected, so outside code cannot delete the factory or put it on the stack; Release is the
    // way to end it.
    ~CMacFileIOFactory() override = default;

private:
    unsigned long mx_mediaType;
    // Handed on to each stream file and to clones; nothing here computes with it.
    unsigned long mx_clusterSize;
};

// One plain file on a descriptor. Open fails while a file is already open, and Release closes what
// is still open. The calls that take a path work without an open file.
class CMacFileIO : public IFileIO {
public:
    explicit CMacFileIO(bool option);

    bool Open(const char* path, int flags) override;
    bool Close() override;
    long Write(const void* data, unsigned long length) override;
    long Read(void* buffer, unsigned long length) override;
    long long Seek(unsigned long long offset, int whence) override;
    bool Stat(struct stat* info) override;
    bool Stat(const char* path, struct stat* info) override;
    bool Utime(const char* path, struct utimbuf* times) override;
    bool FileRepair(const char* path) override;
    bool Access(const char* path, int mode) override;
    void Release() override;

protected:
    ~CMacFileIO() override;

private:
    // -1 while closed; Open and Close both test it.
    int mx_fd = -1;
    std::string mx_path;  // of the open file, for the records of failed writes
    // Set by a truncating Open and cleared by the first write that stores bytes; while it is set,
    // Close empties the file.
    bool mx_truncateAtClose = false;
    bool mx_option;  // kept, not used on this platform
};

// One file read and written in whole pieces. Write takes any piece with a valid size, but Read
// accepts only this platform's own piece class, since it has to set the valid size and apply the
// reorder. The timeouts are ignored, so a call lasts as long as its transfer.
class CMacStreamFileIO : public IStreamFileIO {
public:
    explicit CMacStreamFileIO(unsigned long clusterSize);

    bool Open(const char* path, int flags) override;
    bool Close() override;
    long long Write(StreamPiece* piece, int tag, IFileIOTimeout* timeout) override;
    long long Read(StreamPiece* piece, IFileIOTimeout* timeout) override;
    long long Seek(unsigned long long offset, int whence) override;
    bool DataSync() override;
    bool RegisterCallback(IFileIOCallback* callback) override;
    bool SetFileInfo(const SFileInfo*) override { return true; }
    IStreamPieceAllocator* GetTransferStreamPieceAllocator(IStreamFileIO* peer) override;
    IStreamPieceAllocator* GetLocalStreamPieceAllocator() override;
    unsigned long GetClusterSize() override { return mx_clusterSize; }
    void Release() override;

protected:
    ~CMacStreamFileIO() override;

private:
    int mx_fd = -1;
    std::string mx_path;  // of the open file, for the records of failed writes
    // Can be set once and not replaced, so it must outlive the writes made through this object.
    IFileIOCallback* mx_callback = nullptr;  // not owned
    unsigned long mx_clusterSize;
};
