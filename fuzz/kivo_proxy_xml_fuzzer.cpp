// The Kivo proxy metadata handler fed by the host's SAX parser with a proxy clip's XML from a file
// of the input's bytes, writing into a master mob of a transient AAF file, then every answer it
// gives. Whatever the document, every AAF object must be given back once the file is closed.
//
// Input: a choice byte (bit 0: no dictionary and master mob handed over), then the document.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "aaf/AAF.h"
#include "aaf/AAFClassDefUIDs.h"
#include "aaf/Cravel.h"
#include "bundle_stand_in.h"
#include "drusk/log_sink.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "fuzz_common.h"
#include "kivo_proxy_metadata_handler.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_xml.h"

namespace {

using Vesk::Impl::IProxyMetadata;
using Vesk::Impl::KivoProxyMetadataHandler;

void Require(bool condition) {
    if (!condition) std::abort();
}

void Check(int32_t result) { Require(result >= 0); }

lorn::Host& TheHost() {
    static lorn::Host host;
    return host;
}

LornPtr<IAAFFile> TransientFile() {
    static aafCharacter company[] = L"Vesk";
    static aafCharacter product[] = L"Proxy fuzzing";
    static aafCharacter version[] = L"1.0";
    static aafCharacter platform[] = L"Linux";
    static aafProductVersion_t productVersion{1, 0, 0, 0, kAAFVersionUnknown};
    static aafProductIdentification_t identification{
        company, product, version,
        aafUID_t{0x2D7A51C4, 0x0B3E, 0x4F19, {0x8C, 0x61, 0x3A, 0x95, 0x0E, 0x47, 0xD2, 0x18}}, platform,
        &productVersion};
    LornPtr<IAAFFile> file;
    Check(AAFFileOpenTransient(&identification, &file));
    return file;
}

LornPtr<IAAFMob> MasterMob(IAAFDictionary* dictionary) {
    LornPtr<IAAFMob> mob;
    Check(dictionary->CreateInstance(AUID_AAFMasterMob, IID_IAAFMob, reinterpret_cast<IUnknown**>(mob.OutArg())));
    LornPtr<IAAFMasterMob> master;
    Check(mob->QueryInterface(IID_IAAFMasterMob, master.OutArg()));
    Check(master->Initialize());
    const aafMobID_t id{{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x43},
                        0x13, 0, 0, 0x01, {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77}}};
    Check(mob->SetMobID(id));
    Check(mob->SetName(const_cast<aafCharacter*>(L"proxy")));
    return mob;
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    const bool bare = (input.Byte() & 1) != 0;
    const std::string path = vesk_fuzz::Scratch::Get().Write("C0001.XML", input.Data(), input.Size());
    drusk::LogCapture quiet;
    const int live = cravel::LiveObjectCount();
    {
        LornPtr<IAAFFile> file = TransientFile();
        LornPtr<IAAFDictionary> dictionary;
        Check(file->GetDictionary(&dictionary));
        LornPtr<IAAFMob> master = MasterMob(dictionary.get());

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
        Check(file->Close());
    }
    Require(cravel::LiveObjectCount() == live);
    return 0;
}
