// The raw clip engine over any bytes taken as a clip file: the parse step, then the first frames
// asked (one as look-ahead), delivered (developed, or refused with its reason), released and
// cancelled, with a scale change between. Bad input must give 1 or 6, never a crash, a hang or an
// allocation sized by the header; a parsed clip answers every frame it was asked for.
//
// Input: an MXF file.
#include <cstdint>
#include <thread>

#include "fuzz_common.h"
#include "lorn/host.h"
#include "raw_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vesk_fuzz::Require;
    using vantor::CScMXFFileTrelkit;
    const std::string path = vesk_fuzz::Scratch::Get().Write("clip.mxf", data, size);
    static lorn::Host host;
    CScMXFFileTrelkit engine(std::wstring(path.begin(), path.end()).c_str(), host.Factory(), nullptr, 1.0f);
    const int32_t result = engine.Parse();
    Require(result == 0 || result == 1 || result == 6, "the parse answers 0, 1 or 6");
    if (result != 0) return 0;
    const uint64_t frames = std::min<uint64_t>(engine.GetNumberOfSamples(0), 3);
    for (uint64_t j = 0; j < frames; ++j) engine.Request_Push_Back(0, j, 1, j == 2);
    for (uint64_t j = 0; j < frames; ++j) {
        if (j == 1) engine.SetWorkingScaleFactor(0.5f);
        uint8_t* out = nullptr;
        uint64_t bytes = 0;
        int32_t got;
        // Every asked frame ends developed or refused: the wait ends with its decode thread's work.
        while ((got = engine.GetDecodedBuffer(&out, &bytes, 0, j, 1)) == CScMXFFileTrelkit::kNotReady) {
            std::this_thread::yield();
        }
        if (got == CScMXFFileTrelkit::kFrameNotDelivered) {
            Require(!engine.FrameFailure(0, j, nullptr).empty(), "a frame not delivered says why");
        } else {
            Require(got == 0 && out != nullptr && bytes > 0 && bytes % 6 == 0,
                    "every asked frame is delivered as whole 16-bit RGB pixels");
            volatile uint8_t touch = out[bytes - 1];
            (void)touch;
        }
        engine.ReleaseDecodeBuffer(0, j);
    }
    engine.Request_Push_Back(0, 0, 1, false);
    engine.CancelPrefetchRange(0, 0, 1);
    engine.CancelAllPrefetchRange();
    return 0;
}
