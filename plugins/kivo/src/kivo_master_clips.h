// The card's master clips: the one-file clips and clip XML files of CONTENTS, the proxies, and
// the video-quality import parameter that chooses which of them the host sees.
#pragma once

#include <vector>

#include "aaf/AAF.h"
#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_console.h"

namespace Vesk::Impl {

class KivoMasterClips final : public IAAFClips2,
                              public ILornParametersXML,
                              public IParametersHandler,
                              public CLornUnknown {
public:
    explicit KivoMasterClips(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN

    // IAAFClips2
    uint32_t Count() override;
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override;
    int32_t GetMetadata(ILornString* root, ILornString* name, IAAFFile** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // ILornParametersXML
    int32_t GetValue(uint32_t, lornUID, ILornString**) const { return LORN_OK; }
    int32_t GetValues(ILornString** out) override;
    int32_t GetParameterInfos(ILornString** out) override;
    int32_t GetPresets(ILornString** out) override;
    int32_t SetValues(const ILornString* values) override;
    int32_t LoadValues(const ILornString*) override { return LORN_OK; }
    int32_t ResetValues() override { return LORN_OK; }

    // IParametersHandler: only Parameter keeps anything.
    int32_t Start() override { return LORN_OK; }
    int32_t Component(lornUID) override { return LORN_OK; }
    int32_t Track(uint32_t) override { return LORN_OK; }
    int32_t ParameterSet(lornUID, ILornString*, float, int32_t) override { return LORN_OK; }
    int32_t Parameter(lornUID id, ILornValue* value) override;
    int32_t End() override { return LORN_OK; }

    // Builds both lists below the root path; a card without CONTENTS/CLIP throws 0x8AEA0002.
    void QueryMCs();
    // The base name and folder of a path; false only for an empty path. Without a "/" both
    // outputs keep what they held.
    static bool ParseFileName(const VeskString& path, VeskString& baseName, VeskString& folder);
    // Whether a file name of a card folder is hidden (begins with "."): a desktop's, such as the
    // "._" companions a copy to a disk without resource forks leaves beside every file, never the
    // card's. Such files are not listed, read, warned about or counted.
    static bool IsHiddenName(const VeskString& name);

    int32_t WriteParameterInfos(IParametersWriter* writer) const;
    int32_t WriteActiveValues(IParametersWriter* writer) const;

    void SetRootPath(const VeskString& path) { m_RootPath = path; }
    const std::vector<VeskString>& Clips() const { return m_Clips; }
    const std::vector<VeskString>& Proxies() const { return m_Proxies; }
    uint32_t VideoQuality() const { return m_VideoQuality; }
    uint32_t AudioQuality() const { return m_AudioQuality; }

    // The steps that assemble a master clip's AAF file. Each answers 0, the result of its failed AAF
    // call, 0x80000005 for an object missing where one is needed, or 0x8000FFFF; what was changed
    // before a failure stays changed.
    // The essence file's file mobs (and, from the video file, its master mob) into `transient`;
    // with `isAVCIntraClass200` the file mobs then present get the class-200 compression label.
    int32_t CloneSourceMob2BasicAAF(int isVideoFile, IAAFFile* transient, IAAFFile* essence, int isAVCIntraClass200);
    // Sound tracks take the video rate and the video pieces' lengths; file mobs the master's name.
    int32_t CorrectMetaDataInfo(IAAFFile* transient);
    // One source-file mob locating every essence file, beneath the file mobs. A 25 or 30 fps
    // `timecode` on a 50 or 60000 track comes back doubled. 0xA000006A without a master timecode track.
    int32_t AddSFileMobAndDescInOneMob(aafTimecode_t& timecode, IAAFFile* transient);
    // The metadata handler's master mob into the transient one: essence marks, comments, attributes.
    int32_t RemoveTimeCodeFromMasterMob(IAAFFile* file);
    int32_t FixEventMobSlot(IAAFFile* file);
    int32_t AddSlot2MasterMob(IAAFFile* handlerFile, IAAFFile* transient);
    int32_t CloneComments2MasterMob(IAAFFile* handlerFile, IAAFFile* transient);
    int32_t CloneStereoScopicAttributes2MasterMob(IAAFFile* handlerFile, IAAFFile* transient);
    // A proxy master mob's tracks the card's way ("V1", "A1", ...) and silent tracks for the clip's
    // audio the proxy lacks; 0x80000003 for a null dictionary or mob.
    int32_t AddSequenceToMasterMob(IAAFDictionary* dictionary, IAAFMob* masterMob, unsigned int& nextSlotID,
                                   unsigned short& nextAudioNumber);
    int32_t AddFillerAudioTracksToMasterMob(IAAFDictionary* dictionary, IAAFMob* masterMob, unsigned short& count,
                                            unsigned int& firstSlotID, unsigned short& firstAudioNumber);
    // 2398 becomes 24000/1001; while the proxy runs at half the clip's rate also 25 -> 50/1 and
    // 30000 -> 60000/1001. Throws.
    void ApplyProxyEditRate(IAAFTimelineMobSlot* slot) const;
    // Set by the proxy master clip from its clip XML.
    void SetNeedFrameRateConvert(int32_t value) { m_NeedFrameRateConvert = value; }

    // One master clip: from a one-file clip (".MXF") or a clip XML with the clip's MXF files (every
    // failure after the parse is 0x80000008, nothing handed out), or from a proxy through the
    // host's QuickTime container. The file in `out` is the caller's.
    int32_t GetHiResMetadata(const VeskString& path, IAAFFile** out);
    int32_t GetProxyMetadata(const VeskString& path, IAAFFile** out);
    // The AAF view of one MXF file through `container`: 0x80000008 when the container refuses it
    // or the view does not hold exactly one clip.
    int32_t GetAAFFile(LornPtr<IMediaContainer> container, const VeskString& path, IAAFFile** out);
    // Reads the file at `path` through `container` and clones its file source mob into `transient`;
    // a failure is recorded with the place of the file's header metadata.
    int32_t CloneFileSourceMob(LornPtr<IMediaContainer> container, const VeskString& path, IAAFFile* transient,
                               int video, int classAVCIntra200);
    int32_t GetSaxParser(UTIL::ILornXmlSaxParser** out);
    // The name of the file's first master mob; `name` keeps its text when there is none.
    int32_t GetClipName(IAAFFile* file, VeskString& name);
    int32_t SetClipName(IAAFFile* file, const VeskString& name);
    // The material id kept in the 76 bytes before a proxy file's end; 0x8000FFFF when the file
    // cannot be opened or is shorter than that.
    int32_t GetProxyMobID(const VeskString& path, aafMobID_t& id);
    // Reworks the QuickTime container's proxy view into the card's master clip, with the clip
    // XML of the same name in CONTENTS/CLIP when there is one.
    int32_t UpdateProxyMobInOneMob(const VeskString& path, IAAFFile* proxyFile);
    // Removes every comment but "Video File Format" and "Video"; 0x80000003 for a null mob.
    int32_t CleanupProxyMetadata(IAAFMob* masterMob);
    int32_t NeedFrameRateConvert() const { return m_NeedFrameRateConvert; }

private:
    LornPtr<IMediaContainer> NewContainer();
    int32_t WriteDocument(ILornString** out, bool descriptions) const;

    VeskString m_RootPath;
    LornPtr<ILornComponentFactory> m_Factory;
    LornPtr<UTIL::ILornSaxDocumentHandler> m_DocumentHandler;
    LornPtr<UTIL::ILornSaxErrorHandler> m_ErrorHandler;
    std::vector<VeskString> m_Clips;
    std::vector<VeskString> m_Proxies;
    uint32_t m_VideoQuality = 1;
    uint32_t m_AudioQuality = 1;
    bool m_HasProxies = false;
    bool m_HasClips = false;
    int32_t m_NeedFrameRateConvert = 0;
    LornPtr<ILornConsole> m_Console;
};

}  // namespace Vesk::Impl
