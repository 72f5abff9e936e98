#include "clips_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "host/volume.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"

namespace {

using namespace lorn::id;

LornPtr<ILornString> Text(const std::string& utf8) {
    LornPtr<ILornString> text;
    if (lorn::CreateString(&text) != LORN_OK || text->SetText(kLornUTF8, utf8.data(), -1) != LORN_OK) {
        text.Reset();
    }
    return text;
}

// The bundle's first volume component that supports `folder`.
int32_t SupportingVolume(vesk_host::Bundle& bundle, const std::string& folder, LornPtr<Vesk::IMediaVolume>* out) {
    std::vector<vesk_host::VolumeAnswer> answers;
    if (const int32_t result = vesk_host::AskVolumeComponents(bundle, folder, &answers); result < 0) {
        return result;
    }
    for (const vesk_host::VolumeAnswer& answer : answers) {
        if (answer.supported == 1) {
            return bundle.Host().Factory()->CreateInstance(answer.componentId, nullptr, IID_IMediaVolume,
                                                           out->OutArg());
        }
    }
    return LORN_E_FAIL;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int Fail(const char* what, int32_t result) {
    std::fprintf(stderr, "veskhost: %s failed with 0x%08X\n", what, static_cast<uint32_t>(result));
    return 1;
}

int PrintAAFDump(IAAFFile* file) {
    std::string dump;
    cravel::DumpOptions options;
    options.timestamps = false;
    const HRESULT dumped = cravel::DumpFile(file, options, &dump);
    file->Close();
    if (dumped < 0) {
        return Fail("the AAF dump", dumped);
    }
    std::fputs(dump.c_str(), stdout);
    return 0;
}

int PrintClips(vesk_host::Bundle& bundle, const char* folder) {
    LornPtr<Vesk::IMediaVolume> volume;
    if (const int32_t result = SupportingVolume(bundle, folder, std::addressof(volume)); result == LORN_E_FAIL) {
        std::printf("no volume component supports %s\n", folder);
        return 3;
    } else if (result < 0) {
        return Fail("creating the volume component", result);
    }
    LornPtr<ILornString> path = Text(folder);
    LornPtr<Vesk::IMediaFormat> format;
    if (const int32_t result = volume->GetMediaFormat(path.get(), &format); result < 0) {
        return Fail("GetMediaFormat", result);
    }
    LornPtr<Vesk::IAAFClips> clips;
    if (const int32_t result = format->GetAAFMasterClips(&clips); result < 0) {
        return Fail("GetAAFMasterClips", result);
    }
    const uint32_t count = clips->Count();
    std::printf("Clips %u\n", count);
    int status = 0;
    for (uint32_t index = 0; index < count; ++index) {
        LornPtr<IAAFFile> file;
        const int32_t result = clips->GetMetadata(index, &file);
        std::printf("Clip %u: 0x%08X\n", index, static_cast<uint32_t>(result));
        if (result < 0 || !file) {
            status = 4;
            continue;
        }
        if (const int dumped = PrintAAFDump(file.get()); dumped != 0) {
            return dumped;
        }
    }
    return status;
}

// Reads every sample of every track in runs of contiguous samples, each run at the position the
// mapping gives; writes OUT/trackN.raw with the bytes and OUT/trackN.txt with one line per run:
// first sample, file position, bytes, samples.
int FileSampleMapping(vesk_host::Bundle& bundle, const char* file, LornPtr<Vesk::ISampleMapping>* out) {
    // A file may sit deep inside its volume (a card keeps its media in folders below the root the
    // volume component recognises): the nearest folder up from the file that one supports.
    LornPtr<Vesk::IMediaVolume> volume;
    int32_t found = LORN_E_FAIL;
    for (std::string folder = FolderOf(file);; folder = FolderOf(folder)) {
        found = SupportingVolume(bundle, folder, std::addressof(volume));
        if (found != LORN_E_FAIL || folder == "/" || folder == ".") {
            break;
        }
    }
    if (found == LORN_E_FAIL) {
        std::printf("no volume component supports a folder of %s\n", file);
        return 3;
    } else if (found < 0) {
        return Fail("creating the volume component", found);
    }
    lornUID containerId{};
    if (const int32_t result = volume->GetPartnerMSPGUID(&containerId); result < 0) {
        return Fail("GetPartnerMSPGUID", result);
    }
    LornPtr<Vesk::IMediaContainer> container;
    if (const int32_t result = bundle.Host().Factory()->CreateInstance(containerId, nullptr, IID_IMediaContainer,
                                                                       container.OutArg());
        result < 0) {
        return Fail("creating the container", result);
    }
    LornPtr<ILornString> path = Text(file);
    if (const int32_t result = container->SetFilePath(path.get()); result < 0) {
        return Fail("SetFilePath", result);
    }
    if (const int32_t result = container->GetSampleMapping(&*out); result < 0) {
        return Fail("GetSampleMapping", result);
    }
    return 0;
}

int WriteSamples(vesk_host::Bundle& bundle, const char* file, const char* outFolder) {
    LornPtr<Vesk::ISampleMapping> mapping;
    if (const int status = FileSampleMapping(bundle, file, std::addressof(mapping)); status != 0) {
        return status;
    }
    const int descriptor = open(file, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        std::fprintf(stderr, "veskhost: cannot read %s\n", file);
        return 1;
    }
    int status = 0;
    const uint32_t tracks = mapping->GetNumberOfTracks();
    std::printf("Tracks %u\n", tracks);
    for (uint32_t track = 0; track < tracks && status == 0; ++track) {
        uint64_t samples = 0, properties = 0;
        if (const int32_t result = mapping->GetNumberOfSamples(track, &samples); result < 0) {
            status = Fail("GetNumberOfSamples", result);
            break;
        }
        mapping->GetSampleProperties(track, 0, &properties, nullptr);
        const std::string base = std::string(outFolder) + "/track" + std::to_string(track);
        std::FILE* raw = std::fopen((base + ".raw").c_str(), "wb");
        std::FILE* index = std::fopen((base + ".txt").c_str(), "w");
        uint64_t bytes = 0, runs = 0;
        std::vector<uint8_t> buffer;
        for (uint64_t sample = 0; sample < samples && status == 0 && raw && index;) {
            uint64_t position = 0, count = 0, size = 0;
            int32_t result = mapping->GetSamplePosition(track, sample, &position);
            if (result >= 0 &&
                (mapping->GetNumberOfContiguousSamples(track, sample, &count) < 0 ||
                 mapping->GetNumberOfContiguousBytes(track, sample, &size) < 0)) {
                // A mapping without runs (variable-size pictures) is read one sample at a time.
                count = 1;
                result = mapping->GetSampleSize(track, sample, &size);
            }
            if (result < 0) {
                status = Fail("a sample query", result);
            } else if (count == 0 || size == 0) {
                std::fprintf(stderr, "veskhost: track %u sample %llu has no bytes\n", track,
                             static_cast<unsigned long long>(sample));
                status = 1;
            } else {
                buffer.resize(size);
                if (pread(descriptor, buffer.data(), size, static_cast<off_t>(position)) != static_cast<ssize_t>(size) ||
                    std::fwrite(buffer.data(), 1, size, raw) != size) {
                    std::fprintf(stderr, "veskhost: cannot copy track %u sample %llu\n", track,
                                 static_cast<unsigned long long>(sample));
                    status = 1;
                }
                std::fprintf(index, "%llu %llu %llu %llu\n", static_cast<unsigned long long>(sample),
                             static_cast<unsigned long long>(position), static_cast<unsigned long long>(size),
                             static_cast<unsigned long long>(count));
                bytes += size;
                ++runs;
                sample += count;
            }
        }
        if (raw == nullptr || index == nullptr) {
            std::fprintf(stderr, "veskhost: cannot write %s\n", base.c_str());
            status = 1;
        }
        if (raw) std::fclose(raw);
        if (index) std::fclose(index);
        std::printf("Track %u: properties %llu, %llu samples, %llu runs, %llu bytes\n", track,
                    static_cast<unsigned long long>(properties), static_cast<unsigned long long>(samples),
                    static_cast<unsigned long long>(runs), static_cast<unsigned long long>(bytes));
    }
    close(descriptor);
    return status;
}
