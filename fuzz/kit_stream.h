// The kit's stream file for the MXF readers, made once per process, and stream pieces from it.
#pragma once

#include <cstdlib>

#include "wendal/file_io.h"

namespace vesk_fuzz {

class KitStream {
public:
    static IStreamFileIO* Get() {
        static IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
        static IStreamFileIO* io = factory ? factory->GetStreamFileIO(0) : nullptr;
        if (io == nullptr) std::abort();
        return io;
    }
};

// One stream piece, given back at the end of the scope.
class Piece {
public:
    explicit Piece(unsigned long size)
        : m_Allocator(KitStream::Get()->GetLocalStreamPieceAllocator()), m_Piece(m_Allocator->Allocate(size)) {}
    ~Piece() {
        m_Allocator->Deallocate(m_Piece);
        m_Allocator->Release();
    }
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
    StreamPiece* Get() const { return m_Piece; }

private:
    IStreamPieceAllocator* m_Allocator;
    StreamPiece* m_Piece;
};

}  // namespace vesk_fuzz
