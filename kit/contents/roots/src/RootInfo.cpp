// The clip table: initialisation from the location manager, loading and the Loaded notice,
// look-ups, recording and copying into the root, the clip notifications and unloading.
#include "RootInfo.h"

#include <hollin/clip_status.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/creating_copy_clip.h>
#include <hollin/location_manager.h>
#include <mostel/datetime.h>
#include <nollan/umid.h>

#include "RootLog.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace kivo_middle_clip_manager {

const std::string CRootInfo::mxs_strVersion = "1.0";

namespace {

// The library's order over clip pointers; both must be non-null.
struct F_CompareClip {
    bool operator()(IClip* a, IClip* b) const { return CClipCompare::IsLessThan(*a, *b); }
};

struct F_UserCompare {
    ICompare& compare;
    bool operator()(IClip* a, IClip* b) const { return compare.IsLessThan(*a, *b); }
};

struct F_UserCondition {
    ICondition& condition;
    bool operator()(IClip* clip) const { return condition.IsMatch(*clip); }
};

// A pending name equal to the given one.
struct F_ClipName {
    const std::string& name;
    bool operator()(const CClipName& entry) const { return entry.GetClipName() == name; }
};

// The entry of the creating list that is the given recording.
struct F_EqualCreating {
    ICreatingClip* creating;
    bool operator()(CCreatingClip* entry) const {
        return static_cast<ICreatingClip*>(entry) == creating;
    }
};

// The name counts only when `status` is CLIP_SUCCESS; callers must test it before using the name
// as a key.
std::string NameOf(IClip& clip, long& status) {
    std::string name;
    status = clip.GetName(name);
    return name;
}

}  // namespace

// ---- CClipCompare

bool CClipCompare::IsLessThan(IClip& a, IClip& b) {
    // Earlier creation date first, then name: with equal dates "A001" comes before "A002". A clip
    // whose date or name cannot be read goes last, and of two such clips neither is less, which
    // keeps the order strict as std::sort requires.
    CDateTime dateA, dateB;
    if (a.GetCreationDate(dateA) != CLIP_SUCCESS) return false;
    if (b.GetCreationDate(dateB) != CLIP_SUCCESS) return true;
    if (dateA != dateB) return dateA < dateB;
    std::string nameA, nameB;
    if (a.GetName(nameA) != CLIP_SUCCESS) return false;
    if (b.GetName(nameB) != CLIP_SUCCESS) return true;
    return nameA < nameB;
}

// ---- CClipinRoot

CClipinRoot::CClipinRoot(const CClipName& name, bool noAV)
    : mx_nLoadState(0), mx_bNotified(false), mx_lLoadResult(-1) {
    const long status = noAV ? InitializeNoAV(name) : Initialize(name);
    // Load state 1 means the load has been tried. A clip that failed to initialise is marked so at
    // once, and Load then returns the stored -1 without touching it.
    if (status != CLIP_SUCCESS) mx_nLoadState = 1;
}

// Wraps a clip that is already live: Load returns 0 without work, and notifyLoaded leaves it out
// because it counts as announced.
CClipinRoot::CClipinRoot(IClip* clip) : mx_nLoadState(1), mx_bNotified(true), mx_lLoadResult(0) {
    if (clip->Clone(*this) != CLIP_SUCCESS) TARNEL_LOG_ERROR_AT("CClipinRoot", "Clone Error");
}

// Tries the real load once and keeps its result, so CRootInfo::Load can walk the table again after
// a stop, or meet the last clip loaded by init, without a second read.
long CClipinRoot::Load() {
    if (mx_nLoadState == 1) return mx_lLoadResult;
    mx_nLoadState = 1;
    mx_lLoadResult = CClip::Load();
    return mx_lLoadResult;
}

// ---- construction and destruction

CRootInfo::CRootInfo(IRoot* owner, const CRootAttribute& attribute)
    : mx_pOwner(owner), mx_pAttribute(attribute.Clone()), mx_strVersion(mxs_strVersion) {
    // The destructor does not run for an object whose constructor throws, so a failed init is
    // undone by hand here. CStateRootNew::Initialize turns the exception back into the code.
    const long status = init();
    if (status == ROOT_SUCCESS) return;
    deleteTable(false);
    if (mx_pLocation) mx_pLocation->Unload();
    delete mx_pAttribute;
    throw CInitException(status);
}

