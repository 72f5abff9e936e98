// The clip-information handler: the host's SAX parser feeds it one clip XML, and it builds a
// transient AAF file holding the clip's master mob and its file source mob.
//
// The parser reports no element ends, so every text belongs to the element that started last.
// The XML's order matters: "FrameRate" after the duration and timecode texts, "FileName" before
// "UMID" and "IndexOffset", the "count" attribute before a track's files.
#pragma once

#include <cstdint>
#include <string>

#include "aaf/AAF.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_xml.h"
#include "pemmit_clip_values.h"
#include "pemmit_metadata.h"

namespace Vesk {

enum _PemmitTrackType : int32_t {
    kPemmitTrackNone = 0,
    kPemmitTrackVideo = 1,
    kPemmitTrackAudio = 2,
    kPemmitTrackAncillary = 4,
    kPemmitTrackVBI = 5,
    kPemmitTrackProxy = 6,
    kPemmitTrackTCTable = 7,
};

}  // namespace Vesk

namespace Vesk::Impl {

// The track kind an element name starts; only video and audio start a track.
_PemmitTrackType GetTrackType(const std::string& elementName);

class PemmitMetadataHandler final : public UTIL::ILornSaxDocumentHandler,
                                    public UTIL::ILornSaxErrorHandler,
                                    public IMetadata,
                                    public CLornUnknown {
public:
    explicit PemmitMetadataHandler(ILornUnknown* outer);
    ~PemmitMetadataHandler() override;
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

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Clips parsed from now on last at most `frames` (UINT32_MAX: as their XML says), for a clip
    // whose files hold less than its XML announces.
    void LimitDuration(uint32_t frames) { m_DurationLimit = frames; }

private:
    // The clip document (pemmit_metadata_handler.cpp). Failing steps write their record and
    // throw their code.
    void InitializeAAF();
    void CreateMobs();
    void InitializeMobs();
    void TextOfElement(const std::string& element, const std::string& text);
    void SetTitle(const std::string& text);
    void AddDescriptiveMetadata(const std::string& element, const std::string& text);
    void SetMobIdentities();
    int32_t GetMobIDFromMXF(aafMobID_t& mobId);
    void FinishClip();
    std::string EssencePath(const char* folder);
    void CleanUpAAF() noexcept;
    void CleanUp() noexcept;
    // Writes `message` at `level`, releases it, and drops a clip the parse can no longer finish.
    int32_t ParserMessage(_lornDebugLevel level, ILornString* message, bool dropClip);

    // The clip's tracks (pemmit_track_assembly.cpp).
    void AddStartTC() noexcept;
    void AddTimecode(IAAFMob* mob, aafSlotID_t slotId, aafLength_t length, aafTimecode_t value);
    int32_t CompleteTrack() noexcept;
    void AddTrackSlot(IAAFDataDef* dataDef, const aafRational_t& rate, aafLength_t length, bool physicalOnce,
                      const wchar_t* prefix, uint32_t nameNumber);
    void AddNewTimeSlot(const std::wstring& name, const aafSourceRef_t& reference, IAAFDataDef* dataDef);
    std::wstring GetMediaPath(_PemmitTrackType kind) noexcept;
    void AddLocator(const std::wstring& url);
    int32_t AddEventMobSlotForEssenceMarks() noexcept;
    void AppendEventMob();
    void SetPhysicalTrack(IAAFMob* mob);

    aafRational_t EditRate() const { return {m_EditRate.numerator, m_EditRate.denominator}; }

    // Per clip.
    std::string m_ElementName;
    _PemmitTrackType m_TrackType = kPemmitTrackNone;
    uint32_t m_ClipDuration = 0;
    uint32_t m_DurationLimit = UINT32_MAX;
    uint32_t m_AudioSampleCount = 0;
    Impl::EditRate m_EditRate{0, 1};
    uint16_t m_TimecodeBase = 0;
    Impl::EditRate m_SampleRate{0, 1};
    int32_t m_DropFrame = 0;
    std::string m_StartTC;
    aafTimeStamp_t m_StartDate{};
    uint32_t m_MasterSlotCount = 0;
    uint32_t m_FileMobSlotCount = 0;
    int32_t m_VideoFilesLeft = -1;
    int32_t m_AudioFilesLeft = -1;
    int32_t m_ShotMarkFrame = 0;
    std::string m_FileName;
    std::string m_CommentKey;
    std::string m_CommentValue;
    std::string m_VolumeRoot;
    std::string m_BinFolder;
    std::string m_BinTitle;
    aafMobID_t m_MobID{};
    bool m_TitleSet = false;
    bool m_MobsInitialized = false;
    bool m_MobIDsSet = false;
    bool m_EventSlotMade = false;

    LornPtr<IAAFFile> m_File;
    LornPtr<IAAFHeader> m_Header;
    LornPtr<IAAFDictionary> m_Dictionary;
    LornPtr<IAAFMob> m_MasterMob;
    LornPtr<IAAFMasterMob> m_MasterMobFace;
    LornPtr<IAAFMob> m_FileMob;
    LornPtr<IAAFSourceMob> m_FileMobFace;
    LornPtr<IAAFSourceMob> m_TrackMob;
    LornPtr<IAAFEssenceDescriptor> m_EssenceDescriptor;
    LornPtr<IAAFEventMobSlot> m_EventSlot;
    LornPtr<IAAFMobSlot> m_EventMobSlot;
    LornPtr<IAAFSequence> m_EventSequence;
    LornPtr<IAAFRawStorage> m_CachedStorage;

    LornPtr<ILornComponentFactory> m_Factory;
};

}  // namespace Vesk::Impl
