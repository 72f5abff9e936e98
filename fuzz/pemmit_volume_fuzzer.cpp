// The Pemmit volume side over a pack laid out in the scratch folder from the input: the bin list
// (BINLIST.XML beside LOMBERINF.XML), one bin BIN001 with its clip list and folders (one part may
// be left out), and a clip's MXF file in its VIDEO folder. Driven as the bundle drives it: pack
// recognition by the media volume made through its creator, the title of the clip's bin from the
// bin list, and the MXF header opened as an AAF file and dumped whole.
//
// Whatever the files: recognition answers 0 or 1, and 1 only when the first bin the list names
// is a whole bin folder of the pack (here: BIN001 with all its parts); a title ends in its blank
// and is empty unless the list names the clip's bin, when it is one of the list's bin titles; an
// opened header dumps whole; and every AAF object is given back once the header file is closed.
// The list is read for these checks with the host's DOM parser, as the volume side reads it.
//
// Input: a choice byte (bit 0: Ebbot's four-byte partition lengths, else Selvik's BER lengths;
// bits 1-3: the part of BIN001 left out, 1 AUDIO, 2 CLIPINF, 3 PIC, 4 VIDEO, 5 CLIPLIST.XML,
// else none), two bytes of the bin list's length (big-endian), the bin list, then the MXF file
// (in the bin's folder when VIDEO is left out).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "bundle_stand_in.h"
#include "drusk/log_sink.h"
#include "drusk/vesk_string.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "lorn/host.h"
#include "lorn/lorn_xml.h"
#include "pemmit_build.h"
#include "pemmit_fuzz_builds.h"
#include "pemmit_clip_values.h"
#include "pemmit_media_volume.h"
#include "pemmit_mxf_header.h"

