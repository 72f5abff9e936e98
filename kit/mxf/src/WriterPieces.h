// What the OP-Atom and OP1b writers share about the pieces they build themselves: the stream's
// local allocator, the layouts' malloc'd buffers, and the queue of built pieces the stream has
// not yet reported written (the stream reports them in the order they were handed over).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "wendal/file_io.h"

namespace vardo {

// A local allocator of the stream, released on every way out of the scope.
class AllocatorScope {
public:
    explicit AllocatorScope(IStreamFileIO* stream)
        : mx_allocator(stream ? stream->GetLocalStreamPieceAllocator() : nullptr) {}
    ~AllocatorScope() {
        if (mx_allocator) mx_allocator->Release();
    }
    AllocatorScope(const AllocatorScope&) = delete;
    AllocatorScope& operator=(const AllocatorScope&) = delete;
    IStreamPieceAllocator* operator->() const { return mx_allocator; }
    explicit operator bool() const { return mx_allocator != nullptr; }

private:
    IStreamPieceAllocator* mx_allocator;
};

// Frees a malloc'd layout buffer on scope exit.
struct MallocScope {
    unsigned char* bytes = nullptr;
    ~MallocScope() { std::free(bytes); }
};

// Gives every built piece still waiting for its write back to the stream.
inline void FreePendingPieces(IStreamFileIO* stream, std::deque<StreamPiece*>& pending) {
    if (pending.empty()) return;
    AllocatorScope allocator(stream);
    if (!allocator) return;
    for (StreamPiece* piece : pending) allocator->Deallocate(piece);
    pending.clear();
}

// The stream has written the oldest built piece: give it back.
inline void ReleaseOldestPiece(IStreamFileIO* stream, std::deque<StreamPiece*>& pending) {
    if (!stream || pending.empty()) return;
    AllocatorScope allocator(stream);
    if (!allocator) return;
    allocator->Deallocate(pending.front());
    pending.pop_front();
}

// Company and product of 1 to 16 characters, a version of 1 to 4 and a product UID.
inline bool IsValidIdentification(const std::string& company, const std::string& product,
                                  const std::string& version, const unsigned char* productUID) {
    return !company.empty() && company.size() <= 16 && !product.empty() && product.size() <= 16 &&
           !version.empty() && version.size() <= 4 && productUID != nullptr;
}

// A read of the file's first cluster that failed or found nothing (`read`) is tried once more
// from the start after a sync, since written data can still be on its way to the file. The
// bytes read, or what the stream answered.
inline long long RetryFirstClusterRead(IStreamFileIO* stream, StreamPiece* piece, long long read) {
    if (read > 0) return read;
    stream->DataSync();
    stream->Seek(0, SEEK_SET);
    return stream->Read(piece, nullptr);
}

}  // namespace vardo
