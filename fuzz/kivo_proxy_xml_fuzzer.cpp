// The Kivo proxy metadata handler fed by the host's SAX parser with a proxy clip's XML from a file
// of the input's bytes, writing into a master mob of a transient AAF file, then every answer it
// gives. Whatever the document: the answers succeed and the marks are a sequence of events; the
// master mob's comments are the proxy's sound format, its pulldown and, from where "ClipMetadata"
// begins on, what the document says there (checked for ASCII names); its name is the one it was
// given or a text of the document (checked where the document has no references); and every AAF
// object is given back once the file is closed.
//
// Input: a choice byte (bit 0: no dictionary and master mob handed over), then the document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "aaf_transient.h"
#include "bundle_stand_in.h"
#include "drusk/log_sink.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "kivo_proxy_metadata_handler.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_xml.h"

namespace {

using Vesk::Impl::IProxyMetadata;
using Vesk::Impl::KivoProxyMetadataHandler;

using vesk_fuzz::MobName;
using vesk_fuzz::Require;
using vesk_fuzz::TheHost;

void Check(int32_t result) { Require(result >= 0); }

void Answer(IProxyMetadata& proxy) {
    uint16_t fps = 0, audio = 0, proxyAudio = 0;
    uint32_t offset = 0;
    aafTimecode_t timecode{};
    aafTimeStamp_t created{};
    aafMobID_t id{};
    proxy.IsPartOfSpan();
    proxy.NeedFrameRateConvert();
    proxy.GetFPS(fps);
    Check(proxy.GetAudioTrackCount(audio, proxyAudio));
    Check(proxy.GetOffsetInShot(offset));
    Check(proxy.GetTimecode(timecode));
    Check(proxy.GetCreationTime(created));
    Check(proxy.GetMasterMobID(id));
    IAAFMobSlot* marks = nullptr;
    Check(proxy.GetMobSlotForEssenceMarkers(&marks));
    if (marks == nullptr) return;
    // The marks' slot holds a sequence of events.
    LornPtr<IAAFSegment> segment;
    Check(marks->GetSegment(&segment));
    LornPtr<IAAFSequence> sequence;
    Check(segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()));
    aafUInt32 count = 0;
    Check(sequence->CountComponents(&count));
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFComponent> mark;
        Check(sequence->GetComponentAt(i, &mark));
        LornPtr<IAAFEvent> event;
        Check(mark->QueryInterface(IID_IAAFEvent, event.OutArg()));
        aafPosition_t position = 0;
        Check(event->GetPosition(&position));
    }
}

// What the handler wrote into the master mob, against the document's text.
void CheckMasterMob(IAAFMob* mob, const std::string& text) {
    const size_t metadata = text.find("ClipMetadata");
    for (const auto& [wideName, wideValue] : vesk_fuzz::CommentsOf(mob)) {
        std::string name;
        if (!vesk_fuzz::Ascii(wideName, name) || name == "Audio Format" || name == "Pulldown") continue;
        // The channels' summary closes a document that had ClipMetadata, whatever it named.
        const bool named = name == "OriginalChannel" || text.find(name, metadata) != std::string::npos;
        Require(metadata != std::string::npos && named, "a comment comes from the document's ClipMetadata");
    }
    // A name is looked for as it stands: a document with references is not checked for it.
    std::string name;
    if (text.find('&') == std::string::npos && vesk_fuzz::Ascii(MobName(mob), name) && name != "clip") {
        Require(text.find("UserClipName") != std::string::npos && text.find(name) != std::string::npos,
                "the master mob's name is the one it had or a user clip name of the document");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    const bool bare = (input.Byte() & 1) != 0;
    const std::string path = vesk_fuzz::Scratch::Get().Write("C0001.XML", input.Data(), input.Size());
    drusk::LogCapture quiet;
    const int live = cravel::LiveObjectCount();
    {
        LornPtr<IAAFFile> file = vesk_fuzz::TransientFile();
        LornPtr<IAAFDictionary> dictionary;
        Check(file->GetDictionary(&dictionary));
        LornPtr<IAAFMob> master = vesk_fuzz::MasterMob(dictionary.get());

        LornPtr<UTIL::ILornSaxDocumentHandler> handler;
        Check(KivoProxyMetadataHandler::LornCreate(TheHost().Unknown(), nullptr, IID_ILornSaxDocumentHandler,
                                                   reinterpret_cast<void**>(handler.OutArg())));
        LornPtr<UTIL::ILornSaxErrorHandler> errors;
        LornPtr<IProxyMetadata> proxy;
        Check(handler->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()));
        Check(handler->QueryInterface(IID_IProxyMetadata, proxy.OutArg()));
        if (!bare) {
            Check(proxy->SetDictionary(dictionary.get()));
            Check(proxy->SetMasterMob(master.get()));
        }
        LornPtr<UTIL::ILornXmlSaxParser> parser;
        Check(TheHost().Factory()->CreateInstance(lorn::id::CompID_LornXmlSaxReader, nullptr,
                                                  IID_ILornXmlSaxParser, reinterpret_cast<void**>(parser.OutArg())));
        Check(parser->SetDocumentHandler(handler.get()));
        Check(parser->SetErrorHandler(errors.get()));
        LornPtr<ILornString> name;
        Check(lorn::CreateString(&name));
        Check(name->SetText(kLornUTF8, path.data(), static_cast<int32_t>(path.size())));
        parser->Parse(0, name.get());
        Answer(*proxy.get());
        const std::string text(reinterpret_cast<const char*>(input.Data()), input.Size());
        CheckMasterMob(master.get(), text);
        Check(file->Close());
    }
    Require(cravel::LiveObjectCount() == live, "every AAF object is given back");
    return 0;
}
