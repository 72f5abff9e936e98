// Decoding 1080-line streams made by x264 at start-up (AVC-Intra 100 1080p and 1080i, AVC-Intra 50,
// a 25 Mb/s long-GOP 1080p stream of noisy content, and the 4:2:0 and interlaced 4:2:2 long-GOP
// streams with B pyramids) beside ffmpeg on the same stream with the same thread count. The Steady
// rows decode 120 frames of noisy AVC-Intra 100 1080i and of the 25 Mb/s long-GOP stream (three
// references, and four with longer GOPs) at 1, 4 and 8 threads, where start-up no longer counts.
// Two kinds of rows: through the decoder's public API with the open and close inside every
// iteration (ffmpeg timed with -benchmark), and as whole processes (avcdec against ffmpeg, each
// under /usr/bin/time, paired runs, medians), which also report peak memory and check that both
// wrote the same pictures. Each row reports frames per second of both and their ratio (ffmpeg's
// time / ours; above 1 is faster); process rows add peak memory and its ratio (below 1 is leaner).
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "avcu/avcu_decoder.h"

namespace {

// The streams measured. `source` is the lavfi graph the frames come from; `size` the coded size.
struct BenchStream {
    const char* name;
    int frames;
    const char* size;
    const char* source;
    const char* pix_fmt;
    const char* x264_options;
    uint32_t output_bytes_per_pixel;  // planar output bytes per luma sample, rounded up
};

constexpr const char* kTestSource = "testsrc2=size=%s:rate=25";
// Film-grain-like noise over moving content, so that the long-GOP stream spends its bits on detail
// rather than on filler.
constexpr const char* kNoisySource = "testsrc2=size=%s:rate=25,noise=alls=24:allf=t+u";

constexpr BenchStream kStreams[] = {
    {"intra100", 24, "1920x1080", kTestSource, "yuv422p10le",
     "--input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --avcintra-class 100", 4},
    {"longgop420", 48, "1920x1080", kTestSource, "yuv420p",
     "--aud --nal-hrd vbr --pic-struct --vbv-maxrate 20000 --vbv-bufsize 20000 --weightp 0 --no-weightb"
     " --direct spatial --partitions i4x4,i8x8 --keyint 24 --bframes 3 --b-pyramid normal --ref 3",
     2},
    // 1080i 10-bit 4:2:2 long-GOP, coded as frames flagged interlaced.
    {"longgop422i", 48, "1920x1080", kTestSource, "yuv422p10le",
     "--input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --fake-interlaced"
     " --aud --nal-hrd vbr --pic-struct --vbv-maxrate 50000 --vbv-bufsize 50000 --weightp 0 --no-weightb"
     " --direct spatial --partitions i4x4,i8x8 --keyint 24 --bframes 2 --ref 2",
     4},
    {"intra100i", 24, "1920x1080", kTestSource, "yuv422p10le",
     "--input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --avcintra-class 100 --interlaced --tff",
     4},
    {"intra50", 24, "1440x1080", kTestSource, "yuv420p10le",
     "--input-depth 10 --output-depth 10 --avcintra-class 50 --interlaced --tff", 4},
    {"longgop25m", 48, "1920x1080", kNoisySource, "yuv420p",
     "--aud --nal-hrd vbr --pic-struct --bitrate 25000 --vbv-maxrate 25000 --vbv-bufsize 25000 --weightp 0"
     " --no-weightb --direct spatial --partitions i4x4,i8x8 --keyint 24 --bframes 3 --b-pyramid normal --ref 3",
     2},
    // Steady state: clips run for minutes, so 120 frames keep ffmpeg's start-up (probing, thread
    // set-up, about 0.6 s) from deciding the ratio as it does on 24-48 frames.
    {"intra100i_noisy_120", 120, "1920x1080", kNoisySource, "yuv422p10le",
     "--input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --avcintra-class 100 --interlaced --tff",
     4},
    {"longgop25m_120", 120, "1920x1080", kNoisySource, "yuv420p",
     "--aud --nal-hrd vbr --pic-struct --bitrate 25000 --vbv-maxrate 25000 --vbv-bufsize 25000 --weightp 0"
     " --no-weightb --direct spatial --partitions i4x4,i8x8 --keyint 24 --bframes 3 --b-pyramid normal --ref 3",
     2},
    // Four references and longer GOPs: a picture buffer of four frames, where peak memory is set.
    {"longgop25m_ref4_120", 120, "1920x1080", kNoisySource, "yuv420p",
     "--aud --nal-hrd vbr --pic-struct --bitrate 25000 --vbv-maxrate 25000 --vbv-bufsize 25000 --weightp 0"
     " --no-weightb --direct spatial --partitions i4x4,i8x8 --keyint 48 --bframes 3 --b-pyramid normal --ref 4",
     2},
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

std::string g_stream_paths[std::size(kStreams)];
bool g_stream_made[std::size(kStreams)] = {};

// The stream of each kind, made on first use.
const std::string& StreamPath(int kind) {
    std::string* paths = g_stream_paths;
    bool* made = g_stream_made;
    if (made[kind]) return paths[kind];
    made[kind] = true;
    const BenchStream& spec = kStreams[kind];
    const char* dir = std::getenv("TMPDIR");
    const std::string file = std::string(dir && *dir ? dir : "/tmp") + "/avc_decoder_bench." + spec.name + "." +
                             std::to_string(getpid()) + ".264";
    char source[160];
    std::snprintf(source, sizeof(source), spec.source, spec.size);
    const std::string command = std::string("ffmpeg -v error -nostdin -f lavfi -i ") + source + " -frames:v " +
                                std::to_string(spec.frames) + " -pix_fmt " + spec.pix_fmt +
                                " -f rawvideo - | x264 --quiet --input-res " + spec.size + " --fps 25 " +
                                spec.x264_options + " -o '" + file + "' - 2>&1";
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

// Every iteration opens a decoder, decodes the whole stream and closes it: what a caller pays.
void DecodeBenchmark(benchmark::State& state, int kind) {
    const int frames = kStreams[kind].frames;
    const std::vector<uint8_t> stream = StreamBytes(kind);
    if (stream.empty()) {
        state.SkipWithError("no stream (x264 and ffmpeg are needed)");
        return;
    }
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info;
    const uint32_t threads = ThreadsFor(state.range(0));
    if (avcuGetStreamInfo(&first, &info) != 0) {
        state.SkipWithError("no stream information");
        return;
    }
    info.thread_count = static_cast<uint8_t>(threads);
    info.output_fourcc = 0;
    info.flags = 0;
    info.timeout_ms = 60000;
    // Planar output: 16-bit 4:2:2 needs 4 bytes per luma sample, 8-bit 4:2:0 1.5 (2 taken).
    std::vector<uint8_t> picture_bytes(kStreams[kind].output_bytes_per_pixel * info.width * info.height + 64);
    bool ok = true;
    int64_t short_runs = 0;
    for (auto _ : state) {
        AvcuDecoder* decoder = nullptr;
        if (avcuOpenDecoder(&info, &decoder) != 0) {
            ok = false;
            break;
        }
        const int pictures = DecodeOnce(decoder, stream, &picture_bytes);
        avcuCloseDecoder(decoder);
        ok = pictures > 0;
        if (!ok) break;
        if (pictures != frames) ++short_runs;
    }
    if (!ok) state.SkipWithError("decoding failed");
    // Runs that delivered fewer pictures than the stream has.
    state.counters["short_runs"] = static_cast<double>(short_runs);
    const double ffmpeg_seconds = FfmpegSeconds(kind, threads);
    state.counters["threads"] = threads;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames) * state.iterations(), benchmark::Counter::kIsRate);
    if (ffmpeg_seconds > 0) state.counters["ffmpeg_fps"] = frames / ffmpeg_seconds;
    state.SetItemsProcessed(state.iterations() * frames);
}

// "taskset -c N " for the last processor this process may run on, or nothing. The processors of a
// virtual machine do not all run at one speed (a quarter apart has been seen), so one-thread rows
// run both decoders of a pair on the same one rather than wherever each lands.
std::string PinToOneProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "";
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) last = cpu;
    }
    if (last < 0) return "";
    const std::string pin = "taskset -c " + std::to_string(last) + " ";
    int code = 0;
    RunCommand(pin + "true 2>&1", &code);
    return code == 0 ? pin : "";
}

