// Decoding 1080-line streams made by x264 at start-up (10-bit 4:2:2 AVC-Intra 100, and 8-bit 4:2:0
// long-GOP with B pyramids) through the decoder's public API, on one worker and on one per
// processor, beside ffmpeg decoding the same stream with the same thread count (-threads N -benchmark). Each row reports frames per second of both and
// their ratio (ours / ffmpeg's; above 1 is faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "avcu/avcu_decoder.h"

namespace {

// The streams measured: AVC-Intra 100 (1080 10-bit 4:2:2), long-GOP 1080 8-bit 4:2:0 with B pyramids,
// and 1080i 10-bit 4:2:2 long-GOP coded as frames (P and B slices of MBAFF frames are refused).
struct BenchStream {
    const char* name;
    int frames;
    const char* pix_fmt;
    const char* x264_options;
    uint32_t output_bytes_per_pixel;  // planar output bytes per luma sample, rounded up
};

constexpr BenchStream kStreams[] = {
    {"intra100", 24, "yuv422p10le",
     "--input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --avcintra-class 100", 4},
    {"longgop420", 48, "yuv420p",
     "--aud --nal-hrd vbr --pic-struct --vbv-maxrate 20000 --vbv-bufsize 20000 --weightp 0 --no-weightb"
     " --direct spatial --partitions i4x4,i8x8 --keyint 24 --bframes 3 --b-pyramid normal --ref 3",
     2},
    // 1080i 10-bit 4:2:2 long-GOP, coded as frames flagged interlaced.
    {"longgop422i", 48, "yuv422p10le",
     "--input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --fake-interlaced"
     " --aud --nal-hrd vbr --pic-struct --vbv-maxrate 50000 --vbv-bufsize 50000 --weightp 0 --no-weightb"
     " --direct spatial --partitions i4x4,i8x8 --keyint 24 --bframes 2 --ref 2",
     4},
};

std::string RunCommand(const std::string& command, int* exit_code) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *exit_code = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    *exit_code = pclose(pipe);
    return output;
}

// The stream of each kind, made on first use.
const std::string& StreamPath(int kind) {
    static std::string paths[std::size(kStreams)];
    static bool made[std::size(kStreams)] = {};
    if (made[kind]) return paths[kind];
    made[kind] = true;
    const BenchStream& spec = kStreams[kind];
    const char* dir = std::getenv("TMPDIR");
    const std::string file = std::string(dir && *dir ? dir : "/tmp") + "/avc_decoder_bench." + spec.name + "." +
                             std::to_string(getpid()) + ".264";
    const std::string command = "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                                std::to_string(spec.frames) + " -pix_fmt " + spec.pix_fmt +
                                " -f rawvideo - | x264 --quiet --input-res 1920x1080 --fps 25 " + spec.x264_options +
                                " -o '" + file + "' - 2>&1";
    int code = 0;
    const std::string output = RunCommand(command, &code);
    if (code != 0) {
        std::fprintf(stderr, "could not make the %s stream:\n%s\n", spec.name, output.c_str());
        return paths[kind];
    }
    paths[kind] = file;
    return paths[kind];
}

std::vector<uint8_t> StreamBytes(int kind) {
    std::ifstream in(StreamPath(kind), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t ThreadsFor(int64_t argument) {
    return argument == 0 ? GetOnlineProcessorCount() : static_cast<uint32_t>(argument);
}

// ffmpeg's real time for decoding the stream with `threads` threads, best of three.
double FfmpegSeconds(int kind, uint32_t threads) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        int code = 0;
        const std::string output = RunCommand("ffmpeg -nostdin -hide_banner -benchmark -threads " +
                                                  std::to_string(threads) + " -i '" + StreamPath(kind) +
                                                  "' -f null - 2>&1",
                                              &code);
        const size_t at = output.find("rtime=");
        if (code != 0 || at == std::string::npos) return 0;
        const double seconds = std::atof(output.c_str() + at + 6);
        if (best == 0 || seconds < best) best = seconds;
    }
    return best;
}

