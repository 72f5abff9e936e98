// The host's QuickTime container (MOV and MP4 over libavformat and libavcodec) on a file of the
// input's bytes, made through the host's factory as the host makes it: the path set, support
// asked, the AAF view of a supported file dumped whole, the sample index walked, and the first
// samples of every track provided (the pictures and sound decoded). Beyond no crash: every index
// entry of every track lies inside the file, a refused file gives no view and no index, and every AAF object is
// given back.
//
// Input: a choice byte (bit 0: the file is named .MP4, else .MOV), then the file.
#include <cstdint>
#include <string>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "fuzz_common.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/quicktime.h"

namespace {

using namespace lorn::id;
using vesk_fuzz::Require;

void Check(int32_t result) { Require(result >= 0); }

lorn::Host& TheHost() {
    static lorn::Host* host = [] {
        Require(lorn::RegisterHostComponent(CompID_qtMSPGuid, &lorn::CreateQuickTimeContainer));
        return new lorn::Host;
    }();
    return *host;
}

void View(Vesk::IMediaContainer2& container) {
    LornPtr<Vesk::IAAFClips> clips;
    if (container.GetAAFMasterClips(&clips) != LORN_OK) return;
    for (uint32_t i = 0; i < clips->Count(); ++i) {
        LornPtr<IAAFFile> file;
        if (clips->GetMetadata(i, &file) != LORN_OK) continue;
        std::string dump;
        Check(cravel::DumpFile(file.get(), cravel::DumpOptions{}, &dump));
        Check(file->Close());
    }
}

void Provide(Vesk::ISampleProvider2& provider, uint32_t track, uint64_t first) {
    LornPtr<Vesk::IAVBuffer> buffer;
    Check(TheHost().Factory()->CreateInstance(CompID_AVBuffer, nullptr, IID_IAVBuffer, buffer.OutArg()));
    Check(buffer->SetSampleRange(track, first, 1));
    provider.ProvideSampleRange(buffer.get(), track);
}

void Index(Vesk::IMediaContainer2& container, uint64_t fileSize) {
    LornPtr<Vesk::ISampleMapping> mapping;
    Check(container.GetSampleMapping(&mapping));
    Require(mapping.get() != nullptr);
    LornPtr<Vesk::ISampleProvider2> provider;
    mapping->QueryInterface(IID_ISampleProvider2, provider.OutArg());
    for (uint32_t track = 0; track < mapping->GetNumberOfTracks(); ++track) {
        uint64_t samples = 0;
        if (mapping->GetNumberOfSamples(track, &samples) != LORN_OK) continue;
        // Every entry: an index holds at most one a byte of the file, so the walk stays short.
        Require(samples <= fileSize, "a track holds at most one index entry a byte of the file");
        for (uint64_t i = 0; i < samples; ++i) {
            uint64_t bytes = 0, position = 0, properties = 0;
            if (mapping->GetSampleSize(track, i, &bytes) != LORN_OK ||
                mapping->GetSamplePosition(track, i, &position) != LORN_OK) {
                continue;
            }
            Require(position <= fileSize && bytes <= fileSize - position, "an index entry lies inside the file");
            mapping->GetSampleProperties(track, i, &properties, nullptr);
        }
        if (provider && samples > 0) {
            Provide(*provider.get(), track, 0);
            Provide(*provider.get(), track, samples - 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    const bool mp4 = (input.Byte() & 1) != 0;
    const std::string path = vesk_fuzz::Scratch::Get().Write(mp4 ? "0001AB.MP4" : "0001AB.MOV", input.Data(),
                                                             input.Size());
    const int live = cravel::LiveObjectCount();
    {
        LornPtr<Vesk::IMediaContainer2> container;
        Check(TheHost().Factory()->CreateInstance(CompID_qtMSPGuid, nullptr, IID_IMediaContainer2,
                                                  container.OutArg()));
        LornPtr<ILornString> text;
        Check(lorn::CreateString(&text));
        Check(text->SetText(kLornUTF8, path.c_str(), -1));
        Check(container->SetFilePath(text.get()));
        if (container->IsContainerSupported() == 1) {
            View(*container.get());
            Index(*container.get(), input.Size());
        } else {
            LornPtr<Vesk::ISampleMapping> mapping;
            Require(container->GetSampleMapping(&mapping) < 0 && mapping.get() == nullptr,
                    "a refused file gives no sample index");
            LornPtr<Vesk::IAAFClips> clips;
            Require(container->GetAAFMasterClips(&clips) < 0 && clips.get() == nullptr, "a refused file gives no view");
        }
    }
    Require(cravel::LiveObjectCount() == live, "every AAF object is given back");
    return 0;
}