long CRootInfo::init() {
    if (!mx_pAttribute) {
        TARNEL_LOG_NULL("mx_pAttribute");
        return ROOT_ERR_NO_MEMORY;
    }
    const unsigned long rightLeft = mx_pAttribute->GetRightLeft();
    const CLocationManager::RightLeft side = rightLeft == ROOT_3D_LEFT    ? CLocationManager::LEFT
                                             : rightLeft == ROOT_3D_RIGHT ? CLocationManager::RIGHT
                                                                          : CLocationManager::NONE;
    long code = 0;
    mx_pLocation = CLocationManager::Load(mx_pAttribute->GetDirectory(),
                                          mx_pAttribute->GetFileIOFactory(), side, &code);
    if (!mx_pLocation) {
        TARNEL_LOG_NULL("mx_pLocation");
        return code;
    }
    std::string lastClip;
    getLastClipName(lastClip);
    mx_pLocation->SetCreationNumber(0, mx_pAttribute->Is3D() ? 2000 : mx_ulNextNumber);
    // Without a name list init still succeeds, and the root can be recorded into.
    if (!mx_pLocation->GetClipNameList(mx_vecClipName)) return ROOT_SUCCESS;

    const auto found = std::find_if(mx_vecClipName.begin(), mx_vecClipName.end(),
                                    F_ClipName{lastClip});
    if (found == mx_vecClipName.end()) return ROOT_SUCCESS;
    // The last clip is made and loaded ahead of the others, so it is at hand before Load. Its name
    // is erased once addNewClip has read it; left in place, GetClipCount would count the clip both
    // as pending and as made.
    CClipinRoot* clip = addNewClip(*found);
    if (!clip) {
        TARNEL_LOG_NULL("pClip");
        return ROOT_ERR_NO_MEMORY;
    }
    mx_vecClipName.erase(found);
    // A failed load does not fail init: the clip keeps its result, and CRootInfo::Load reports it.
    clip->Load();
    return ROOT_SUCCESS;
}

// Works with or without an earlier Unload, which nulls the location and the attribute. Unlike
// Unload it sends no notice and unloads no clip. Recordings are not owned and are just
// unregistered, while the handles in mx_vecOtherClip are owned and deleted.
CRootInfo::~CRootInfo() {
    deleteTable(false);
    for (CCreatingClip* creating : mx_listCreating) creating->UnregisterNotify(this);
    mx_listCreating.clear();
    for (IClip* other : mx_vecOtherClip) {
        other->UnregisterNotify(this);
        delete other;
    }
    mx_vecOtherClip.clear();
    if (mx_pLocation) mx_pLocation->Unload();
    delete mx_pAttribute;
}

// With `unload` the clips are unloaded too, as Unload asks; the destructor and the failed
// constructor just free the handles. The map owns its clips.
void CRootInfo::deleteTable(bool unload) {
    for (auto& [key, clip] : mx_mapClip) {
        if (!clip) continue;
        // A clip unloaded or deleted through another handle no longer takes calls; it keeps
        // a dangling observer only if it is ever made accessible again, which it is not.
        if (clip->UnregisterNotify(this) != CLIP_SUCCESS)
            TARNEL_LOG_ERROR_AT("deleteTable", "UnregisterNotify Error ClipName=%s", key.c_str());
        if (unload) clip->Unload();
        delete clip;
    }
    mx_mapClip.clear();
}

// ---- table clips

CClipinRoot* CRootInfo::addNewClip(const CClipName& name) {
    auto* clip = new (std::nothrow) CClipinRoot(name, mx_pAttribute->IsProxyOnly());
    if (!clip) {
        TARNEL_LOG_NULL("pClip");
        return nullptr;
    }
    if (clip->SetLocationID(mx_pAttribute->GetLocationID()) != CLIP_SUCCESS) {
        delete clip;
        return nullptr;
    }
    long status = 0;
    const std::string key = NameOf(*clip, status);
    // A clip without a readable name cannot be kept under a key: nothing would ever free it.
    if (status != CLIP_SUCCESS) {
        delete clip;
        return nullptr;
    }
    // A name already in the table yields the existing clip, so adding it twice leaves one entry
    // with one registration. The map owns the result; the caller borrows it.
    const auto existing = mx_mapClip.find(key);
    if (existing != mx_mapClip.end()) {
        delete clip;
        return existing->second;
    }
    mx_mapClip[key] = clip;
    // A clip that is not registered would not report a rename or deletion and its key would go
    // stale, so it is taken out again.
    if (clip->RegisterNotify(this) != CLIP_SUCCESS) {
        mx_mapClip.erase(key);
        delete clip;
        return nullptr;
    }
    return clip;
}

