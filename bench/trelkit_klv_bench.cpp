// The Trelkit KLV layer over a ~2 GB MXF file from ffmpeg (MPEG-2 pictures at 1080 lines and
// eight PCM channels), from the page cache, in one run: a scan that skips every value, and a
// reader -> writer copy to a second file; against `ffprobe -show_packets` (a scan that lists every
// packet) and `cp`.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "trelkit/klv/handler.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"

namespace {

std::string Folder() {
    const char* dir = std::getenv("TMPDIR");
    static const std::string folder =
        std::string(dir && *dir ? dir : "/tmp") + "/trelkit_klv_bench." + std::to_string(getpid());
    return folder;
}
std::string FilePath() { return Folder() + "/big.mxf"; }
std::string CopyPath() { return Folder() + "/copy.mxf"; }

// Made once by ffmpeg: 1000 frames, 40 seconds.
long long TheFile() {
    static const long long size = [] {
        const std::string f = Folder();
        // Noisy pictures, so each intra-coded frame is about 2 MB.
        const std::string make =
            "mkdir -p " + f + " && ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi "
            "-i sine=sample_rate=48000 -filter_complex '[0:v]noise=alls=60:allf=t[v];"
            "[1:a]pan=7.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0[a]' -map '[v]' -map '[a]' -frames:v 1000 "
            "-c:v mpeg2video -g 1 -q:v 1 -qmin 1 -b:v 400M -maxrate 400M -bufsize 40M -c:a pcm_s24le -shortest "
            "-f mxf " + FilePath() + " && cat " + FilePath() + " > /dev/null";
        if (std::system(make.c_str()) != 0) return -1LL;
        std::ifstream in(FilePath(), std::ios::binary | std::ios::ate);
        return static_cast<long long>(in.tellg());
    }();
    return size;
}

void Account(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * TheFile());
    state.counters["file_MB"] = static_cast<double>(TheFile()) / 1e6;
}

// Counts the top-level packets and declines every value, so the reader seeks over them.
struct Counter : DullKLVHandler {
    long long packets = 0;
    void endIndividualItem(const KLVKey&) override { ++packets; }
    void endLocalSet(const KLVKey&) override { ++packets; }
    void endFixedLengthPack(const KLVKey&) override { ++packets; }
};

void BM_SkippingScan(benchmark::State& state) {
    if (TheFile() < 0) return state.SkipWithError("no file");
    for (auto _ : state) {
        std::ifstream in(FilePath(), std::ios::binary);
        Counter counter;
        GenericKLVReader reader(&counter);
        reader.read(in);
        benchmark::DoNotOptimize(counter.packets);
        state.counters["packets"] = static_cast<double>(counter.packets);
    }
    Account(state);
}

void BM_ReaderWriterCopy(benchmark::State& state) {
    if (TheFile() < 0) return state.SkipWithError("no file");
    for (auto _ : state) {
        std::ifstream in(FilePath(), std::ios::binary);
        std::ofstream out(CopyPath(), std::ios::binary | std::ios::trunc);
        GenericKLVWriter writer(out);
        GenericKLVReader reader(&writer);
        reader.read(in);
        out.close();
        if (!out) {
            state.SkipWithError("write failed");
            break;
        }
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

void BM_FfprobeShowPackets(benchmark::State& state) {
    RunTool(state, "ffprobe -v error -show_packets " + FilePath() + " > /dev/null");
}
void BM_Cp(benchmark::State& state) { RunTool(state, "cp " + FilePath() + " " + CopyPath()); }

}  // namespace

BENCHMARK(BM_SkippingScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfprobeShowPackets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReaderWriterCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf " + Folder()).c_str());
    return 0;
}
