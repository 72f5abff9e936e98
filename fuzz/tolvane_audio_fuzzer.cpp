// The Tolvane clip engine's sound delivery over any bytes taken as a clip file, as the sample
// provider asks for it: after the parse step, every audio track's samples from the start, a
// range running past the track's end, one past the end, and a picture track asked for sound.
// A delivery that succeeds hands over exactly the bytes asked for (count times the block
// alignment) to the copy, in the slot it names; a first sample past the end is refused.
//
// Input: a choice byte (the sample counts asked), then the MXF file.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "lorn/host.h"
#include "sc_mxf_file_trelkit.h"

namespace {

using vesk_fuzz::Require;

void Deliver(CScMXFFileTrelkit& engine, uint32_t track, uint64_t first, uint64_t count) {
    const TrackAudioFormat* format = engine.GetAudioFormat(track);
    uint8_t* out = nullptr;
    uint64_t size = 0;
    uint64_t copied = 0;
    const int32_t result = engine.GetAudioDecodedBuffer(&out, &size, track, first, count,
                                                        [&copied](const uint8_t* bytes, uint64_t length) {
                                                            if (length > 0) {
                                                                volatile uint8_t touch = bytes[length - 1];
                                                                (void)touch;
                                                            }
                                                            copied = length;
                                                            return 0;
                                                        });
    if (result != 0) return;
    Require(format != nullptr && out != nullptr, "a delivery names its slot");
    Require(size == count * format->BlockAlign && copied == size, "a delivery hands over exactly the bytes asked for");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    const std::string path = vesk_fuzz::Scratch::Get().Write("clip.mxf", input.Data(), input.Size());
    static lorn::Host host;
    CScMXFFileTrelkit engine(std::wstring(path.begin(), path.end()).c_str(), host.Factory(), nullptr, 1.0f);
    const int32_t result = engine.Parse();
    Require(result == 0 || result == 1 || result == 6, "the parse answers 0, 1 or 6");
    if (result != 0) return 0;
    // One frame's sound at 48 kHz and 23.98 to 60 frames a second, a whole second, or a few samples.
    static const uint64_t kCounts[] = {1601, 800, 48000, 3};
    const uint64_t count = kCounts[choice & 3];
    const uint64_t other = 1 + (choice >> 2) * 131u;
    for (uint32_t track = 0; track < engine.GetNumberOfTracks(); ++track) {
        const uint64_t samples = engine.GetNumberOfSamples(track);
        Deliver(engine, track, 0, count);
        Deliver(engine, track, 0, other);
        if (samples > 0) Deliver(engine, track, samples - 1, count);
        uint8_t* out = nullptr;
        uint64_t bytes = 0;
        if (engine.GetTrackType(track) == TrackInfo::kSound) {
            Require(engine.GetAudioDecodedBuffer(&out, &bytes, track, samples, 1) != 0,
                    "a first sample past the end is refused");
        }
    }
    engine.CancelAllPrefetchRange();
    return 0;
}
