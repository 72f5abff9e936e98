// File access of the card kit: a factory per kind of medium hands out plain files, stream files
// that move whole buffer units (stream pieces), folder scanners and folder operations.
//
// Every object comes from a factory or an allocator and is given back with its own Release()
// (a stream piece with its allocator's Deallocate), never with delete. Results: bool for
// success/failure, byte counts or positions with -1 for failure, null for objects that could
// not be made. Nothing here logs, throws or locks; one caller at a time per object.
#pragma once

#include <cstdint>

struct stat;
struct utimbuf;

// Argument types of other media; this implementation never reads them.
class IFileIOTimeout;
class FileStream;
class CNetworkInfo;
struct SFileInfo;

class IConnectionOp;
class IDirectoryScan;
class IDirectoryOp;

// One buffer unit of stream I/O.
class StreamPiece {
public:
    virtual long long GetSize() const = 0;           // valid bytes
    virtual unsigned char* GetPointer() const = 0;   // the buffer
    // Copy out of / into the buffer; 0, or -1 when [position, position + length) is not inside
    // the valid bytes or an argument is null or negative.
    virtual int Read(unsigned long long position, void* destination, long long length) const = 0;
    virtual int Write(unsigned long long position, const void* source, long long length) = 0;
    // 0 none, 1 and 2 the two directions of the DVCPRO50 segment reorder applied after a read.
    virtual int SetShufflingPattern(int pattern) = 0;
    virtual int ClearShufflingPattern() = 0;
    // Transfers of other media; nothing on this platform (0, or null).
    virtual long long FileRead(unsigned long long position, FileStream& stream,
                               unsigned long length) = 0;
    virtual long long FileWrite(unsigned long long position, FileStream& stream,
                                unsigned long length, int flags) = 0;
    virtual StreamPiece* TemporaryClone(unsigned long long position, unsigned long length) = 0;

protected:
    virtual ~StreamPiece() = default;
};

class IStreamPieceAllocator {
public:
    virtual StreamPiece* Allocate(unsigned long size) = 0;  // null for 0 or when out of memory
    virtual void Deallocate(StreamPiece* piece) = 0;         // null is ignored
    virtual void Release() = 0;                              // pieces made stay valid

protected:
    virtual ~IStreamPieceAllocator() = default;
};

// Completion of a stream write, called synchronously inside IStreamFileIO::Write.
class IFileIOCallback {
public:
    virtual ~IFileIOCallback() = default;
    // error is 0, or -1 when the write failed (bytesWritten is then 0); tag is the Write's tag.
    virtual void CallbackForWriteComplete(unsigned long bytesWritten, int error, int tag) = 0;
};

// A plain file. Open flags are the POSIX open() flags; files are created with mode 0644.
class IFileIO {
public:
    virtual bool Open(const char* path, int flags) = 0;
    virtual bool Close() = 0;
    virtual long Write(const void* data, unsigned long length) = 0;  // bytes or -1
    virtual long Read(void* buffer, unsigned long length) = 0;       // bytes, 0 at end, or -1
    virtual long long Seek(unsigned long long offset, int whence) = 0;  // new position or -1
    virtual bool Stat(struct stat* info) = 0;                    // the open file
    virtual bool Stat(const char* path, struct stat* info) = 0;  // a named entry
    virtual bool Utime(const char* path, struct utimbuf* times) = 0;
    virtual bool FileRepair(const char* path) = 0;
    virtual bool Access(const char* path, int mode) = 0;
    virtual void Release() = 0;  // closes, then destroys

protected:
    virtual ~IFileIO() = default;
};

// A file moved in stream pieces, with an optional write-completion callback.
class IStreamFileIO {
public:
    virtual bool Open(const char* path, int flags) = 0;
    virtual bool Close() = 0;
    // Writes the whole piece at the current position; bytes or -1. The registered callback is
    // told once, before Write returns, with the same tag.
    virtual long long Write(StreamPiece* piece, int tag, IFileIOTimeout* timeout = nullptr) = 0;
    // Fills the piece from the current position (its size shrinks on a short read) and applies
    // its shuffling pattern; bytes or -1.
    virtual long long Read(StreamPiece* piece, IFileIOTimeout* timeout = nullptr) = 0;
    virtual long long Seek(unsigned long long offset, int whence) = 0;
    virtual bool DataSync() = 0;
    // Keeps the first callback given; a null or second callback answers false.
    virtual bool RegisterCallback(IFileIOCallback* callback) = 0;
    virtual bool SetFileInfo(const SFileInfo* info) = 0;
    virtual IStreamPieceAllocator* GetTransferStreamPieceAllocator(IStreamFileIO* peer) = 0;
    virtual IStreamPieceAllocator* GetLocalStreamPieceAllocator() = 0;
    virtual unsigned long GetClusterSize() = 0;
    virtual void Release() = 0;  // closes, then destroys

protected:
    virtual ~IStreamFileIO() = default;
};

class IFileIOFactory {
public:
    virtual IFileIO* GetFileIO(bool option) = 0;
    virtual IStreamFileIO* GetStreamFileIO(unsigned long option) = 0;
    virtual IDirectoryScan* GetDirectoryScan() = 0;
    virtual IDirectoryOp* GetDirectoryOp() = 0;
    virtual IConnectionOp* GetConnectionOp() = 0;  // null: no network media here
    virtual unsigned long GetMediaType() = 0;
    virtual unsigned long GetClusterSize() = 0;
    virtual IFileIOFactory* Clone() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IFileIOFactory() = default;
};

class CFileIOMain {
public:
    // A new factory for media types 0, 1, 2 and 5 (all over POSIX files); null for any other
    // type or when out of memory. The network information is not used.
    static IFileIOFactory* GetFactory(unsigned long mediaType, const CNetworkInfo* network,
                                      unsigned long clusterSize);
};

namespace wendal {

// A stream piece over `size` bytes the caller owns, so a stream file reads straight into memory
// that is handed on after the read (no second buffer, no copy). Null for a null buffer or a size
// of 0. The piece never frees that memory: give it back with FreeBorrowedPiece, never to an
// allocator.
StreamPiece* BorrowStreamPiece(unsigned char* buffer, unsigned long size);
void FreeBorrowedPiece(StreamPiece* piece);

}  // namespace wendal
