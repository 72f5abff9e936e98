// The long-GOP API's AVC-Intra mode against Kelvar.dylib and x264 --avcintra-class on the same ten
// noisy 1080-line testsrc2 frames, per class (50 1080/50i, 100 1080/50i, 200 1080/25p) with one and
// all workers. One row runs all three; it reports each frame rate, the mode's ratio to each (above 1
// is faster) and the PSNR of each decode against the 4:2:2 source (ffmpeg's psnr filter). The mode
// and Kelvar code the same v210 frames in memory (class 50 scaling them itself); x264 reads files as
// a whole process, start-up included.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include "avc_intra_whole_frames.h"
#include "avci_mode/avci_mode.h"
#include "kelvar/avc_intra_encoder.h"

namespace {

using namespace avci_bench;

struct KelvarApi {
    KelvarApi() {
        library = dlopen(KELVAR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        open = reinterpret_cast<decltype(open)>(dlsym(library, "AVCIntraOpenEncoder"));
        encode = reinterpret_cast<decltype(encode)>(dlsym(library, "AVCIntraEncodeAFrame"));
        parameterSets = reinterpret_cast<decltype(parameterSets)>(dlsym(library, "AVCIntraGetParameterSet"));
        streamSize = reinterpret_cast<decltype(streamSize)>(dlsym(library, "AVCIntraGetStreamSize"));
        close = reinterpret_cast<decltype(close)>(dlsym(library, "AVCIntraCloseEncoder"));
    }
    void* library = nullptr;
    AVCIntraEncoder* (*open)(int32_t, int32_t) = nullptr;
    int32_t (*encode)(AVCIntraEncoder*, const void*, void*, uint64_t, int32_t, int32_t) = nullptr;
    int32_t (*parameterSets)(AVCIntraEncoder*, uint8_t*) = nullptr;
    int32_t (*streamSize)(AVCIntraEncoder*, int32_t*) = nullptr;
    int32_t (*close)(AVCIntraEncoder*) = nullptr;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// One pass of the mode over the clip (frame 0 with its parameter sets); answers its seconds.
double ModePass(int32_t code, int threads, const Clip& clip, std::vector<uint8_t>* stream, int* failures) {
    AvcuEncInfo info{static_cast<int8_t>(threads), static_cast<AvcuEncType>(code)};
    AvcuEncoder* encoder = nullptr;
    if (avcuOpenEncoder(&info, &encoder) != AVCU_ENC_OK) return -1;
    auto* destination = static_cast<uint8_t*>(cpu_aligned_alloc(4 << 20, 16));
    stream->clear();
    const auto start = std::chrono::steady_clock::now();
    for (uint8_t* frame : clip.frames) {
        AvcuEncInput in{encoder, frame, AVCU_SOURCE_V210};
        AvcuEncOutput o{destination, 0, 0, 0, 0};
        *failures += avcuEncodeStream(&in, &o) != AVCU_ENC_OK;
        stream->insert(stream->end(), destination, destination + o.stream_size);
    }
    const double seconds = Seconds(start);
    cpu_aligned_free(destination);
    avcuCloseEncoder(encoder);
    return seconds;
}

double KelvarPass(const KelvarApi& k, int32_t code, int threads, int avcClass, const Clip& clip, std::vector<uint8_t>* stream,
                  int* failures) {
    AVCIntraEncoder* encoder = k.open(code, threads);
    if (!encoder) return -1;
    std::vector<uint8_t> sets(512);
    k.parameterSets(encoder, sets.data());
    int32_t bytes = 0;
    k.streamSize(encoder, &bytes);
    auto* destination = static_cast<uint8_t*>(cpu_aligned_alloc(4 << 20, 16));
    *stream = sets;
    const auto start = std::chrono::steady_clock::now();
    uint64_t n = 0;
    for (uint8_t* frame : clip.frames) {
        *failures += k.encode(encoder, frame, destination, n++, AVCINTRA_INPUT_V210, avcClass == 50) != 0;
        stream->insert(stream->end(), destination, destination + bytes);
    }
    const double seconds = Seconds(start);
    cpu_aligned_free(destination);
    k.close(encoder);
    return seconds;
}

// Arguments: worker count (0 all). The mode's and Kelvar's passes alternate, the first of each
// untimed; x264 runs once.
void BM_ModeKelvarX264(benchmark::State& state, int32_t code, int avcClass) {
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    static const Clip clip = MakeClip(true, 1920, 1080);
    static const KelvarApi kelvar;
    if (clip.frames.size() != kClipFrames || !kelvar.open) {
        for (auto _ : state) state.SkipWithError("no clip (ffmpeg) or no Kelvar.dylib");
        return;
    }
    std::vector<uint8_t> mode, theirs;
    int modeFailures = 0, kelvarFailures = 0;
    ModePass(code, threads, clip, &mode, &modeFailures);
    KelvarPass(kelvar, code, threads, avcClass, clip, &theirs, &kelvarFailures);
    double modeSeconds = 0, kelvarSeconds = 0;
    for (auto _ : state) {
        modeSeconds += ModePass(code, threads, clip, &mode, &modeFailures);
        kelvarSeconds += KelvarPass(kelvar, code, threads, avcClass, clip, &theirs, &kelvarFailures);
    }
    const std::string modeFile = TempFile("mode.264"), kelvarFile = TempFile("kelvar.264"), x264File = TempFile("x264.264");
    WriteFile(modeFile, mode);
    WriteFile(kelvarFile, theirs);
    const double x264Seconds = RunX264(avcClass, threads, clip, x264File);
    const double frames = static_cast<double>(state.iterations() * kClipFrames);
    const double fps = frames / modeSeconds, kelvarFps = frames / kelvarSeconds;
    const double x264Fps = x264Seconds > 0 ? kClipFrames / x264Seconds : 0;
    state.counters["threads"] = threads;
    state.counters["fps"] = fps;
    state.counters["kelvar_fps"] = kelvarFps;
    state.counters["x264_fps"] = x264Fps;
    state.counters["ratio_kelvar"] = fps / kelvarFps;
    state.counters["ratio_x264"] = x264Fps > 0 ? fps / x264Fps : 0;
    state.counters["failed_frames"] = modeFailures + kelvarFailures;
    state.counters["psnr"] = Psnr(modeFile, clip);
    state.counters["kelvar_psnr"] = Psnr(kelvarFile, clip);
    state.counters["x264_psnr"] = x264Seconds > 0 ? Psnr(x264File, clip) : -1;
}

}  // namespace

BENCHMARK_CAPTURE(BM_ModeKelvarX264, class50_1080i, 2, 50)->Arg(1)->Arg(0)->ArgName("threads")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModeKelvarX264, class100_1080i, 34, 100)->Arg(1)->Arg(0)->ArgName("threads")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModeKelvarX264, class200_1080p, 68, 200)->Arg(1)->Arg(0)->ArgName("threads")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
