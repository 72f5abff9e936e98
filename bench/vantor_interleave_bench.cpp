// The raw sample provider's interleave of three developed 16-bit planes into 16-bit RGB at
// 4096x2160, in MB/s of planes read, beside
// `ffmpeg -f rawvideo -pix_fmt gbrp16le -s 4096x2160 -i planes.raw -pix_fmt rgb48le -f null -`
// converting the same planes (ffmpeg needed at run time). The provider is set on a one-frame raw
// clip written by the tests' driver fixture, so the working size is the clip's.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "frame/lornids.h"
#include "raw_clip_fixture.h"
#include "vantor_raw_sample_provider.h"

namespace {

using Vesk::Impl::VantorRawSampleProvider;

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 2160;
constexpr uint64_t kPlaneBytes = uint64_t(kWidth) * kHeight * 2;
constexpr int kFfmpegFrames = 4;

// A developed pattern (seed 0), three planes one after the other (red, green, blue).
const std::vector<char>& Planes() {
    static const std::vector<char> planes = [] {
        std::vector<char> bytes(kPlaneBytes * 3);
        for (int p = 0; p < 3; ++p) {
            char* plane = bytes.data() + kPlaneBytes * p;
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const uint16_t sample = orvane_raw_dev::PlaneSample(0, p, x, y);
                    const uint64_t at = (uint64_t(y) * kWidth + x) * 2;
                    plane[at] = char(sample & 0xFF);
                    plane[at + 1] = char(sample >> 8);
                }
            }
        }
        return bytes;
    }();
    return planes;
}

void BM_ProviderInterleave(benchmark::State& state) {
    vantor_test::RawSpec spec;
    spec.profile = 0x321;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.frames = 1;
    const std::string clip = vantor_test::ClipPath("interleave", spec);
    lorn::Host host;
    LornPtr<Vesk::ISampleMapping> mapping;
    VantorRawSampleProvider::LornCreate(host.Unknown(), nullptr, IID_ISampleMapping, mapping.OutArg());
    auto* provider = static_cast<VantorRawSampleProvider*>(mapping.get());
    provider->SetFilePath(VeskString(clip.c_str()));
    uint64_t size = 0;
    if (provider->GetSampleSize(0, 0, &size) != 0 || size != kPlaneBytes * 3) {
        state.SkipWithError("the clip is not 4096x2160");
        return;
    }
    std::vector<char> planes = Planes();
    std::vector<char> rgb(size);
    for (auto _ : state) {
        char* destination = rgb.data();
        provider->ConvertRGBBuffer(&destination, planes.data(), planes.size());
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    // The last pixel holds the blue sample of the last plane position: the whole frame was done.
    const uint64_t last = size - 2;
    if (std::memcmp(rgb.data() + last, planes.data() + planes.size() - 2, 2) != 0) {
        state.SkipWithError("the interleaved frame is wrong");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(planes.size()));
}
BENCHMARK(BM_ProviderInterleave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FfmpegGbrp16ToRgb48(benchmark::State& state) {
    // ffmpeg's planar order is green, blue, red.
    const std::string path = vantor_test::Scratch() + "/planes.raw";
    {
        const std::vector<char>& planes = Planes();
        std::ofstream out(path, std::ios::binary);
        for (int frame = 0; frame < kFfmpegFrames; ++frame) {
            for (int p : {1, 2, 0}) out.write(planes.data() + kPlaneBytes * p, std::streamsize(kPlaneBytes));
        }
    }
    const std::string command = "ffmpeg -v error -nostdin -f rawvideo -pix_fmt gbrp16le -s 4096x2160 -i " +
                                vesk_test::ShellQuote(path) + " -pix_fmt rgb48le -f null -";
    for (auto _ : state) {
        if (vesk_test::Run(command).exitCode != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPlaneBytes * 3 * kFfmpegFrames));
}
BENCHMARK(BM_FfmpegGbrp16ToRgb48)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
