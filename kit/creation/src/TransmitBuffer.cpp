/*
 * Holds one stream piece together with the allocator it came from, and gives the piece back
 * exactly once. The constructor allocates and fills the piece, moves hand both pointers on and
 * leave the source empty, and every release goes through reset(). A piece that arrives without an
 * allocator is released by DestroyPiece, which borrows a local allocator from a factory and its
 * stream.
 */
#include <ostwin/writer_interfaces.h>

#include <wendal/file_io.h>

#include <utility>

#include "CreatorError.h"

namespace kivo_middle_creator {

namespace {
constexpr const char kSource[] = "TransmitBuffer";
}

void DestroyPiece(StreamPiece* piece) {
    if (!piece) return;
    // Each object is got from the one before it, so they are released in reverse order, the
    // factory last.
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0);
    IStreamFileIO* stream = factory ? factory->GetStreamFileIO(0) : nullptr;
    IStreamPieceAllocator* allocator = stream ? stream->GetLocalStreamPieceAllocator() : nullptr;
    if (allocator) {
        allocator->Deallocate(piece);
        allocator->Release();
    }
    if (stream) stream->Release();
    if (factory) factory->Release();
}

TransmitBuffer::TransmitBuffer(IStreamPieceAllocator* allocator, const void* data,
                               unsigned long size)
    : mx_allocator(allocator) {
    mx_piece = allocator ? allocator->Allocate(size) : nullptr;
    if (!mx_piece) {
        mx_allocator = nullptr;
        OSTWIN_THROW("Allocate fail");
    }
    if (mx_piece->Write(0, data, static_cast<long long>(size)) < 0) {
        reset();  // the destructor of a throwing constructor does not run
        OSTWIN_THROW("Write Error:StreamPiece");
    }
}

TransmitBuffer::~TransmitBuffer() { reset(); }

TransmitBuffer::TransmitBuffer(TransmitBuffer&& other) noexcept
    : mx_allocator(std::exchange(other.mx_allocator, nullptr)),
      mx_piece(std::exchange(other.mx_piece, nullptr)),
      mx_indexFlags(other.mx_indexFlags),
      mx_temporalOffset(other.mx_temporalOffset),
      mx_keyFrameOffset(other.mx_keyFrameOffset) {}

TransmitBuffer& TransmitBuffer::operator=(TransmitBuffer&& other) noexcept {
    if (this != &other) {
        // The old piece goes back before the new pointers arrive; the self-move test above keeps
        // this from releasing the piece being moved.
        reset();
        mx_allocator = std::exchange(other.mx_allocator, nullptr);
        mx_piece = std::exchange(other.mx_piece, nullptr);
        mx_indexFlags = other.mx_indexFlags;
        mx_temporalOffset = other.mx_temporalOffset;
        mx_keyFrameOffset = other.mx_keyFrameOffset;
    }
    return *this;
}

void TransmitBuffer::SetStreamPiece(StreamPiece* piece) {
    // This also clears the allocator, so the new piece will later be released through
    // DestroyPiece.
    reset();
    mx_piece = piece;
}

void TransmitBuffer::SetFrameData(unsigned char flags, int temporalOffset, int keyFrameOffset) {
    mx_indexFlags = flags;
    mx_temporalOffset = temporalOffset;
    mx_keyFrameOffset = keyFrameOffset;
}

unsigned long long TransmitBuffer::GetSize() const {
    return mx_piece ? static_cast<unsigned long long>(mx_piece->GetSize()) : 0;
}

void TransmitBuffer::reset() {
    // Both members are cleared before the release, so a second call finds no piece and returns.
    StreamPiece* piece = std::exchange(mx_piece, nullptr);
    IStreamPieceAllocator* allocator = std::exchange(mx_allocator, nullptr);
    if (!piece) return;
    if (allocator)
        allocator->Deallocate(piece);
    else
        DestroyPiece(piece);
}

}  // namespace kivo_middle_creator