// ---- loading

long CRootInfo::Load(const CState& state) {
    if (!mx_pLocation) {
        TARNEL_LOG_NULL("mx_pLocation");
        return ROOT_ERR_NO_MEMORY;
    }
    // First pass: names become clips. On a stop the names already handled are dropped: with five
    // names and a stop seen at handled == 2, the last three stay for the next Load.
    for (std::size_t handled = 0; handled < mx_vecClipName.size(); ++handled) {
        if (state.IsStopRequested()) {
            mx_vecClipName.erase(mx_vecClipName.begin(),
                                 mx_vecClipName.begin() + static_cast<long>(handled));
            return ROOT_ERR_STOPPED;
        }
        if (!addNewClip(mx_vecClipName[handled]))
            TARNEL_LOG_ERROR("Error ClipName=%s", mx_vecClipName[handled].GetClipName().c_str());
    }
    mx_vecClipName.clear();

    bool failed = false;
    try {
        // Second pass: one failing clip does not end it, and ROOT_ERR_LOAD_FAILED comes after the
        // others have been tried. CLIP_ERR_RELOAD is not counted as a failure. A stop leaves
        // before notifyLoaded, so the notice waits for the Load that finishes.
        for (auto& [key, clip] : mx_mapClip) {
            if (!clip) throw CLoadException(ROOT_ERR_NULL_POINTER);
            if (state.IsStopRequested()) throw CLoadException(ROOT_ERR_STOPPED);
            const long status = clip->Load();
            if (status != CLIP_SUCCESS && status != CLIP_ERR_RELOAD) failed = true;
        }
    } catch (const CLoadException& stop) {
        return stop.GetCode();
    }
    notifyLoaded();
    return failed ? ROOT_ERR_LOAD_FAILED : ROOT_SUCCESS;
}

// A 3D root lets through just the clips whose UMID parses as 3D. One with an unreadable or
// unparsable UMID is treated as 2D and sets mx_bHas2DClips, which Has2DClips reports later.
bool CRootInfo::passesFilter(IClip& clip) {
    if (!mx_pAttribute->Is3D()) return true;
    std::string umid;
    if (clip.GetUMID(umid) == CLIP_SUCCESS) {
        // At most 64 characters go into 65 zeroed bytes, so the text stays terminated: a
        // 70-character UMID is cut at 64 and text[64] is still 0.
        unsigned char text[65] = {};
        std::memcpy(text, umid.data(), std::min<std::size_t>(umid.size(), 64));
        std::unique_ptr<CUmid> parsed(CUmid::GetInstanceBasicText(text));
        if (parsed && parsed->Is3D()) return true;
    }
    mx_bHas2DClips = true;
    return false;
}

void CRootInfo::notifyLoaded() {
    // Loaded goes out once, even with an empty list. The flag is set without an observer too,
    // because ClipAdded reads it as the sign that pending names are no longer picked up; an
    // observer set later gets no Loaded.
    if (!mx_bLoadNotified && mx_pRootNotify) {
        CClipIterator loaded;
        for (auto& [key, clip] : mx_mapClip) {
            if (clip->isNotified() || !passesFilter(*clip)) continue;
            // The mark also decides what Unload reports: a clip held back by the filter is missing
            // from Unloaded too.
            clip->setNotified();
            loaded.Append(clip);
        }
        mx_pRootNotify->Loaded(loaded);
    }
    mx_bLoadNotified = true;
}

// ---- lists and look-ups

long CRootInfo::GetClipList(CClipIterator& clips) {
    clips.Clear();
    std::vector<IClip*> loaded;
    for (auto& [key, clip] : mx_mapClip)
        if (clip->isLoaded()) loaded.push_back(clip);
    std::sort(loaded.begin(), loaded.end(), F_CompareClip());
    for (IClip* clip : loaded) clips.Append(clip);
    return ROOT_SUCCESS;
}

// Linear search for the greatest clip in the library's order; null for an empty table. Names still
// pending are not considered.
CClipinRoot* CRootInfo::latestClip() {
    CClipinRoot* latest = nullptr;
    for (auto& [key, clip] : mx_mapClip)
        if (!latest || CClipCompare::IsLessThan(*latest, *clip)) latest = clip;
    return latest;
}

long CRootInfo::GetLastClip(IClip& clip) {
    CClipinRoot* latest = latestClip();
    if (!latest) return ROOT_ERR_NO_CLIP;
    latest->Clone(clip);
    return ROOT_SUCCESS;
}

