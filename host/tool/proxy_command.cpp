/*
 * Opens one movie with a container component created on a local host and turns it into console
 * output plus an optional raw picture file. PrintProxy gives the container its path, asks whether
 * it is supported, and then uses it twice: PrintView takes its clip list, PrintTracks its sample
 * mapping. The mapping in turn yields the provider that fills the picture buffers. The first step
 * to fail ends the run, and its status goes back to the caller.
 */
#include "proxy_command.h"

#include <cstdio>
#include <string>

#include "aaf/AAF.h"
#include "clips_command.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "host/host_components.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"

namespace {

using namespace lorn::id;

// Dumps the metadata of clip 0 only. A nonzero result from the dump makes PrintProxy stop before
// the tracks.
int PrintView(Vesk::IMediaContainer2* container) {
    LornPtr<Vesk::IAAFClips> clips;
    if (const int32_t result = container->GetAAFMasterClips(&clips); result < 0) {
        return Fail("GetAAFMasterClips", result);
    }
    LornPtr<IAAFFile> file;
    if (const int32_t result = clips->GetMetadata(0, &file); result < 0) {
        return Fail("GetMetadata", result);
    }
    return PrintAAFDump(file.get());
}

int PrintTracks(lorn::Host& host, Vesk::ISampleMapping* mapping, const char* out) {
    const uint32_t tracks = mapping->GetNumberOfTracks();
    for (uint32_t track = 0; track < tracks; ++track) {
        uint64_t samples = 0;
        uint32_t channels = 0;
        mapping->GetNumberOfSamples(track, &samples);
        mapping->GetNumberOfChannels(track, &channels);
        uint64_t keys = 0;
        for (uint64_t sample = 0; sample < samples; ++sample) {
            uint64_t properties = 0;
            const int32_t result = mapping->GetSampleProperties(track, sample, &properties, nullptr);
            // A sample counts as key only if the query succeeded and bit 0x400 is set: 0x401
            // counts, 0x3FF does not.
            if (result == LORN_OK && (properties & 0x400) != 0) {
                ++keys;
            }
        }
        std::printf("Track %u: %s, %u channel(s), %llu samples, %llu key\n", track, track == 0 ? "picture" : "sound",
                    channels, static_cast<unsigned long long>(samples), static_cast<unsigned long long>(keys));
    }
    if (out == nullptr) {
        return 0;
    }
    LornPtr<Vesk::ISampleProvider2> provider;
    // Queried before the file is opened, because "wb" truncates: a mapping without a provider
    // leaves an existing output file untouched.
    if (const int32_t result = mapping->QueryInterface(IID_ISampleProvider2, provider.OutArg()); result < 0) {
        return Fail("the sample provider", result);
    }
    std::FILE* file = std::fopen(out, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "veskhost: cannot write %s\n", out);
        return 1;
    }
    uint64_t pictures = 0;
    mapping->GetNumberOfSamples(0, &pictures);
    int status = 0;
    // The first failure sets status and ends the loop, so the file is still closed below. With
    // zero pictures the output is an empty file.
    for (uint64_t sample = 0; sample < pictures && status == 0; ++sample) {
        LornPtr<Vesk::IAVBuffer> buffer;
        LornPtr<ILornBuffer> memory;
        void* data = nullptr;
        uint64_t size = 0;
        int32_t result = host.Factory()->CreateInstance(CompID_AVBuffer, nullptr, IID_IAVBuffer, buffer.OutArg());
        // One sample of track 0 per buffer. Each later call runs only after LORN_OK, so a positive
        // code also stops the chain, unlike the < 0 tests elsewhere.
        if (result == LORN_OK) result = buffer->SetSampleRange(0, sample, 1);
        if (result == LORN_OK) result = provider->ProvideSampleRange(buffer.get(), 0);
        if (result == LORN_OK) result = buffer->GetMemory(&memory);
        if (result == LORN_OK) result = memory->GetData(&data);
        if (result == LORN_OK) result = memory->GetDataSize(&size);
        if (result != LORN_OK) {
            status = Fail("ProvideSampleRange", result);
        } else if (std::fwrite(data, 1, size, file) != size) {
            std::fprintf(stderr, "veskhost: cannot write %s\n", out);
            status = 1;
        }
    }
    // Closing flushes buffered bytes, so a full disk may show up only here. The status test avoids
    // a second message after an earlier failure.
    if (std::fclose(file) != 0 && status == 0) {
        std::fprintf(stderr, "veskhost: cannot write %s\n", out);
        status = 1;
    }
    if (status == 0) {
        std::printf("Wrote %llu pictures to %s\n", static_cast<unsigned long long>(pictures), out);
    }
    return status;
}

}  // namespace

int PrintProxy(const char* path, const char* out) {
    if (!vesk_host::RegisterHostComponents()) {
        return Fail("registering the host components", LORN_E_OUTOFMEMORY);
    }
    // Declared before the container and mapping, so it is destroyed after them.
    lorn::Host host;
    LornPtr<Vesk::IMediaContainer2> container;
    if (const int32_t result = host.Factory()->CreateInstance(CompID_qtMSPGuid, nullptr, IID_IMediaContainer2,
                                                              container.OutArg());
        result < 0) {
        return Fail("creating the QuickTime container", result);
    }
    LornPtr<ILornString> text;
    // Short-circuiting keeps text from being used unless it was created.
    if (lorn::CreateString(&text) != LORN_OK || text->SetText(kLornUTF8, path, -1) != LORN_OK ||
        container->SetFilePath(text.get()) != LORN_OK) {
        return Fail("SetFilePath", LORN_E_FAIL);
    }
    // Any answer other than exactly 1 gives exit status 3, apart from the 1 used for failures.
    if (container->IsContainerSupported() != 1) {
        std::fprintf(stderr, "veskhost: %s is not a MOV or MP4 file with a picture stream\n", path);
        return 3;
    }
    if (const int status = PrintView(container.get()); status != 0) {
        return status;
    }
    LornPtr<Vesk::ISampleMapping> mapping;
    if (const int32_t result = container->GetSampleMapping(&mapping); result < 0) {
        return Fail("GetSampleMapping", result);
    }
    return PrintTracks(host, mapping.get(), out);
}
