// The clip handle: forwards every operation to the clip implementation it is bound to, and
// answers through the null clip (0xFFFCFFF6, 0, null or false) while bound to none.
#pragma once

#include <hollin/clip.h>

#include <list>
#include <string>

namespace kivo_middle_clip_manager {

class CClipName;

class CClip : public CReferer<IClip> {
public:
    CClip() = default;
    CClip(const CClip& other) = default;

    // Binds this handle (re-binding a bound one) to a new clip implementation over a copy of the
    // name's location; 0xFFFCFFE9 when the name gives no location copy. The NoAV form makes a
    // clip whose essence items have no files, for callers that read metadata only.
    long Initialize(const CClipName& name);
    long InitializeNoAV(const CClipName& name);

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
    long CreateRelation(unsigned long kind, IRelation& item) override;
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
    IClip* getImp() override;

    // Equal when both answer the same implementation (two unbound handles: the null clip).
    bool operator==(CClip& other) { return getImp() == other.getImp(); }
    bool operator!=(CClip& other) { return !(*this == other); }

protected:
    // The clip that answers 0xFFFCFFF6 (0, null or false) to everything.
    static IClip* nullClip();
};

}  // namespace kivo_middle_clip_manager
