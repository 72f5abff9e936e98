// A stream piece from a stream file's own allocator, given back when it goes out of scope.
#pragma once

#include "wendal/file_io.h"

namespace vardo {

class LocalPiece {
public:
    LocalPiece(IStreamFileIO* io, unsigned long size) : mx_allocator(io->GetLocalStreamPieceAllocator()) {
        if (mx_allocator) mx_piece = mx_allocator->Allocate(size);
    }
    ~LocalPiece() {
        if (mx_allocator) {
            mx_allocator->Deallocate(mx_piece);
            mx_allocator->Release();
        }
    }
    LocalPiece(const LocalPiece&) = delete;
    LocalPiece& operator=(const LocalPiece&) = delete;

    StreamPiece* Get() const { return mx_piece; }

private:
    IStreamPieceAllocator* mx_allocator;
    StreamPiece* mx_piece = nullptr;
};

}  // namespace vardo
