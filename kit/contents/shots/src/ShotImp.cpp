// The shot: construction, filing with its holder, the queries of IShot, the clips it observes,
// and the growth of a shot while a clip is recorded (AddClip).
#include <derrin/shot.h>

#include <hollin/clip_handle.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/location_id.h>
#include <mostel/netcom.h>
#include <nollan/umid.h>
#include <tarnel/root.h>

#include "ShotLog.h"

#include <algorithm>
#include <new>

namespace kivo_middle_shot_manager {

namespace {

// "<text>(<clip name>)"; the name is empty when it cannot be read.
void LogNamed(const char* function, const char* text, IClip& clip) {
    std::string name;
    clip.GetName(name);
    // DERRIN_LOG would take __func__ here and record this helper's name, so the caller passes its
    // own.
    DERRIN_LOG_AT(function, "%s(%s)", text, name.c_str());
}

}  // namespace

// ---- construction and filing

CShotImp::CShotImp(IShotHolder& holder, const std::string& shotUMID)
    : mx_pKey(std::make_unique<CKey>()), mx_strShotUMID(shotUMID), mx_holder(holder) {}

// If no item can be made or the clip refuses the observer, the constructor returns early: the shot
// stays empty and unfiled, and the creation reference is still the caller's.
CShotImp::CShotImp(IClip& clip, IShotHolder& holder)
    : mx_pKey(std::make_unique<CKey>(CKey::GetSelfKey(clip))), mx_holder(holder) {
    CIteminShot* item = CIteminShot::GetNewItem(&clip);
    if (!item) return;
    if (item->GetClip()->RegisterNotify(this) != 0) {
        CIteminShot::Release(item);
        return;
    }
    mx_listItem.push_back(item);
    // The creation reference is the one the holder keeps.
    mx_bFiledReference = mx_holder.Add(this);
}

// Takes over the items, which the destructor releases. The list must not be empty, because its
// front is dereferenced for the key. The UMID is reserved first since remakeConnection receives
// it. Failures are logged and construction goes on.
CShotImp::CShotImp(std::list<CIteminShot*>& items, IShotHolder& holder)
    : mx_listItem(items), mx_pKey(std::make_unique<CKey>()), mx_holder(holder) {
    if (!createReservedUMID()) DERRIN_LOG("createReservedUMID Error");
    // With two or more items the front clip's own offset is passed on: a front clip at offset 300
    // gives 300. A single item gives 0.
    const unsigned long decrement =
        mx_listItem.size() > 1 ? CRelationHolder(*mx_listItem.front()->GetClip()).GetOffset() : 0;
    if (!remakeConnection(decrement, mx_strShotUMID)) DERRIN_LOG("remakeConnection Error");
    for (CIteminShot* item : mx_listItem) {
        item->RegisterNotify(this);
        if (item->Save() != 0) DERRIN_LOG("Save Error");
    }
    *mx_pKey = CKey::GetKey(*mx_listItem.front()->GetClip());
    mx_bFiledReference = mx_holder.Add(this);
    if (!mx_bFiledReference) DERRIN_LOG("Add Error");
}

// Observers are withdrawn before the items are released. The holder is told only while
// mx_bRegistered is set; LeaveHolder clears it when the holder has already let go.
CShotImp::~CShotImp() {
    for (CIteminShot* item : mx_listItem) {
        item->UnregisterNotify(this);
        CIteminShot::Release(item);
    }
    mx_listItem.clear();
    if (mx_bRegistered) mx_holder.Remove(this);
}

// The flag makes this idempotent: however often it is called, the filing accounts for one
// reference. Constructors that file themselves set the flag directly, because the creation
// reference serves as that one.
void CShotImp::takeFiledReference() {
    if (mx_bFiledReference) return;
    mx_bFiledReference = true;
    AddRef();
}

// May destroy the shot: callers touch no member afterwards.
void CShotImp::giveBackFiledReference() {
    // The flag is cleared before Release, since the shot may no longer exist once Release returns.
    if (!mx_bFiledReference) return;
    mx_bFiledReference = false;
    Release();
}

// Clearing mx_bRegistered keeps the destructor from calling Remove again. An empty list means
// there is nothing to give back here: ClipDeleted and FinishedCreating do so when the last item
// goes, and the destructor empties the list before it calls Remove.
void CShotImp::LeaveHolder() {
    mx_bRegistered = false;
    if (!mx_listItem.empty()) giveBackFiledReference();
}

// Files the shot when its first item has just arrived; with two or more items it does nothing. A
// key that is already set is kept, and the reference is taken only if the holder accepts the shot.
void CShotImp::addShot() {
    if (mx_listItem.size() != 1) return;
    if (mx_pKey->empty()) *mx_pKey = CKey::GetKey(*mx_listItem.front()->GetClip());
    if (mx_holder.Add(this)) takeFiledReference();
}

// Remove runs before the key changes, so the holder still sees the key the shot was filed with. An
// empty shot keeps its old key and is added again under it.
void CShotImp::updateKey() {
    if (mx_bRegistered) mx_holder.Remove(this);
    if (!mx_listItem.empty()) *mx_pKey = CKey::GetKey(*mx_listItem.front()->GetClip());
    mx_holder.Add(this);
}

// The pointer is copied first because erase invalidates the iterator. The observer is not
// withdrawn here; callers that need that do it beforehand.
void CShotImp::dropItem(std::list<CIteminShot*>::iterator position) {
    CIteminShot* item = *position;
    mx_listItem.erase(position);
    CIteminShot::Release(item);
}

// ---- shot UMID

unsigned long CShotImp::materialType() const {
    // The front clip alone decides. 15 stands both for an empty shot and for a type that cannot be
    // read. A clip of type 1 gives 8 with one audio channel and 9 with two.
    if (mx_listItem.empty()) return 15;
    IClip& head = *mx_listItem.front()->GetClip();
    unsigned long type = 0;
    if (head.GetType(type) != 0) return 15;
    if (type == 0) return 6;
    if (type == 1) return head.GetAudioChannel() == 1 ? 8 : 9;
    return 13;
}

int CShotImp::lrType() const {
    if (mx_listItem.empty()) return UMID_LR_NONE;
    bool right = false;
    if (mx_listItem.front()->GetClip()->Is3DRightLocation(right) != 0) return UMID_LR_NONE;
    return right ? UMID_LR_RIGHT : UMID_LR_LEFT;
}

// Works in two ways. Without a UMID it creates one from the front clip and stores it; with one it
// changes nothing and reports whether the stored UMID parses and has the front clip's material
// type. The item must therefore be in the list before the call.
bool CShotImp::createReservedUMID() {
    const unsigned long type = materialType();
    if (mx_strShotUMID.empty()) {
        std::unique_ptr<CUmid> pUMID(
            CUmid::CreateUmid(type, 7, static_cast<UMID_LR_TYPE>(lrType())));
        if (!pUMID) {
            DERRIN_LOG_NULL("pUMID");
            return false;
        }
        // 64 characters of text plus one byte that stays zero; exactly 64 are copied into the
        // string.
        unsigned char text[65] = {};
        if (!pUMID->GetBasicUmidText(text)) return false;
        mx_strShotUMID.assign(reinterpret_cast<const char*>(text), 64);
        return true;
    }
    std::unique_ptr<CUmid> p(
        CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(mx_strShotUMID.c_str())));
    if (!p) {
        DERRIN_LOG_NULL("p");
        return false;
    }
    return p->GetMaterialType() == type;
}

