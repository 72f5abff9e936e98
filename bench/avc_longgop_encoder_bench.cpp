// The long-GOP encoder's picture conversion per 1080-line frame: the converters called directly, and
// through the encoder's own worker pool with one and with all workers (the picture tasks that come with slice coding are still empty, so a call
// times the conversion steps): v210 into a 4:2:2 class 50 slot, and v210 and YV16 into a 4:2:0
// class 12 slot with the field-based chroma filter. Beside them x264 --preset veryfast's frame time
// on the same picture (4:2:2 10-bit and 4:2:0 8-bit), once over ten frames as a whole process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "avcu/avcu_decoder.h"
#include "avcu/avcu_encoder.h"
#include "kernels/input_conversion.h"
#include "kernels/transform_quant.h"
#include "motion_estimation.h"

namespace {

constexpr int kToolFrames = 10;

int AllThreads() { return std::min(16, static_cast<int>(GetOnlineProcessorCount())); }

// Random 10-bit v210 and 8-bit YV16 pictures, 16-byte aligned.
uint8_t* Picture(bool yv16) {
    const size_t bytes = yv16 ? 1920 * 1080 * 2 : 5120 * 1080;
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(16, bytes));
    std::mt19937 rng(yv16 ? 2 : 1);
    for (size_t i = 0; i < bytes; i += 4) {
        const uint32_t w = yv16 ? rng() : (rng() % 1024) | ((rng() % 1024) << 10) | ((rng() % 1024) << 20);
        std::memcpy(p + i, &w, 4);
    }
    return p;
}

void BM_Conversion(benchmark::State& state, uint32_t code, uint32_t format) {
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    AvcuEncInfo info{static_cast<int8_t>(threads), code};
    AvcuEncoder* encoder = nullptr;
    if (avcuOpenEncoder(&info, &encoder) != 0) {
        for (auto _ : state) state.SkipWithError("open failed");
        return;
    }
    uint8_t* source = Picture(format == AVCU_SOURCE_YV16);
    auto* destination = static_cast<uint8_t*>(std::aligned_alloc(16, 4 << 20));
    AvcuEncInput in{encoder, source, format};
    AvcuEncOutput out{destination, 0, 0, 0, 0};
    for (auto _ : state) avcuEncodeStream(&in, &out);
    state.counters["threads"] = threads;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::free(destination);
    std::free(source);
    avcuCloseEncoder(encoder);
}

// The converters called directly on this thread, one band: what a frame costs without the pool.
void BM_Kernels(benchmark::State& state, bool yv16, bool c420) {
    uint8_t* source = Picture(yv16);
    auto* slot = static_cast<uint16_t*>(std::aligned_alloc(16, 1920 * 1088 * 2 * 2));
    auto* staging = static_cast<uint16_t*>(std::aligned_alloc(16, 1920 * 1080 * 2));
    const ConvertSource s{source, 1080};
    uint16_t* const planes[3] = {slot, slot + 1920 * 1088, slot + 1920 * 1088 + 960 * 1088};
    for (auto _ : state) {
        (yv16 ? convertYV16ToYUV : convertV210ToYUV)(&s, slot, c420 ? staging : nullptr, 0, 1);
        if (c420) convert422To420_1080i(staging, planes, 0, 1);
        benchmark::ClobberMemory();
    }
    std::free(staging);
    std::free(slot);
    std::free(source);
}

void BM_V210To422_Kernels(benchmark::State& state) { BM_Kernels(state, false, false); }
void BM_V210To420_Kernels(benchmark::State& state) { BM_Kernels(state, false, true); }
void BM_YV16To420_Kernels(benchmark::State& state) { BM_Kernels(state, true, true); }

void BM_V210To422(benchmark::State& state) { BM_Conversion(state, 0x100, AVCU_SOURCE_V210); }
void BM_V210To420(benchmark::State& state) { BM_Conversion(state, 0x180, AVCU_SOURCE_V210); }
void BM_YV16To420(benchmark::State& state) { BM_Conversion(state, 0x180, AVCU_SOURCE_YV16); }

