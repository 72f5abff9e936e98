// The location handle, the null location that answers for unbound handles, and the location
// manager of a card root.
#include <hollin/clip_status.h>
#include <hollin/file_mapper.h>
#include <hollin/location_manager.h>

#include "ClipLog.h"
#include "LocationImp.h"

namespace kivo_middle_clip_manager {

namespace {

// Stands in for the implementation while a CLocation handle is bound to none, so the forwarding
// methods of the handle need no null test. Methods with a status answer CLIP_ERR_UNBOUND and leave
// their output arguments alone; the others answer with the empty value of their type. It has no
// data of its own, which lets one object serve all unbound handles. A new pure virtual method in
// ILocation needs an answer here too, or the class becomes abstract and getImp() no longer
// compiles.
class CNullLocation : public ILocation {
public:
    long GetClipNameList(std::vector<std::string>&) override { return CLIP_ERR_UNBOUND; }
    // A count has no room for an error code, so unbound reads as no clips.
    // CLocationManager::GetCount adds such counts up, and an error value would spoil the sum.
    unsigned long GetClipCount() override { return 0; }
    long GetClipName(unsigned long, std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetFormerPartOfName(const std::string&, std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetClipFileName(const std::string&, std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetClip2ndFileName(const std::string&, std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetVideoFileName(const std::string&, std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetAudioChannel(const std::string&, unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetAudioFileName(const std::string&, unsigned long, std::string&) override {
        return CLIP_ERR_UNBOUND;
    }
    long GetVoiceMemoIDList(const std::string&, std::list<unsigned long>&) override {
        return CLIP_ERR_UNBOUND;
    }
    long GetVoiceFileName(const std::string&, unsigned long, std::string&) override {
        return CLIP_ERR_UNBOUND;
    }
    long GetThumbnailFileName(const std::string&, std::string&) override {
        return CLIP_ERR_UNBOUND;
    }
    long GetProxyAVFileName(const std::string&, std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetProxyRTMFileName(const std::string&, std::string&) override { return CLIP_ERR_UNBOUND; }
    long CreateClip(const unsigned char*, std::string&) override { return CLIP_ERR_UNBOUND; }
    long CreateClip(const unsigned char*, ILocation&, std::string&) override {
        return CLIP_ERR_UNBOUND;
    }
    long Create3DLeftClip(const unsigned char*, ILocation&, std::string&) override {
        return CLIP_ERR_UNBOUND;
    }
    long CreateNamedClip(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long CreateVideoFileName(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long CreateAudioFileName(const std::string&, unsigned long) override {
        return CLIP_ERR_UNBOUND;
    }
    long CreateVoiceFileName(const std::string&, unsigned long) override {
        return CLIP_ERR_UNBOUND;
    }
    long CreateThumbnailFileName(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long CreateProxyFileName(const std::string&, unsigned long) override {
        return CLIP_ERR_UNBOUND;
    }
    long SetProxyFileFormat(const std::string&, unsigned long) override { return CLIP_ERR_UNBOUND; }
    long ClipDeleted(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long DeleteVoice(const std::string&, unsigned long) override { return CLIP_ERR_UNBOUND; }
    long DeleteThumbnail(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long DeleteProxy(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long Commit(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long Cancel(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long Load(const std::string&, IFileIOFactory*, RightLeft, unsigned long, ClipCount*) override {
        return CLIP_ERR_UNBOUND;
    }
    long Unload() override { return CLIP_ERR_UNBOUND; }
    // CLocation::Clone makes its own test and does not come through here; the method exists
    // because ILocation asks for it.
    ILocation* Clone() override { return nullptr; }
    long SetCreationNumber(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long GetRightLeft(RightLeft&) override { return CLIP_ERR_UNBOUND; }
    long GetSize(const std::string&, unsigned long long&) override { return CLIP_ERR_UNBOUND; }
    long GetTempClipFileName(const std::string&, std::string&) override { return CLIP_ERR_UNBOUND; }
    long RenameTempClipFile(const std::string&, bool) override { return CLIP_ERR_UNBOUND; }
    long DeleteTempClipFile(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long IsTempClipFile(const std::string&, bool&) override { return CLIP_ERR_UNBOUND; }
    long FileRepair(const std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetPlayInfo(const std::string&, ClipPlayInfo&) override { return CLIP_ERR_UNBOUND; }
    IFileIOFactory* GetFileIOFactory() override { return nullptr; }
    long Rename(std::string&, const std::string&, const std::string&) override {
        return CLIP_ERR_UNBOUND;
    }
    long RenameSpannedName(std::string&, const std::string&) override { return CLIP_ERR_UNBOUND; }
    // False is also the answer of a loaded location that has run out of numbers, so a caller
    // handles both cases alike.
    bool GetUnusedNumber(unsigned long, unsigned long&) override { return false; }
    bool IsOneFile() override { return false; }
};

}  // namespace

// Hides the base class's getImp() and returns a usable pointer in either state, falling back to
// the shared null location. Load, Unload and Clone have to know whether something is really bound,
// so they call CReferer<ILocation>::getImp() by its full name; with this one their tests would
// always find an object. The function-local static is built on first use and is not owned by any
// handle.
ILocation* CLocation::getImp() {
    if (ILocation* imp = CReferer<ILocation>::getImp()) return imp;
    static CNullLocation null;
    return &null;
}

// This and the plain forwards below pass arguments and result through untouched. The rules for
// names, numbers and states are kept in CLocationImp, and an unbound handle ends up in
// CNullLocation.
long CLocation::GetClipNameList(std::vector<std::string>& names) {
    return getImp()->GetClipNameList(names);
}

unsigned long CLocation::GetClipCount() {
    return getImp()->GetClipCount();
}

long CLocation::GetClipName(unsigned long index, std::string& name) {
    return getImp()->GetClipName(index, name);
}

long CLocation::GetFormerPartOfName(const std::string& name, std::string& part) {
    return getImp()->GetFormerPartOfName(name, part);
}

long CLocation::GetClipFileName(const std::string& name, std::string& path) {
    return getImp()->GetClipFileName(name, path);
}

long CLocation::GetClip2ndFileName(const std::string& name, std::string& path) {
    return getImp()->GetClip2ndFileName(name, path);
}

long CLocation::GetVideoFileName(const std::string& name, std::string& path) {
    return getImp()->GetVideoFileName(name, path);
}

long CLocation::GetAudioChannel(const std::string& name, unsigned long& channels) {
    return getImp()->GetAudioChannel(name, channels);
}

long CLocation::GetAudioFileName(const std::string& name, unsigned long channel,
                                 std::string& path) {
    return getImp()->GetAudioFileName(name, channel, path);
}

long CLocation::GetVoiceMemoIDList(const std::string& name, std::list<unsigned long>& ids) {
    return getImp()->GetVoiceMemoIDList(name, ids);
}

long CLocation::GetVoiceFileName(const std::string& name, unsigned long memo, std::string& path) {
    return getImp()->GetVoiceFileName(name, memo, path);
}

long CLocation::GetThumbnailFileName(const std::string& name, std::string& path) {
    return getImp()->GetThumbnailFileName(name, path);
}

long CLocation::GetProxyAVFileName(const std::string& name, std::string& path) {
    return getImp()->GetProxyAVFileName(name, path);
}

long CLocation::GetProxyRTMFileName(const std::string& name, std::string& path) {
    return getImp()->GetProxyRTMFileName(name, path);
}

long CLocation::CreateClip(const unsigned char* umid, std::string& name) {
    return getImp()->CreateClip(umid, name);
}

// `second` may itself be a handle. If that handle is unbound, its CreateNamedClip answers
// CLIP_ERR_UNBOUND, which CLocationImp::CreateClip reports as CLIP_ERR_SUB_MEDIA.
long CLocation::CreateClip(const unsigned char* umid, ILocation& second, std::string& name) {
    return getImp()->CreateClip(umid, second, name);
}

// An unbound `right` handle answers false to GetUnusedNumber, so the search for a pair of numbers
// fails and the call ends with CLIP_ERR_NO_NUMBER.
long CLocation::Create3DLeftClip(const unsigned char* umid, ILocation& right, std::string& name) {
    return getImp()->Create3DLeftClip(umid, right, name);
}

long CLocation::CreateNamedClip(const std::string& name) {
    return getImp()->CreateNamedClip(name);
}

long CLocation::CreateVideoFileName(const std::string& name) {
    return getImp()->CreateVideoFileName(name);
}

long CLocation::CreateAudioFileName(const std::string& name, unsigned long channel) {
    return getImp()->CreateAudioFileName(name, channel);
}

long CLocation::CreateVoiceFileName(const std::string& name, unsigned long memo) {
    return getImp()->CreateVoiceFileName(name, memo);
}

long CLocation::CreateThumbnailFileName(const std::string& name) {
    return getImp()->CreateThumbnailFileName(name);
}

long CLocation::CreateProxyFileName(const std::string& name, unsigned long format) {
    return getImp()->CreateProxyFileName(name, format);
}

long CLocation::SetProxyFileFormat(const std::string& name, unsigned long format) {
    return getImp()->SetProxyFileFormat(name, format);
}

long CLocation::ClipDeleted(const std::string& name) {
    return getImp()->ClipDeleted(name);
}

long CLocation::DeleteVoice(const std::string& name, unsigned long memo) {
    return getImp()->DeleteVoice(name, memo);
}

long CLocation::DeleteThumbnail(const std::string& name) {
    return getImp()->DeleteThumbnail(name);
}

long CLocation::DeleteProxy(const std::string& name) {
    return getImp()->DeleteProxy(name);
}

long CLocation::Commit(const std::string& name) {
    return getImp()->Commit(name);
}

long CLocation::Cancel(const std::string& name) {
    return getImp()->Cancel(name);
}

long CLocation::SetCreationNumber(unsigned long number) {
    return getImp()->SetCreationNumber(number);
}

long CLocation::GetRightLeft(RightLeft& side) {
    return getImp()->GetRightLeft(side);
}

long CLocation::GetSize(const std::string& name, unsigned long long& bytes) {
    return getImp()->GetSize(name, bytes);
}

long CLocation::GetTempClipFileName(const std::string& name, std::string& path) {
    return getImp()->GetTempClipFileName(name, path);
}

long CLocation::RenameTempClipFile(const std::string& name, bool flag) {
    return getImp()->RenameTempClipFile(name, flag);
}

long CLocation::DeleteTempClipFile(const std::string& name) {
    return getImp()->DeleteTempClipFile(name);
}

long CLocation::IsTempClipFile(const std::string& name, bool& temp) {
    return getImp()->IsTempClipFile(name, temp);
}

long CLocation::FileRepair(const std::string& name) {
    return getImp()->FileRepair(name);
}

long CLocation::GetPlayInfo(const std::string& name, ClipPlayInfo& info) {
    return getImp()->GetPlayInfo(name, info);
}

// Gives a null pointer while unbound, so test the result before using it.
IFileIOFactory* CLocation::GetFileIOFactory() {
    return getImp()->GetFileIOFactory();
}

long CLocation::Rename(std::string& name, const std::string& base, const std::string& shotUmid) {
    return getImp()->Rename(name, base, shotUmid);
}

long CLocation::RenameSpannedName(std::string& name, const std::string& shotUmid) {
    return getImp()->RenameSpannedName(name, shotUmid);
}

bool CLocation::GetUnusedNumber(unsigned long start, unsigned long& number) {
    return getImp()->GetUnusedNumber(start, number);
}

bool CLocation::IsOneFile() {
    return getImp()->IsOneFile();
}

// Binds a new implementation first and loads it afterwards. A bound handle is refused, so a
// different path needs Unload() first. When loading fails the binding is dropped again, and the
// same handle can be given another Load().
long CLocation::Load(const std::string& path, IFileIOFactory* factory, RightLeft side,
                     unsigned long format, ClipCount* counter) {
    HOLLIN_REFUSE_IF(CReferer<ILocation>::getImp(), CLIP_ERR_RELOAD, "Can't reload.");
    auto* location = new CLocationImp;
    // SetImp has to come before the Release below: the handle must have its own reference by the
    // time the one from `new` is given up, or the object would be gone before it is loaded.
    SetImp(location, location);
    location->Release();  // the handle now holds the only reference
    const long status = location->Load(path, factory, side, format, counter);
    // A failed scan may leave part of the clips recorded. Dropping the implementation throws that
    // partial list away, so callers do not see it through this handle.
    if (status != CLIP_SUCCESS) release();
    return status;
}

// Marks the implementation unloaded and then lets go of it. The mark matters when someone else
// still holds a reference to the same object: their calls that test it are refused with
// CLIP_ERR_ACCESS.
long CLocation::Unload() {
    ILocation* location = CReferer<ILocation>::getImp();
    HOLLIN_REFUSE_IF(!location, CLIP_ERR_UNBOUND, "You don't call Load() yet.");
    const long status = location->Unload();
    if (status == CLIP_SUCCESS) release();
    return status;
}

// The copy is made with `new` and belongs to the caller. An unbound handle gives a null pointer,
// not an unbound copy.
ILocation* CLocation::Clone() {
    HOLLIN_REFUSE_IF(!CReferer<ILocation>::getImp(), nullptr, "You don't call Load() yet.");
    return new CLocation(*this);
}

// Turns the constructor's LocationException into a null pointer plus a code. `code` may be null,
// and it is written only on failure, so look at the returned pointer first. Other exceptions pass
// through. The object is given back with Unload(), which deletes it.
CLocationManager* CLocationManager::Load(const std::string& path, IFileIOFactory* factory,
                                         RightLeft side, long* code) {
    try {
        return new CLocationManager(path, factory, side);
    } catch (const LocationException& failure) {
        if (code) *code = failure.GetCode();
        return nullptr;
    }
}

long CLocationManager::InitEnv(const std::string& path, IFileIOFactory* factory) {
    return CInitEnv(factory).Execute(path);
}

// Loads one location for each of the formats 0 and 1. Format 0 is required and its failure ends
// the construction; format 1 is optional and is simply left out of the map when it cannot be
// loaded.
CLocationManager::CLocationManager(const std::string& path, IFileIOFactory* factory,
                                   RightLeft side) {
    // The manager and ILocation each have their own side enumeration, so the value is translated
    // by name and not cast. A side other than LEFT or RIGHT becomes NONE.
    const ILocation::RightLeft place = side == LEFT    ? ILocation::LEFT
                                       : side == RIGHT ? ILocation::RIGHT
                                                       : ILocation::NONE;
    for (unsigned long format : {0UL, 1UL}) {
        auto* location = new CLocation;
        // Passing `this` as the counter makes the clip limit apply to the whole root. With 600
        // clips in format 0 and 400 in format 1, both locations see 1000 and refuse a new clip.
        // CLocationImp::Load just stores the pointer, which matters because the manager is still
        // under construction.
        const long status = location->Load(path, factory, place, format, this);
        if (status == CLIP_SUCCESS) {
            mx_mapLocation[format] = location;
            continue;
        }
        delete location;
        // A constructor that throws does not get its destructor run, so the handle is deleted
        // above, before the throw. At format 0 the map is still empty, and nothing else is left to
        // clean up.
        if (format == 0) throw LocationException(status);
    }
}

// The manager owns the handles in the map, so pointers obtained from GetLocation end with it.
CLocationManager::~CLocationManager() {
    for (auto& entry : mx_mapLocation) delete entry.second;
    mx_mapLocation.clear();
}

// Sums the committed clips of the loaded formats; reserved clips are not in GetClipCount().
// CLocationImp::isOverMaxClip adds its own reservations to this figure.
unsigned long CLocationManager::GetCount() {
    unsigned long count = 0;
    for (auto& entry : mx_mapLocation) count += entry.second->GetClipCount();
    return count;
}

// A null pointer means the format was not loaded, which is a normal state for format 1. The handle
// stays the manager's and must not be deleted by the caller.
CLocation* CLocationManager::GetLocation(unsigned long format) {
    auto found = mx_mapLocation.find(format);
    return found == mx_mapLocation.end() ? nullptr : found->second;
}

// True says the location accepted the call, not that `number` is now the creation number:
// CLocationImp answers success for a number out of range and moves a used one on to a free one.
bool CLocationManager::SetCreationNumber(unsigned long format, unsigned long number) {
    CLocation* location = GetLocation(format);
    return location && location->SetCreationNumber(number) == CLIP_SUCCESS;
}

// Appends to `names` without clearing it. If a later location refuses, the names added from an
// earlier one stay in the vector although the result is false.
bool CLocationManager::GetClipNameList(std::vector<CClipName>& names) {
    for (auto& entry : mx_mapLocation) {
        std::vector<std::string> list;
        if (entry.second->GetClipNameList(list) != CLIP_SUCCESS) return false;
        // The locations keep separate maps, so a name alone does not say which of them it came
        // from; the handle goes along with it.
        for (const std::string& name : list) names.emplace_back(name, entry.second);
    }
    return true;
}

// Ends the manager's life: it deletes itself, so it must have been created with `new`, as Load
// does, and neither it nor its handles may be touched afterwards.
void CLocationManager::Unload() {
    // Unloading comes before the deletion so that an implementation still referenced elsewhere is
    // marked as unloaded. The statuses are ignored, since the handles go away in either case.
    for (auto& entry : mx_mapLocation) entry.second->Unload();
    delete this;
}

}  // namespace kivo_middle_clip_manager