long CRootInfo::GetClip(const std::string& name, IClip& clip) {
    const auto found = mx_mapClip.find(name);
    if (found == mx_mapClip.end()) return ROOT_ERR_NO_CLIP;
    found->second->Clone(clip);
    return ROOT_SUCCESS;
}

long CRootInfo::GetClip(IClip& clip, ICondition& condition, ICompare* compare) {
    // Sorting comes before the search because find_if takes the first match. Without `compare`
    // that is the oldest matching clip; a caller who wants the newest passes a reversed order.
    std::vector<IClip*> all;
    for (auto& [key, entry] : mx_mapClip) all.push_back(entry);
    if (compare)
        std::sort(all.begin(), all.end(), F_UserCompare{*compare});
    else
        std::sort(all.begin(), all.end(), F_CompareClip());
    const auto found = std::find_if(all.begin(), all.end(), F_UserCondition{condition});
    if (found == all.end()) return ROOT_ERR_NO_CLIP;
    // The caller's handle must take the clip; a refusal is the clip model's answer.
    return (*found)->Clone(clip);
}

// Directory and type decide; serial number, slot and side are not compared. Once Unload has
// deleted the attribute the answer is false.
bool CRootInfo::Include(IClip& clip) {
    const CLocationID* id = clip.GetLocationID();
    if (!id || !mx_pAttribute) return false;
    const CLocationID* own = mx_pAttribute->GetLocationID();
    return id->GetDirectory() == own->GetDirectory() && id->GetType() == own->GetType();
}

// Here the directory is left out, and the side is compared in full, unlike in
// CRootAttribute::EqualRightLeft.
bool CRootInfo::EqualAttribute(const CRootAttribute& attribute) {
    return mx_pAttribute && attribute.GetType() == mx_pAttribute->GetType() &&
           attribute.GetKivoSerialNo() == mx_pAttribute->GetKivoSerialNo() &&
           attribute.GetRightLeft() == mx_pAttribute->GetRightLeft() &&
           attribute.GetSlotNumber() == mx_pAttribute->GetSlotNumber();
}

// Pending names count as clips, so the number holds while Load turns them into entries: 9 pending
// and 1 made give 10, as do 0 and 10. A name that cannot be made into a clip drops out.
unsigned long CRootInfo::GetClipCount() { return mx_vecClipName.size() + mx_mapClip.size(); }
unsigned long CRootInfo::GetCreatingClipCount() { return mx_listCreating.size(); }

// A 3D root relies on the flag, so it answers true after passesFilter has turned a clip away. For
// other roots any clip will do, pending ones included.
bool CRootInfo::Has2DClips() {
    if (mx_pAttribute && mx_pAttribute->Is3D()) return mx_bHas2DClips;
    return !mx_vecClipName.empty() || !mx_mapClip.empty();
}

long CRootInfo::GetType(unsigned long& type) {
    // This getter and those down to GetFileIOFactory read the attribute without a test: it must be
    // present, which holds from construction until Unload.
    type = mx_pAttribute->GetType();
    return ROOT_SUCCESS;
}
long CRootInfo::GetRightLeft(unsigned long& rightLeft) {
    rightLeft = mx_pAttribute->GetRightLeft();
    return ROOT_SUCCESS;
}
long CRootInfo::GetSlotNumber(unsigned long& slot) {
    slot = mx_pAttribute->GetSlotNumber();
    return ROOT_SUCCESS;
}
long CRootInfo::GetDirectory(std::string& directory) {
    directory = mx_pAttribute->GetDirectory();
    return ROOT_SUCCESS;
}
long CRootInfo::GetKivoSerialNo(std::string& serialNo) {
    serialNo = mx_pAttribute->GetKivoSerialNo();
    return ROOT_SUCCESS;
}
IFileIOFactory* CRootInfo::GetFileIOFactory() { return mx_pAttribute->GetFileIOFactory(); }

long CRootInfo::SetNotify(IRootNotify* notify) {
    // The observer is borrowed and replaces the former one; null ends the notices.
    mx_pRootNotify = notify;
    return ROOT_SUCCESS;
}

long CRootInfo::Clone(IRoot&) { return ROOT_ERR_REFUSED; }
long CRootInfo::Initialize(const CRootAttribute&) { return ROOT_ERR_REFUSED; }
bool CRootInfo::SetImp(IRoot*) { return false; }
CRefer* CRootInfo::GetRefer() { return nullptr; }
long CRootInfo::Initialize3DRightClip(IClip&, IClip&) { return ROOT_SUCCESS; }

