// The kit's random reader on a 2.9 GB ffmpeg OP1a file of about 10,000 partitions (2,750,000 small
// MPEG-2 pictures; ffmpeg starts a body partition about every 275 edit units): locating all
// partitions (random index pack, every pack and index segment read) and locating again on the
// unchanged file, and reading all essence by edit units; beside `ffmpeg -i f.mxf -c copy -f null -`
// on the same file, in one run. The file is made by ffmpeg (a concat of one 250-frame file) and
// read from the page cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "trelkit_concat_file.h"
#include "trelkit/mxf/reader.h"

namespace {

constexpr int kCopies = 11000;

std::string Folder() {
    static const std::string folder = trelkit_bench::ProcessFolder("trelkit_mxf_reader_bench");
    return folder;
}
std::string FilePath() { return Folder() + "/big.mxf"; }
long long FileSize() { return trelkit_bench::FileSize(FilePath()); }

bool TheFile() {
    static const bool made = trelkit_bench::MakeConcatFile(Folder(), FilePath(), kCopies);
    return made;
}

// Takes every essence element's bytes into one buffer.
class EssenceSink : public DullKLVHandler {
public:
    long long elements = 0;
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        if (key[4] != 0x01 || key[5] != 0x02) return false;
        if (m_Buffer.size() < length) m_Buffer.resize(length);
        buffer = m_Buffer.data();
        ++elements;
        return true;
    }

private:
    std::vector<unsigned char> m_Buffer;
};

void BM_LocatePartitionsTwice(benchmark::State& state) {
    if (!TheFile()) return state.SkipWithError("no file");
    size_t partitions = 0;
    for (auto _ : state) {
        std::ifstream in(FilePath(), std::ios::binary);
        MXFRandomReader reader;
        reader.open(in);
        reader.locatePartitions(false);
        partitions = reader.getPartitions().partitions.size();
        benchmark::DoNotOptimize(reader.getSegments().size());
    }
    state.counters["partitions"] = double(partitions);
}

void BM_ReadAllEssence(benchmark::State& state) {
    if (!TheFile()) return state.SkipWithError("no file");
    long long elements = 0;
    for (auto _ : state) {
        std::ifstream in(FilePath(), std::ios::binary);
        MXFRandomReader reader;
        EssenceSink sink;
        reader.setEssenceHandler(&sink);
        reader.open(in);
        reader.readEssence(0);
        elements = sink.elements;
    }
    state.counters["elements"] = double(elements);
    state.SetBytesProcessed(state.iterations() * FileSize());
}

void BM_FfmpegCopyToNull(benchmark::State& state) {
    if (!TheFile()) return state.SkipWithError("no file");
    const std::string command = "ffmpeg -v error -nostdin -i " + FilePath() + " -c copy -f null -";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize());
}

}  // namespace

BENCHMARK(BM_LocatePartitionsTwice)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadAllEssence)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FfmpegCopyToNull)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