// ---- IShot queries

long CShotImp::GetClipList(CClipIterator& clips) const {
    // Items still being created are left out, so a shot that is only being recorded returns 0 with
    // an empty list. CShotJoiner relies on this and refuses to join when it gathers no clip.
    if (mx_bDeleted) return SHOT_ERR_DELETED;
    clips.Clear();
    for (CIteminShot* item : mx_listItem)
        if (!item->IsCreatingItem()) clips.Append(item->GetClip());
    clips.Reset();
    return 0;
}

// The target shares this very implementation, nothing is copied; the const_cast is there because
// SetImp takes a non-const pointer.
long CShotImp::Clone(IShot& target) const {
    if (mx_bDeleted) return SHOT_ERR_DELETED;
    return target.SetImp(const_cast<CShotImp*>(this)) ? 0 : -1;
}

// While an item is still being created the reserved UMID answers; otherwise the front item is
// asked.
long CShotImp::GetUMID(std::string& umid) const {
    if (mx_listItem.empty()) return SHOT_ERR_NOT_ALLOWED;
    if (IsCreating() && !mx_strShotUMID.empty()) {
        umid = mx_strShotUMID;
        return 0;
    }
    return mx_listItem.front()->GetShotID(umid);
}

// A single clip is concluded when it is not spanned. For items A, B and C, A must be the first
// clip, C the last, and both A-B and B-C connected.
bool CShotImp::IsConcluded() const {
    if (mx_listItem.empty()) return false;
    if (mx_listItem.size() == 1) return !mx_listItem.front()->IsSpanned();
    if (!mx_listItem.front()->IsFirstClip() || !mx_listItem.back()->IsLastClip()) return false;
    for (auto it = mx_listItem.begin(), next = std::next(it); next != mx_listItem.end();
         ++it, ++next)
        if (!(*it)->IsConnected(*next)) return false;
    return true;
}