// Elapsed seconds and peak resident memory of one process, from /usr/bin/time.
struct ProcessCost {
    double seconds = 0;
    double peak_mb = 0;
    bool ok = false;
};

ProcessCost TimeProcess(const std::string& command) {
    int code = 0;
    const std::string output = RunCommand("/usr/bin/time -f 'process-cost %e %M' " + command + " 2>&1", &code);
    ProcessCost cost;
    const size_t at = output.rfind("process-cost ");
    if (code != 0 || at == std::string::npos) return cost;
    double kilobytes = 0;
    if (std::sscanf(output.c_str() + at, "process-cost %lf %lf", &cost.seconds, &kilobytes) != 2) return cost;
    cost.peak_mb = kilobytes / 1024.0;
    cost.ok = true;
    return cost;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// avcdec against ffmpeg as whole processes with the same thread count: paired runs writing to
// /dev/null, medians of each; then one run of each into files, compared byte for byte.
void ProcessBenchmark(benchmark::State& state, int kind) {
    const BenchStream& spec = kStreams[kind];
    const std::string& path = StreamPath(kind);
    if (path.empty()) {
        state.SkipWithError("no stream (x264 and ffmpeg are needed)");
        return;
    }
    const uint32_t threads = ThreadsFor(state.range(0));
    const std::string pin = threads == 1 ? PinToOneProcessor() : "";
    const std::string ours = pin + AVCDEC_PATH + " -t " + std::to_string(threads) + " " + Quote(path);
    const std::string theirs = pin + "ffmpeg -v error -nostdin -threads " + std::to_string(threads) + " -i " +
                               Quote(path) + " -f rawvideo -pix_fmt " + spec.pix_fmt;
    std::vector<double> our_seconds, our_mb, their_seconds, their_mb;
    bool ok = true;
    for (auto _ : state) {
        const ProcessCost a = TimeProcess(ours + " /dev/null");
        const ProcessCost b = TimeProcess(theirs + " -y /dev/null");
        if (!a.ok || !b.ok) {
            ok = false;
            break;
        }
        our_seconds.push_back(a.seconds);
        our_mb.push_back(a.peak_mb);
        their_seconds.push_back(b.seconds);
        their_mb.push_back(b.peak_mb);
    }
    if (!ok) {
        state.SkipWithError("a decoder failed");
        return;
    }
    // The same pictures from both.
    const std::string our_file = path + ".ours.yuv";
    const std::string their_file = path + ".ffmpeg.yuv";
    int code = 0;
    RunCommand(ours + " " + Quote(our_file) + " 2>&1", &code);
    const bool ours_written = code == 0;
    RunCommand(theirs + " -y " + Quote(their_file) + " 2>&1", &code);
    RunCommand("cmp -s " + Quote(our_file) + " " + Quote(their_file), &code);
    const bool same = ours_written && code == 0;
    std::remove(our_file.c_str());
    std::remove(their_file.c_str());
    if (!same) state.SkipWithError("the pictures differ from ffmpeg's");
    const double seconds = Median(our_seconds);
    const double ffmpeg_seconds = Median(their_seconds);
    state.counters["threads"] = threads;
    state.counters["fps"] = seconds > 0 ? spec.frames / seconds : 0;
    state.counters["ffmpeg_fps"] = ffmpeg_seconds > 0 ? spec.frames / ffmpeg_seconds : 0;
    state.counters["peak_mb"] = Median(our_mb);
    state.counters["ffmpeg_peak_mb"] = Median(their_mb);
    state.counters["same_pictures"] = same ? 1 : 0;
}

void BM_AvcIntra100Decode(benchmark::State& state) { DecodeBenchmark(state, 0); }
void BM_AvcLongGop420Decode(benchmark::State& state) { DecodeBenchmark(state, 1); }
void BM_AvcLongGop422InterlacedDecode(benchmark::State& state) { DecodeBenchmark(state, 2); }
void BM_AvcIntra100InterlacedDecode(benchmark::State& state) { DecodeBenchmark(state, 3); }
void BM_AvcIntra50Decode(benchmark::State& state) { DecodeBenchmark(state, 4); }
void BM_AvcLongGop25MbitDecode(benchmark::State& state) { DecodeBenchmark(state, 5); }
void BM_ProcessAvcIntra100(benchmark::State& state) { ProcessBenchmark(state, 0); }
void BM_ProcessAvcIntra100Interlaced(benchmark::State& state) { ProcessBenchmark(state, 3); }
void BM_ProcessAvcIntra50(benchmark::State& state) { ProcessBenchmark(state, 4); }
void BM_ProcessAvcLongGop25Mbit(benchmark::State& state) { ProcessBenchmark(state, 5); }
void BM_SteadyAvcIntra100InterlacedNoisy(benchmark::State& state) { ProcessBenchmark(state, 6); }
void BM_SteadyAvcLongGop25Mbit(benchmark::State& state) { ProcessBenchmark(state, 7); }
void BM_SteadyAvcLongGop25MbitRef4(benchmark::State& state) { ProcessBenchmark(state, 8); }

// 1: one worker; 8: eight; 0: one per processor.
BENCHMARK(BM_AvcLongGop420Decode)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvcIntra100Decode)->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvcIntra100InterlacedDecode)->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvcIntra50Decode)->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvcLongGop25MbitDecode)->Arg(1)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvcLongGop422InterlacedDecode)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessAvcIntra100)->Arg(1)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessAvcIntra100Interlaced)->Arg(1)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessAvcIntra50)->Arg(1)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessAvcLongGop25Mbit)->Arg(1)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// The steady-state rows: 120 frames, whole processes, five paired runs at 1, 4 and 8 threads.
BENCHMARK(BM_SteadyAvcIntra100InterlacedNoisy)
    ->Arg(1)->Arg(4)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SteadyAvcLongGop25Mbit)->Arg(1)->Arg(4)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SteadyAvcLongGop25MbitRef4)->Arg(1)->Arg(4)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The processor the figures were measured on: ratios to ffmpeg differ by 15-20 % between models.
