// Writing 1000 AVC-Intra 100 frames through the OP-Atom writer against a plain write loop of the
// same piece sizes to the same kind of file: the writer's cost on top of the disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vardo/create_mxf.h"
#include "vardo/mxf_utility.h"
#include "wendal/file_io.h"

namespace {

// Both cases take their frame size from the same standard and compression pair and write kFrames
// buffers filled with 0x5A. One sends them through CCreateMXFVideo on a stream from the file-I/O
// factory, the other straight to a file descriptor. Both report only frame payload as bytes
// processed, leaving header and footer out of the rate, and delete their file after the loop.
constexpr unsigned int kStandard = 0x010000B2;  // 625-line 50i
constexpr unsigned int kCompression = 0xCD00;   // AVC-Intra 100, 1080 lines
constexpr int kFrames = 1000;

// Each case passes its own name, so the two files never share a path within a run; the process id
// separates runs.
std::string TargetPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

void BM_OpAtomWriterAVCIntra100(benchmark::State& state) {
    const unsigned int frameSize = GetFrameDataSize(kStandard, kCompression);
    const std::string path = TargetPath("mxf_writer_bench.mxf");
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    if (!factory || frameSize == 0) {
        state.SkipWithError("no file-I/O factory or frame size");
        return;
    }
    IStreamPieceAllocator* allocator = nullptr;
    // The stream, buffer and writer are built anew in each pass, inside the timed region, so their
    // set-up counts towards the writer's cost.
    for (auto _ : state) {
        IStreamFileIO* stream = factory->GetStreamFileIO(0);
        allocator = stream->GetLocalStreamPieceAllocator();
        // One buffer serves all the writes of a pass, so allocation and fill are paid once and not
        // per frame.
        StreamPiece* frame = allocator->Allocate(frameSize);
        std::memset(frame->GetPointer(), 0x5A, frameSize);
        CCreateMXFVideo writer;
        // The name, standard, clip type and compression are all given before Open.
        writer.SetFilename(path.c_str());
        writer.SetVideoStandard(kStandard);
        writer.SetClipType(0x104);
        writer.SetCompType(kCompression);
        if (writer.Open(stream, true) != 0) {
            state.SkipWithError("Open failed");
            break;
        }
        for (int i = 0; i < kFrames; ++i) {
            // Write answers the number of bytes taken, so anything other than a whole frame counts
            // as a failure.
            if (writer.Write(frame) != frameSize) {
                state.SkipWithError("Write failed");
                break;
            }
        }
        // Close is timed and checked too, because a file that could not be finished is not a valid
        // run. It comes before the stream the writer was opened on is released.
        if (writer.Close() != 0) state.SkipWithError("Close failed");
        allocator->Deallocate(frame);
        allocator->Release();
        stream->Release();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(frameSize) * kFrames);
    factory->Release();
    unlink(path.c_str());
}

// The same bytes in the same pieces (header area, parameter-set block, frames, a footer of about
// the writer's size, the header again) written with plain POSIX calls.
void BM_PlainWriteSameBytes(benchmark::State& state) {
    const unsigned int frameSize = GetFrameDataSize(kStandard, kCompression);
    const std::string path = TargetPath("plain_bench.bin");
    // The buffers are filled once outside the loop, so only system calls are timed.
    std::vector<unsigned char> frame(frameSize, 0x5A);
    std::vector<unsigned char> header(0x8000, 0), block(kAVCIHeaderSize, 0), footer(400, 0);
    for (auto _ : state) {
        // O_TRUNC makes every pass start from an empty file, even though the path is reused.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        // The && chain stops at the first failure, and a short write counts as one instead of
        // being continued.
        bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size()) &&
                  ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
        for (int i = 0; ok && i < kFrames; ++i) ok = ::write(fd, frame.data(), frameSize) == frameSize;
        ok = ok && ::write(fd, footer.data(), footer.size()) == static_cast<ssize_t>(footer.size());
        // Going back to offset 0 overwrites the 32768 header bytes in place, so the file does not
        // grow.
        ok = ok && ::lseek(fd, 0, SEEK_SET) == 0 &&
             ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
        ::close(fd);
        if (!ok) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(frameSize) * kFrames);
    unlink(path.c_str());
}

}  // namespace

// The fixed count keeps the run bounded: 3 passes of 1000 frames for each case.
BENCHMARK(BM_OpAtomWriterAVCIntra100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainWriteSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