bool CShotImp::IsSpanned() const {
    if (mx_listItem.empty()) return false;
    return mx_listItem.size() > 1 || mx_listItem.front()->IsSpanned();
}

bool CShotImp::IsCreating() const {
    return std::any_of(mx_listItem.begin(), mx_listItem.end(),
                       [](CIteminShot* item) { return item->IsCreatingItem(); });
}

// On failure size holds the sum of the items before the failing one: 100, 200 and then an error
// leaves 300. Items still being created are counted too, unlike in GetClipList.
long CShotImp::GetSize(unsigned long long& size) const {
    size = 0;
    for (CIteminShot* item : mx_listItem) {
        unsigned long long bytes = 0;
        const long status = item->GetClip()->GetSize(bytes);
        if (status != 0) return status;
        size += bytes;
    }
    return 0;
}

CShotMarkDelegater* CShotImp::ShotMark() { return new (std::nothrow) CShotMarkDelegater(this); }

// An empty shot accepts any clip. Otherwise the clip must already carry a relation, the opposite
// of AddClip, which refuses such a clip.
bool CShotImp::CanAdd(IClip& clip) {
    if (mx_listItem.empty()) return true;
    if (!CRelationHolder(clip).IsValid()) return false;
    return !HasClip(clip);
}

bool CShotImp::HasClip(IClip& clip) {
    return std::any_of(mx_listItem.begin(), mx_listItem.end(),
                       [&](CIteminShot* item) { return item->IsSameClip(&clip); });
}

bool CShotImp::IsTopInSameDir(IClip& clip) {
    return !mx_listItem.empty() && mx_listItem.front()->IsInSameDir(clip);
}

bool CShotImp::IsAVCI() { return !mx_listItem.empty() && mx_listItem.front()->IsAVCI(); }

bool CShotImp::IsMarked() const {
    return std::any_of(mx_listItem.begin(), mx_listItem.end(),
                       [](CIteminShot* item) { return item->IsMarked(); });
}

bool CShotImp::IsError() {
    return std::any_of(mx_listItem.begin(), mx_listItem.end(),
                       [](CIteminShot* item) { return item->GetClip()->IsError(); });
}

bool CShotImp::CanPlay() {
    // all_of is true for an empty list, so emptiness is tested separately; IsValidVersion has no
    // such test and is true for an empty shot.
    return !mx_listItem.empty() &&
           std::all_of(mx_listItem.begin(), mx_listItem.end(),
                       [](CIteminShot* item) { return item->GetClip()->CanPlay(); });
}

bool CShotImp::IsValidVersion() {
    return std::all_of(mx_listItem.begin(), mx_listItem.end(),
                       [](CIteminShot* item) { return item->GetClip()->IsValidVersion(); });
}

