// The Tolvane metadata handler over any bytes, taken twice: as the media-profile index of a volume
// (with the clips' metadata XML read), and as the metadata XML of the one clip of a volume whose
// index is fixed. Any document must leave DOMParseProc answering 0, every kept record of an accepted
// picture format, and every path the records hold on the volume.
//
// Input: an XML document.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bundle_stand_in.h"
#include "drusk/log_sink.h"
#include "drusk/vesk_string.h"
#include "frame/lorn_strings.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "lorn/host.h"
#include "tolvane_metadata_handler.h"
#include "tolvane_xml_read.h"

namespace {

using vesk_fuzz::Require;
using Vesk::Impl::TolvaneMetadataHandler;

const char kOneClipIndex[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MediaProfile><Contents>"
    "<Material videoType=\"MPEG4SStP_SQ_1920_1080_422\" umid=\"U1\" uri=\"./Clip/C0001_L.MXF\">"
    "<Component type=\"video\" uri=\"./Clip/C0001_L.MXF\"/>"
    "<RelevantInfo type=\"XML\" uri=\"./Clip/C0001_LM01.XML\"/></Material></Contents></MediaProfile>\n";

// A path from the records: empty, or below the volume root without a ".." component.
void RequireOnVolume(const std::wstring& path, const std::wstring& root) {
    if (path.empty()) return;
    Require(path.compare(0, root.size(), root) == 0);
    Require(Vesk::Impl::StaysOnVolume(path.substr(root.size())));
}

// Reads the volume's index at `index`; the records it kept.
std::vector<TOLVANE_XML> ReadVolume(const std::string& volume, const std::string& index) {
    static lorn::Host host;
    LornPtr<Vesk::Impl::IMetadata> object;
    Require(TolvaneMetadataHandler::LornCreate(host.Unknown(), nullptr, Vesk::Impl::IID_IMetadata,
                                               object.OutArg()) == 0);
    auto* handler = static_cast<TolvaneMetadataHandler*>(object.get());
    const VeskString root(volume.c_str());
    Require(handler->SetVolume(root.InArg()) == 0);
    const VeskString path(index.c_str());
    Require(handler->DOMParseProc(path.InArg(), true) == 0);
    const std::wstring rootText = std::wstring(volume.begin(), volume.end()) + L"/";
    for (const TOLVANE_XML& clip : handler->GetClipList()) {
        Require(Vesk::Impl::IsAcceptedVideoType(Vesk::Impl::kTolvaneDialect, clip.doridozeClip.videoType));
        RequireOnVolume(clip.doridozeClip.clipPath, rootText);
        for (const auto& component : clip.doridozeClip.components.elements) {
            RequireOnVolume(component.path, rootText);
        }
    }
    return handler->GetClipList();
}

const std::string& Volume() {
    static const std::string folder = [] {
        const std::string path = vesk_fuzz::Scratch::Get().Write("probe", nullptr, 0);
        const std::string volume = std::filesystem::path(path).parent_path().string() + "/vol";
        std::filesystem::create_directories(volume + "/Clip");
        return volume;
    }();
    return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    drusk::LogCapture quiet;
    const std::string& volume = Volume();
    const std::string index = volume + "/DORIDOZE.XML";
    const std::string clipXml = volume + "/Clip/C0001_LM01.XML";

    // The input as the index; the clip XML it may name is a copy of it.
    WriteFile(index, data, size);
    WriteFile(clipXml, data, size);
    ReadVolume(volume, index);

    // The input as the one clip's metadata XML: the clip stays, with what the index gave it.
    WriteFile(index, reinterpret_cast<const uint8_t*>(kOneClipIndex), sizeof kOneClipIndex - 1);
    const std::vector<TOLVANE_XML> clips = ReadVolume(volume, index);
    Require(clips.size() == 1);
    Require(clips[0].doridozeClip.umid == L"U1");
    Require(clips[0].doridozeClip.components.elements.size() == 1);
    return 0;
}
