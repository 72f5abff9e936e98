// The Kivo clip-XML metadata handler and its mob building, as the master clips drive it: a card
// folder laid out in the scratch folder (CONTENTS/CLIP with the clip XML, CONTENTS/ICON with the
// thumbnail the clip names), the card root handed over, the host's SAX parser fed the XML, then
// the built AAF file walked whole (the runtime's dump) and every answer asked for. One handler
// takes two documents, as it takes a card's clips one after another. Whatever the documents:
// the file is handed over once and only for a document the parser finished; it holds one master
// mob and the file source mob named alike, mobs of different ids, and locators naming files
// directly inside the card's VIDEO or AUDIO folder; and every AAF object is given back once the
// handler and the files are released.
//
// Input: a choice byte (bit 0: a thumbnail is laid out, bit 1: the root without its closing
// separator, bit 2: a second document), two bytes of the first document's length (big-endian),
// the first document, then the second document or the thumbnail's bytes (the rest, for both).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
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
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "kivo_metadata.h"
#include "kivo_metadata_handler.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_xml.h"

namespace {

using Vesk::Impl::IMetadata;
using Vesk::Impl::KivoMetadataHandler;

using vesk_fuzz::MobName;
using vesk_fuzz::Require;
using vesk_fuzz::TheHost;

void Check(int32_t result) { Require(result >= 0); }

LornPtr<ILornString> HostString(const std::string& text) {
    LornPtr<ILornString> string;
    Check(lorn::CreateString(&string));
    Check(string->SetText(kLornUTF8, text.data(), static_cast<int32_t>(text.size())));
    return string;
}

// The clip name the document gives, for the thumbnail's file name; "C0001" without one.
std::string ClipNameOf(const std::string& xml) {
    const size_t open = xml.find("<ClipName>");
    const size_t close = open == std::string::npos ? open : xml.find("</ClipName>", open);
    if (close == std::string::npos) return "C0001";
    // Only names a folder takes as they stand: others get no thumbnail.
    const std::string name = xml.substr(open + 10, close - open - 10);
    const bool plain = !name.empty() && name.size() < 64 &&
                       name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
                           std::string::npos;
    return plain ? name : "C0001";
}

void Answers(IMetadata& metadata) {
    aafTimecode_t timecode{};
    Check(metadata.GetSTimecode(timecode));
    LornPtr<ILornString> text;
    Check(metadata.GetCodecType(&text));
    Require(text.get() != nullptr);
    Check(metadata.GetProxyFormat(&text));
    Require(text.get() != nullptr);
    Check(metadata.GetClass(&text));
    Require(text.get() != nullptr);
}

// Every locator of the mob's descriptor is the URL of a file directly inside the card's VIDEO or
// AUDIO folder: a clip name never leads a locator out of them.
void CheckLocators(IAAFMob* mob, const std::string& contents) {
    LornPtr<IAAFSourceMob> source;
    if (mob->QueryInterface(IID_IAAFSourceMob, source.OutArg()) < 0) return;
    LornPtr<IAAFEssenceDescriptor> descriptor;
    if (source->GetEssenceDescriptor(&descriptor) < 0 || !descriptor) return;
    for (const std::string& url : vesk_fuzz::LocatorUrls(descriptor.get())) {
        std::string path;
        Require(drusk::PathFromFileURL(url, &path), "a locator is a file URL");
        const bool video = path.compare(0, contents.size() + 6, contents + "VIDEO/") == 0;
        const bool audio = path.compare(0, contents.size() + 6, contents + "AUDIO/") == 0;
        Require(video || audio, "a locator names a file inside the card's VIDEO or AUDIO folder");
        const std::string name = path.substr(contents.size() + 6);
        Require(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos,
                "a locator names a file directly inside the card's VIDEO or AUDIO folder");
    }
}

// What a handed-out clip file must hold: one master mob and the file source mob named alike,
// every mob's id its own, and locators inside the card.
void CheckClip(IAAFFile* file, const std::string& contents) {
    LornPtr<IAAFHeader> header;
    Check(file->GetHeader(&header));
    LornPtr<IEnumAAFMobs> walk;
    Check(header->GetMobs(nullptr, &walk));
    std::vector<LornPtr<IAAFMob>> mobs;
    for (LornPtr<IAAFMob> mob; walk->NextOne(&mob) == AAFRESULT_SUCCESS;) mobs.push_back(mob);
    Require(mobs.size() >= 2);
    size_t masters = 0;
    std::vector<aafMobID_t> ids;
    for (const LornPtr<IAAFMob>& mob : mobs) {
        LornPtr<IAAFMasterMob> master;
        if (mob->QueryInterface(IID_IAAFMasterMob, master.OutArg()) >= 0) ++masters;
        aafMobID_t id{};
        Check(mob->GetMobID(&id));
        for (const aafMobID_t& other : ids) {
            Require(std::memcmp(&id, &other, sizeof id) != 0, "every mob has its own id");
        }
        ids.push_back(id);
        CheckLocators(mob.get(), contents);
    }
    Require(masters == 1, "a clip file holds one master mob");
    LornPtr<IAAFMasterMob> first;
    Require(mobs[0]->QueryInterface(IID_IAAFMasterMob, first.OutArg()) >= 0);
    Require(MobName(mobs[0].get()) == MobName(mobs[1].get()), "the master mob and the file source mob are named alike");
}

void ParseOne(UTIL::ILornXmlSaxParser& parser, IMetadata& metadata, const std::string& root, const std::string& xml,
              int number) {
    const std::string path =
        vesk_fuzz::Scratch::Get().Write("card/CONTENTS/CLIP/C000" + std::to_string(number) + ".XML",
                                        reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    Check(metadata.SetVolume(HostString(root).get()));
    const int32_t parsed = parser.Parse(0, HostString(path).get());
    LornPtr<IAAFFile> file;
    *&file = metadata.GetMetadata();
    Require(metadata.GetMetadata() == nullptr, "a file is handed over once");
    if (parsed != 0) Require(file.get() == nullptr, "a document the parser gave up on is no clip");
    Answers(metadata);
    if (file) {
        const std::string card = root.back() == '/' ? root : root + "/";
        CheckClip(file.get(), card + "CONTENTS/");
        std::string dump;
        cravel::DumpOptions options;
        options.timestamps = false;
        Check(cravel::DumpFile(file.get(), options, &dump));
        Check(file->Close());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    const size_t firstSize = std::min<size_t>(size_t{input.Byte()} << 8 | input.Byte(), input.Size());
    const std::string first(reinterpret_cast<const char*>(input.Data()), firstSize);
    const std::string rest(reinterpret_cast<const char*>(input.Data()) + firstSize, input.Size() - firstSize);

    const auto& scratch = vesk_fuzz::Scratch::Get();
    const std::string card = (scratch.Folder() / "card").string();
    std::filesystem::remove_all(card);
    for (const char* folder : {"CLIP", "ICON", "VIDEO", "AUDIO"}) {
        std::filesystem::create_directories(card + "/CONTENTS/" + folder);
    }
    if ((choice & 1) != 0) {
        scratch.Write("card/CONTENTS/ICON/" + ClipNameOf(first) + ".BMP", reinterpret_cast<const uint8_t*>(rest.data()),
                      rest.size());
    }
    const std::string root = (choice & 2) != 0 ? card : card + "/";

    drusk::LogCapture quiet;
    const int live = cravel::LiveObjectCount();
    {
        LornPtr<UTIL::ILornSaxDocumentHandler> handler;
        Check(KivoMetadataHandler::LornCreate(TheHost().Unknown(), nullptr, IID_ILornSaxDocumentHandler,
                                              reinterpret_cast<void**>(handler.OutArg())));
        LornPtr<UTIL::ILornSaxErrorHandler> errors;
        LornPtr<IMetadata> metadata;
        Check(handler->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()));
        Check(handler->QueryInterface(Vesk::Impl::IID_IMetadata, metadata.OutArg()));
        LornPtr<UTIL::ILornXmlSaxParser> parser;
        Check(TheHost().Factory()->CreateInstance(lorn::id::CompID_LornXmlSaxReader, nullptr, IID_ILornXmlSaxParser,
                                                  reinterpret_cast<void**>(parser.OutArg())));
        Check(parser->SetDocumentHandler(handler.get()));
        Check(parser->SetErrorHandler(errors.get()));
        ParseOne(*parser.get(), *metadata.get(), root, first, 1);
        if ((choice & 4) != 0) ParseOne(*parser.get(), *metadata.get(), root, rest, 2);
    }
    Require(cravel::LiveObjectCount() == live, "every AAF object is given back");
    return 0;
}