void CShotImp::UnregisterNotify(CShotImp* shot) {
    for (CIteminShot* item : mx_listItem) item->UnregisterNotify(shot);
}

// Hands the item over without registering an observer, filing the shot or setting its key. The
// destructor will release it.
bool CShotImp::pushBackItem(CIteminShot* item) {
    if (!item) return false;
    mx_listItem.push_back(item);
    return true;
}

// Empty shots sort after those with clips, and two empty shots are equivalent, which keeps the
// order strict.
bool CShotImp::operator<(CShotImp& other) {
    if (mx_listItem.empty()) return false;
    if (other.mx_listItem.empty()) return true;
    return *mx_listItem.front() < *other.mx_listItem.front();
}

bool CShotImp::IsSmall(CShotImp& other) { return *this < other; }

// ---- appending

bool CShotImp::appendCreatingClip(CCreatingClip& clip) {
    CIteminShot* pItem = CIteminShot::GetNewCreatingItem(&clip);
    if (!pItem) {
        DERRIN_LOG_NULL("pItem");
        return false;
    }
    if (clip.RegisterNotify(this) != 0) {
        CIteminShot::Release(pItem);
        return false;
    }
    // The item goes in before createReservedUMID, which reads the material type and the left/right
    // side from the front item.
    mx_listItem.push_back(pItem);
    if (!createReservedUMID()) {
        DERRIN_LOG_CHECK("createReservedUMID()", 0, 1);
        return false;
    }
    addShot();
    return true;
}

bool CShotImp::appendClip(IClip& clip) {
    CIteminShot* pItem = CIteminShot::GetNewItem(&clip);
    if (!pItem) {
        DERRIN_LOG_NULL("pItem");
        return false;
    }
    if (pItem->GetClip()->RegisterNotify(this) != 0) {
        CIteminShot::Release(pItem);
        return false;
    }
    mx_listItem.push_back(pItem);
    // A deleted shot that receives its first clip again just takes its reference back; in other
    // cases addShot decides whether filing is needed.
    if (mx_bDeleted && mx_listItem.size() == 1)
        takeFiledReference();
    else
        addShot();
    mx_bDeleted = false;
    return true;
}

// Neither files the shot nor refreshes its key, even when the clip lands in front; ClipCreated
// calls updateKey afterwards for that reason.
bool CShotImp::insertClip(std::list<CIteminShot*>::iterator before, IClip& clip) {
    CIteminShot* pItem = CIteminShot::GetNewItem(&clip);
    if (!pItem) {
        DERRIN_LOG_NULL("pItem");
        return false;
    }
    if (pItem->GetClip()->RegisterNotify(this) != 0) {
        CIteminShot::Release(pItem);
        return false;
    }
    mx_listItem.insert(before, pItem);
    return true;
}

// An empty shot can grow only while its key is empty. Otherwise the last item decides, and is told
// whether it is the only one. CanAddClip asks the same without a clip, hence the null pointer.
bool CShotImp::canAddClip(IClip* clip) const {
    if (mx_listItem.empty()) return mx_pKey->empty();
    return mx_listItem.back()->CanAddNext(clip, mx_listItem.size() == 1);
}

bool CShotImp::CanAddClip() const { return canAddClip(nullptr); }

// Must run before next enters the list, so that front is still the head of the existing chain. If
// prev reports a next offset of 500, next gets its relation at 500. The forward link of prev is
// set last, after the steps on next have succeeded.
bool CShotImp::connect(CIteminShot* prev, CIteminShot* next) {
    DERRIN_ASSERT(prev != nullptr && next != nullptr);
    const unsigned long offset = mx_listItem.empty() ? 0 : prev->GetNextOffset();
    CIteminShot* head = mx_listItem.empty() ? next : mx_listItem.front();
    if (next->CreateRelation(offset, head) != 0) return false;
    if (next->SetPrevClip(prev) != 0) return false;
    return prev->SetNextClip(next) == 0;
}

