// The proxy metadata handler: the host's SAX parser feeds it the clip XML of a proxy's clip, and
// it writes comments, the creation time and the name into the proxy master mob its caller hands
// it, collects the clip's memos as essence marks, and answers the clip's offset in its shot, rates,
// timecode, audio track counts, master mob id and whether the proxy runs at half the clip's rate.
// It builds no AAF file of its own.
//
// The parser reports no element ends, so every text belongs to the element that started last:
// "EditUnit" before "StartTimecode", "Codec" and "EditUnit" before "ProxyFrameRate", a memo's
// "Offset" and "Person" before its "Text".
#pragma once

#include <cstdint>
#include <string>

#include "aaf/AAF.h"
#include "drusk/vesk_string.h"
#include "frame/ids_kivo.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "kivo_marks.h"
#include "lorn/lorn_xml.h"

namespace Vesk::Impl {

// The bundle's own interface of the proxy handler (IID_IProxyMetadata).
class IProxyMetadata : public ILornUnknown {
public:
    // True once the document gave "OffsetInShot" (the clip is part of a shot).
    virtual bool IsPartOfSpan() = 0;
    virtual int32_t GetFPS(uint16_t& out) = 0;
    // The numbers of "Audio" and "ProxyAudio" elements.
    virtual int32_t GetAudioTrackCount(uint16_t& audio, uint16_t& proxyAudio) = 0;
    virtual int32_t GetOffsetInShot(uint32_t& out) = 0;
    virtual int32_t GetTimecode(aafTimecode_t& out) = 0;
    virtual int32_t GetCreationTime(aafTimeStamp_t& out) = 0;
    // The shot's id for a clip that is part of a shot (null without "GlobalShotID"), else the clip's.
    virtual int32_t GetMasterMobID(aafMobID_t& out) = 0;
    // The marks' event slot, lent (no reference added); null when the document made no mark.
    virtual int32_t GetMobSlotForEssenceMarkers(IAAFMobSlot** out) = 0;
    // Both before the document is parsed; each keeps one reference.
    virtual int32_t SetDictionary(IAAFDictionary* dictionary) = 0;
    virtual int32_t SetMasterMob(IAAFMob* mob) = 0;
    virtual bool NeedFrameRateConvert() = 0;

protected:
    ~IProxyMetadata() = default;
};

class KivoProxyMetadataHandler final : public UTIL::ILornSaxDocumentHandler,
                                       public UTIL::ILornSaxErrorHandler,
                                       public IProxyMetadata,
                                       public CLornUnknown {
public:
    explicit KivoProxyMetadataHandler(ILornUnknown* outer) : CLornUnknown(outer) {}
    ~KivoProxyMetadataHandler() override = default;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t Start() override;
    int32_t End() override;
    int32_t Element(ILornString* name) override;
    int32_t Attribute(ILornString* name, ILornString* value) override;
    int32_t Text(ILornString* text) override;
    int32_t Warning(ILornString* message) override;
    int32_t Error(ILornString* message) override;
    int32_t FatalError(ILornString* message) override;

    bool IsPartOfSpan() override { return m_PartOfSpan; }
    int32_t GetFPS(uint16_t& out) override;
    int32_t GetAudioTrackCount(uint16_t& audio, uint16_t& proxyAudio) override;
    int32_t GetOffsetInShot(uint32_t& out) override;
    int32_t GetTimecode(aafTimecode_t& out) override;
    int32_t GetCreationTime(aafTimeStamp_t& out) override;
    int32_t GetMasterMobID(aafMobID_t& out) override;
    int32_t GetMobSlotForEssenceMarkers(IAAFMobSlot** out) override;
    int32_t SetDictionary(IAAFDictionary* dictionary) override;
    int32_t SetMasterMob(IAAFMob* mob) override;
    bool NeedFrameRateConvert() override { return m_FrameRateConvert; }

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

private:
    int32_t ElementStarted(ILornString* name);
    int32_t TextOfElement(ILornString* text);
    // A comment of the master mob; its refusal (other than "not stored") is thrown.
    void Comment(const char* name, ILornString* text);
    void MarkPendingMemo(ILornString* text);

    std::string m_ElementName;
    uint32_t m_OffsetInShot = 0;
    bool m_PartOfSpan = false;
    aafRational_t m_EditRate{0, 0};
    uint16_t m_TimecodeFPS = 0;
    uint32_t m_DropFrame = 0;
    aafTimecode_t m_Timecode{};
    std::string m_Codec;
    bool m_FrameRateConvert = false;
    uint16_t m_AudioTrackCount = 0;
    uint16_t m_ProxyAudioTrackCount = 0;
    std::string m_GlobalClipID;
    aafMobID_t m_ClipMobID{};
    aafMobID_t m_ShotMobID{};
    aafTimeStamp_t m_CreationTime{};
    uint32_t m_MarkPosition = 0;
    VeskString m_MemoPerson;
    bool m_MemoPending = false;
    bool m_HasMarks = false;
    bool m_InClipMetadata = false;
    std::string m_OriginalChannels;

    LornPtr<IAAFDictionary> m_Dictionary;
    LornPtr<IAAFMob> m_MasterMob;
    EssenceMarks m_Marks;
};

}  // namespace Vesk::Impl
