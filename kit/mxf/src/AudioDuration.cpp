// Video frames against audio samples. At the 1000/1001 rates a frame holds a fractional number of
// samples, so the counts follow a fixed pattern that repeats every 8008 samples.
#include <cstdint>

#include "vardo/mxf_utility.h"

namespace {

constexpr long long kPattern = 8008;
constexpr unsigned int kHighRate = 96000;
// Above this the sample count (at most 2002 a frame, doubled) could overflow.
constexpr long long kMaxFrames = INT64_MAX / 4096;

// Sample at which each frame of a pattern starts, 48 kHz.
constexpr long long kStarts30[5] = {0, 1600, 3204, 4804, 6408};
constexpr long long kStarts60[10] = {0, 800, 1600, 2404, 3204, 4004, 4804, 5608, 6408, 7208};
constexpr long long kStarts24[4] = {0, 2004, 4004, 6008};
// From which sample on a frame of the 60000/1001 pattern counts as filled when converting back:
// frames 3 and 7 count two samples early. (At 30000/1001 the starts serve.)
constexpr long long kFilled60[10] = {0, 800, 1600, 2402, 3204, 4004, 4804, 5606, 6408, 7208};

template <size_t N>
long long Forward(long long frames, const long long (&starts)[N]) {
    return frames / static_cast<long long>(N) * kPattern + starts[frames % static_cast<long long>(N)];
}

template <size_t N>
long long Backward(long long samples, const long long (&filled)[N]) {
    const long long rest = samples % kPattern;
    long long k = 0;
    for (size_t i = 1; i < N; ++i) {
        if (filled[i] <= rest) k = static_cast<long long>(i);
    }
    return samples / kPattern * static_cast<long long>(N) + k;
}

long long SamplesAt48k(unsigned int videoStandard, long long frames) {
    if (frames < 0 || frames > kMaxFrames) return -1;
    switch (videoStandard) {
        case 0x0100007C:
        case 0x0200005E:
            return Forward(frames, kStarts30);
        case 0x0200007C:
            return Forward(frames, kStarts60);
        case 0x02000058:
            return Forward(frames, kStarts24);
        case 0x010000B2:
        case 0x02000099:
            return frames * 1920;
        case 0x020000B2:
            return frames * 960;
        default:
            return -1;
    }
}

}  // namespace

long long DurationToAudioSample(unsigned int videoStandard, long long frames, unsigned int samplingRate) {
    const long long samples = SamplesAt48k(videoStandard, frames);
    return samplingRate == kHighRate ? samples * 2 : samples;
}

unsigned int AudioSampleToDuration(unsigned int videoStandard, long long samples, unsigned int samplingRate) {
    if (samplingRate == kHighRate) samples >>= 1;
    long long frames;
    switch (videoStandard) {
        case 0x0100007C:
        case 0x0200005E:
            frames = samples < 0 ? 0 : Backward(samples, kStarts30);
            break;
        case 0x0200007C:
            frames = samples < 0 ? 0 : Backward(samples, kFilled60);
            break;
        case 0x02000058:
            frames = samples < 0 ? 0 : samples / 2002;
            break;
        case 0x010000B2:
        case 0x02000099:
            frames = samples < 0 ? 0 : samples / 1920;
            break;
        case 0x020000B2:
            frames = samples < 0 ? 0 : samples / 960;
            break;
        default:
            return 0xFFFFFFFF;
    }
    return static_cast<unsigned int>(frames);
}
