// Reading a 512 MiB file from the page cache through a buffered stream over the kit's file device
// (4096- and 65536-byte stream buffers, as the readers and a caller tuned for speed would build
// it) against `dd bs=4096` and `cat` of the same file, in one run. Every case counts the whole
// file as processed, so the rates compare directly.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <boost/iostreams/stream.hpp>

#include "trelkit/api/file_device.h"

namespace {

constexpr long long kMiB = 1 << 20;
constexpr long long kFileSize = 512 * kMiB;

std::string FilePath() {
    const char* dir = std::getenv("TMPDIR");
    static const std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/trelkit_file_device_bench." + std::to_string(getpid()) + ".bin";
    return path;
}

// Written once; every MiB differs, and the file is in the page cache before any case runs.
bool TheFile() {
    static const bool made = [] {
        std::FILE* out = std::fopen(FilePath().c_str(), "wb");
        if (!out) return false;
        std::vector<char> piece(kMiB);
        bool ok = true;
        for (long long i = 0; ok && i < kFileSize / kMiB; ++i) {
            std::memset(piece.data(), static_cast<int>(i * 37 & 0xFF), piece.size());
            ok = std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        }
        ok = std::fclose(out) == 0 && ok;
        std::atexit([] { std::remove(FilePath().c_str()); });
        return ok && std::system(("cat " + FilePath() + " > /dev/null").c_str()) == 0;
    }();
    return made;
}

void Account(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * kFileSize); }

// The stream's buffer size is the argument; the caller reads in 64 KiB pieces.
void BM_FamSourceStream(benchmark::State& state) {
    if (!TheFile()) return state.SkipWithError("no file");
    std::vector<char> piece(64 * 1024);
    for (auto _ : state) {
        trelkit::file_device device;
        device.open(FilePath(), std::ios_base::in | std::ios_base::binary, 16);
        boost::iostreams::stream<ostrel::fam_source> in(ostrel::fam_source(device), state.range(0));
        long long total = 0;
        while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) total += in.gcount();
        if (total != kFileSize) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(piece[total % piece.size()]);
    }
    Account(state);
}

void RunTool(benchmark::State& state, const std::string& command) {
    if (!TheFile()) return state.SkipWithError("no file");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("command failed");
            break;
        }
    }
    Account(state);
}

void BM_DdBs4096(benchmark::State& state) {
    RunTool(state, "dd if=" + FilePath() + " of=/dev/null bs=4096 status=none");
}
void BM_Cat(benchmark::State& state) { RunTool(state, "cat " + FilePath() + " > /dev/null"); }

}  // namespace

BENCHMARK(BM_FamSourceStream)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DdBs4096)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

BENCHMARK_MAIN();
