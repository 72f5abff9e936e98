// An AVC long-GOP thumbnail: CAvcgCreateIcon on a 1080-line one-file clip (read the first five
// frames, decode the first picture, scale to 80x45, write the BMP and store it in the clip) against
// `ffmpeg -i c.mxf -vf scale=80:45 -frames:v 1` on the same file (a whole process each, as a
// thumbnail job would run it); beside them the decode-and-scale step alone on the frames in memory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "avc_stream_fixtures.h"
#include "galdor/avc_create_icon.h"

namespace {

using avc_fixtures::AccessUnits;
using avc_fixtures::Bytes;

std::string TempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/avc_thumbnail_bench." + std::to_string(getpid()) + "." + name;
}

struct Clip {
    std::string mxf;
    Bytes firstFrames;  // the first five access units back to back
    bool ok = false;
};

// A 25-frame 1080p25 8-bit clip from x264 in the kit's one-file form, made once.
const Clip& TheClip()
{
    static Clip clip;
    static bool made = false;
    if (made) return clip;
    made = true;
    static const int removedAtExit = std::atexit([] {
        std::remove(TempPath("mxf").c_str());
        std::remove(TempPath("264").c_str());
        std::remove(TempPath("bmp").c_str());
    });
    (void)removedAtExit;
    const std::string stream = TempPath("264");
    const std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 25 "
                                "-pix_fmt yuv420p -f yuv4mpegpipe - | x264 --quiet --demuxer y4m --aud --nal-hrd vbr "
                                "--pic-struct --vbv-maxrate 25000 --vbv-bufsize 25000 --weightp 0 --no-weightb "
                                "--direct spatial --partitions i4x4,i8x8 --bframes 2 --keyint 15 -o " + stream +
                                " - 2>/dev/null";
    if (std::system(command.c_str()) != 0) return clip;
    std::ifstream in(stream, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<Bytes> units = AccessUnits(bytes);
    if (units.size() != 25) return clip;
    for (size_t i = 0; i < 5; ++i) clip.firstFrames.insert(clip.firstFrames.end(), units[i].begin(), units[i].end());

    clip.mxf = TempPath("mxf");
    const bool written = avc_fixtures::WriteOneFileClip(clip.mxf, 0x02000099, 0x1000C100, units);
    clip.ok = written;
    return clip;
}

void BM_AvcgCreateIcon(benchmark::State& state)
{
    const Clip& clip = TheClip();
    if (!clip.ok) return state.SkipWithError("no clip (x264 and ffmpeg needed)");
    const kivo_middle_bitmap::ICON_INFO_Tag job{clip.mxf, TempPath("bmp"), 0};
    for (auto _ : state) {
        kivo_middle_bitmap::CAvcgCreateIcon icon;
        if (!icon.CreateIcon(job)) {
            state.SkipWithError("thumbnail failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AvcgCreateBmpData(benchmark::State& state)
{
    const Clip& clip = TheClip();
    if (!clip.ok) return state.SkipWithError("no clip (x264 and ffmpeg needed)");
    unsigned char out[kivo_middle_bitmap::kAvcgPixelBytes];
    for (auto _ : state) {
        kivo_middle_bitmap::CAvcgCreateIcon icon;
        if (icon.CreateBmpData(clip.firstFrames.data(), clip.firstFrames.size(), out) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out[100]);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FfmpegScale80x45(benchmark::State& state)
{
    const Clip& clip = TheClip();
    if (!clip.ok) return state.SkipWithError("no clip (x264 and ffmpeg needed)");
    const std::string command = "ffmpeg -nostdin -loglevel error -i " + clip.mxf +
                                " -vf scale=80:45 -frames:v 1 -pix_fmt bgr24 -f rawvideo -y /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_AvcgCreateIcon)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvcgCreateBmpData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegScale80x45)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

BENCHMARK_MAIN();
