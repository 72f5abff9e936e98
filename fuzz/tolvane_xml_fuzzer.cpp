// The Tolvane and the Vantor raw metadata handlers over any bytes, each taking them twice: as the
// media-profile index of a volume (with the clips' metadata XML read), and as the metadata XML of
// the one clip of a volume whose index is fixed. Any document must leave DOMParseProc answering 0,
// every kept record of a picture format of the handler's bundle, and every path the records hold
// on the volume.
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
#include "vantor_raw_volume.h"

namespace {

using vesk_fuzz::Require;
using Vesk::Impl::TolvaneMetadataHandler;
using Vesk::Impl::VantorRawMetadataHandler;

// The index of one clip of `videoType`, whose metadata XML is Clip/C0001_LM01.XML.
std::string OneClipIndex(const char* videoType) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MediaProfile><Contents><Material videoType=\"") +
           videoType +
           "\" umid=\"U1\" uri=\"./Clip/C0001_L.MXF\"><Component type=\"video\" uri=\"./Clip/C0001_L.MXF\"/>"
           "<RelevantInfo type=\"XML\" uri=\"./Clip/C0001_LM01.XML\"/></Material></Contents></MediaProfile>\n";
}

// A path from the records: empty, or below the volume root without a ".." component.
void RequireOnVolume(const std::wstring& path, const std::wstring& root) {
    if (path.empty()) return;
    Require(path.compare(0, root.size(), root) == 0, "a record's path is below the volume root");
    Require(Vesk::Impl::StaysOnVolume(path.substr(root.size())), "a record's path stays on the volume");
}

// Reads the volume's index at `index` with a handler of class `Handler`, whose bundle keeps the
// picture formats of `dialect`; the records it kept.
template <class Handler>
std::vector<TOLVANE_XML> ReadVolume(const std::string& volume, const std::string& index,
                                    const Vesk::Impl::XmlDialect& dialect) {
    static lorn::Host host;
    LornPtr<Vesk::Impl::IMetadata> object;
    Require(Handler::LornCreate(host.Unknown(), nullptr, Vesk::Impl::IID_IMetadata, object.OutArg()) == 0);
    auto* handler = static_cast<Handler*>(object.get());
    const VeskString root(volume.c_str());
    Require(handler->SetVolume(root.InArg()) == 0);
    const VeskString path(index.c_str());
    Require(handler->DOMParseProc(path.InArg(), true) == 0, "DOMParseProc answers 0");
    const std::wstring rootText = std::wstring(volume.begin(), volume.end()) + L"/";
    for (const TOLVANE_XML& clip : handler->GetClipList()) {
        Require(Vesk::Impl::IsAcceptedVideoType(dialect, clip.doridozeClip.videoType),
                "a kept record is of a picture format of the handler's bundle");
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
    ReadVolume<TolvaneMetadataHandler>(volume, index, Vesk::Impl::kTolvaneDialect);
    ReadVolume<VantorRawMetadataHandler>(volume, index, Vesk::Impl::kVantorRawDialect);

    // The input as the one clip's metadata XML: the clip stays, with what the index gave it.
    const auto asClipXml = [&](const char* videoType, auto read) {
        const std::string fixed = OneClipIndex(videoType);
        WriteFile(index, reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
        const std::vector<TOLVANE_XML> clips = read();
        Require(clips.size() == 1, "the fixed index's clip stays");
        Require(clips[0].doridozeClip.umid == L"U1");
        Require(clips[0].doridozeClip.components.elements.size() == 1);
    };
    asClipXml("MPEG4SStP_SQ_1920_1080_422", [&] {
        return ReadVolume<TolvaneMetadataHandler>(volume, index, Vesk::Impl::kTolvaneDialect);
    });
    asClipXml("VANTORRAWSQ_4096_2160", [&] {
        return ReadVolume<VantorRawMetadataHandler>(volume, index, Vesk::Impl::kVantorRawDialect);
    });
    return 0;
}
