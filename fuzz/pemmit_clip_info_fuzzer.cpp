// The Pemmit clip-information handler, as the master clips drive it: a pack laid out in the
// scratch folder (BINLIST.XML, a bin BIN001 with its folders, the clip's XML in CLIPINF and its
// video file in VIDEO), the bin handed over with SetVolume, the host's SAX parser run over the
// clip's XML and the AAF file taken with GetMetadata, dumped whole and closed. One handler takes
// a second document as it takes a volume's clips one after another.
//
// Whatever the documents: nothing is handed out before a document and a file only once; a file
// comes exactly when the parse succeeds and holds the clip's master mob and file source mob, of
// different ids, named alike after the bin's title, the master mob's comments ending in the
// video base name; ids read from the video file are the master mob's, the file source mob's
// derived in byte 13 (0xA1, or 0xA2 over a master holding 0xA1); every locator names a file
// inside the bin's VIDEO or AUDIO folder; and every AAF object is given back once the handler and the files are released.
//
// Input: a choice byte (bit 0: the bin list names the bin, else another one; bit 1: the bin
// handed over in the master clips' form, "<pack>//BIN001/./CLIPINF"; bit 2: a second document),
// two bytes of the first document's length (big-endian), the first document, then with bit 2 two
// bytes of the second document's length and that document, then the video file's bytes (named
// by the first document's first FileName when it is a plain name, else C0001V01.MXF).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "aaf_transient.h"
#include "bundle_stand_in.h"
#include "drusk/log_sink.h"
#include "drusk/vesk_path.h"
#include "frame/aaf_utils.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_xml.h"
#include "pemmit_build.h"
#include "pemmit_component.h"
#include "pemmit_metadata.h"
#include "pemmit_metadata_handler.h"
#include "pemmit_mxf_header.h"