long CShotImp::AddClip(CCreatingClip& clip, IRoot* root) {
    if (mx_bDeleted) {
        DERRIN_LOG_CHECK("!mx_bDeleted", 0, 1);
        return SHOT_ERR_DELETED;
    }
    if (CRelationHolder(clip).IsValid()) {
        DERRIN_LOG("AddClip --- Clip has Relation");
        return SHOT_ERR_HAS_RELATION;
    }
    if (!canAddClip(&clip)) {
        DERRIN_LOG_CHECK("canAddClip(&clip)", 0, 1);
        return SHOT_ERR_CANNOT_ADD;
    }
    // The first clip needs no relation or connection; appendCreatingClip reserves the UMID and
    // files the shot.
    if (mx_listItem.empty()) {
        if (!appendCreatingClip(clip)) {
            DERRIN_LOG_CHECK("appendCreatingClip(clip)", 0, 1);
            return SHOT_ERR_CANNOT_ADD;
        }
        clip.RegisterTemp();
        CNetComInterface::sendEvent(2, &clip);
        return 0;
    }
    CIteminShot* pLastItem = mx_listItem.back();
    if (!pLastItem->MatchProxy(clip)) {
        DERRIN_LOG_CHECK("pLastItem->MatchProxy(clip)", 0, 1);
        return SHOT_ERR_PROXY;
    }
    // A lone clip may have no relation yet. It becomes the top under the shot's UMID before
    // anything is linked to it, and the key is then taken again from the front clip.
    if (!pLastItem->HasRelation()) {
        const long status = pLastItem->CreateTopRelation(mx_strShotUMID);
        if (status != 0) return status;
        updateKey();
    }
    CIteminShot* pLatestItem = CIteminShot::GetNewCreatingItem(&clip);
    if (!pLatestItem) {
        DERRIN_LOG_NULL("pLatestItem");
        return SHOT_ERR_NO_MEMORY;
    }
    if (!connect(pLastItem, pLatestItem)) {
        CIteminShot::Release(pLatestItem);
        DERRIN_LOG("AddClip --- AddClip:Can't create relation");
        return SHOT_ERR_CANNOT_ADD;
    }
    if (clip.RegisterNotify(this) != 0) {
        CIteminShot::Release(pLatestItem);
        DERRIN_LOG("AddClip --- Fail to RegisterNotify");
        return SHOT_ERR_CANNOT_ADD;
    }
    long result = 0;
    // The previous clip was changed by connect and has to be written. Without a root its item
    // saves it and a failure is only logged; with a root it is saved there, unless it is itself
    // still being created.
    if (!root) {
        if (pLastItem->Save() != 0)
            LogNamed(__func__, "AddClip --- Fail to save clip", *pLastItem->GetClip());
    } else if (!pLastItem->IsCreatingItem()) {
        const long status = root->SaveOtherClip(*pLastItem->GetClip());
        if (status != 0) {
            LogNamed(__func__, "AddClip --- Fail to save clip in two location",
                     *pLastItem->GetClip());
            // Only a clip saved without its second copy is the caller's business.
            if (status == 0xFFFCFFDC) result = status;
        }
    }
    if (clip.RegisterTemp() != 0) LogNamed(__func__, "AddClip --- Fail to RegisterTemp clip", clip);
    // The item joins the list after the last step that can return early, so those failure paths
    // have no list entry to undo.
    mx_listItem.push_back(pLatestItem);
    CNetComInterface::sendEvent(2, &clip);
    return result;
}

// ---- loaded clips

bool CShotImp::ClipLoaded(IClip& clip) { return clipLoaded(clip, false); }

// An empty shot first leaves the holder under its old key and then drops that key, so addShot can
// derive a new one from the clip. The 3D path also accepts clips in error.
bool CShotImp::ClipLoaded3D(IClip& clip) {
    if (mx_listItem.empty()) {
        if (mx_bRegistered) mx_holder.Remove(this);
        *mx_pKey = CKey();
    }
    return clipLoaded(clip, true);
}

