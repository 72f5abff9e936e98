// Files in the MXF tests: a fixture with a scratch folder, the kit's stream file held for a test,
// and one piece handed to a writer call.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "mxf_test_util.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"

namespace mxf_test {

// A test whose files go to its own scratch folder.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = vesk_test::ScratchDir(); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// A stream file of the kit's file I/O, released at the end of the test.
struct Stream {
    Stream() : factory(CFileIOMain::GetFactory(0, nullptr, 0x8000)), io(factory->GetStreamFileIO(0)) {}
    ~Stream() {
        io->Release();
        factory->Release();
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    IFileIOFactory* factory;
    IStreamFileIO* io;
};

// Hands `bytes` to a writer call as one stream piece of the file I/O; returns what the call returns.
inline long long Put(IStreamFileIO* io, const Bytes& bytes, const std::function<long long(StreamPiece*)>& write) {
    IStreamPieceAllocator* allocator = io->GetLocalStreamPieceAllocator();
    StreamPiece* piece = allocator->Allocate(bytes.size());
    std::memcpy(piece->GetPointer(), bytes.data(), bytes.size());
    const long long n = write(piece);
    allocator->Deallocate(piece);
    allocator->Release();
    return n;
}

}  // namespace mxf_test
