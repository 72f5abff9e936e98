// The clip handle and the null clip.
#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/file_mapper.h>
#include <hollin/location.h>

#include "ClipImp.h"
#include "ClipLog.h"

#include <new>

namespace kivo_middle_clip_manager {

namespace {

// Gives callers one clip handle type over the clip implementations, with a null clip answering
// while nothing is bound. Initialize and InitializeNoAV create an implementation from a clip name
// and bind it; after that the methods look up the target with getImp and forward the call,
// returning its answer unchanged. The user area methods and GetTempFile take one more step and ask
// whether the target also offers ITempFile. The null clip holds no data and leaves output
// parameters untouched, so a caller must look at the status before reading them.
class CNullClip : public IClip {
public:
    // The instance is shared by all unbound clip handles, so taking a target here would affect
    // each of them.
    bool SetImp(IClip*, CRefer*) override { return false; }
    long GetName(std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetFormerPartOfName(std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetUMID(std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetType(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetDuration(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long ResetDuration(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long GetEditUnit(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetUserClipName(std::string&) override { return CLIP_ERR_UNBOUND; }
    long SetUserClipName(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long ClearUserClipName() override { return CLIP_ERR_UNBOUND; }
    long GetDataSource(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetShotMark(bool&) override { return CLIP_ERR_UNBOUND; }
    long SetShotMark(bool) override { return CLIP_ERR_UNBOUND; }
    long ClearShotMark() override { return CLIP_ERR_UNBOUND; }
    long GetCreator(std::string&) override { return CLIP_ERR_UNBOUND; }
    long SetCreator(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long ClearCreator() override { return CLIP_ERR_UNBOUND; }
    long GetCreationDate(CDateTime&) override { return CLIP_ERR_UNBOUND; }
    long GetUpdatePerson(std::string&) override { return CLIP_ERR_UNBOUND; }
    long SetUpdatePerson(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long ClearUpdatePerson() override { return CLIP_ERR_UNBOUND; }
    long GetUpdateDate(CDateTime&) override { return CLIP_ERR_UNBOUND; }
    long GetShooter(std::string&) override { return CLIP_ERR_UNBOUND; }
    long SetShooter(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long ClearShooter() override { return CLIP_ERR_UNBOUND; }
    long GetStartDate(CDateTime&) override { return CLIP_ERR_UNBOUND; }
    long GetEndDate(CDateTime&) override { return CLIP_ERR_UNBOUND; }
    long GetShootingLocation(IShootingLocation&) override { return CLIP_ERR_UNBOUND; }
    long CreateShootingLocation(IShootingLocation&) override { return CLIP_ERR_UNBOUND; }
    long DeleteShootingLocation() override { return CLIP_ERR_UNBOUND; }
    long GetRelation(IRelation&) override { return CLIP_ERR_UNBOUND; }
    long CreateRelation(unsigned long, IRelation&) override { return CLIP_ERR_UNBOUND; }
    long DeleteRelation() override { return CLIP_ERR_UNBOUND; }
    long GetVideoGetting(IVideoGetting&) override { return CLIP_ERR_UNBOUND; }
    // No status can be returned here, so an unbound clip looks like one without audio, and a loop
    // over the channels simply does nothing.
    unsigned long GetAudioChannel() override { return 0; }
    long GetAudioGetting(unsigned long, IAudioGetting&) override { return CLIP_ERR_UNBOUND; }
    long GetRealTimeData(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetDevice(IDevice&) override { return CLIP_ERR_UNBOUND; }
    long CreateDevice(IDevice&) override { return CLIP_ERR_UNBOUND; }
    long DeleteDevice() override { return CLIP_ERR_UNBOUND; }
    long GetScenario(IScenario&) override { return CLIP_ERR_UNBOUND; }
    long CreateScenario(IScenario&) override { return CLIP_ERR_UNBOUND; }
    long DeleteScenario() override { return CLIP_ERR_UNBOUND; }
    long GetNews(INews&) override { return CLIP_ERR_UNBOUND; }
    long CreateNews(INews&) override { return CLIP_ERR_UNBOUND; }
    long DeleteNews() override { return CLIP_ERR_UNBOUND; }
    // Zero lets a caller that walks the memos by count stop at once, while GetTextMemoIDList
    // reports the unbound state as a status.
    unsigned long GetTextMemoCount() override { return 0; }
    long GetTextMemoIDList(std::list<unsigned long>&) override { return CLIP_ERR_UNBOUND; }
    long GetTextMemo(unsigned long, ITextMemo&) override { return CLIP_ERR_UNBOUND; }
    long CreateTextMemo(ITextMemo&) override { return CLIP_ERR_UNBOUND; }
    long DeleteMemo(unsigned long) override { return CLIP_ERR_UNBOUND; }
    unsigned long GetVoiceMemoCount() override { return 0; }
    long GetVoiceMemoIDList(std::list<unsigned long>&) override { return CLIP_ERR_UNBOUND; }
    long GetVoiceMemo(unsigned long, IVoiceMemo&) override { return CLIP_ERR_UNBOUND; }
    long CreateVoiceMemo(IVoiceMemo&) override { return CLIP_ERR_UNBOUND; }
    long GetThumbnail(IThumbnail&) override { return CLIP_ERR_UNBOUND; }
    long CreateThumbnail(IThumbnail&) override { return CLIP_ERR_UNBOUND; }
    long DeleteThumbnail() override { return CLIP_ERR_UNBOUND; }
    long GetProxy(IProxy&) override { return CLIP_ERR_UNBOUND; }
    long CreateProxy(IProxy&) override { return CLIP_ERR_UNBOUND; }
    long DeleteProxy() override { return CLIP_ERR_UNBOUND; }
    long Delete() override { return CLIP_ERR_UNBOUND; }
    long Load() override { return CLIP_ERR_UNBOUND; }
    long Save(CDateTime*, CDateTime*, bool) override { return CLIP_ERR_UNBOUND; }
    long SaveInTwoLocation(CLocationManager&) override { return CLIP_ERR_UNBOUND; }
    long Unload() override { return CLIP_ERR_UNBOUND; }
    long RegisterNotify(IClipNotify*) override { return CLIP_ERR_UNBOUND; }
    long UnregisterNotify(IClipNotify*) override { return CLIP_ERR_UNBOUND; }
    long Clone(IClip&) override { return CLIP_ERR_UNBOUND; }
    long GetKivoSerialNo(std::string&) override { return CLIP_ERR_UNBOUND; }
    long SetKivoSerialNo(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetSlotNumber(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long Is3DRightLocation(bool&) override { return CLIP_ERR_UNBOUND; }
    long SetLocationID(const CLocationID*) override { return CLIP_ERR_UNBOUND; }
    const CLocationID* GetLocationID() override { return nullptr; }
    long GetSize(unsigned long long&) override { return CLIP_ERR_UNBOUND; }
    // False does not mean the clip is usable: an unbound handle also answers false to
    // IsValidVersion and CanPlay, and it takes a method with a status code to learn the cause.
    bool IsError() override { return false; }
    bool IsValidVersion() override { return false; }
    bool CanPlay() override { return false; }
    bool CanSalvage() override { return false; }
    long Salvage() override { return CLIP_ERR_UNBOUND; }
    // IsDirectWrite takes a null factory as not direct, so an unbound clip in a group turns direct
    // writing off before the group is refused.
    IFileIOFactory* GetFileIOFactory() override { return nullptr; }
    long GetDimensionType(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    bool IsLongGop() override { return false; }
    long GetAttachedXmlFile(std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetUserArea(std::string&) override { return CLIP_ERR_UNBOUND; }
    long SetUserArea(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long ClearUserArea() override { return CLIP_ERR_UNBOUND; }
    // SaveAllClip tests for this null and refuses the whole group with CLIP_ERR_INVALID_ARG.
    ITempFile* GetTempFile() override { return nullptr; }
};

// The user area and the saving protocol belong to the clip implementations, which alone also
// offer the saving protocol; anything else answers as an unbound handle.
IClip* clipImpFamily(IClip* imp) { return dynamic_cast<ITempFile*>(imp) ? imp : nullptr; }

}  // namespace

namespace {

// Shared by both initializers. Imp must be constructible from name, location and a bool, and must
// convert to both IClip and CRefer, because the one pointer is passed to SetImp in both roles. The
// caller's __func__ comes in as a parameter, since __func__ used in here would name this helper
// and not the public method.
template <class Imp>
long bindNewClip(CClip& handle, const CClipName& name, const char* function) {
    // The clone is this function's to free until an Imp has been built on it, hence the delete on
    // the failed allocation below.
    ILocation* location = name.CloneLocation();
    HOLLIN_REFUSE_AT(function, !location, CLIP_ERR_NO_LOCATION,
                     "Fail to create clone of Location object.");
    // The nothrow form turns a failed allocation into a null pointer, which the next test turns
    // into a status; plain new would throw std::bad_alloc past that cleanup.
    Imp* imp = new (std::nothrow) Imp(name.GetClipName(), *location, false);
    if (!imp) {
        delete location;
        HOLLIN_LOG_AT(function, kivo_middle_common::LOG_ERROR, "Can't allocate memory.");
        return CLIP_ERR_NO_MEMORY;
    }
    // The handle's reference replaces the creator's.
    const bool bound = handle.SetImp(imp, imp);
    // Order matters: releasing before SetImp could drop the last reference and leave the handle
    // with a dead object. Counting one for the creator, the bind makes two and this brings it back
    // to one. It runs before the result is tested, so a failed bind gives up the creator's
    // reference too.
    imp->Release();
    HOLLIN_REFUSE_AT(function, !bound, CLIP_ERR_INTERNAL, "Can't allocate memory.");
    return CLIP_SUCCESS;
}

}  // namespace

// Picks CClipImp as the implementation; once this succeeds, the forwarding methods reach that
// object instead of the null clip. On failure the status tells whether the location, the memory or
// the binding was the cause.
long CClip::Initialize(const CClipName& name) {
    return bindNewClip<CClipImp>(*this, name, __func__);
}

long CClip::InitializeNoAV(const CClipName& name) {
    return bindNewClip<CClipImpNoAV>(*this, name, __func__);
}

// The function-local static is built on the first call, which avoids depending on the order in
// which globals of different source files are set up. The language guarantees a single
// construction even when several threads arrive together. The pointer refers to static storage and
// must not be deleted.
IClip* CClip::nullClip() {
    static CNullClip null;
    return &null;
}

// Never returns null, and the forwarding methods below rely on that when they dereference the
// result untested. The lookup is repeated for each call, so no method keeps a target from before a
// rebinding.
IClip* CClip::getImp() {
    // Qualified so that the base lookup runs; an unqualified call would come back to this override
    // and never end.
    if (IClip* imp = CReferer<IClip>::getImp()) return imp;
    return nullClip();
}

// Shows the pattern of the forwarders: the implementation's status passes through unchanged, and
// on an unbound handle the result is CLIP_ERR_UNBOUND with name left as the caller had it.
long CClip::GetName(std::string& name) { return getImp()->GetName(name); }

long CClip::GetFormerPartOfName(std::string& part) { return getImp()->GetFormerPartOfName(part); }

long CClip::GetUMID(std::string& umid) { return getImp()->GetUMID(umid); }

long CClip::GetType(unsigned long& type) { return getImp()->GetType(type); }

long CClip::GetDuration(unsigned long& duration) { return getImp()->GetDuration(duration); }

long CClip::ResetDuration(unsigned long duration) { return getImp()->ResetDuration(duration); }

long CClip::GetEditUnit(unsigned long& editUnit) { return getImp()->GetEditUnit(editUnit); }

long CClip::GetUserClipName(std::string& name) { return getImp()->GetUserClipName(name); }

long CClip::SetUserClipName(const std::string& name) { return getImp()->SetUserClipName(name); }

long CClip::ClearUserClipName() { return getImp()->ClearUserClipName(); }

long CClip::GetDataSource(unsigned long& source) { return getImp()->GetDataSource(source); }

long CClip::GetShotMark(bool& mark) { return getImp()->GetShotMark(mark); }

long CClip::SetShotMark(bool mark) { return getImp()->SetShotMark(mark); }

long CClip::ClearShotMark() { return getImp()->ClearShotMark(); }

long CClip::GetCreator(std::string& creator) { return getImp()->GetCreator(creator); }

long CClip::SetCreator(const std::string& creator) { return getImp()->SetCreator(creator); }

long CClip::ClearCreator() { return getImp()->ClearCreator(); }

long CClip::GetCreationDate(CDateTime& date) { return getImp()->GetCreationDate(date); }

long CClip::GetUpdatePerson(std::string& person) { return getImp()->GetUpdatePerson(person); }

long CClip::SetUpdatePerson(const std::string& person) { return getImp()->SetUpdatePerson(person); }

long CClip::ClearUpdatePerson() { return getImp()->ClearUpdatePerson(); }

long CClip::GetUpdateDate(CDateTime& date) { return getImp()->GetUpdateDate(date); }

long CClip::GetShooter(std::string& shooter) { return getImp()->GetShooter(shooter); }

long CClip::SetShooter(const std::string& shooter) { return getImp()->SetShooter(shooter); }

long CClip::ClearShooter() { return getImp()->ClearShooter(); }

long CClip::GetStartDate(CDateTime& date) { return getImp()->GetStartDate(date); }

long CClip::GetEndDate(CDateTime& date) { return getImp()->GetEndDate(date); }

// On an unbound clip the item is not touched, so an item handle that was bound earlier keeps its
// old target; check the status before using it.
long CClip::GetShootingLocation(IShootingLocation& item) { return getImp()->GetShootingLocation(item); }

long CClip::CreateShootingLocation(IShootingLocation& item) { return getImp()->CreateShootingLocation(item); }

long CClip::DeleteShootingLocation() { return getImp()->DeleteShootingLocation(); }

long CClip::GetRelation(IRelation& item) { return getImp()->GetRelation(item); }

long CClip::CreateRelation(unsigned long kind, IRelation& item) { return getImp()->CreateRelation(kind, item); }

long CClip::DeleteRelation() { return getImp()->DeleteRelation(); }

long CClip::GetVideoGetting(IVideoGetting& item) { return getImp()->GetVideoGetting(item); }

// Zero can mean a clip without audio or an unbound handle. Where the difference matters, call a
// method that returns a status, such as GetName, and compare the result with CLIP_ERR_UNBOUND.
unsigned long CClip::GetAudioChannel() { return getImp()->GetAudioChannel(); }

long CClip::GetAudioGetting(unsigned long channel, IAudioGetting& item) { return getImp()->GetAudioGetting(channel, item); }

long CClip::GetRealTimeData(unsigned long& data) { return getImp()->GetRealTimeData(data); }

long CClip::GetDevice(IDevice& item) { return getImp()->GetDevice(item); }

long CClip::CreateDevice(IDevice& item) { return getImp()->CreateDevice(item); }

long CClip::DeleteDevice() { return getImp()->DeleteDevice(); }

long CClip::GetScenario(IScenario& item) { return getImp()->GetScenario(item); }

long CClip::CreateScenario(IScenario& item) { return getImp()->CreateScenario(item); }

long CClip::DeleteScenario() { return getImp()->DeleteScenario(); }

long CClip::GetNews(INews& item) { return getImp()->GetNews(item); }

long CClip::CreateNews(INews& item) { return getImp()->CreateNews(item); }

long CClip::DeleteNews() { return getImp()->DeleteNews(); }

unsigned long CClip::GetTextMemoCount() { return getImp()->GetTextMemoCount(); }

long CClip::GetTextMemoIDList(std::list<unsigned long>& ids) { return getImp()->GetTextMemoIDList(ids); }

long CClip::GetTextMemo(unsigned long id, ITextMemo& item) { return getImp()->GetTextMemo(id, item); }

long CClip::CreateTextMemo(ITextMemo& item) { return getImp()->CreateTextMemo(item); }

long CClip::DeleteMemo(unsigned long id) { return getImp()->DeleteMemo(id); }

unsigned long CClip::GetVoiceMemoCount() { return getImp()->GetVoiceMemoCount(); }

long CClip::GetVoiceMemoIDList(std::list<unsigned long>& ids) { return getImp()->GetVoiceMemoIDList(ids); }

long CClip::GetVoiceMemo(unsigned long id, IVoiceMemo& item) { return getImp()->GetVoiceMemo(id, item); }

long CClip::CreateVoiceMemo(IVoiceMemo& item) { return getImp()->CreateVoiceMemo(item); }

long CClip::GetThumbnail(IThumbnail& item) { return getImp()->GetThumbnail(item); }

long CClip::CreateThumbnail(IThumbnail& item) { return getImp()->CreateThumbnail(item); }

long CClip::DeleteThumbnail() { return getImp()->DeleteThumbnail(); }

long CClip::GetProxy(IProxy& item) { return getImp()->GetProxy(item); }

long CClip::CreateProxy(IProxy& item) { return getImp()->CreateProxy(item); }

long CClip::DeleteProxy() { return getImp()->DeleteProxy(); }

// This body does not drop the binding, so later calls on the handle still go to the same
// implementation, which decides what they answer.
long CClip::Delete() { return getImp()->Delete(); }

long CClip::Load() { return getImp()->Load(); }

long CClip::Save(CDateTime* creationDate, CDateTime* updateDate, bool flag) { return getImp()->Save(creationDate, updateDate, flag); }

long CClip::SaveInTwoLocation(CLocationManager& second) { return getImp()->SaveInTwoLocation(second); }

long CClip::Unload() { return getImp()->Unload(); }

long CClip::RegisterNotify(IClipNotify* notify) { return getImp()->RegisterNotify(notify); }

long CClip::UnregisterNotify(IClipNotify* notify) { return getImp()->UnregisterNotify(notify); }

long CClip::Clone(IClip& other) { return getImp()->Clone(other); }

long CClip::GetKivoSerialNo(std::string& serial) { return getImp()->GetKivoSerialNo(serial); }

long CClip::SetKivoSerialNo(const std::string& serial) { return getImp()->SetKivoSerialNo(serial); }

long CClip::GetSlotNumber(unsigned long& slot) { return getImp()->GetSlotNumber(slot); }

long CClip::Is3DRightLocation(bool& right) { return getImp()->Is3DRightLocation(right); }

long CClip::SetLocationID(const CLocationID* id) { return getImp()->SetLocationID(id); }

const CLocationID* CClip::GetLocationID() { return getImp()->GetLocationID(); }

long CClip::GetSize(unsigned long long& bytes) { return getImp()->GetSize(bytes); }

bool CClip::IsError() { return getImp()->IsError(); }

bool CClip::IsValidVersion() { return getImp()->IsValidVersion(); }

bool CClip::CanPlay() { return getImp()->CanPlay(); }

bool CClip::CanSalvage() { return getImp()->CanSalvage(); }

long CClip::Salvage() { return getImp()->Salvage(); }

IFileIOFactory* CClip::GetFileIOFactory() { return getImp()->GetFileIOFactory(); }

long CClip::GetDimensionType(unsigned long& type) { return getImp()->GetDimensionType(type); }

bool CClip::IsLongGop() { return getImp()->IsLongGop(); }

long CClip::GetAttachedXmlFile(std::string& name) { return getImp()->GetAttachedXmlFile(name); }

// Takes two steps: getImp supplies an object that is never null, then clipImpFamily keeps it only
// if it also implements ITempFile. A handle bound to some other IClip therefore answers
// CLIP_ERR_UNBOUND although it has a target, and that target's own GetUserArea is not called.
long CClip::GetUserArea(std::string& area) {
    IClip* imp = clipImpFamily(getImp());
    return imp ? imp->GetUserArea(area) : CLIP_ERR_UNBOUND;
}

// Uses the same filter as reading, so a target outside the family can be neither read nor written
// through the handle. CopyUserArea passes this status on as its own result when its destination is
// such a handle.
long CClip::SetUserArea(const std::string& area) {
    IClip* imp = clipImpFamily(getImp());
    return imp ? imp->SetUserArea(area) : CLIP_ERR_UNBOUND;
}

// CopyUserArea can arrive here when its source has no area to copy; a target outside the family
// reports CLIP_ERR_UNBOUND and stays as it was.
long CClip::ClearUserArea() {
    IClip* imp = clipImpFamily(getImp());
    return imp ? imp->ClearUserArea() : CLIP_ERR_UNBOUND;
}

// With no status to return, a null stands for both an unbound handle and a target without
// ITempFile. SaveAllClip collects these pointers and uses them for the whole save, so the clips
// must stay alive until it returns.
ITempFile* CClip::GetTempFile() {
    IClip* imp = clipImpFamily(getImp());
    return imp ? imp->GetTempFile() : nullptr;
}

}  // namespace kivo_middle_clip_manager
