// The kit's random reader on a 2.9 GB ffmpeg OP1a file of about 10,000 partitions (2,750,000 small
// MPEG-2 pictures; ffmpeg starts a body partition about every 275 edit units): locating all
// partitions (random index pack, every pack and index segment read) and locating again on the
// unchanged file, and reading all essence by edit units; beside `ffmpeg -i f.mxf -c copy -f null -`
// on the same file, in one run. The file is made by ffmpeg (a concat of one 250-frame file) and
// read from the page cache.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "trelkit/mxf/reader.h"

namespace {

constexpr int kCopies = 11000;

std::string Folder() {
    const char* dir = std::getenv("TMPDIR");
    static const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/trelkit_mxf_reader_bench." + std::to_string(getpid());
    return path;
}
std::string FilePath() { return Folder() + "/big.mxf"; }

long long FileSize() {
    std::ifstream in(FilePath(), std::ios::binary | std::ios::ate);
    return in ? static_cast<long long>(in.tellg()) : 0;
}

bool TheFile() {
    static const bool made = [] {
        const std::string folder = Folder();
        std::atexit([] { std::system(("rm -rf " + Folder()).c_str()); });
        if (std::system(("mkdir -p " + folder).c_str()) != 0) return false;
        const std::string small = folder + "/small.mxf";
        if (std::system(("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 250 -g 25 "
                         "-c:v mpeg2video -q:v 8 -f mxf " + small).c_str()) != 0) {
            return false;
        }
        {
            std::ofstream list(folder + "/list.txt");
            for (int i = 0; i < kCopies; ++i) list << "file '" << small << "'\n";
        }
        return std::system(("ffmpeg -v error -nostdin -y -f concat -safe 0 -i " + folder + "/list.txt -c copy -f mxf " +
                            FilePath()).c_str()) == 0 &&
               std::system(("cat " + FilePath() + " > /dev/null").c_str()) == 0;
    }();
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