// ---- recording and copying into the root

long CRootInfo::followCreating(CCreatingClip& clip) {
    // Location and registration come before the list entry, so that a recording in mx_listCreating
    // is one that can report back through FinishedCreating, which removes the pointer. The
    // recording stays its caller's.
    long status = clip.SetLocationID(mx_pAttribute->GetLocationID());
    if (status == CLIP_SUCCESS) status = clip.RegisterNotify(this);
    if (status != CLIP_SUCCESS) return status;
    mx_listCreating.push_back(&clip);
    return ROOT_SUCCESS;
}

long CRootInfo::CreateClip(CCreatingClip& clip, const unsigned char* umid,
                           const std::string* name) {
    if (!mx_pLocation) {
        TARNEL_LOG_NULL("mx_pLocation");
        return ROOT_ERR_NO_LOCATION;
    }
    const long status = clip.Initialize(*mx_pLocation, umid, name);
    if (status != CLIP_SUCCESS) return status;
    return followCreating(clip);
}

long CRootInfo::CreateClip(CCreatingClip& clip, IRoot& other, const unsigned char* umid) {
    if (!mx_pLocation) {
        TARNEL_LOG_NULL("mx_pLocation");
        return ROOT_ERR_NO_LOCATION;
    }
    const unsigned long rightLeft = mx_pAttribute->GetRightLeft();
    // A right-eye root cannot lead a recording into two roots; it can take part as `other`.
    if (rightLeft == ROOT_3D_RIGHT) return ROOT_ERR_RIGHT_ROOT;
    const long status = other.createClip(clip, *mx_pLocation, umid);
    // A 2D recording whose second medium refused goes on in this root alone.
    if (status != CLIP_SUCCESS && (rightLeft == ROOT_3D_LEFT || status != CLIP_ERR_SUB_MEDIA))
        return status;
    return followCreating(clip);
}

long CRootInfo::createClip(CCreatingClip& clip, CLocationManager& caller,
                           const unsigned char* umid) {
    if (!mx_pLocation) {
        TARNEL_LOG_NULL("mx_pLocation");
        return ROOT_ERR_NO_LOCATION;
    }
    const long status = clip.Initialize(caller, *mx_pLocation, umid);
    if (status != CLIP_SUCCESS) return status;
    // Of a 3D pair the left-eye root alone follows the recording.
    if (mx_pAttribute->Is3D()) return ROOT_SUCCESS;
    // The location ID is not set here: the leading root sets its own in followCreating.
    clip.RegisterNotify(this);
    mx_listCreating.push_back(&clip);
    return ROOT_SUCCESS;
}

long CRootInfo::CreateCopyClip(IClip& source, CCreatingCopyClip& copy) {
    if (!mx_pLocation) {
        TARNEL_LOG_NULL("mx_pLocation");
        return ROOT_ERR_NO_LOCATION;
    }
    const long status = copy.Initialize(source, *mx_pLocation);
    if (status != CLIP_SUCCESS) return status;
    return followCreating(copy);
}

long CRootInfo::SaveOtherClip(IClip& clip) {
    if (!mx_pLocation) {
        TARNEL_LOG_NULL("mx_pLocation");
        return ROOT_ERR_NOT_AVAILABLE;
    }
    return clip.SaveInTwoLocation(*mx_pLocation);
}

// ---- clip notifications

bool CRootInfo::ClipAdded(IClip* clip) {
    if (!clip) TARNEL_STOP("clip != nullptr");
    try {
        long status = 0;
        const std::string key = NameOf(*clip, status);
        // A clip whose name is unreadable, empty or already in the table is turned away, so that
        // no owned entry is overwritten.
        if (status != CLIP_SUCCESS || key.empty() || mx_mapClip.count(key)) return false;
        if (Include(*clip)) {
            auto* added = new CClipinRoot(clip);
            mx_mapClip[key] = added;
            unsigned long dimension = 0;
            if (added->GetDimensionType(dimension) != CLIP_SUCCESS) return false;
            writeLastClip(added, dimension == 0);
            return true;
        }
        if (!mx_pLocation) return false;
        // A clip of another root also written into this one.
        const CClipName name(*clip, *mx_pLocation);
        // After the Loaded notice no further pass over the pending names is to be expected, so the
        // clip is made and loaded at once; before it, the name just waits for Load.
        if (mx_bLoadNotified) {
            CClipinRoot* added = addNewClip(name);
            if (!added) return false;
            const long loaded = added->Load();
            if (loaded != CLIP_SUCCESS && loaded != CLIP_ERR_RELOAD) return false;
        } else {
            mx_vecClipName.push_back(name);
        }
        // Besides its own entry the table keeps a handle on the other root's clip, freed by
        // ClipDeleted or the destructor. Until the vector takes it, the unique_ptr frees it when
        // Clone fails.
        auto copy = std::make_unique<CClip>();
        if (clip->Clone(*copy) != CLIP_SUCCESS) return false;
        mx_vecOtherClip.push_back(copy.release());
        return true;
    } catch (const std::bad_alloc&) {
        TARNEL_LOG_ERROR("ClipAdded --- Allocation Error");
        return false;
    }
}

