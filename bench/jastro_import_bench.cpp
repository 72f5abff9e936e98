// Importing a sparse OP-Atom file of 1,000,000 constant-size edit units with the Zorven reader,
// against mediainfo reading the same file: time of one import and the reader's memory growth.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mxf/mx_importer.h"
#include "test_mxf_writer.h"

namespace {

constexpr uint64_t kEditUnits = 1000000;
constexpr uint64_t kFrameSize = 1000;

const std::string& TheFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/jastro_import_bench." + std::to_string(getpid()) + ".mxf";
        jastro_test::WriteSparseOpAtom(p, kEditUnits, kFrameSize);
        std::atexit([] { std::remove(TheFile().c_str()); });
        return p;
    }();
    return path;
}

long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_Import(benchmark::State& state) {
    const std::string& path = TheFile();
    // Taken once: later calls of this function see the peak the first one reached.
    static const long before = PeakKiB();
    uint32_t runs = 0;
    for (auto _ : state) {
        MXF::MXImporter importer(path);
        if (importer.Import() != 0) {
            state.SkipWithError("import failed");
            return;
        }
        runs = importer.ClipTracks.empty() ? 0 : importer.ClipTracks[0].media->GetRunCount();
    }
    state.counters["runs"] = runs;
    state.counters["peak_growth_KiB"] = double(PeakKiB() - before);
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond);

void BM_Mediainfo(benchmark::State& state) {
    const std::string command = "mediainfo --Inform='Video;%FrameCount%' " + TheFile() + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mediainfo failed");
            return;
        }
    }
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    state.counters["child_peak_KiB"] = double(u.ru_maxrss);
}
BENCHMARK(BM_Mediainfo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
