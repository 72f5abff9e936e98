// The clip-XML metadata handler: the host's SAX parser feeds it one clip XML, and it builds a
// transient AAF file holding the clip's master mob and its file source mob.
//
// The parser reports no element ends, so every text belongs to the element that started last, and
// the XML's order matters: "GlobalClipID" before the first track index and the document end,
// "GlobalShotID" before "EssenceList" to join the clip to its shot, "EditUnit" before
// "SamplingRate" and "StartTimecode", a memo's "Offset" and "Person" before its "Text".
#pragma once

#include <cstdint>
#include <string>

#include "aaf/AAF.h"
#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "kivo_marks.h"
#include "kivo_metadata.h"
#include "lorn/lorn_xml.h"

namespace Vesk {

enum _KivoTrackType : int32_t {
    kKivoTrackNone = 0,
    kKivoTrackVideo = 1,
    kKivoTrackAudio = 2,
};

}  // namespace Vesk

namespace Vesk::Impl {

class KivoMetadataHandler final : public UTIL::ILornSaxDocumentHandler,
                                  public UTIL::ILornSaxErrorHandler,
                                  public IMetadata,
                                  public CLornUnknown {
public:
    explicit KivoMetadataHandler(ILornUnknown* outer);
    ~KivoMetadataHandler() override;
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
    int32_t SetVolume(ILornString* path) override;
    IAAFFile* GetMetadata() override;
    int32_t GetProxyFormat(ILornString** out) override;
    int32_t GetCodecType(ILornString** out) override;
    int32_t GetClass(ILornString** out) override;
    int32_t GetSTimecode(aafTimecode_t& out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

private:
    // The document's events (kivo_metadata_handler.cpp). Failing steps write their record and
    // throw their code.
    void ResetDocument();
    int32_t ElementStarted(const std::string& name);
    int32_t TextOfElement(ILornString* text);
    void InitializeMobs();
    void ReadStereoEye();
    void FixMobIDs();
    void StartTimecode(const std::string& text);
    void SetClipName(const std::string& name);
    int32_t AddDescriptiveMetadata(ILornString* text, IAAFMob* mob);
    void MarkPendingMemo(ILornString* text);

    // The clip's mobs while the document streams past (kivo_mob_building.cpp).
    void InitializeAAF();
    void CreateMobs();
    void AddTimecode(IAAFMob* mob, aafSlotID_t slotId, aafLength_t length, const aafTimecode_t& timecode);
    int32_t CompleteTrack();
    void PrependOffset(IAAFDataDef* dataDef, aafSlotID_t index, aafLength_t offset);
    aafLength_t AudioOffset() const;
    void AddNewTimeSlot(const std::wstring& name, const aafSourceRef_t& reference, IAAFDataDef* dataDef);
    // `fileName` in the card's CONTENTS/`folder`, as UTF-8, by the names the card has.
    std::string CardPath(const char* folder, const std::string& fileName) const;
    // The URL of a track's essence file; `audioIndex` counts the clip's audio tracks from 0.
    std::wstring GetMediaPath(_KivoTrackType type, uint32_t audioIndex);
    void AddLocator(const std::wstring& url);

    // The document end and clean-up (kivo_mob_finishing.cpp).
    void FinishDocument();
    void AppendEventMob();
    void SetPhysicalTrack(IAAFMob* mob);
    int32_t AddMasterMobAttributes();
    void AddKivoStereoScopicAttributes(IAAFTypeDefVariableArray* vectorType, IAAFPropertyValue* value);
    void AddHeadFrameData();
    void AddHeadFrame();
    void CleanUpAAF() noexcept;
    void CleanUp() noexcept;
    // Drops the document after a failed event; its later events answer `result` and change nothing.
    void Fail(int32_t result) noexcept;
    int32_t ParserMessage(_lornDebugLevel level, ILornString* message);

    // Per document.
    std::string m_ElementName;
    std::string m_VolumePath;
    uint32_t m_Duration = 0;
    uint32_t m_OffsetInShot = 0;
    aafRational_t m_EditRate{0, 0};
    aafRational_t m_SampleRate{0, 0};
    uint32_t m_AudioLength = 0;
    uint16_t m_TimecodeFPS = 0;
    uint32_t m_DropFrame = 0;
    aafTimecode_t m_MasterTimecode{};
    std::string m_IdText;
    std::string m_GlobalClipID;
    aafMobID_t m_MobID{};
    uint32_t m_StereoEye = 0;
    std::wstring m_StereoGroup;
    std::string m_ClipName;
    std::string m_Codec;
    std::string m_Class;
    std::string m_ProxyFormat;
    std::string m_VRFRState;
    std::wstring m_ThumbnailFormat;
    std::wstring m_FrameOffset;
    VeskString m_MemoPerson;
    uint32_t m_MarkPosition = 0;
    std::string m_OriginalChannels;
    aafTimeStamp_t m_CreationTime{};
    _KivoTrackType m_OpenTrackType = kKivoTrackNone;
    uint32_t m_TrackCount = 0;
    uint32_t m_AudioTrackCount = 0;
    uint32_t m_FileSlotCount = 0;
    bool m_ClipNameSeen = false;
    bool m_MobsInitialized = false;
    bool m_MobIDSet = false;
    bool m_InClipMetadata = false;
    bool m_TopSeen = false;
    bool m_MemoPending = false;
    bool m_HasMarks = false;
    // The result of the document's failed event; 0 while none failed.
    int32_t m_Failure = 0;
    // A successful End finished the file that GetMetadata hands out.
    bool m_Finished = false;

    LornPtr<IAAFFile> m_File;
    LornPtr<IAAFHeader> m_Header;
    LornPtr<IAAFDictionary> m_Dictionary;
    LornPtr<IAAFMob> m_MasterMob;
    LornPtr<IAAFMasterMob> m_MasterMobFace;
    LornPtr<IAAFMob> m_FileMob;
    LornPtr<IAAFSourceMob> m_FileMobFace;
    LornPtr<IAAFEssenceDescriptor> m_ImportDescriptor;
    LornPtr<IAAFSourceMob> m_TrackMob;
    LornPtr<IAAFMobSlot> m_EventSlot;
    EssenceMarks m_Marks;
};

}  // namespace Vesk::Impl