namespace {

using namespace Vesk::Impl;
using vesk_fuzz::CommentsOf;
using vesk_fuzz::MobName;
using vesk_fuzz::Require;
using vesk_fuzz::TheHost;

void Check(int32_t result) { Require(result >= 0); }

const PemmitBuild kSelvik = {&PemmitIdentification,          VolumePathRule::RefuseEmpty,
                             ClipMetadataSource::XmlAndEssence, PartitionLengthForm::BER,
                             ContainerRecognition::Combined,   true,
                             true,                              HighSlotRule::Renumber};

LornPtr<ILornString> HostString(const std::string& text) {
    LornPtr<ILornString> string;
    Check(lorn::CreateString(&string));
    Check(string->SetText(kLornUTF8, text.data(), static_cast<int32_t>(text.size())));
    return string;
}

std::string Take(vesk_fuzz::Input& input) {
    const size_t size = std::min<size_t>(size_t{input.Byte()} << 8 | input.Byte(), input.Size());
    std::string text(reinterpret_cast<const char*>(input.Data()), size);
    input = vesk_fuzz::Input(input.Data() + size, input.Size() - size);
    return text;
}

// The video file's name: the first FileName text when a folder takes it as it stands.
std::string VideoNameOf(const std::string& xml) {
    const size_t open = xml.find("<FileName>");
    const size_t close = open == std::string::npos ? open : xml.find("</FileName>", open);
    if (close == std::string::npos) return "C0001V01.MXF";
    const std::string name = xml.substr(open + 10, close - open - 10);
    const bool plain = !name.empty() && name.size() < 64 && name != "." && name != ".." &&
                       name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") ==
                           std::string::npos;
    return plain ? name : "C0001V01.MXF";
}

bool SameId(const aafMobID_t& a, const aafMobID_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The id of the video file's last master mob, as the handler would read it; false without one.
bool LastMasterMobId(const std::string& path, aafMobID_t& id) {
    MXFHeaderFile mxf;
    bool found = false;
    if (OpenMXFHeader(path, "fuzz", mxf) == 0) {
        aafSearchCrit_t criterion{};
        criterion.searchTag = kAAFByMobKind;
        criterion.tags.mobKind = kAAFMasterMob;
        LornPtr<IEnumAAFMobs> mobs;
        LornPtr<IAAFMob> mob;
        if (mxf.header->GetMobs(&criterion, &mobs) >= 0 && mobs) {
            while (mobs->NextOne(&mob) == AAFRESULT_SUCCESS) found = mob->GetMobID(&id) >= 0;
        }
    }
    mxf.Close();
    return found;
}

// Every locator is empty or the URL of a file directly inside the bin's VIDEO or AUDIO folder.
void CheckLocators(IAAFMob* fileMob, const std::string& bin) {
    LornPtr<IAAFSourceMob> source;
    Check(fileMob->QueryInterface(IID_IAAFSourceMob, source.OutArg()));
    LornPtr<IAAFEssenceDescriptor> descriptor;
    Check(source->GetEssenceDescriptor(&descriptor));
    for (const std::string& url : vesk_fuzz::LocatorUrls(descriptor.get())) {
        if (url.empty()) continue;
        std::string path;
        Require(drusk::PathFromFileURL(url, &path), "a locator is a file URL");
        const bool video = path.compare(0, bin.size() + 6, bin + "VIDEO/") == 0;
        const bool audio = path.compare(0, bin.size() + 6, bin + "AUDIO/") == 0;
        Require(video || audio, "a locator names a file inside the bin's VIDEO or AUDIO folder");
        const std::string name = path.substr(bin.size() + 6);
        Require(!name.empty() && name != ".." && name.find('/') == std::string::npos,
                "a locator names a file directly inside the bin's VIDEO or AUDIO folder");
    }
}

// What a handed-out clip file must hold.
void CheckClip(IAAFFile* file, const std::wstring& binTitle, const std::string& bin, const aafMobID_t* videoId) {
    LornPtr<IAAFHeader> header;
    Check(file->GetHeader(&header));
    LornPtr<IEnumAAFMobs> walk;
    Check(header->GetMobs(nullptr, &walk));
    std::vector<LornPtr<IAAFMob>> mobs;
    LornPtr<IAAFMob> mob;
    while (walk->NextOne(&mob) == AAFRESULT_SUCCESS) mobs.push_back(mob);
    Require(mobs.size() == 2, "a clip file holds the master mob and the file source mob");
    LornPtr<IAAFMasterMob> master;
    LornPtr<IAAFSourceMob> fileMob;
    Require(mobs[0]->QueryInterface(IID_IAAFMasterMob, master.OutArg()) >= 0);
    Require(mobs[1]->QueryInterface(IID_IAAFSourceMob, fileMob.OutArg()) >= 0);

    aafMobID_t masterId{}, fileId{};
    Check(mobs[0]->GetMobID(&masterId));
    Check(mobs[1]->GetMobID(&fileId));
    Require(!SameId(masterId, fileId), "the two mobs have different ids");
    if (SameId(fileId, Vesk::AAFUtils::DerivedMobID(masterId)) && videoId != nullptr) {
        Require(SameId(masterId, *videoId), "ids read from the video file are the master mob's");
    }

    const std::wstring name = MobName(mobs[0].get());
    Require(MobName(mobs[1].get()) == name, "the two mobs are named alike");
    if (!name.empty()) {
        Require(name.compare(0, binTitle.size(), binTitle) == 0, "a clip is named after its bin's title");
    }

    const auto comments = CommentsOf(mobs[0].get());
    Require(!comments.empty() && comments.back().first == L"_videobasename" && comments.back().second == L"PEMMIT");
    Require(CommentsOf(mobs[1].get()).empty());
    CheckLocators(mobs[1].get(), bin);
}

}  // namespace

const PemmitBuild& Vesk::Impl::ThisBuild() { return kSelvik; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    std::vector<std::string> documents{Take(input)};
    if ((choice & 4) != 0) documents.push_back(Take(input));

    const auto& scratch = vesk_fuzz::Scratch::Get();
    const std::string pack = (scratch.Folder() / "pack").string();
    std::filesystem::remove_all(pack);
    for (const char* folder : {"AUDIO", "CLIPINF", "PIC", "VIDEO"}) {
        std::filesystem::create_directories(pack + "/BIN001/" + folder);
    }
    const std::string list = std::string("<?xml version=\"1.0\"?><BinList><List><Bin><BinTitle>Bin 1</BinTitle>") +
                             "<BinPath>./BIN00" + ((choice & 1) != 0 ? "1" : "2") + "/</BinPath></Bin></List></BinList>";
    scratch.Write("pack/BINLIST.XML", reinterpret_cast<const uint8_t*>(list.data()), list.size());
    const std::wstring binTitle = (choice & 1) != 0 ? L"Bin 1 " : L" ";
    const std::string video =
        scratch.Write("pack/BIN001/VIDEO/" + VideoNameOf(documents[0]), input.Data(), input.Size());
    const std::string volume = (choice & 2) != 0 ? pack + "//BIN001/./CLIPINF" : pack + "/BIN001/CLIPINF";

    drusk::LogCapture quiet;
    const int live = cravel::LiveObjectCount();
    {
        aafMobID_t videoId{};
        const bool videoHasId = LastMasterMobId(video, videoId);

        LornPtr<UTIL::ILornSaxDocumentHandler> handler;
        Check(PemmitMetadataHandler::LornCreate(TheHost().Unknown(), nullptr, IID_ILornSaxDocumentHandler,
                                                reinterpret_cast<void**>(handler.OutArg())));
        LornPtr<UTIL::ILornSaxErrorHandler> errors;
        LornPtr<IMetadata> metadata;
        Check(handler->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()));
        Check(handler->QueryInterface(IID_IMetadata, metadata.OutArg()));
        LornPtr<UTIL::ILornXmlSaxParser> parser;
        Check(TheHost().Factory()->CreateInstance(lorn::id::CompID_LornXmlSaxReader, nullptr, IID_ILornXmlSaxParser,
                                                  reinterpret_cast<void**>(parser.OutArg())));
        Check(parser->SetDocumentHandler(handler.get()));
        Check(parser->SetErrorHandler(errors.get()));
        Require(metadata->GetMetadata() == nullptr, "nothing is handed out before a document");

        int number = 1;
        for (const std::string& xml : documents) {
            const std::string path = scratch.Write("pack/BIN001/CLIPINF/C000" + std::to_string(number++) + ".XML",
                                                   reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
            // The bin list is there and well-formed: the bin is always taken.
            Check(metadata->SetVolume(HostString(volume).get()));
            const int32_t parsed = parser->Parse(0, HostString(path).get());
            LornPtr<IAAFFile> file;
            *&file = metadata->GetMetadata();
            Require(metadata->GetMetadata() == nullptr, "a file is handed over once");
            Require((parsed == 0) == (file.get() != nullptr), "a file comes exactly when the parse succeeds");
            if (file) {
                CheckClip(file.get(), binTitle, pack + "/BIN001/", videoHasId ? &videoId : nullptr);
                std::string dump;
                cravel::DumpOptions options;
                options.timestamps = false;
                Check(cravel::DumpFile(file.get(), options, &dump));
                Check(file->Close());
            }
        }
    }
    Require(cravel::LiveObjectCount() == live, "every AAF object is given back");
    return 0;
}