std::string ProcessorModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line, name, family, model;
    const auto value = [&line]() {
        const size_t colon = line.find(':');
        return colon == std::string::npos ? std::string() : line.substr(line.find_first_not_of(" \t", colon + 1));
    };
    while (std::getline(in, line) && (name.empty() || family.empty() || model.empty())) {
        if (line.rfind("model name", 0) == 0) name = value();
        else if (line.rfind("cpu family", 0) == 0) family = value();
        else if (line.rfind("model", 0) == 0 && line.find("name") == std::string::npos) model = value();
    }
    if (name.empty()) return "unknown processor";
    return name + " (family " + family + ", model " + model + ")";
}

// The 1-minute load average when a row ends: a loaded machine shows in the figures.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "?" : one;
}

// Prints ours / ffmpeg's for every row after the usual report, with the processor and the load.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    bool ReportContext(const Context& context) override {
        std::printf("processor: %s, %ld processors online\n", ProcessorModel().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        const std::string processor = ProcessorModel();
        for (const Run& run : runs) {
            const auto fps = run.counters.find("fps");
            const auto ffmpeg = run.counters.find("ffmpeg_fps");
            if (fps == run.counters.end() || ffmpeg == run.counters.end() || ffmpeg->second.value <= 0) continue;
            const double ours = fps->second.value;
            std::printf("%s: %.1f fps, ffmpeg %.1f fps, ratio (ffmpeg time / ours) %.2f", run.benchmark_name().c_str(), ours,
                        ffmpeg->second.value, ours / ffmpeg->second.value);
            const auto peak = run.counters.find("peak_mb");
            const auto ffmpeg_peak = run.counters.find("ffmpeg_peak_mb");
            if (peak != run.counters.end() && ffmpeg_peak != run.counters.end() && ffmpeg_peak->second.value > 0) {
                std::printf("; peak memory %.0f MB, ffmpeg %.0f MB, ratio %.2f", peak->second.value,
                            ffmpeg_peak->second.value, peak->second.value / ffmpeg_peak->second.value);
            }
            std::printf("; %s, load %s\n", processor.c_str(), LoadAverage().c_str());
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
    // Only the streams the rows made: asking StreamPath would make the others just to remove them.
    for (const std::string& path : g_stream_paths) {
        if (!path.empty()) std::remove(path.c_str());
    }
    return 0;
}
