#pragma once

// The outside peer's side of a playback benchmark: one ffmpeg command run per iteration, its
// frames counted per second of wall time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "vesk_test/support.h"

namespace vesk_bench {

inline void TimeFfmpegFrames(benchmark::State& state, const std::string& command, uint64_t framesPerRun) {
    uint64_t frames = 0;
    for (auto _ : state) {
        if (vesk_test::Run(command).exitCode != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        frames += framesPerRun;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

}  // namespace vesk_bench