namespace {

using namespace Vesk::Impl;
using vesk_fuzz::Require;

void Check(int32_t result) { Require(result >= 0); }

const PemmitBuild kSelvik = vesk_fuzz::PemmitBuildOf(PartitionLengthForm::BER);
const PemmitBuild kEbbot = vesk_fuzz::PemmitBuildOf(PartitionLengthForm::FourBytes);
const PemmitBuild* g_Build = &kSelvik;

lorn::Host& TheHost() {
    static lorn::Host host;
    return host;
}

LornPtr<ILornString> HostString(const std::string& text) {
    LornPtr<ILornString> string;
    Check(lorn::CreateString(&string));
    Check(string->SetText(kLornUTF8, text.data(), static_cast<int32_t>(text.size())));
    return string;
}

std::string Utf8(ILornString* text) {
    return text == nullptr ? std::string() : VeskString(kLornUTF8, text).GetUTF8String();
}

std::string TagOf(UTIL::ILornXmlDomElement* element) {
    LornPtr<ILornString> tag;
    return element->GetTagName(&tag) >= 0 ? Utf8(tag.get()) : "";
}

std::vector<LornPtr<UTIL::ILornXmlDomElement>> ChildElements(UTIL::ILornXmlDomElement* element) {
    std::vector<LornPtr<UTIL::ILornXmlDomElement>> children;
    for (uint32_t i = 0; i < element->GetChildCount(); ++i) {
        LornPtr<UTIL::ILornXmlDomNode> node;
        LornPtr<UTIL::ILornXmlDomElement> child;
        if (element->GetChild(i, &node) >= 0 && node && node->GetNodeType() == UTIL::kLornXmlElementNode &&
            node->QueryInterface(IID_ILornXmlDomElement, child.OutArg()) >= 0) {
            children.push_back(child);
        }
    }
    return children;
}

// The bin list as the checks see it: the text of the first BinList/List/Bin/BinPath element when
// that is text, and every non-empty text of a BinPath or BinTitle element anywhere.
struct BinList {
    bool read = false;
    bool firstPathIsText = false;
    std::string firstPath;
    std::vector<std::string> paths, titles;
};

void CollectTexts(UTIL::ILornXmlDomElement* element, BinList& list) {
    const std::string tag = TagOf(element);
    for (uint32_t i = 0; i < element->GetChildCount(); ++i) {
        LornPtr<UTIL::ILornXmlDomNode> node;
        if (element->GetChild(i, &node) < 0 || !node) continue;
        if (node->GetNodeType() == UTIL::kLornXmlElementNode) {
            LornPtr<UTIL::ILornXmlDomElement> child;
            if (node->QueryInterface(IID_ILornXmlDomElement, child.OutArg()) >= 0) CollectTexts(child.get(), list);
        } else if (node->GetNodeType() == UTIL::kLornXmlTextNode) {
            LornPtr<ILornString> value;
            const std::string text = node->GetNodeValue(&value) >= 0 ? Utf8(value.get()) : "";
            if (text.empty()) continue;
            if (tag == "BinPath") list.paths.push_back(text);
            if (tag == "BinTitle") list.titles.push_back(text);
        }
    }
}

BinList ReadBinList(const std::string& path) {
    BinList list;
    LornPtr<UTIL::ILornXmlParser> parser;
    Check(TheHost().Factory()->CreateInstance(CompID_LornXmlReader, nullptr, IID_ILornXmlParser, parser.OutArg()));
    LornPtr<UTIL::ILornXmlDomElement> root;
    if (parser->OpenFile(HostString(path).get()) < 0 || parser->GetDocumentElement(&root) < 0 || !root) return list;
    list.read = true;
    CollectTexts(root.get(), list);
    if (TagOf(root.get()) != "BinList") return list;
    for (const auto& inner : ChildElements(root.get())) {
        if (TagOf(inner.get()) != "List") continue;
        for (const auto& bin : ChildElements(inner.get())) {
            if (TagOf(bin.get()) != "Bin") continue;
            for (const auto& binPath : ChildElements(bin.get())) {
                if (TagOf(binPath.get()) != "BinPath") continue;
                LornPtr<UTIL::ILornXmlDomNode> first;
                if (binPath->GetChildCount() > 0 && binPath->GetChild(0, &first) >= 0 && first &&
                    first->GetNodeType() == UTIL::kLornXmlTextNode) {
                    LornPtr<ILornString> value;
                    list.firstPathIsText = first->GetNodeValue(&value) >= 0;
                    list.firstPath = Utf8(value.get());
                }
                parser->Close();
                return list;
            }
        }
    }
    parser->Close();
    return list;
}

// Whether a bin path leads from the pack's root to BIN001: its components, less empty ones and
// ".", are that one folder's name in any case of its ASCII letters.
bool LeadsToTheBin(const std::string& path) {
    std::vector<std::string> components;
    for (size_t at = 0; at <= path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        const std::string component = path.substr(at, slash - at);
        if (!component.empty() && component != ".") components.push_back(component);
        at = slash + 1;
    }
    if (components.size() != 1 || components[0].size() != 6) return false;
    for (size_t i = 0; i < 6; ++i) {
        const char c = components[0][i];
        if ((c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != "BIN001"[i]) return false;
    }
    return true;
}

}  // namespace

const PemmitBuild& Vesk::Impl::ThisBuild() { return *g_Build; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kParts[] = {"AUDIO", "CLIPINF", "PIC", "VIDEO", "CLIPLIST.XML"};
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    g_Build = (choice & 1) != 0 ? &kEbbot : &kSelvik;
    const unsigned leftOut = (choice >> 1) & 7;  // 1..5: kParts[leftOut - 1]
    const auto present = [&](unsigned part) { return leftOut != part; };
    const size_t listSize = std::min<size_t>(size_t{input.Byte()} << 8 | input.Byte(), input.Size());
    const auto& scratch = vesk_fuzz::Scratch::Get();
    const std::string pack = (scratch.Folder() / "pack").string();
    std::filesystem::remove_all(pack);
    std::filesystem::create_directories(pack + "/BIN001");
    for (unsigned part = 1; part <= 4; ++part) {
        if (present(part)) std::filesystem::create_directories(pack + "/BIN001/" + kParts[part - 1]);
    }
    scratch.Write("pack/BINLIST.XML", input.Data(), listSize);
    scratch.Write("pack/LOMBERINF.XML", nullptr, 0);
    if (present(5)) scratch.Write("pack/BIN001/CLIPLIST.XML", nullptr, 0);
    const std::string mxf = scratch.Write(present(4) ? "pack/BIN001/VIDEO/C0001.MXF" : "pack/BIN001/C0001.MXF",
                                          input.Data() + listSize, input.Size() - listSize);
    const bool wholeBin = leftOut < 1 || leftOut > 5;

    drusk::LogCapture quiet;
    const int live = cravel::LiveObjectCount();
    {
        const BinList list = ReadBinList(pack + "/BINLIST.XML");
        LornPtr<Vesk::IMediaVolume> volume;
        Check(PemmitMediaVolume::LornCreate(TheHost().Unknown(), nullptr, IID_IMediaVolume,
                                            reinterpret_cast<void**>(volume.OutArg())));
        const int32_t recognised = volume->IsVolumeSupported(HostString(pack).get());
        Require(recognised == 0 || recognised == 1, "recognition answers 0 or 1");
        if (recognised == 1 && list.read && list.firstPathIsText) {
            Require(wholeBin && LeadsToTheBin(list.firstPath),
                    "a recognised pack's first listed bin is a whole bin folder of the pack");
        }

        std::string title;
        const BinLocation location = NormaliseBinPath(pack + "/BIN001/CLIPINF/C0001.XML");
        if (GetBinTitle(TheHost().Factory(), location, title) == 0) {
            Require(!title.empty() && title.back() == ' ', "a title ends in its blank");
            title.pop_back();
            if (!title.empty() && list.read) {
                const auto named = [](const std::vector<std::string>& texts, const std::string& text) {
                    return std::find(texts.begin(), texts.end(), text) != texts.end();
                };
                Require(named(list.paths, location.relative) && named(list.titles, title),
                        "a bin's title comes from a list naming the bin");
            }
        }

        MXFHeaderFile header;
        if (OpenMXFHeader(mxf, "fuzz", header) == 0) {
            Require(header.opened && header.file.get() != nullptr && header.header.get() != nullptr,
                    "an opened header has its file and header objects");
            std::string dump;
            Require(cravel::DumpFile(header.file.get(), cravel::DumpOptions{}, &dump) >= 0,
                    "an opened header dumps whole");
        }
        header.Close();
    }
    Require(cravel::LiveObjectCount() == live, "every AAF object is given back");
    return 0;
}