bool CRootInfo::ClipDeleted(IClip* clip) {
    if (!clip) TARNEL_STOP("clip != nullptr");
    long status = 0;
    const std::string name = NameOf(*clip, status);
    if (Include(*clip)) {
        if (status != CLIP_SUCCESS || name.empty()) return false;
        const auto found = mx_mapClip.find(name);
        if (found == mx_mapClip.end()) return false;
        // The clip model is walking its observers: this table stays registered with the
        // deleted clip, which takes no further calls.
        delete found->second;
        mx_mapClip.erase(found);
        // The deleted clip is out of the map by now, so the latest of the remaining ones is passed
        // on; an empty table writes nothing.
        if (CClipinRoot* latest = latestClip()) writeLastClip(latest, false);
        return true;
    }
    if (status != CLIP_SUCCESS) return true;
    // For a clip of another root, the kept handle of the same name is dropped. The erase
    // invalidates the iterator, so the loop must end there.
    for (auto it = mx_vecOtherClip.begin(); it != mx_vecOtherClip.end(); ++it) {
        long own = 0;
        if (NameOf(**it, own) != name || own != CLIP_SUCCESS) continue;
        delete *it;
        mx_vecOtherClip.erase(it);
        break;
    }
    return true;
}

bool CRootInfo::ClipRenamed(const std::string& from, const std::string& to) {
    const auto found = mx_mapClip.find(from);
    if (found == mx_mapClip.end()) return true;
    CClipinRoot* clip = found->second;
    // The old key goes before the new one is looked up: if `from` equals `to`, the clip would
    // otherwise be found as the one to replace and be deleted. Renaming "A" to "B" with both
    // present deletes the old "B" entry and leaves "B" on the renamed clip.
    mx_mapClip.erase(found);
    const auto replaced = mx_mapClip.find(to);
    if (replaced != mx_mapClip.end()) {
        // The entry under the new name would otherwise be lost with its registration.
        if (replaced->second) {
            replaced->second->UnregisterNotify(this);
            delete replaced->second;
        }
        replaced->second = clip;
    } else {
        mx_mapClip[to] = clip;
    }
    return true;
}

bool CRootInfo::FinishedCreating(ICreatingClip* clip) {
    const auto found =
        std::find_if(mx_listCreating.begin(), mx_listCreating.end(), F_EqualCreating{clip});
    // The pointer must not stay behind for Unload or the destructor to use once the recording is
    // finished. A recording not in the list is ignored.
    if (found != mx_listCreating.end()) mx_listCreating.erase(found);
    return true;
}

// ---- unloading

long CRootInfo::Unload() {
    // The observer is told first, while the clips are still usable, and gets just those marked as
    // announced.
    if (mx_pRootNotify) {
        CClipIterator clips;
        for (auto& [key, clip] : mx_mapClip)
            if (clip->isNotified()) clips.Append(clip);
        mx_pRootNotify->Unloaded(mx_pOwner, clips);
    }
    for (CCreatingClip* creating : mx_listCreating) {
        creating->UnregisterNotify(this);
        // Include reads the attribute, so this loop must run before the attribute is deleted. A
        // recording located elsewhere is just let go.
        if (Include(*creating)) creating->Unload();
    }
    mx_listCreating.clear();
    deleteTable(true);
    // The location goes before the attribute, whose destructor releases the factory the location
    // was loaded with. Both are nulled because the destructor still uses them afterwards.
    if (mx_pLocation) mx_pLocation->Unload();
    delete mx_pAttribute;
    mx_pLocation = nullptr;
    mx_pAttribute = nullptr;
    mx_bHas2DClips = false;
    return ROOT_SUCCESS;
}

}  // namespace kivo_middle_clip_manager
