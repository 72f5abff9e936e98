// Doubles and helpers shared by the clip creator's tests: an allocator that counts what it hands
// out and takes back, and a file-I/O factory whose stream files can be told to fail.
#pragma once

#include <wendal/file_io.h>

#include <memory>
#include <set>

namespace ostwin_test {

// The platform's allocator, counting pieces; Deallocate of a piece it never gave is recorded.
class CountingAllocator : public IStreamPieceAllocator {
public:
    CountingAllocator() {
        mx_factory = CFileIOMain::GetFactory(0, nullptr, 0);
        mx_stream = mx_factory->GetStreamFileIO(0);
        mx_real = mx_stream->GetLocalStreamPieceAllocator();
    }
    ~CountingAllocator() {
        mx_real->Release();
        mx_stream->Release();
        mx_factory->Release();
    }
    StreamPiece* Allocate(unsigned long size) override {
        if (refuse) return nullptr;
        StreamPiece* piece = mx_real->Allocate(size);
        if (piece) live.insert(piece);
        ++allocated;
        return piece;
    }
    void Deallocate(StreamPiece* piece) override {
        ++deallocated;
        if (!live.erase(piece)) ++foreign;
        mx_real->Deallocate(piece);
    }
    void Release() override {}
    // A piece the test hands over without this allocator (made by the platform's allocator).
    StreamPiece* Loose(unsigned long size) { return mx_real->Allocate(size); }

    bool refuse = false;
    int allocated = 0, deallocated = 0, foreign = 0;
    std::set<StreamPiece*> live;

private:
    IFileIOFactory* mx_factory;
    IStreamFileIO* mx_stream;
    IStreamPieceAllocator* mx_real;
};

}  // namespace ostwin_test