// x264 over ten frames of ffmpeg's testsrc2, once, as a whole process; reports seconds per frame.
void BM_X264Veryfast(benchmark::State& state, bool tenBit422) {
    const std::string threads = std::to_string(state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0)));
    const std::string yuv = std::string("/tmp/longg_bench_") + (tenBit422 ? "422p10.yuv" : "420p.yuv");
    const std::string prepare = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                                std::to_string(kToolFrames) + (tenBit422 ? " -pix_fmt yuv422p10le" : " -pix_fmt yuv420p") +
                                " -f rawvideo -y " + yuv;
    if (std::system(prepare.c_str()) != 0) {
        for (auto _ : state) state.SkipWithError("ffmpeg could not prepare the x264 input");
        return;
    }
    const std::string command = "x264 --quiet --no-progress --preset veryfast --threads " + threads +
                                " --input-res 1920x1080 --fps 25 --keyint 30 --bframes 2" +
                                (tenBit422 ? " --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10" : " --input-csp i420") +
                                " -o /dev/null " + yuv + " 2>/dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) state.SkipWithError(("failed: " + command).c_str());
        state.SetIterationTime(seconds / kToolFrames);
    }
}

}  // namespace

// Motion search and transform kernels per 1080-line picture on one thread: the P and B searches of
// a frame and of one field over testsrc2-like random texture moved by (0, -8), the block cost
// plain against SSE2 for 30 candidates per macroblock, and the 8x8 transform and quantiser over
// the picture's 32,640 luma 8x8 blocks, plain against SSE2.
std::vector<uint16_t> NoisePlane(int seed) {
    std::vector<uint16_t> plane(1920 * 1088);
    std::mt19937 rng(seed);
    for (auto& s : plane) s = static_cast<uint16_t>(rng() % 1024);
    return plane;
}

void BM_MotionSearch(benchmark::State& state) {
    const bool field = state.range(0) == 1, b = state.range(1) == 1;
    static const std::vector<uint16_t> ref = NoisePlane(3), ref1 = NoisePlane(4);
    static const std::vector<uint16_t> src = [] {
        std::vector<uint16_t> s(1920 * 1088);
        for (size_t i = 0; i < s.size(); ++i) s[i] = i >= 8 * 1920 ? ref[i - 8 * 1920] : 0;
        return s;
    }();
    std::vector<MbAnalysis> mbs(120 * 68);
    const MeRegion region{src.data(), 1920, 1088, 0, 1088, 2};
    for (auto _ : state) {
        int32_t cost = 0;
        if (b) {
            motion_estimation_b_picture(&region, ref.data(), {1, 0}, ref1.data(), {2, 0}, mbs.data(), field);
        } else {
            motion_estimation_p_picture(&region, ref.data(), {1, 0}, mbs.data(), field, 0, &cost);
        }
        benchmark::DoNotOptimize(cost);
    }
}

void BM_BlockCost(benchmark::State& state) {
    const longg::MotionKernels& k = state.range(0) ? longg::kMotionKernelsSse2 : longg::kMotionKernelsC;
    static const std::vector<uint16_t> ref = NoisePlane(5);
    uint8_t source[256];
    for (int i = 0; i < 256; ++i) source[i] = static_cast<uint8_t>(i & 63);
    for (auto _ : state) {
        int32_t sum = 0;
        for (int mb = 0; mb < 8160; ++mb) {
            const uint16_t* at = ref.data() + (mb / 120) * 16 * 1920 + (mb % 120) * 16;
            for (int c = 0; c < 30; ++c) sum += k.sad16x16(source, at, 1920, 4);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(k.build);
}

void BM_Transform8x8AndQuantiser(benchmark::State& state) {
    const longg::TransformKernels& k = state.range(0) ? longg::kTransformKernelsSse2 : longg::kTransformKernelsC;
    std::vector<int16_t> residual(1920 * 1088);
    std::mt19937 rng(6);
    for (auto& r : residual) r = static_cast<int16_t>(static_cast<int>(rng() % 2047) - 1023);
    int32_t mf[64], offsets[64] = {};
    for (int i = 0; i < 64; ++i) mf[i] = 8000 + 37 * i;
    for (auto _ : state) {
        alignas(16) int32_t coeffs[64];
        alignas(16) int16_t levels[64];
        for (int block = 0; block < 32640; ++block) {
            k.fdct8x8(residual.data() + (block / 240) * 8 * 1920 + (block % 240) * 8, 1920, coeffs);
            k.quantise(coeffs, levels, 64, 20, mf, offsets);
            benchmark::DoNotOptimize(levels);
        }
    }
    state.SetLabel(k.build);
}

BENCHMARK(BM_MotionSearch)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockCost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transform8x8AndQuantiser)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V210To422_Kernels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V210To420_Kernels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YV16To420_Kernels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V210To422)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V210To420)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YV16To420)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_X264Veryfast, yuv422p10, true)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_X264Veryfast, yuv420p, false)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
