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

namespace ostwin_test {

// What the test factory and its clones share: counts and the faults to apply.
struct FactoryState {
    int clones = 0, factoryReleases = 0, streams = 0, streamReleases = 0;
    bool noStream = false;   // GetStreamFileIO answers null
    bool failSeeks = false;  // every stream Seek fails
};

// A stream file of the platform whose reads can be made to fail.
class FaultStream : public IStreamFileIO {
public:
    FaultStream(IStreamFileIO* real, std::shared_ptr<FactoryState> state) : mx_real(real), mx_state(std::move(state)) {}
    bool Open(const char* path, int flags) override { return mx_real->Open(path, flags); }
    bool Close() override { return mx_real->Close(); }
    long long Write(StreamPiece* piece, int tag, IFileIOTimeout* timeout) override {
        return mx_real->Write(piece, tag, timeout);
    }
    long long Read(StreamPiece* piece, IFileIOTimeout* timeout) override {
        return mx_real->Read(piece, timeout);
    }
    long long Seek(unsigned long long offset, int whence) override {
        return mx_state->failSeeks ? -1 : mx_real->Seek(offset, whence);
    }
    bool DataSync() override { return mx_real->DataSync(); }
    bool RegisterCallback(IFileIOCallback* callback) override { return mx_real->RegisterCallback(callback); }
    bool SetFileInfo(const SFileInfo* info) override { return mx_real->SetFileInfo(info); }
    IStreamPieceAllocator* GetTransferStreamPieceAllocator(IStreamFileIO* peer) override {
        return mx_real->GetTransferStreamPieceAllocator(peer);
    }
    IStreamPieceAllocator* GetLocalStreamPieceAllocator() override { return mx_real->GetLocalStreamPieceAllocator(); }
    unsigned long GetClusterSize() override { return mx_real->GetClusterSize(); }
    void Release() override {
        ++mx_state->streamReleases;
        mx_real->Release();
        delete this;
    }

private:
    IStreamFileIO* mx_real;
    std::shared_ptr<FactoryState> mx_state;
};

class TestFactory : public IFileIOFactory {
public:
    explicit TestFactory(std::shared_ptr<FactoryState> state = std::make_shared<FactoryState>())
        : mx_real(CFileIOMain::GetFactory(0, nullptr, 0)), mx_state(std::move(state)) {}
    ~TestFactory() override { mx_real->Release(); }
    FactoryState& state() { return *mx_state; }

    IFileIO* GetFileIO(bool option) override { return mx_real->GetFileIO(option); }
    IStreamFileIO* GetStreamFileIO(unsigned long option) override {
        if (mx_state->noStream) return nullptr;
        ++mx_state->streams;
        return new FaultStream(mx_real->GetStreamFileIO(option), mx_state);
    }
    IDirectoryScan* GetDirectoryScan() override { return mx_real->GetDirectoryScan(); }
    IDirectoryOp* GetDirectoryOp() override { return mx_real->GetDirectoryOp(); }
    IConnectionOp* GetConnectionOp() override { return nullptr; }
    unsigned long GetMediaType() override { return 0; }
    unsigned long GetClusterSize() override { return mx_real->GetClusterSize(); }
    IFileIOFactory* Clone() override {
        ++mx_state->clones;
        return new TestFactory(mx_state);
    }
    // The test's own instance lives on the stack; only clones are deleted here.
    void Release() override {
        ++mx_state->factoryReleases;
        delete this;
    }

private:
    IFileIOFactory* mx_real;
    std::shared_ptr<FactoryState> mx_state;
};

}  // namespace ostwin_test
