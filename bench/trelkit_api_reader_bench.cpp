// The API's random reader as the plug-ins open a clip, on a one-hour 25 fps ffmpeg OP1a file
// (90,000 small MPEG-2 pictures, a concat of one 250-frame file) through the kit's file stream:
// initialize(true) plus readIndex(0, true) against `ffprobe -show_packets`, and every frame read
// through readEssence against `dd bs=4096`, in one run. The file is read from the page cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/iostreams/stream.hpp>
#include <boost/make_shared.hpp>

#include "trelkit_concat_file.h"
#include "trelkit/api/file_device.h"
#include "trelkit/api/readers.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"

namespace {

// Compares a random-access MXF reader with command-line tools on one large file. Each benchmark
// first calls TheFile(), which builds the file on first use, outside the timed loop. The reader
// cases open a new reader in every pass, attach a handler, initialize, and then read the index or
// the essence, while the handler counts what it is given. The tool cases run a shell command per
// pass through Shell().
constexpr int kCopies = 360;  // of 250 frames: one hour at 25 fps

std::string Folder() {
    static const std::string folder = trelkit_bench::ProcessFolder("trelkit_api_reader_bench");
    return folder;
}
std::string FilePath() { return Folder() + "/hour.mxf"; }
long long FileSize() { return trelkit_bench::FileSize(FilePath()); }

// The result is kept for the whole process, so after a failed build every benchmark is skipped
// without trying again.
bool TheFile() {
    static const bool made = trelkit_bench::MakeConcatFile(Folder(), FilePath(), kCopies);
    return made;
}

typedef boost::iostreams::stream<ostrel::fam_source> FileStream;

boost::shared_ptr<TrelkitRandomReader> OpenClip() {
    trelkit::file_device device;
    device.open(FilePath(), std::ios_base::in, 0);
    // The 4096 is the stream's buffer size, the same block size as dd uses in BM_DdCopy.
    return createTrelkitRandomReader(boost::make_shared<FileStream>(ostrel::fam_source(device), 4096));
}

// Adds up the edit units covered by the index segments, so the total does not depend on how the
// index is split: two segments of 250 count the same as one of 500.
class Entries : public MXFIndexHandler {
public:
    long long count = 0;
    void startIndex() override {}
    void endIndex() override {}
    void handle(const MXFIndexTableSegment& segment) override { count += segment.IndexDuration; }
};

// Every picture read into one buffer of its own.
class Frames : public MXFGCEssenceHandler {
public:
    long long pictures = 0;
    bool wantsEssence(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        // Byte 13 of the key gives the item type: 0x15 is a generic container picture and 0x05 a
        // content package picture. Returning false turns down everything else, sound included.
        if (key[12] != 0x15 && key[12] != 0x05) return false;
        // The buffer only grows, so allocation stops once the largest picture has been seen. Its
        // contents last until the next accepted element, which overwrites them.
        if (m_Buffer.size() < length) m_Buffer.resize(length);
        buffer = m_Buffer.data();
        return true;
    }
    void pictureElement(const KLVKey&, const unsigned char*, uint64_t) override { ++pictures; }
    void soundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void changeBERLengthForm(uint8_t) override {}

private:
    std::vector<unsigned char> m_Buffer;
};

void Shell(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("command failed");
            break;
        }
    }
}

// Opening the file is part of the timed work. The handler is attached before readIndex, which
// feeds it, and the counter shows the last pass's total, not a sum over passes.
void BM_InitializeAndReadIndex(benchmark::State& state) {
    if (!TheFile()) return state.SkipWithError("no file");
    long long entries = 0;
    for (auto _ : state) {
        const auto reader = OpenClip();
        auto index = boost::make_shared<Entries>();
        reader->setIndexHandler(index);
        reader->initialize(true);
        reader->readIndex(0, true);
        entries = index->count;
    }
    state.counters["entries"] = double(entries);
}

void BM_FfprobeShowPackets(benchmark::State& state) {
    if (!TheFile()) return state.SkipWithError("no file");
    Shell(state, "ffprobe -v error -show_packets " + FilePath() + " > /dev/null");
}

// Pictures are stored in the handler's buffer and counted, never decoded. The rate uses the size
// of the whole file, as in BM_DdCopy, so the two figures compare directly.
void BM_ReadEveryFrame(benchmark::State& state) {
    if (!TheFile()) return state.SkipWithError("no file");
    long long pictures = 0;
    for (auto _ : state) {
        const auto reader = OpenClip();
        auto frames = boost::make_shared<Frames>();
        reader->setGCEssenceHandler(frames);
        reader->initialize(true);
        reader->readEssence(0);
        pictures = frames->pictures;
    }
    state.counters["pictures"] = double(pictures);
    state.SetBytesProcessed(state.iterations() * FileSize());
}

void BM_DdCopy(benchmark::State& state) {
    if (!TheFile()) return state.SkipWithError("no file");
    Shell(state, "dd if=" + FilePath() + " of=/dev/null bs=4096 status=none");
    state.SetBytesProcessed(state.iterations() * FileSize());
}

}  // namespace

// The tools run in child processes, whose work the benchmark's own CPU time would miss, so all
// four cases use wall-clock time.
BENCHMARK(BM_InitializeAndReadIndex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfprobeShowPackets)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ReadEveryFrame)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DdCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
