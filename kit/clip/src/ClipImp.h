// The clip implementation behind the clip handle: one clip of one location with all values of its
// clip XML, its items, its observers and its load state. It answers every clip operation and, as
// a clip that is not being recorded, every operation of a clip being recorded. The clip XML
// loaders fill it through its setters and the load-side creators below; the writers read it
// through its getters.
#pragma once

#include <hollin/clip.h>
#include <hollin/clip_error.h>
#include <hollin/creating_clip.h>
#include <hollin/refer.h>

#include <mostel/datetime.h>

#include "MemoImp.h"

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CCodec;
class CFrameRate;
class IFileIOFactory;

namespace kivo_middle_clip_manager {

class CAudioImp;
class CClipLoader;
class CClipWriter;
class ClipPlayInfo;
class CComponentImp;
class CDeviceImp;
class CNewsImp;
class CProxyImp;
class CRelationImp;
class CScenarioImp;
class CShootingLocationImp;
class CThumbnailImp;
class CVideoImp;
class ILocation;

// Both faces of a clip at once; adds nothing.
class IAllAccessClip : public virtual IClip, public virtual ICreatingClip {};

class CClipImp : public IAllAccessClip,
                 public CRefer,
                 public CSubstitute,
                 public ITempFile,
                 public IMemoOwner {
    // A recording fills and seals the items, values and flags of the clip it makes.
    friend class CCreatingClipImp;

public:
    static constexpr unsigned long MAX_AUDIO = 16;
    static constexpr unsigned long MAX_AUDIO_ONE_FILE = 15;
    static constexpr unsigned long MAX_MEMO = 100;

    // Takes ownership of `location`. keepAllTexts: the full copy that reads values kept only in
    // the clip file; its memos keep every text, and its end leaves the location's pending files.
    CClipImp(const std::string& name, ILocation& location, bool keepAllTexts);
    ~CClipImp() override;

    // ---- IClip
    bool SetImp(IClip* imp, CRefer* refer) override;  // never: only handles are bound
    long GetName(std::string& name) override;
    long GetFormerPartOfName(std::string& part) override;
    long GetUMID(std::string& umid) override;
    long GetType(unsigned long& type) override;
    long GetDuration(unsigned long& duration) override;
    long ResetDuration(unsigned long duration) override;
    long GetEditUnit(unsigned long& editUnit) override;
    long GetUserClipName(std::string& name) override;
    long SetUserClipName(const std::string& name) override;
    long ClearUserClipName() override;
    long GetDataSource(unsigned long& source) override;
    long GetShotMark(bool& mark) override;
    long SetShotMark(bool mark) override;
    long ClearShotMark() override;
    long GetCreator(std::string& creator) override;
    long SetCreator(const std::string& creator) override;
    long ClearCreator() override;
    long GetCreationDate(CDateTime& date) override;
    long GetUpdatePerson(std::string& person) override;
    long SetUpdatePerson(const std::string& person) override;
    long ClearUpdatePerson() override;
    long GetUpdateDate(CDateTime& date) override;
    long GetShooter(std::string& shooter) override;
    long SetShooter(const std::string& shooter) override;
    long ClearShooter() override;
    long GetStartDate(CDateTime& date) override;
    long GetEndDate(CDateTime& date) override;
    long GetShootingLocation(IShootingLocation& item) override;
    long CreateShootingLocation(IShootingLocation& item) override;
    long DeleteShootingLocation() override;
    long GetRelation(IRelation& item) override;
    long CreateRelation(unsigned long offsetInShot, IRelation& item) override;
    long DeleteRelation() override;
    long GetVideoGetting(IVideoGetting& item) override;
    unsigned long GetAudioChannel() override;
    long GetAudioGetting(unsigned long channel, IAudioGetting& item) override;
    long GetRealTimeData(unsigned long& data) override;
    long GetDevice(IDevice& item) override;
    long CreateDevice(IDevice& item) override;
    long DeleteDevice() override;
    long GetScenario(IScenario& item) override;
    long CreateScenario(IScenario& item) override;
    long DeleteScenario() override;
    long GetNews(INews& item) override;
    long CreateNews(INews& item) override;
    long DeleteNews() override;
    unsigned long GetTextMemoCount() override;
    long GetTextMemoIDList(std::list<unsigned long>& ids) override;
    long GetTextMemo(unsigned long id, ITextMemo& item) override;
    long CreateTextMemo(ITextMemo& item) override;
    long DeleteMemo(unsigned long id) override;
    unsigned long GetVoiceMemoCount() override;
    long GetVoiceMemoIDList(std::list<unsigned long>& ids) override;
    long GetVoiceMemo(unsigned long id, IVoiceMemo& item) override;
    long CreateVoiceMemo(IVoiceMemo& item) override;
    long GetThumbnail(IThumbnail& item) override;
    long CreateThumbnail(IThumbnail& item) override;
    long DeleteThumbnail() override;
    long GetProxy(IProxy& item) override;
    long CreateProxy(IProxy& item) override;
    long DeleteProxy() override;
    long Delete() override;
    long Load() override;
    long Save(CDateTime* creationDate, CDateTime* updateDate, bool flag) override;
    long SaveInTwoLocation(CLocationManager& second) override;
    long Unload() override;
    long RegisterNotify(IClipNotify* notify) override;
    long UnregisterNotify(IClipNotify* notify) override;
    long Clone(IClip& other) override;
    long GetKivoSerialNo(std::string& serial) override;
    long SetKivoSerialNo(const std::string& serial) override;
    long GetSlotNumber(unsigned long& slot) override;
    long Is3DRightLocation(bool& right) override;
    long SetLocationID(const CLocationID* id) override;
    const CLocationID* GetLocationID() override;
    long GetSize(unsigned long long& bytes) override;
    bool IsError() override;
    bool IsValidVersion() override;
    bool CanPlay() override;
    bool CanSalvage() override;
    long Salvage() override;
    IFileIOFactory* GetFileIOFactory() override;
    long GetDimensionType(unsigned long& type) override;
    bool IsLongGop() override;
    long GetAttachedXmlFile(std::string& name) override;
    long GetUserArea(std::string& area) override;
    long SetUserArea(const std::string& area) override;
    long ClearUserArea() override;
    ITempFile* GetTempFile() override;

    // ---- clip being recorded: the setters a plain clip offers too, and answers of a plain clip
    long SetDuration(unsigned long duration) override;
    long SetDataSource(unsigned long source) override;
    long SetStartDate(const CDateTime& date) override;
    long SetEndDate(const CDateTime& date) override;
    unsigned long GetSplitSize() override;
    void SetSplitSize(unsigned long size) override;
    long GetVideoSetting(IVideoSetting& item) override;
    long GetAudioSetting(unsigned long channel, IAudioSetting& item) override;
    long SetRealTimeData(unsigned long data) override;
    long Get3DRightUMID(std::string& umid) override;
    long Get3DRightName(std::string& name) override;
    long GetRenewName(std::string& name) override;
    virtual bool IsCreating();

    // ---- saving protocol
    long SaveTempFile() override;
    long CloseTempFile() override;
    long ReleaseFileIO() override;
    long RenameTempFile() override;
    void Reset() override;
    long SaveNormalFile() override;

    long GetSubVoiceMemo(unsigned long id, IVoiceMemo& item) override;
    long DeleteCreatingSubVoiceMemo() override;
    long Register(IClip& clip) override;
    long RegisterTemp() override;
    long Register3DRight(IClip& clip) override;
    long Cancel() override;
    long GetSubProxy(IProxy& item) override;
    long DeleteSubProxy() override;
    IFileIOFactory* GetSubFileIOFactory() override;
    long Reinitialize(IClip& clip) override;
    ICompoundWriter* GetCompoundWriter() override;

    // ---- factory hooks (replaced by the clip without essences and the clip being recorded)
    virtual CAudioImp* getNewAudioImp(unsigned long channel, unsigned long formatType);
    virtual CVideoImp* getNewVideoImp(unsigned long formatType);
    virtual CClipImp* getNewClipImp(ILocation& location);
    // The essence items that the play information lists; 0xFFFCFFFA when it lists none.
    virtual long CreateEssenceImp(const ClipPlayInfo& info);
    // Playability and salvageability that an error record leaves.
    virtual bool CanPlayImp(CClipError& record);
    virtual bool CanSalvageImp(CClipError& record);
    // The loader's noAV mark: the clip was built without its essence files.
    virtual bool loadsWithoutEssence() const { return false; }
    // The items in their fixed order: shooting location, relation, video, audio channels,
    // device, scenario, news, text memos, voice memos, thumbnail, proxy.
    virtual void getComponents(std::vector<CComponentImp*>& components);
    bool isPermitted() override;

    // ---- values the loaders and saves set (no access test)
    long SetUMID(const std::string& umid);
    long SetCreationDate(const CDateTime& date);
    long SetUpdateDate(const CDateTime& date);
    long SetRealTimeDataForLoad(unsigned long data);
    // The loader found the opaque user area at this byte of the clip file.
    void SetUserAreaPos(unsigned long position);
    long GetUserAreaPos(long& position);
    long GetUpdatePersonImp(std::string& person);
    // The last update person as the clip XML gives it: stored without being marked as given by a
    // caller, so a save does not write it back unless it is set again.
    long SetUpdatePersonForLoad(const std::string& person);

    // ---- load-side creators and look-ups (no access test)
    long CreateVideoImp();
    long CreateEmptyVideo();
    long CreateAudioImp();
    long CreateEmptyAudio();
    long CreateAudioImpOneFile(unsigned long count);
    long CreateTextMemoImp(unsigned long id, CTextMemoImp*& memo);
    long CreateVoiceMemoImp(unsigned long id);
    long CreateThumbnailImp();
    void CheckConsumerDV();
    long GetProxyImp(CProxyImp*& proxy);
    long GetThumbnailImp(IThumbnail& item);
    long GetTextMemoImp(unsigned long id, CTextMemoImp*& memo);
    long GetVoiceMemoImp(unsigned long id, CVoiceMemoImp*& memo);
    long GetMemoImp(unsigned long id, CMemoImp*& memo);
    bool getShotUMID(std::string& umid);

    // Cuts off every item, so that handles still bound to one answer 0xFFFCFFFB.
    void ForbidAccess();
    // A new proxy from the class-wide format, registered with `location` under `name`.
    long createNewProxyImp(const std::string& name, ILocation& location, CProxyImp*& slot);
    // A full copy of this clip over a clone of its location, loaded; null when it cannot be had.
    // The caller deletes it.
    CClipImp* GetClipLoadedAll();

    static bool IsDirectWrite(IFileIOFactory* factory);

    // ---- saving steps shared with recording and salvage
    // One write of the clip XML to `location`'s clip file (or second clip file), through the
    // temporary clip file and its rename when `viaTempFile`. A failed write leaves the user
    // area as it was.
    long CommonSave(ILocation& location, CClipWriter& writer, bool viaTempFile, bool asTemp,
                    bool changeFileTime, bool, bool, bool secondFile);
    // Persons and texts that memos keep only in the clip file, back in memory before a write.
    long LoadPersonAndText();
    void NotifySavingToMemo();
    // Every essence starts at byte 32768.
    bool checkStartByteOffset();

    // ---- what the memos ask of their clip
    bool KeepsAllTexts() override { return mx_bKeepAllTexts; }
    long ReadFileOnlyPerson(unsigned long id, std::string& person) override;
    long ReadFileOnlyText(unsigned long id, std::string& text) override;

protected:
    CAudioImp* getNewNamedAudioImp(unsigned long channel, const std::string& path,
                                   unsigned long formatType);
    CVoiceMemoImp* getNewVoiceMemoImp(unsigned long id);
    CThumbnailImp* getNewThumbnailImp();
    ILocation& location() { return *mx_pLocation; }
    const std::string& clipName() const { return mx_strClipName; }

private:
    template <class Item, class Handle>
    long bindItem(Item* item, Handle& handle, const char* function);
    template <class Face, class Handle>
    long bindFace(Face* face, CComponentImp* item, Handle& handle, const char* function);
    template <class Item, class Handle>
    long createItem(Item*& slot, Handle& handle, const char* what, const char* function);
    template <class Item>
    long deleteComponent(Item*& slot);
    long fileDeletion(long status, const char* function);
    long newMemoID(unsigned long& id, const char* function);
    template <class T>
    long readValue(CValue<T>& value, T& out, const char* function);
    long clearValue(CValue<std::string>& value, const char* function);
    long checkedText(CValue<std::string>& value, const std::string& text, unsigned long max,
                     const char* function);
    long readFileOnly(unsigned long id, bool text, std::string& value);

    // ---- loading
    long load(CClipLoader& loader);
    long createImp(ClipPlayInfo& info, CClipError& record);
    long CreateMetadataImp();
    long CreateProxyImp(bool& incomplete);
    long executeLoader(CClipLoader& loader, ClipPlayInfo& info,
                       std::unique_ptr<CClipError>& record);
    long executeOnError(std::unique_ptr<CClipError>& record);
    void CheckAVMetadata();
    static bool IsValidCodec(const CCodec& codec, const CFrameRate& rate);
    static bool CanPlayCodec(const CCodec& codec);
    void confirmBitsPerSample(const CCodec& codec);
    void confirmDataSize(const CFrameRate& rate, const CCodec& codec);
    long UpdateProxyFileName();
    void refuseEssence();
    void freeEssenceItems();

    // ---- saving
    struct UserAreaState {
        int state = 0;
        unsigned long position = 0;
        std::string area;
    };
    struct KeptDate {
        CDateTime date;
        bool set = false;
    };
    UserAreaState keepUserArea() const;
    void restoreUserArea(const UserAreaState& kept);
    long checkSavable(const char* function);
    // The update date becomes now.
    long stampUpdateDate();
    void applyUpdatePersonRule();
    long commitSave(const char* function);
    long tempPath(ILocation& location, std::string& path, const char* function);
    bool isSpannedTop();
    bool getRenewClipName(std::string& name);
    void renewClipName();
    void updateFileName();
    long saveInTwoLocation(ILocation& sub);
    bool CheckSubMetadata(ILocation& sub);
    bool OverwriteThumbnail(ILocation& sub);

    // ---- repair
    long salvageClip(IFileIOFactory* factory);
    long fileRepair(IFileIOFactory* factory);
    long saveClipOnSalvage();

    std::string mx_strClipName;
    ILocation* mx_pLocation;
    CVideoImp* mx_pVideo = nullptr;
    bool mx_bEmptyVideo = false;
    std::vector<CAudioImp*> mx_vecAudio;
    std::vector<IClipNotify*> mx_vecNotify;
    bool mx_bError = false;
    bool mx_bCanPlay = false;
    bool mx_bCanSalvage = false;
    bool mx_bLoaded = false;
    std::unique_ptr<CClipError> mx_pClipError;
    CValue<std::string> mx_vUMID;
    CValue<unsigned long> mx_vDuration;
    CValue<std::string> mx_vUserClipName;
    CValue<unsigned long> mx_vDataSource;
    bool mx_bShotMark = false;
    CValue<std::string> mx_vCreator;
    CDateTime mx_dateCreation;
    CValue<std::string> mx_vUpdatePerson;
    CDateTime mx_dateUpdate;
    CValue<std::string> mx_vShooter;
    CDateTime mx_dateStart;
    CDateTime mx_dateEnd;
    CShootingLocationImp* mx_pShootingLocation = nullptr;
    CRelationImp* mx_pRelation = nullptr;
    CDeviceImp* mx_pDevice = nullptr;
    CScenarioImp* mx_pScenario = nullptr;
    CNewsImp* mx_pNews = nullptr;
    std::map<unsigned long, CTextMemoImp*> mx_mapTextMemo;
    std::map<unsigned long, CVoiceMemoImp*> mx_mapVoiceMemo;
    std::set<unsigned long> mx_setMemoID;
    CThumbnailImp* mx_pThumbnail = nullptr;
    CProxyImp* mx_pProxy = nullptr;
    CValue<unsigned long> mx_vRealTimeData;
    const CLocationID* mx_pLocationID = nullptr;
    int mx_eUserAreaState = 0;  // 0 none, 1 in the clip file at mx_ulUserAreaPos, 2 held
    unsigned long mx_ulUserAreaPos = 0;
    std::string mx_strUserArea;
    bool mx_bShotMarkSet = false;
    bool mx_bCreationDateSet = false;
    bool mx_bUpdateDateSet = false;
    bool mx_bStartDateSet = false;
    bool mx_bEndDateSet = false;
    bool mx_bUpdatePersonGiven = false;
    bool mx_bAccessible = true;
    bool mx_bKeepAllTexts;
    // A save by the temporary-file protocol in progress, and what its Reset puts back.
    std::unique_ptr<CClipWriter> mx_pTempWriter;
    std::unique_ptr<KeptDate> mx_pSavedUpdateDate;
    std::unique_ptr<UserAreaState> mx_pSavedUserArea;
};

// The same clip for callers that need its metadata only: its essence items have no files.
class CClipImpNoAV : public CClipImp {
public:
    CClipImpNoAV(const std::string& name, ILocation& location, bool keepAllTexts)
        : CClipImp(name, location, keepAllTexts) {}

    CAudioImp* getNewAudioImp(unsigned long channel, unsigned long formatType) override;
    CVideoImp* getNewVideoImp(unsigned long formatType) override;
    CClipImp* getNewClipImp(ILocation& location) override;
    long CreateEssenceImp(const ClipPlayInfo&) override { return 0; }
    bool CanPlayImp(CClipError&) override { return false; }
    bool CanSalvageImp(CClipError&) override { return false; }
    bool loadsWithoutEssence() const override { return true; }
};

}  // namespace kivo_middle_clip_manager
