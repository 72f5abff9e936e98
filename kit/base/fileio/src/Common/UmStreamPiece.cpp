/*
 * Keeps a buffer together with its valid size, and checks each copy in or out against that size
 * rather than the capacity. The allocator mallocs the buffer and frees it with the piece, while a
 * borrowed piece leaves its memory to the caller. The two kinds must go back by their own routes:
 * Deallocate also accepts a borrowed piece and would free memory that the piece does not own.
 */
#include "UmStreamPiece.h"

#include <cstdlib>
#include <cstring>

#include "Common/CreateNew.h"
#include "Common/Dv50Reorder.h"

namespace {

// True when [position, position + length) lies within `size` valid bytes.
bool InsideValid(unsigned long long position, long long length, long long size) {
    if (length < 0 || size < 0) return false;
    const auto valid = static_cast<unsigned long long>(size);
    // Subtracting from the size avoids the wraparound that position + length could have. With 100
    // valid bytes, position 90 allows length 10 but not 11, and position 100 allows only length 0.
    return position <= valid && static_cast<unsigned long long>(length) <= valid - position;
}

}  // namespace

CUmFileIOStreamPiece::CUmFileIOStreamPiece(unsigned char* buffer, long long size)
    : mx_buffer(buffer), mx_size(size), mx_capacity(size) {}

int CUmFileIOStreamPiece::Read(unsigned long long position, void* destination,
                               long long length) const {
    if (!destination || !mx_buffer || !InsideValid(position, length, mx_size)) return -1;
    std::memcpy(destination, mx_buffer + position, static_cast<size_t>(length));
    return 0;
}

int CUmFileIOStreamPiece::Write(unsigned long long position, const void* source,
                                long long length) {
    if (!source || !mx_buffer || !InsideValid(position, length, mx_size)) return -1;
    // The source may be part of this same buffer, so the copy has to allow overlap.
    std::memmove(mx_buffer + position, source, static_cast<size_t>(length));
    return 0;
}

int CUmFileIOStreamPiece::SetShufflingPattern(int pattern) {
    if (pattern < 0 || pattern > 2) return -1;
    mx_pattern = pattern;
    return 0;
}

int CUmFileIOStreamPiece::ClearShufflingPattern() {
    mx_pattern = 0;
    return 0;
}

void CUmFileIOStreamPiece::SetValidSize(long long size) {
    if (size < 0) size = 0;
    mx_size = size < mx_capacity ? size : mx_capacity;
}

// The valid size is taken as the frame size, so with pattern 1 or 2 anything but a whole frame
// gives -1.
int CUmFileIOStreamPiece::Shuffle() { return wendal::Dv50Reorder(mx_buffer, mx_size, mx_pattern); }

StreamPiece* CUmStreamPieceAllocator::Allocate(unsigned long size) {
    if (size == 0 || size > static_cast<unsigned long>(__LONG_LONG_MAX__)) return nullptr;
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (!buffer) return nullptr;
    auto* piece = CreateNew<CUmFileIOStreamPiece>(buffer, static_cast<long long>(size));
    // Without a piece nobody else knows the buffer, so it is freed here.
    if (!piece) std::free(buffer);
    return piece;
}

void CUmStreamPieceAllocator::Deallocate(StreamPiece* piece) {
    // Null and pieces of another class come out of the cast as null and are left alone.
    auto* own = dynamic_cast<CUmFileIOStreamPiece*>(piece);
    if (!own) return;
    std::free(own->mx_buffer);
    delete own;
}

void CUmStreamPieceAllocator::Release() { delete this; }

namespace {

// The platform's piece over memory it does not own.
class CBorrowedStreamPiece : public CUmFileIOStreamPiece {
public:
    using CUmFileIOStreamPiece::CUmFileIOStreamPiece;
    // Public, unlike the base's destructor, so that FreeBorrowedPiece can delete the piece.
    ~CBorrowedStreamPiece() override = default;
};

}  // namespace

namespace wendal {

StreamPiece* BorrowStreamPiece(unsigned char* buffer, unsigned long size) {
    if (!buffer || size == 0 || size > static_cast<unsigned long>(__LONG_LONG_MAX__)) return nullptr;
    return CreateNew<CBorrowedStreamPiece>(buffer, static_cast<long long>(size));
}

void FreeBorrowedPiece(StreamPiece* piece) { delete dynamic_cast<CBorrowedStreamPiece*>(piece); }

}  // namespace wendal
