/*
 * Moves whole stream pieces between a buffer and a descriptor, and writes the error records that
 * the plain file class uses too. A write goes out, is logged if it falls short, and is then
 * reported to the callback before the call returns. A read fills the piece, sets its valid size
 * and reorders it in place. errno has to be picked up straight after the failing call, before
 * anything else can change it.
 */
#include "MacOSX/MacFileIO.h"

#include "Common/CreateNew.h"
#include "Common/UmStreamPiece.h"
#include "MacOSX/PosixCalls.h"

#include <mostel/log.h>

#include <cerrno>
#include <cstring>

void wendal::LogFailedWrite(const std::string& path, ssize_t written, size_t length, int error) {
    kivo_middle_common::Log record("", "Write", "MacStreamFileIO.cpp", __LINE__, kivo_middle_common::LOG_ERROR);
    record << path << ": ";
    if (written > 0) record << written << " of " << length << " bytes written: ";
    // A write that stored nothing need not have set errno, so its text is not used then.
    record << (written == 0 || error == 0 ? "nothing written" : std::strerror(error));
}

void wendal::LogFailedOpen(const char* path, int flags, int error) {
    // A failed read-only open leaves no record; the caller learns of it from the return value
    // alone.
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT)) == 0) return;
    // An existing file opened to be changed in place: its absence is the caller's to judge.
    if ((flags & O_CREAT) == 0 && error == ENOENT) return;
    kivo_middle_common::Log record("", "Open", "MacStreamFileIO.cpp", __LINE__, kivo_middle_common::LOG_ERROR);
    record << path << ": cannot be " << ((flags & O_CREAT) != 0 ? "created" : "opened for writing") << ": "
           << std::strerror(error);
}

CMacStreamFileIO::CMacStreamFileIO(unsigned long clusterSize) : mx_clusterSize(clusterSize) {}

CMacStreamFileIO::~CMacStreamFileIO() { Close(); }

bool CMacStreamFileIO::Open(const char* path, int flags) {
    if (mx_fd != -1 || !path) return false;
    mx_fd = wendal::OpenRetrying(path, flags, 0644);
    if (mx_fd == -1) wendal::LogFailedOpen(path, flags, errno);
    if (mx_fd != -1) mx_path = path;
    return mx_fd != -1;
}

bool CMacStreamFileIO::Close() {
    if (mx_fd == -1) return false;
    const int result = ::close(mx_fd);
    mx_fd = -1;
    return result == 0;
}

long long CMacStreamFileIO::Write(StreamPiece* piece, int tag, IFileIOTimeout*) {
    // A piece refused here does not reach the callback.
    if (!piece || piece->GetSize() < 0) return -1;
    const size_t length = static_cast<size_t>(piece->GetSize());
    const ssize_t n = wendal::WriteRetrying(mx_fd, piece->GetPointer(), length);
    if (n != static_cast<ssize_t>(length)) wendal::LogFailedWrite(mx_path, n, length, errno);
    if (mx_callback) {
        // A failure is reported as 0 bytes with status -1. A short write has status 0, so the
        // callback must compare the byte count to notice it.
        mx_callback->CallbackForWriteComplete(n < 0 ? 0 : static_cast<unsigned long>(n),
                                              n < 0 ? -1 : 0, tag);
    }
    return n < 0 ? -1 : static_cast<long long>(n);
}

long long CMacStreamFileIO::Read(StreamPiece* piece, IFileIOTimeout*) {
    // Null and foreign pieces fail the cast and give -1 before anything is read.
    auto* own = dynamic_cast<CUmFileIOStreamPiece*>(piece);
    if (!own || own->GetSize() < 0) return -1;
    const ssize_t n = wendal::ReadRetrying(mx_fd, own->GetPointer(),
                                           static_cast<size_t>(own->GetSize()));
    if (n < 0) return -1;
    // Must come before Shuffle, which takes the valid size as the frame size.
    own->SetValidSize(n);
    // With a pattern set, a read that ends at 100000 of 240000 bytes gives -1, although the bytes
    // are in the piece and the file position has moved. Without a pattern it returns 100000.
    if (own->Shuffle() != 0) return -1;
    return n;
}

long long CMacStreamFileIO::Seek(unsigned long long offset, int whence) {
    const off_t position = ::lseek(mx_fd, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<long long>(position);
}

bool CMacStreamFileIO::DataSync() { return ::fsync(mx_fd) == 0; }

bool CMacStreamFileIO::RegisterCallback(IFileIOCallback* callback) {
    // The first callback stays for the object's lifetime; null is refused, so it cannot be used to
    // clear it.
    if (!callback || mx_callback) return false;
    mx_callback = callback;
    return true;
}

IStreamPieceAllocator* CMacStreamFileIO::GetTransferStreamPieceAllocator(IStreamFileIO* peer) {
    // The peer is only tested for null; the allocator is the same kind as the local one, and the
    // caller releases it.
    return peer ? CreateNew<CUmStreamPieceAllocator>() : nullptr;
}

IStreamPieceAllocator* CMacStreamFileIO::GetLocalStreamPieceAllocator() {
    return CreateNew<CUmStreamPieceAllocator>();
}

void CMacStreamFileIO::Release() {
    Close();
    delete this;
}
