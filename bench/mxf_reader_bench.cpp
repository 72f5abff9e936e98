// Reading every frame of a 2,000-frame AVC-Intra 100 OP-Atom file (1080 lines) from the page
// cache: frame by frame through the picture reader's frame fetch, in 1 MiB pieces through the
// reader's Read, and with `cat` and `dd bs=1M` of the same file, in one run. The goal is at least
// 0.9 times the outside programs' speed for both ways of reading.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vardo/create_mxf.h"
#include "vardo/mxf_utility.h"
#include "vardo/read_mxf_video.h"
#include "wendal/file_io.h"

namespace {

constexpr unsigned int kStandard = 0x010000B2;  // 625-line 50i
constexpr unsigned int kCompression = 0xCD00;   // AVC-Intra 100, 1080 lines
constexpr unsigned int kFrames = 2000;
constexpr unsigned long kReadPiece = 1 << 20;

std::string FilePath() {
    const char* dir = std::getenv("TMPDIR");
    static const std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/mxf_reader_bench." + std::to_string(getpid()) + ".mxf";
    return path;
}

// Streams and factories released with the scope.
struct Stream {
    Stream() : factory(CFileIOMain::GetFactory(0, nullptr, 0x8000)), io(factory ? factory->GetStreamFileIO(0) : nullptr) {}
    ~Stream() {
        if (io) io->Release();
        if (factory) factory->Release();
    }
    IFileIOFactory* factory;
    IStreamFileIO* io;
};

// The file, written once by the kit's own writer; its frames differ so no read can be skipped.
long long TheFile() {
    static long long size = [] {
        const unsigned int frameSize = GetFrameDataSize(kStandard, kCompression);
        Stream stream;
        if (!stream.io || frameSize == 0) return -1LL;
        IStreamPieceAllocator* allocator = stream.io->GetLocalStreamPieceAllocator();
        StreamPiece* block = allocator->Allocate(kAVCIHeaderSize);
        StreamPiece* frame = allocator->Allocate(frameSize);
        std::memset(block->GetPointer(), 0, kAVCIHeaderSize);
        CCreateMXFVideo writer;
        writer.SetFilename(FilePath().c_str());
        writer.SetVideoStandard(kStandard);
        writer.SetClipType(0x104);
        writer.SetCompType(kCompression);
        bool ok = writer.Open(stream.io, true) == 0 && writer.Write(block) == kAVCIHeaderSize;
        for (unsigned int i = 0; ok && i < kFrames; ++i) {
            std::memset(frame->GetPointer(), static_cast<int>(i & 0xFF), frameSize);
            ok = writer.Write(frame) == frameSize;
        }
        ok = writer.Close() == 0 && ok;
        allocator->Deallocate(block);
        allocator->Deallocate(frame);
        allocator->Release();
        if (!ok) return -1LL;
        // Into the page cache before any case runs.
        if (std::system(("cat " + FilePath() + " > /dev/null").c_str()) != 0) return -1LL;
        return static_cast<long long>(0x8000) + kAVCIHeaderSize + static_cast<long long>(frameSize) * kFrames;
    }();
    return size;
}

// Every case counts the bytes of the whole file as processed, so the rates compare directly.
void Account(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * TheFile());
}

bool OpenTheFile(CReadMXFVideo& reader, Stream& stream) {
    return reader.SetFilename(FilePath().c_str()) == 0 && reader.Open(stream.io, true) == 0 &&
           reader.GetDuration() == kFrames;
}

void BM_FrameFetch(benchmark::State& state) {
    if (TheFile() < 0) return state.SkipWithError("no file");
    for (auto _ : state) {
        Stream stream;
        CReadMXFVideo reader;
        if (!OpenTheFile(reader, stream)) {
            state.SkipWithError("Open failed");
            break;
        }
        for (unsigned int i = 0; i < kFrames; ++i) {
            unsigned char* data = nullptr;
            if (reader.GetFrameData(i, &data) != 0) {
                state.SkipWithError("GetFrameData failed");
                break;
            }
            benchmark::DoNotOptimize(data[i % 4096]);
            reader.ReleaseFrameData(data);
        }
        reader.Close();
    }
    Account(state);
}

void BM_Read(benchmark::State& state) {
    if (TheFile() < 0) return state.SkipWithError("no file");
    for (auto _ : state) {
        Stream stream;
        CReadMXFVideo reader;
        if (!OpenTheFile(reader, stream)) {
            state.SkipWithError("Open failed");
            break;
        }
        IStreamPieceAllocator* allocator = stream.io->GetLocalStreamPieceAllocator();
        StreamPiece* piece = allocator->Allocate(kReadPiece);
        long long total = 0;
        // Read closes the reader at the end of the file and answers -1 then.
        for (long long n; (n = reader.Read(piece)) > 0;) total += n;
        benchmark::DoNotOptimize(total);
        allocator->Deallocate(piece);
        allocator->Release();
    }
    Account(state);
}

void RunTool(benchmark::State& state, const std::string& command) {
    if (TheFile() < 0) return state.SkipWithError("no file");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("command failed");
            break;
        }
    }
    Account(state);
}

void BM_Cat(benchmark::State& state) { RunTool(state, "cat " + FilePath() + " > /dev/null"); }
void BM_DdOneMiB(benchmark::State& state) {
    RunTool(state, "dd if=" + FilePath() + " of=/dev/null bs=1M status=none");
}

}  // namespace

BENCHMARK(BM_FrameFetch)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DdOneMiB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(FilePath().c_str());
    return 0;
}