// Feeds the whole stream and collects every picture; the number of pictures written.
int DecodeOnce(AvcuDecoder* decoder, const std::vector<uint8_t>& stream, std::vector<uint8_t>* picture_bytes) {
    AvcuUserData user_data;
    AvcuPicture picture{picture_bytes->data(), &user_data, 0};
    AvcuStreamBuffer buffer{decoder, stream.data(), static_cast<uint32_t>(stream.size()), 1, 0};
    int pictures = 0;
    for (int calls = 0; calls < 100000; ++calls) {
        const uint32_t word = avcuDecodeStream(&buffer, &picture);
        if (word & avcuMsgError) return -1;
        if (!(word & avcuMsgBufferRefused)) buffer.size = 0;
        if (word & avcuMsgPictureReady) ++pictures;
        if (word & avcuMsgEndOfStream) break;
    }
    return pictures;
}

// The decoder is opened once; every iteration decodes the whole stream and resets.
void DecodeBenchmark(benchmark::State& state, int kind) {
    const int frames = kStreams[kind].frames;
    const std::vector<uint8_t> stream = StreamBytes(kind);
    if (stream.empty()) {
        state.SkipWithError("no stream (x264 and ffmpeg are needed)");
        return;
    }
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info;
    AvcuDecoder* decoder = nullptr;
    const uint32_t threads = ThreadsFor(state.range(0));
    if (avcuGetStreamInfo(&first, &info) != 0) {
        state.SkipWithError("no stream information");
        return;
    }
    info.thread_count = static_cast<uint8_t>(threads);
    info.output_fourcc = 0;
    info.flags = 0;
    info.timeout_ms = 60000;
    if (avcuOpenDecoder(&info, &decoder) != 0) {
        state.SkipWithError("the decoder did not open");
        return;
    }
    // Planar output: 16-bit 4:2:2 needs 4 bytes per luma sample, 8-bit 4:2:0 1.5 (2 taken).
    std::vector<uint8_t> picture_bytes(kStreams[kind].output_bytes_per_pixel * info.width * info.height + 64);
    // One decode first, so that every frame buffer has been touched before timing.
    bool ok = DecodeOnce(decoder, stream, &picture_bytes) > 0;
    avcuResetDecoder(decoder);
    int64_t short_runs = 0;
    for (auto _ : state) {
        if (!ok) break;
        const int pictures = DecodeOnce(decoder, stream, &picture_bytes);
        ok = pictures > 0;
        if (pictures != frames) ++short_runs;
        avcuResetDecoder(decoder);
    }
    if (!ok) state.SkipWithError("decoding failed");
    // Runs that delivered fewer pictures than the stream has (see the decoder's output order for
    // streams of IDR pictures without picture timing).
    state.counters["short_runs"] = static_cast<double>(short_runs);
    avcuCloseDecoder(decoder);
    const double ffmpeg_seconds = FfmpegSeconds(kind, threads);
    state.counters["threads"] = threads;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames) * state.iterations(), benchmark::Counter::kIsRate);
    if (ffmpeg_seconds > 0) state.counters["ffmpeg_fps"] = frames / ffmpeg_seconds;
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_AvcIntra100Decode(benchmark::State& state) { DecodeBenchmark(state, 0); }
void BM_AvcLongGop420Decode(benchmark::State& state) { DecodeBenchmark(state, 1); }
void BM_AvcLongGop422InterlacedDecode(benchmark::State& state) { DecodeBenchmark(state, 2); }

// 1: one worker; 0: one per processor.
BENCHMARK(BM_AvcLongGop420Decode)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvcIntra100Decode)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvcLongGop422InterlacedDecode)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints ours / ffmpeg's for every row after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto fps = run.counters.find("fps");
            const auto ffmpeg = run.counters.find("ffmpeg_fps");
            if (fps == run.counters.end() || ffmpeg == run.counters.end() || ffmpeg->second.value <= 0) continue;
            const double ours = fps->second.value;
            std::printf("%s: %.1f fps, ffmpeg %.1f fps, ratio %.2f\n", run.benchmark_name().c_str(), ours,
                        ffmpeg->second.value, ours / ffmpeg->second.value);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (int kind = 0; kind < static_cast<int>(std::size(kStreams)); ++kind) {
        if (!StreamPath(kind).empty()) std::remove(StreamPath(kind).c_str());
    }
    return 0;
}
