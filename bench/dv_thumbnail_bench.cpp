// DV thumbnails per frame: the block-DC thumbnail of a 25-frame DV file, frame by frame, through
// BitmapGenerator into a stream piece, against ffmpeg decoding the same file scaled to 80x60
// (`ffmpeg -vf scale=80:60`, one process for all 25 frames, so its start-up is shared). Both
// count frames, so the rates compare directly. Families: 625 4:2:0, 625 50 Mb/s, 1080i50.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "galdor/bitmap_generator.h"
#include "wendal/file_io.h"

namespace {

// Both cases share one generated DV file per family: TheFile makes it on first use, keeps its
// bytes in memory and leaves it on disk until exit. The generator case walks the bytes in memory
// one fixed-size frame at a time, while the ffmpeg case hands the path on disk to a shell command.
// One iteration of either covers kFrames frames, and that product is reported as items, so the
// printed rates are per frame.
constexpr int kFrames = 25;

struct Family {
    const char* size;
    const char* pixfmt;
    // Fixed size of one frame, so frame i starts at i * frameBytes; a family 0 file must hold 25 *
    // 144000 = 3,600,000 bytes.
    unsigned long frameBytes;
};

// The row index is the benchmark argument, so a new row also needs the DenseRange bounds at the
// end widened.
const Family kFamilies[] = {
    {"720x576", "yuv420p", 144000},
    {"720x576", "yuv422p", 288000},
    {"1440x1080", "yuv422p", 576000},
};

// The process id keeps parallel runs apart and the index keeps families apart. The path is rebuilt
// on each call rather than stored, so TMPDIR must stay the same for the exit handler to find the
// files.
std::string FilePath(int family) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/dv_thumbnail_bench." + std::to_string(getpid()) + "." +
           std::to_string(family) + ".dv";
}

// The DV file of a family, made once with ffmpeg; empty when that failed.
const std::vector<unsigned char>& TheFile(int family) {
    static std::vector<unsigned char> files[std::size(kFamilies)];
    static bool made[std::size(kFamilies)] = {};
    // A static initializer runs once, so the handler is registered once however many families are
    // made. It tries every family's path; removing one that was never made just fails and is
    // ignored.
    static const int removedAtExit = std::atexit([] {
        for (size_t i = 0; i < std::size(kFamilies); ++i) std::remove(FilePath(static_cast<int>(i)).c_str());
    });
    (void)removedAtExit;
    if (!made[family]) {
        // Set before the attempt, so a failed ffmpeg run is not repeated: the vector stays empty
        // and later callers see that.
        made[family] = true;
        const Family& f = kFamilies[family];
        const std::string path = FilePath(family);
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + std::string(f.size) +
                                    ":rate=25 -frames:v " + std::to_string(kFrames) + " -pix_fmt " + f.pixfmt +
                                    " -c:v dvvideo -f dv " + path;
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(path, std::ios::binary);
            files[family].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files[family];
}

void BM_GaldorThumbnail(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    const auto& file = TheFile(family);
    const unsigned long frameBytes = kFamilies[family].frameBytes;
    // Frame pointers below are computed without further checks, so the file must hold exactly
    // kFrames frames; this also catches the empty result.
    if (file.size() != frameBytes * kFrames) return state.SkipWithError("no DV file");
    std::vector<unsigned char> bmp(kivo_middle_bitmap::kThumbFileSize);
    // The piece is laid over bmp's storage, which is why bmp[100] below reads the generator's
    // output. It is given back before bmp goes out of scope.
    StreamPiece* piece = wendal::BorrowStreamPiece(bmp.data(), bmp.size());
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            const kivo_middle_bitmap::BitmapGenerator generator(file.data() + i * frameBytes, frameBytes, false,
                                                                false);
            if (!generator.SetToStreamPiece(piece)) {
                state.SkipWithError("thumbnail failed");
                break;
            }
            benchmark::DoNotOptimize(bmp[100]);
        }
    }
    wendal::FreeBorrowedPiece(piece);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_FfmpegScale80x60(benchmark::State& state) {
    const int family = static_cast<int>(state.range(0));
    // Called to create the file as well as to check it, so this case also works when a filter
    // leaves the other one out.
    if (TheFile(family).empty()) return state.SkipWithError("no DV file");
    const std::string command = "ffmpeg -loglevel error -threads 1 -i " + FilePath(family) +
                                " -vf scale=80:60 -pix_fmt bgr24 -f rawvideo -y /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

// Argument: 0 = 625 4:2:0, 1 = 625 50 Mb/s, 2 = 1080i50.
BENCHMARK(BM_GaldorThumbnail)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Wall time is needed here because the decoding happens in a child process, outside this process's
// own CPU time.
BENCHMARK(BM_FfmpegScale80x60)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

BENCHMARK_MAIN();
