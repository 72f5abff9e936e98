/*
 * Fetches chosen pictures of a clip from its sample provider and appends their bytes to one file.
 * WriteFrames resolves the clip to a sample mapping, gets the provider from it and keeps its
 * requests between Setup and Cleanup. Each frame then passes through DeliverFrame, which announces
 * it, polls until the answer is something other than not ready, and copies the bytes out. The
 * first frame that fails ends the run, and the frames written before it stay in the file.
 */
#include "frames_command.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "clips_command.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"

namespace {

using namespace lorn::id;

// The positive answer of a provider whose frame is not decoded yet.
constexpr int32_t kNotReady = 0x0AEA0065;
// A frame not delivered within this long counts as lost; a decode normally takes milliseconds.
constexpr auto kPatience = std::chrono::seconds(60);

}  // namespace

// A success answer that carries no pointer also falls through to the plain query. That query's
// answer is returned as it stands, so WriteFrames can tell a missing interface from another
// failure.
int32_t QuerySampleProvider(Vesk::ISampleMapping* mapping, LornPtr<Vesk::ISampleProvider>* out) {
    LornPtr<Vesk::ISampleProvider2> second;
    if (mapping->QueryInterface(IID_ISampleProvider2, second.OutArg()) >= 0 && second) {
        *out = static_cast<Vesk::ISampleProvider*>(second.get());
        return LORN_OK;
    }
    return mapping->QueryInterface(IID_ISampleProvider, out->OutArg());
}

// The not-ready answer is positive, so callers must compare the result with 0 rather than test its
// sign. `out` changes only when 0 is returned.
int32_t DeliverFrame(lorn::Host& host, Vesk::ISampleProvider* provider, uint64_t frame, std::vector<uint8_t>& out) {
    LornPtr<Vesk::IAVBuffer> buffer;
    if (const int32_t result = host.Factory()->CreateInstance(CompID_AVBuffer, nullptr, IID_IAVBuffer,
                                                              buffer.OutArg());
        result < 0) {
        return result;
    }
    // The range ties this buffer to track 0 and one frame; the prefetch below names the same
    // range.
    buffer->SetSampleRange(0, frame, 1);
    if (const int32_t result = provider->PrefetchSampleRange(0, frame, 1, 0); result < 0) {
        return result;
    }
    const auto until = std::chrono::steady_clock::now() + kPatience;
    int32_t result = kNotReady;
    // The provider is asked at least once, and the clock is read only after a not-ready answer.
    // When patience runs out, kNotReady is still in `result` and goes back to the caller.
    while ((result = provider->ProvideSampleRange(buffer.get(), 0)) == kNotReady &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (result != 0) {
        return result;
    }
    LornPtr<ILornBuffer> memory;
    void* data = nullptr;
    uint64_t size = 0;
    // A null data pointer passes only with size 0, which gives an empty `out`.
    if (buffer->GetMemory(&memory) < 0 || !memory || memory->GetData(&data) < 0 ||
        memory->GetState(nullptr, nullptr, &size, nullptr) < 0 || (data == nullptr && size != 0)) {
        return LORN_E_POINTER;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.assign(bytes, bytes + size);
    return 0;
}

namespace {

// Asks for the frame, waits until it is delivered and writes it; the last answer.
int32_t Deliver(lorn::Host& host, Vesk::ISampleProvider* provider, uint64_t frame, std::FILE* out) {
    std::vector<uint8_t> bytes;
    if (const int32_t result = DeliverFrame(host, provider, frame, bytes); result != 0) {
        return result;
    }
    std::printf("frame %llu: %zu bytes\n", static_cast<unsigned long long>(frame), bytes.size());
    // A short write becomes LORN_E_FAIL, so WriteFrames stops on it as on a failed delivery.
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() ? 0 : LORN_E_FAIL;
}

}  // namespace

int WriteFrames(vesk_host::Bundle& bundle, const char* clip, const char* out, const std::vector<uint64_t>& frames) {
    LornPtr<Vesk::ISampleMapping> mapping;
    if (const int status = FileSampleMapping(bundle, clip, std::addressof(mapping)); status != 0) {
        return status;
    }
    LornPtr<Vesk::ISampleProvider> provider;
    if (const int32_t result = QuerySampleProvider(mapping.get(), std::addressof(provider)); result == LORN_E_NOINTERFACE) {
        // A container that maps stored samples only: the host would decode them with its own codecs.
        std::fprintf(stderr,
                     "veskhost: %s: no decoded pictures here: its container's sample mapping has no sample "
                     "provider, so the bundle delivers its stored essence only; veskhost samples copies that\n",
                     clip);
        return 1;
    } else if (result < 0) {
        return FailOn(clip, "the sample provider", result);
    }
    if (const int32_t result = provider->Setup(0); result < 0) {
        return FailOn(clip, "Setup", result);
    }
    // Opening with "wb" empties an existing file, so this waits until the provider is set up. From
    // here on each way out calls Cleanup.
    std::FILE* file = std::fopen(out, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "veskhost: cannot write %s\n", out);
        provider->Cleanup(0);
        return 1;
    }
    // How many pictures the clip has, when its mapping lists them.
    uint64_t pictures = 0;
    // The count only enriches the failure message; a frame number beyond it is still put to the
    // provider.
    const bool counted = mapping->GetNumberOfTracks() > 0 && mapping->GetNumberOfSamples(0, &pictures) >= 0;
    int status = 0;
    for (uint64_t frame : frames) {
        if (const int32_t result = Deliver(bundle.Host(), provider.get(), frame, file); result != 0) {
            // The bundle logs its own reasons as it goes; the answer says how the delivery ended.
            std::string reason = result == kNotReady ? "still not decoded after " +
                                                           std::to_string(kPatience.count()) + " s"
                                                     : ResultText(result);
            // With 250 pictures, asking for frame 250 adds "0 to 249". Zero is handled apart
            // because `pictures - 1` would wrap.
            if (counted && frame >= pictures) {
                reason += pictures == 0 ? "; the clip has no pictures"
                                        : "; the clip has " + std::to_string(pictures) + " pictures, 0 to " +
                                              std::to_string(pictures - 1);
            }
            std::fprintf(stderr, "veskhost: %s: frame %llu not delivered: %s\n", clip,
                         static_cast<unsigned long long>(frame), reason.c_str());
            status = 1;
            break;
        }
    }
    // Closing flushes buffered bytes, so a write can still fail here. It is reported only if no
    // frame failed before.
    if (std::fclose(file) != 0 && status == 0) {
        std::fprintf(stderr, "veskhost: cannot write %s\n", out);
        status = 1;
    }
    provider->Cleanup(0);
    return status;
}
