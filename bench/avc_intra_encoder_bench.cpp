// The AVC-Intra encoder's picture preparation per 1080-line frame: v210 unpacking, the 4:2:0 chroma
// filter and the 1920 -> 1440 scaling, each as its kernel on one thread and through the encoder's
// stages with one and with all workers (coders stubbed out, so only the preparation is timed), beside
// ffmpeg's v210 decoder, swscale's 1440-wide 4:2:0 conversion and x264's AVC-Intra 50 and 100 frame
// times. The outside programs run once each over ten frames, as whole processes (their start-up and
// file reading included); their rows report seconds per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cpu/cpu.h"
#include "enc_records.h"
#include "kernels/conversion_stages.h"

namespace {

constexpr int kToolFrames = 10;

const std::vector<uint8_t>& V210Frame() {
    static std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> v(5120 * 1080);
        std::mt19937 rng(1);
        for (size_t i = 0; i < v.size(); i += 4) {
            const uint32_t w = (rng() % 1024) | ((rng() % 1024) << 10) | ((rng() % 1024) << 20);
            std::memcpy(v.data() + i, &w, 4);
        }
        return v;
    }();
    return frame;
}

std::string TempFile(const char* name) { return std::string("/tmp/avci_bench_") + name; }

const std::string& V210File() {
    static std::string path = [] {
        const std::string p = TempFile("in.v210");
        FILE* f = std::fopen(p.c_str(), "wb");
        for (int i = 0; i < kToolFrames; ++i) std::fwrite(V210Frame().data(), 1, V210Frame().size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

void NoDetect(EncSlice*, int32_t) {}
void NoPass1(EncSlice*, int32_t) {}
int32_t NoPass2(EncSlice*, int32_t) { return 0; }
int32_t FixedQp(EncFrame*) { return 30; }
int32_t Fits(EncFrame*, uint8_t*, int32_t) { return 0; }

AVCIntraEncoder* OpenStubbed(int32_t type, int threads) {
    AVCIntraEncoder* e = AVCIntraOpenEncoderLib(type, threads);
    e->pool.initialQp = FixedQp;
    e->pool.terminateFrame = Fits;
    for (int i = 0; i < e->threadCount; ++i) {
        e->pool.slices[i]->kernels.detect = NoDetect;
        e->pool.slices[i]->kernels.pass1Slice = NoPass1;
        e->pool.slices[i]->kernels.pass2Slice = NoPass2;
    }
    return e;
}

int AllThreads() { return std::min(10, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))); }

// One slice record's kernel on the whole picture, one thread.
template <typename Prepare, typename Run>
void KernelRow(benchmark::State& state, int32_t type, Prepare prepare, Run run) {
    AVCIntraEncoder* e = OpenStubbed(type, 1);
    EncSlice* slice = e->pool.slices[0];
    slice->picture = e->frame->picture;
    slice->source = V210Frame().data();
    prepare(slice);
    for (auto _ : state) run(slice);
    AVCIntraCloseEncoderLib(e);
}

void BM_V210Unpack_Kernel(benchmark::State& state) {
    KernelRow(state, 35, [](EncSlice*) {}, [](EncSlice* s) { UYVY_V210ToYUV_SSE2(s, 0, 1, 0); });
}

void BM_Filter420_Kernel(benchmark::State& state) {
    KernelRow(state, 3, [](EncSlice* s) { UYVY_V210ToYUV_SSE2(s, 0, 1, 0); },
              [](EncSlice* s) { s->kernels.pic420(s, 0, 1, 0); });
}

void BM_Scale1920To1440_Kernel(benchmark::State& state) {
    KernelRow(state, 3, [](EncSlice* s) { UYVY_V210ToYUV_SSE2(s, 0, 1, 1); },
              [](EncSlice* s) { s->kernels.hfilterY(s, 0, 1); });
}

// Whole preparation through the stages: class 100 (unpacking only) and full-width class 50
// (unpacking, scaling, restoration, filtering, chroma scaling).
void BM_Stages(benchmark::State& state, int32_t type, int32_t fullWidth) {
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    AVCIntraEncoder* e = OpenStubbed(type, threads);
    int32_t size = 0;
    AVCIntraGetStreamSizeLib(e, &size);
    void* out = cpu_aligned_alloc(static_cast<size_t>(size), 16);
    uint64_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(AVCIntraEncodeAFrameLib(e, V210Frame().data(), out, frame++, AVCINTRA_INPUT_V210, fullWidth));
    }
    state.counters["threads"] = threads;
    cpu_aligned_free(out);
    AVCIntraCloseEncoderLib(e);
}

void BM_StagesClass100(benchmark::State& state) { BM_Stages(state, 35, 0); }
void BM_StagesClass50FullWidth(benchmark::State& state) { BM_Stages(state, 1, 1); }

// An outside command over kToolFrames frames, once; reports seconds per frame.
void Tool(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) state.SkipWithError(("failed: " + command).c_str());
        state.SetIterationTime(seconds / kToolFrames);
    }
}

std::string ThreadsOption(const benchmark::State& state) {
    return std::to_string(state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0)));
}

void BM_FfmpegV210Decode(benchmark::State& state) {
    Tool(state, "ffmpeg -nostdin -hide_banner -loglevel error -threads " + ThreadsOption(state) + " -f v210 -s 1920x1080 -i " +
                    V210File() + " -f rawvideo -pix_fmt yuv422p10le -y /dev/null");
}

void BM_FfmpegSwscaleTo1440x420(benchmark::State& state) {
    Tool(state, "ffmpeg -nostdin -hide_banner -loglevel error -threads " + ThreadsOption(state) + " -f v210 -s 1920x1080 -i " +
                    V210File() + " -vf scale=1440:1080 -f rawvideo -pix_fmt yuv420p10le -y /dev/null");
}

void BM_X264AvcIntra(benchmark::State& state, int avcClass) {
    const std::string yuv = TempFile(avcClass == 50 ? "in420.yuv" : "in422.yuv");
    const std::string prepare = "ffmpeg -nostdin -hide_banner -loglevel error -f v210 -s 1920x1080 -i " + V210File() +
                                (avcClass == 50 ? " -vf scale=1440:1080 -pix_fmt yuv420p10le" : " -pix_fmt yuv422p10le") +
                                " -f rawvideo -y " + yuv;
    if (std::system(prepare.c_str()) != 0) {
        for (auto _ : state) state.SkipWithError("ffmpeg could not prepare the x264 input");
        return;
    }
    Tool(state, "x264 --quiet --no-progress --threads " + ThreadsOption(state) + " --input-res " + (avcClass == 50 ? "1440x1080" : "1920x1080") +
                    (avcClass == 50 ? " --input-csp i420" : " --input-csp i422 --output-csp i422") +
                    " --input-depth 10 --output-depth 10 --fps 25 --avcintra-class " + std::to_string(avcClass) +
                    (avcClass == 50 ? " --interlaced --tff" : "") + " -o /dev/null " + yuv + " 2>/dev/null");
}

}  // namespace

BENCHMARK(BM_V210Unpack_Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter420_Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale1920To1440_Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StagesClass100)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StagesClass50FullWidth)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegV210Decode)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegSwscaleTo1440x420)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_X264AvcIntra, class50, 50)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_X264AvcIntra, class100, 100)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
