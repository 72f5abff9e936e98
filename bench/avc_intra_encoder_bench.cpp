// The AVC-Intra encoder's picture preparation per 1080-line frame: v210 unpacking, the 4:2:0 chroma
// filter and the 1920 -> 1440 scaling, each as its kernel on one thread and through the encoder's
// stages with one and with all workers (coders stubbed out, so only the preparation is timed), beside
// ffmpeg's v210 decoder, swscale's 1440-wide 4:2:0 conversion and x264's AVC-Intra 50 and 100 frame
// times. The outside programs run once each over ten frames, as whole processes (their start-up and
// file reading included); their rows report seconds per frame.
// Whole frames: classes 50 1080i, 100 1080i and 720p and 200 1080p coded from ten frames of ffmpeg's
// 10-bit 4:2:2 testsrc2, plain and with temporal noise, by the whole encoder (analysis, starting QP,
// coding pass and its QP retry loop) with one and all workers; x264 --avcintra-class codes the same
// frames in the same row. Each row reports both frame rates, their ratio (ours / x264's, above 1 is
// faster) and the PSNR of both decodes (ffmpeg's psnr filter against the 4:2:2 source). Class 50
// takes the full-width picture and scales it itself; x264 gets swscale's 1440x1080 4:2:0 frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "avc_intra_whole_frames.h"
#include "cpu/cpu.h"
#include "enc_records.h"
#include "kernels/conversion_stages.h"
#include "mb_setup.h"
#include "slice_coder.h"

namespace {

using namespace avci_bench;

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

// An encoder whose frame-level steps and slice coders the bench chooses (detection does nothing).
AVCIntraEncoder* OpenWith(int32_t type, int threads, EncInitialQpFn initialQp, EncTerminateFrameFn terminate,
                          EncPass1SliceFn pass1, EncPass2SliceFn pass2) {
    AVCIntraEncoder* e = AVCIntraOpenEncoderLib(type, threads);
    e->pool.initialQp = initialQp;
    e->pool.terminateFrame = terminate;
    for (int i = 0; i < e->threadCount; ++i) {
        e->pool.slices[i]->kernels.detect = NoDetect;
        e->pool.slices[i]->kernels.pass1Slice = pass1;
        e->pool.slices[i]->kernels.pass2Slice = pass2;
    }
    return e;
}

AVCIntraEncoder* OpenStubbed(int32_t type, int threads) { return OpenWith(type, threads, FixedQp, Fits, NoPass1, NoPass2); }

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

// ---- Whole frames through the coding pass and its QP loop.

// Plain testsrc2 leaves every class underfull even at the loop's lowest QP; with ffmpeg's temporal
// noise on top the loop has frames to fill.
const Clip& TestClip(bool noisy, bool hd) {
    static const Clip clips[4] = {MakeClip(false, 1920, 1080), MakeClip(true, 1920, 1080), MakeClip(false, 1280, 720),
                                  MakeClip(true, 1280, 720)};
    return clips[(noisy ? 1 : 0) + (hd ? 0 : 2)];
}

std::atomic<int64_t> gSlicePasses{0};
int32_t CountedPass2(EncSlice* s, int32_t sliceNumber) {
    ++gSlicePasses;
    return s->interlaced ? (s->is420 ? pass2_encode_one_slice_MBAFF_CABAC : pass2_encode_one_slice_MBAFF_CAVLC)(s, sliceNumber)
                         : (s->is420 ? pass2_encode_one_slice_CABAC : pass2_encode_one_slice_CAVLC)(s, sliceNumber);
}

// Arguments: worker count (0 all), noisy clip. One pass over the clip is one iteration; frame
// numbers run on, so only the first warm-up pass (untimed) sees the first picture's estimation and
// starting QP (later pictures are analysed for their modes and start from the previous QP). The last
// pass is written for the PSNR.
void BM_WholeFrames(benchmark::State& state, int32_t type, int avcClass, bool hd) {
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    const Clip& clip = TestClip(state.range(1) != 0, hd);
    if (clip.frames.size() != kClipFrames) {
        for (auto _ : state) state.SkipWithError("ffmpeg could not make the testsrc2 clip");
        return;
    }
    AVCIntraEncoder* e = AVCIntraOpenEncoderLib(type, threads);
    for (int i = 0; i < e->threadCount; ++i) e->pool.slices[i]->kernels.pass2Slice = CountedPass2;
    int32_t size = 0;
    AVCIntraGetStreamSizeLib(e, &size);
    std::vector<uint8_t> sets(512);
    AVCIntraGetParameterSetLib(e, sets.data());
    auto* out = static_cast<uint8_t*>(cpu_aligned_alloc(static_cast<size_t>(size), 16));
    std::vector<uint8_t> stream;
    uint64_t number = 0;
    int failures = 0, qpSum = 0;
    double fill = 0;
    auto pass = [&](bool keep) {
        stream.assign(sets.begin(), sets.end());
        qpSum = 0;
        fill = 0;
        for (uint8_t* frame : clip.frames) {
            failures += AVCIntraEncodeAFrameLib(e, frame, out, number++, AVCINTRA_INPUT_V210, avcClass == 50) != 0;
            qpSum += e->frame->frameQp;
            for (const SliceOutput& slice : e->frame->sliceOutputs) fill += slice.rbsp_length;
            if (keep) stream.insert(stream.end(), out, out + size);
        }
    };
    pass(false);
    gSlicePasses = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) pass(true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double passes = static_cast<double>(gSlicePasses) / 10 / static_cast<double>(state.iterations() * kClipFrames);
    const std::string ours = TempFile("ours.264"), theirs = TempFile("x264.264");
    FILE* f = std::fopen(ours.c_str(), "wb");
    if (f) {
        std::fwrite(stream.data(), 1, stream.size(), f);
        std::fclose(f);
    }
    const double x264Seconds = RunX264(avcClass, threads, clip, theirs);
    const double fps = static_cast<double>(state.iterations() * kClipFrames) / seconds;
    const double x264Fps = x264Seconds > 0 ? kClipFrames / x264Seconds : 0;
    state.counters["threads"] = threads;
    state.counters["fps"] = fps;
    state.counters["x264_fps"] = x264Fps;
    state.counters["fps_ratio"] = x264Fps > 0 ? fps / x264Fps : 0;
    state.counters["failed_frames"] = failures;
    state.counters["mean_qp"] = static_cast<double>(qpSum) / kClipFrames;
    state.counters["passes_per_frame"] = passes;
    state.counters["fill"] = fill / kClipFrames / e->frame->pictureBudget;  // slice bytes over the picture budget
    state.counters["psnr"] = Psnr(ours, clip);
    state.counters["x264_psnr"] = x264Seconds > 0 ? Psnr(theirs, clip) : -1;
    state.counters["frame_bytes"] = size;
    cpu_aligned_free(out);
    AVCIntraCloseEncoderLib(e);
}

void BM_WholeFramesClass50_1080i(benchmark::State& state) { BM_WholeFrames(state, 2, 50, true); }
void BM_WholeFramesClass100_1080i(benchmark::State& state) { BM_WholeFrames(state, 34, 100, true); }
void BM_WholeFramesClass100_720p(benchmark::State& state) { BM_WholeFrames(state, 41, 100, false); }
void BM_WholeFramesClass200_1080p(benchmark::State& state) { BM_WholeFrames(state, 68, 200, true); }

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
BENCHMARK(BM_WholeFramesClass50_1080i)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"threads", "noise"})->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFramesClass100_1080i)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"threads", "noise"})->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFramesClass100_720p)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"threads", "noise"})->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFramesClass200_1080p)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"threads", "noise"})->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
