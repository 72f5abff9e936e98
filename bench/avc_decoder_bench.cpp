// Decoding 1080-line 10-bit 4:2:2 AVC-Intra 100 (made by x264 at start-up) through the decoder's
// public API, on one worker and on one per processor, beside ffmpeg decoding the same stream with
// the same thread count (-threads N -benchmark). Each row reports frames per second of both and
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

constexpr int kFrames = 24;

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

// The stream, made once.
const std::string& StreamPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        const std::string file =
            std::string(dir && *dir ? dir : "/tmp") + "/avc_decoder_bench." + std::to_string(getpid()) + ".264";
        const std::string command =
            "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
            " -pix_fmt yuv422p10le -f rawvideo - | x264 --quiet --input-res 1920x1080 --fps 25 --input-csp i422"
            " --output-csp i422 --input-depth 10 --output-depth 10 --avcintra-class 100 -o '" +
            file + "' - 2>&1";
        int code = 0;
        const std::string output = RunCommand(command, &code);
        if (code != 0) {
            std::fprintf(stderr, "could not make the stream:\n%s\n", output.c_str());
            return std::string();
        }
        return file;
    }();
    return path;
}

std::vector<uint8_t> StreamBytes() {
    std::ifstream in(StreamPath(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t ThreadsFor(int64_t argument) {
    return argument == 0 ? GetOnlineProcessorCount() : static_cast<uint32_t>(argument);
}

// ffmpeg's real time for decoding the stream with `threads` threads, best of three.
double FfmpegSeconds(uint32_t threads) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        int code = 0;
        const std::string output = RunCommand("ffmpeg -nostdin -hide_banner -benchmark -threads " +
                                                  std::to_string(threads) + " -i '" + StreamPath() +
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
void BM_AvcIntra100Decode(benchmark::State& state) {
    const std::vector<uint8_t> stream = StreamBytes();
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
    // Planar 16-bit output of a 4:2:2 frame.
    std::vector<uint8_t> picture_bytes(4u * info.width * info.height + 64);
    // One decode first, so that every frame buffer has been touched before timing.
    bool ok = DecodeOnce(decoder, stream, &picture_bytes) > 0;
    avcuResetDecoder(decoder);
    int64_t short_runs = 0;
    for (auto _ : state) {
        if (!ok) break;
        const int pictures = DecodeOnce(decoder, stream, &picture_bytes);
        ok = pictures > 0;
        if (pictures != kFrames) ++short_runs;
        avcuResetDecoder(decoder);
    }
    if (!ok) state.SkipWithError("decoding failed");
    // Runs that delivered fewer pictures than the stream has (see the decoder's output order for
    // streams of IDR pictures without picture timing).
    state.counters["short_runs"] = static_cast<double>(short_runs);
    avcuCloseDecoder(decoder);
    const double ffmpeg_seconds = FfmpegSeconds(threads);
    state.counters["threads"] = threads;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
    if (ffmpeg_seconds > 0) state.counters["ffmpeg_fps"] = kFrames / ffmpeg_seconds;
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// 1: one worker; 0: one per processor.
BENCHMARK(BM_AvcIntra100Decode)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    if (!StreamPath().empty()) std::remove(StreamPath().c_str());
    return 0;
}
