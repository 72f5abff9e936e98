// One-file clip playback through the Kivo sample provider: sequential frames per second and the
// latency of a random seek (a request whose group is not cached, answered once the frame is
// delivered) on a 1080i 4:2:0 long-GOP clip (groups of 12, two B pictures), beside
// `ffmpeg -threads 2 -skip_loop_filter all -i clip.mxf -f null -` on the same file. The clip is
// written once by the kit's OP1b writer from x264 (x264, ffmpeg and sox needed at run time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>

#include "ffmpeg_frames.h"
#include "frame/lornids.h"
#include "kivo_sample_provider.h"
#include "lorn/host.h"
#include "one_file_fixtures.h"
#include "one_file_xml.h"

namespace {

using Vesk::Impl::KivoSampleProvider;
using namespace one_file_test;

constexpr unsigned int kFrames = 240;

const std::string& ClipPath() {
    static const std::string path = [] {
        ClipXmlSpec xml;
        xml.duration = std::to_string(kFrames);
        // The tests' 1080i clip, 8-bit 4:2:0 in groups of 12.
        ClipSpec spec = Interlaced1080(kFrames, 2, ClipXml(xml));
        spec.name = "bench";
        spec.pixelFormat = "yuv420p";
        spec.x264 = "--fake-interlaced --keyint 12 --min-keyint 12 --no-scenecut --bframes 2 --b-pyramid none "
                    "--b-adapt 0";
        const std::string out = mxf_test::ProcessFolder("kivo-playback-bench") + "/bench.mxf";
        WriteClip(out, spec, Encode(spec));
        return out;
    }();
    return path;
}

struct Player {
    lorn::Host host;
    LornPtr<KivoSampleProvider> provider;

    Player() {
        LornPtr<Vesk::ISampleProvider2> face;
        KivoSampleProvider::LornCreate(host.Unknown(), nullptr, IID_ISampleProvider2, face.OutArg());
        provider = dynamic_cast<KivoSampleProvider*>(face.get());
        provider->SetFilePath(VeskString(ClipPath().c_str()), nullptr);
    }

    // Asks for the frame and waits until it is delivered; false when it never comes.
    bool Frame(uint64_t frame) {
        LornPtr<Vesk::IAVBuffer> buffer;
        host.Factory()->CreateInstance(CompID_AVBuffer, nullptr, IID_IAVBuffer, buffer.OutArg());
        buffer->SetSampleRange(0, frame, 1);
        provider->PrefetchSampleRange(0, frame, 1, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (provider->ProvideSampleRange(buffer.get(), 0) != 0) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
};

void BM_SequentialFrames(benchmark::State& state) {
    Player player;
    uint64_t frames = 0;
    for (auto _ : state) {
        player.provider->Setup(0);
        for (uint64_t f = 0; f < kFrames; ++f) {
            if (!player.Frame(f)) {
                state.SkipWithError("a frame never came");
                return;
            }
        }
        frames += kFrames;
        state.PauseTiming();
        player.provider->Cleanup(0);
        state.ResumeTiming();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SequentialFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_RandomSeek(benchmark::State& state) {
    Player player;
    std::mt19937 random(5);
    for (auto _ : state) {
        state.PauseTiming();
        player.provider->Cleanup(0);
        player.provider->Setup(0);
        const uint64_t frame = random() % kFrames;
        state.ResumeTiming();
        if (!player.Frame(frame)) {
            state.SkipWithError("a frame never came");
            return;
        }
    }
}
BENCHMARK(BM_RandomSeek)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_FfmpegSequential(benchmark::State& state) {
    const std::string command = "ffmpeg -v error -threads 2 -skip_loop_filter all -i " +
                                vesk_test::ShellQuote(ClipPath()) + " -f null -";
    vesk_bench::TimeFfmpegFrames(state, command, kFrames);
}
BENCHMARK(BM_FfmpegSequential)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