// False means the clip was not taken. An empty shot takes it unchecked; otherwise its shot UMID
// must equal this shot's. It is inserted in front of the first item that answers IsBefore, or
// appended if none does; an exclusive item met on the way refuses it.
bool CShotImp::clipLoaded(IClip& clip, bool is3D) {
    if (mx_listItem.empty()) return appendClip(clip);
    if (clip.IsError() && !is3D) return false;
    std::string shotUMID, clipShotUMID;
    CRelationHolder holder(clip);
    if (GetUMID(shotUMID) != 0 || !holder.IsValid() ||
        holder.GetRelation().GetShotUMID(clipShotUMID) != 0 || shotUMID != clipShotUMID)
        return false;
    for (auto it = mx_listItem.begin(); it != mx_listItem.end(); ++it) {
        CIteminShot* item = *it;
        if (item->GetClip()->IsError() && !is3D) return false;
        if (item->IsExclusive(&clip)) return false;
        if (item->IsBefore(&clip)) return insertClip(it, clip);
    }
    return appendClip(clip);
}

bool CShotImp::ClipCreated(std::vector<IClip*>& clips) {
    for (IClip* clip : clips) {
        DERRIN_ASSERT(clip != nullptr);
        if (clipLoaded(*clip, false)) continue;
        CShotImp* p = new (std::nothrow) CShotImp(mx_holder, std::string());
        if (!p) {
            DERRIN_LOG_NULL("p.get()");
            return false;
        }
        // A shot that took the clip filed itself and holds its own reference.
        p->ClipLoaded(*clip);
        // Drops the creation reference; if the clip was not taken, nothing else holds the new shot
        // and it ends here.
        p->Release();
    }
    // A clip may have been inserted in front, and the key derives from the front clip.
    updateKey();
    return true;
}

// ---- notifications of the observed clips

bool CShotImp::ClipAdded(IClip* clip) {
    DERRIN_ASSERT(clip != nullptr);
    // Stops at the first item that accepts the clip; later items are not asked.
    return std::any_of(mx_listItem.begin(), mx_listItem.end(),
                       [&](CIteminShot* item) { return item->Created(clip); });
}

// A clip that is not in the shot counts as done and returns true; only a null pointer returns
// false. Removing the last item may destroy the shot, so nothing but the return follows.
bool CShotImp::ClipDeleted(IClip* clip) {
    if (!clip) {
        DERRIN_LOG_NULL("pClip");
        return false;
    }
    const auto found = std::find_if(mx_listItem.begin(), mx_listItem.end(),
                                    [&](CIteminShot* item) { return item->IsSameClip(clip); });
    if (found == mx_listItem.end()) {
        DERRIN_LOG("ClipDeleted -- can't find clip");
        return true;
    }
    dropItem(found);
    if (mx_listItem.empty()) giveBackFiledReference();
    return true;
}

bool CShotImp::ClipRenamed(const std::string&, const std::string&) { return true; }

bool CShotImp::FinishedCreating(ICreatingClip* clip) {
    DERRIN_ASSERT(clip != nullptr);
    const auto found = std::find_if(mx_listItem.begin(), mx_listItem.end(),
                                    [&](CIteminShot* item) { return item->IsSameClip(clip); });
    if (found != mx_listItem.end()) {
        (*found)->UnregisterNotify(this);
        dropItem(found);
        if (mx_listItem.empty()) giveBackFiledReference();
    }
    // Sent whether or not the clip was found. The shot may already be gone, so no member is used
    // from here on.
    CNetComInterface::sendEvent(3, nullptr);
    return true;
}

// The observer is withdrawn first because ClipDeleted does not do it. Removing the last clip can
// destroy the shot; a caller that still needs it must hold its own reference, as ExecuteLoop does
// with CShotReference.
bool CShotImp::RemoveClip(IClip& clip) {
    clip.UnregisterNotify(this);
    return ClipDeleted(&clip);
}

// ---- the mark delegater

CShotMarkDelegater::CShotMarkDelegater(CShotImp* shot) : mx_pShot(shot) {
    // The check stops the process in every build type, ahead of the dereference. The reference
    // then keeps the shot alive for the delegater even after the holder lets go.
    DERRIN_ASSERT(shot != nullptr);
    mx_pShot->AddRef();
}

}  // namespace kivo_middle_shot_manager
