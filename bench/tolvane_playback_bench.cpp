// Tolvane clip playback through the sample provider: 1080p frames delivered per second, each
// prefetched four ahead and copied into a host buffer, beside
// `ffmpeg -i clip.mxf -map 0:v -c copy -f null -` reading the same file's pictures. The clip
// (120 stand-in frames, two sound tracks) is written once by the kit's driver.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <thread>

#include "clip_fixture.h"
#include "ffmpeg_frames.h"
#include "frame/lornids.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "tolvane_sample_provider.h"
#include "vesk_test/support.h"

namespace {

using Vesk::Impl::TolvaneSampleProvider;
using namespace tolvane_test;

// Measures how fast a sample provider delivers 120 frames when the host keeps requests four frames
// ahead of its reading, next to ffmpeg copying the same pictures. Each pass sets up the provider,
// primes the first requests, then takes the frames in order while topping up the requests, and
// cleans up. Both cases fetch the clip path before their timing starts, so writing the clip is not
// counted.
constexpr uint64_t kFrames = 120;
constexpr uint64_t kAhead = 4;

const std::string& ClipPath() {
    static const std::string path = [] {
        ClipSpec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.channels = 2;
        spec.frames = kFrames;
        const std::string out = vesk_test::ScratchDir() + "/bench.mxf";
        WriteTolvaneClip(spec, out);
        return out;
    }();
    return path;
}

void BM_ProviderFrames(benchmark::State& state) {
    lorn::Host host;
    LornPtr<Vesk::ISampleMapping> mapping;
    TolvaneSampleProvider::LornCreate(host.Unknown(), nullptr, IID_ISampleMapping, mapping.OutArg());
    // The cast holds because the object was made by this class's own LornCreate. The pointer is
    // borrowed: mapping keeps the reference.
    auto* provider = static_cast<TolvaneSampleProvider*>(mapping.get());
    provider->SetFilePath(VeskString(ClipPath().c_str()));
    uint64_t frames = 0;
    for (auto _ : state) {
        provider->Setup(0);
        // Requests frames 0 to 3. The loop below then asks for f + 4, so frame 0 brings in frame
        // 4, frame 115 brings in 119, and later frames ask for nothing. Each frame is requested
        // once per pass.
        for (uint64_t f = 0; f < kAhead; ++f) provider->PrefetchSampleRange(0, f, 1, 0);
        for (uint64_t f = 0; f < kFrames; ++f) {
            if (f + kAhead < kFrames) provider->PrefetchSampleRange(0, f + kAhead, 1, 0);
            LornPtr<Vesk::IAVBuffer> buffer;
            host.Factory()->CreateInstance(lorn::id::CompID_AVBuffer, nullptr, lorn::id::IID_IAVBuffer,
                                           buffer.OutArg());
            buffer->SetSampleRange(0, f, 1);
            int32_t result;
            // A frame still being read gives kNotReady, so the thread yields and asks again. Other
            // non-zero results end the benchmark.
            while ((result = provider->ProvideSampleRange(buffer.get(), 0)) == CScMXFFileTrelkit::kNotReady) {
                std::this_thread::yield();
            }
            if (result != 0) {
                state.SkipWithError("a frame was refused");
                return;
            }
        }
        frames += kFrames;
        provider->Cleanup(0);
    }
    // The count covers all passes, and the rate divides it by wall-clock time because of
    // UseRealTime.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProviderFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegCopy(benchmark::State& state) {
    const std::string command =
        "ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(ClipPath()) + " -map 0:v -c copy -f null -";
    vesk_bench::TimeFfmpegFrames(state, command, kFrames);
}
BENCHMARK(BM_FfmpegCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
