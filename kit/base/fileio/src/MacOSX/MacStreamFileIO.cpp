#include "MacOSX/MacFileIO.h"

#include "Common/CreateNew.h"
#include "Common/UmStreamPiece.h"
#include "MacOSX/PosixCalls.h"

CMacStreamFileIO::CMacStreamFileIO(unsigned long clusterSize) : mx_clusterSize(clusterSize) {}

CMacStreamFileIO::~CMacStreamFileIO() { Close(); }

bool CMacStreamFileIO::Open(const char* path, int flags) {
    if (mx_fd != -1 || !path) return false;
    mx_fd = wendal::OpenRetrying(path, flags, 0644);
    return mx_fd != -1;
}

bool CMacStreamFileIO::Close() {
    if (mx_fd == -1) return false;
    const int result = ::close(mx_fd);
    mx_fd = -1;
    return result == 0;
}

long long CMacStreamFileIO::Write(StreamPiece* piece, int tag, IFileIOTimeout*) {
    if (!piece || piece->GetSize() < 0) return -1;
    const ssize_t n = wendal::WriteRetrying(mx_fd, piece->GetPointer(),
                                            static_cast<size_t>(piece->GetSize()));
    if (mx_callback) {
        mx_callback->CallbackForWriteComplete(n < 0 ? 0 : static_cast<unsigned long>(n),
                                              n < 0 ? -1 : 0, tag);
    }
    return n < 0 ? -1 : static_cast<long long>(n);
}

long long CMacStreamFileIO::Read(StreamPiece* piece, IFileIOTimeout*) {
    auto* own = dynamic_cast<CUmFileIOStreamPiece*>(piece);
    if (!own || own->GetSize() < 0) return -1;
    const ssize_t n = wendal::ReadRetrying(mx_fd, own->GetPointer(),
                                           static_cast<size_t>(own->GetSize()));
    if (n < 0) return -1;
    own->SetValidSize(n);
    if (own->Shuffle() != 0) return -1;
    return n;
}

long long CMacStreamFileIO::Seek(unsigned long long offset, int whence) {
    const off_t position = ::lseek(mx_fd, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<long long>(position);
}

bool CMacStreamFileIO::DataSync() { return ::fsync(mx_fd) == 0; }

bool CMacStreamFileIO::RegisterCallback(IFileIOCallback* callback) {
    if (!callback || mx_callback) return false;
    mx_callback = callback;
    return true;
}

IStreamPieceAllocator* CMacStreamFileIO::GetTransferStreamPieceAllocator(IStreamFileIO* peer) {
    return peer ? CreateNew<CUmStreamPieceAllocator>() : nullptr;
}

IStreamPieceAllocator* CMacStreamFileIO::GetLocalStreamPieceAllocator() {
    return CreateNew<CUmStreamPieceAllocator>();
}

void CMacStreamFileIO::Release() {
    Close();
    delete this;
}
