// One clip of a shot: its position in the shot, its neighbours and the writing of its relation.
#include <derrin/item_in_shot.h>
#include <derrin/shot_status.h>

#include <hollin/clip_handle.h>
#include <hollin/clip_utility.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/location_id.h>
#include <hollin/proxy.h>
#include <hollin/video.h>
#include <mostel/codec.h>
#include <tarnel/root.h>

#include "ShotLog.h"

#include <new>

namespace kivo_middle_shot_manager {

using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::CLocationID;

// ---- construction and ownership

CIteminShot::CIteminShot(IClip* clip) : mx_pLoadedClip(getNewClip(clip)) {}

// Keeps the caller's pointer without cloning, so the creating clip must stay alive as long as the
// item uses it. The downcast is unchecked: the object has to be a CCreatingClip.
CIteminShot::CIteminShot(ICreatingClip* clip)
    : mx_pCreatingClip(clip ? static_cast<CCreatingClip*>(clip) : nullptr) {}

// Only the clone made by getNewClip belongs to the item; the creating clip is left to its owner.
CIteminShot::~CIteminShot() { delete mx_pLoadedClip; }

// The constructor cannot report a failed clone, so it is detected here by the missing clip. The
// result is null for a null clip, a failed clone or lack of memory; otherwise the caller owns the
// item and gives it back through Release.
CIteminShot* CIteminShot::GetNewItem(IClip* clip) {
    CIteminShot* item = new (std::nothrow) CIteminShot(clip);
    if (item && !item->GetClip()) {
        delete item;
        return nullptr;
    }
    return item;
}

CIteminShot* CIteminShot::GetNewCreatingItem(CCreatingClip* clip) {
    DERRIN_ASSERT(clip != nullptr);
    std::string name;
    // The name itself is not used. Reading it is a test: a creating clip that cannot tell its name
    // gets no item.
    if (clip->GetName(name) != 0) return nullptr;
    return new (std::nothrow) CIteminShot(static_cast<ICreatingClip*>(clip));
}

void CIteminShot::Release(CIteminShot* item) { delete item; }

// Makes the private handle an item lives on, so that the item does not depend on the caller's
// handle. The caller owns the result.
IClip* CIteminShot::getNewClip(IClip* clip) {
    if (!clip) {
        DERRIN_LOG_NULL("pClip");
        return nullptr;
    }
    CClip* pNewClip = new (std::nothrow) CClip();
    if (!pNewClip) {
        DERRIN_LOG_NULL("pNewClip");
        return nullptr;
    }
    if (clip->Clone(*pNewClip) != 0) {
        delete pNewClip;
        return nullptr;
    }
    return pNewClip;
}

// Turns a recording item into a loaded one once its clip is registered. It is refused when the
// item is already loaded, never had a creating clip, or the UMIDs differ; a refusal changes
// nothing.
bool CIteminShot::Created(IClip* clip) {
    DERRIN_ASSERT(clip != nullptr);
    if (mx_pLoadedClip || !mx_pCreatingClip) return false;
    std::string creating, registered;
    if (mx_pCreatingClip->GetUMID(creating) != 0 || clip->GetUMID(registered) != 0 ||
        creating != registered)
        return false;
    IClip* loaded = getNewClip(clip);
    if (!loaded) return false;
    // From here on GetClip answers the clone. The creating pointer stays set, and CanAddNext
    // relies on that.
    mx_pLoadedClip = loaded;
    // Drops a write that was pending for the creating clip; Update does nothing until the flag is
    // set again.
    mx_bNeedSave = false;
    return true;
}

// ---- access

IClip* CIteminShot::GetClip() const {
    // The loaded clip takes precedence, so an item that went through Created no longer exposes its
    // creating clip. The result is null only when the item holds neither.
    return mx_pLoadedClip ? mx_pLoadedClip : static_cast<IClip*>(mx_pCreatingClip);
}

// Compares object identity, and only while recording: after Created the same creating clip no
// longer matches.
bool CIteminShot::IsSameClip(ICreatingClip* clip) const {
    return !mx_pLoadedClip && mx_pCreatingClip &&
           static_cast<ICreatingClip*>(mx_pCreatingClip) == clip;
}

void CIteminShot::RegisterNotify(IClipNotify* notify) {
    if (GetClip()) GetClip()->RegisterNotify(notify);
}

void CIteminShot::UnregisterNotify(IClipNotify* notify) {
    if (GetClip()) GetClip()->UnregisterNotify(notify);
}

long CIteminShot::Save() {
    // A clip still being recorded has nothing to save here. That counts as success and leaves a
    // pending write to Update.
    if (!mx_pLoadedClip) return 0;
    // Cleared before the attempt, so a later Update does not repeat a failed save; the returned
    // status is the only sign of it.
    mx_bNeedSave = false;
    return mx_pLoadedClip->Save(nullptr, nullptr, false);
}

// Writes only when a change such as SetTop has set the flag. A creating clip is registered
// temporarily instead of saved, and the flag is dropped whatever the outcome.
long CIteminShot::Update() {
    if (!mx_bNeedSave) return 0;
    long status;
    if (mx_pLoadedClip) {
        status = mx_pLoadedClip->Save(nullptr, nullptr, false);
    } else {
        DERRIN_ASSERT(mx_pCreatingClip != nullptr);
        status = mx_pCreatingClip->RegisterTemp();
    }
    mx_bNeedSave = false;
    return status;
}

// ---- relation queries

bool CIteminShot::HasRelation() const {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return false;
    }
    return CRelationHolder(*GetClip()).IsValid();
}

unsigned long CIteminShot::GetNextOffset() const {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        // This is an offset value, not a status: a caller comparing positions sees an item without
        // a clip as ending at the very far end.
        return 0xFFFFFFFF;
    }
    return CRelationHolder(*GetClip()).GetNextOffset();
}

long CIteminShot::GetShotID(std::string& id) const {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return SHOT_ERR_NO_CLIP;
    }
    CRelationHolder holder(*GetClip());
    // A clip without a relation forms a shot of its own, so its own UMID serves as the shot's.
    return holder.IsValid() ? holder.GetRelation().GetShotUMID(id) : GetClip()->GetUMID(id);
}

bool CIteminShot::IsFirstClip() const {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return false;
    }
    return CRelationHolder(*GetClip()).IsFirst();
}

bool CIteminShot::IsLastClip() const {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return false;
    }
    return CRelationHolder(*GetClip()).IsLast();
}

bool CIteminShot::IsSpanned() const {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return false;
    }
    CRelationHolder holder(*GetClip());
    if (!holder.IsValid()) return false;
    // For clips that are not long-GOP, having a relation is enough. A long-GOP clip may carry one
    // while standing alone, so it counts as spanned only if it is not both first and last.
    if (!holder.IsLongGop()) return true;
    return !(holder.IsFirst() && holder.IsLast());
}

// A mark that cannot be read counts as not set. The item must hold a clip, since this is not
// checked here.
bool CIteminShot::IsMarked() const {
    bool mark = false;
    return GetClip()->GetShotMark(mark) == 0 && mark;
}

bool CIteminShot::IsAVCI() {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return false;
    }
    kivo_middle_clip_manager::CVideoGetting video;
    if (GetClip()->GetVideoGetting(video) != 0) return false;
    CCodec codec(CCodec::KIND_NONE, 0);
    return video.GetCodec(codec) == 0 && codec.GetType() == CCodec::KIND_AVC_INTRA;
}

// ---- comparisons

namespace {

// Joins serial number and name, for example "A1" and "0001" to "A1_0001", because a name alone may
// occur on several cards.
bool ClipKey(IClip& clip, std::string& key) {
    std::string serialNo, name;
    if (clip.GetKivoSerialNo(serialNo) != 0 || clip.GetName(name) != 0) return false;
    key = serialNo + "_" + name;
    return true;
}

bool ClipDirectory(IClip& clip, std::string& directory) {
    const CLocationID* id = clip.GetLocationID();
    if (!id) return false;
    directory = id->GetDirectory();
    return true;
}

}  // namespace

// The same clip means the same key in the same directory, so copies of one clip in two directories
// differ. If a key or location cannot be read the answer is false, even for a clip compared with
// itself.
bool CIteminShot::IsSameClip(IClip* clip) const {
    if (!clip) return false;
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return false;
    }
    std::string keyA, keyB, dirA, dirB;
    return ClipKey(*GetClip(), keyA) && ClipKey(*clip, keyB) && keyA == keyB &&
           ClipDirectory(*GetClip(), dirA) && ClipDirectory(*clip, dirB) && dirA == dirB;
}

bool CIteminShot::IsInSameDir(IClip& clip) {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return false;
    }
    // Clips made outside a root may have no location identity: they share no directory.
    std::string mine, other;
    return ClipDirectory(*GetClip(), mine) && ClipDirectory(clip, other) && mine == other;
}

bool CIteminShot::IsDurationEqual(const CIteminShot& item) const {
    if (!GetClip() || !item.GetClip()) {
        DERRIN_LOG_NULL(GetClip() ? "item.GetClip()" : "GetClip()");
        return false;
    }
    unsigned long a = 0, b = 0;
    return GetClip()->GetDuration(a) == 0 && item.GetClip()->GetDuration(b) == 0 && a == b;
}

bool CIteminShot::IsOffsetEqual(const CIteminShot& item) const {
    if (!GetClip() || !item.GetClip()) {
        DERRIN_LOG_NULL(GetClip() ? "item.GetClip()" : "GetClip()");
        return false;
    }
    return CRelationHolder(*GetClip()).GetOffset() == CRelationHolder(*item.GetClip()).GetOffset();
}

bool CIteminShot::IsCommonUMIDEqual(const CIteminShot& item) const {
    if (!GetClip() || !item.GetClip()) {
        DERRIN_LOG_NULL(GetClip() ? "item.GetClip()" : "GetClip()");
        return false;
    }
    std::string a, b;
    return kivo_middle_clip_manager::GetCommonUMID(*GetClip(), a) == 0 &&
           kivo_middle_clip_manager::GetCommonUMID(*item.GetClip(), b) == 0 && a == b;
}

// The range is half open: with begin 0 and end 300, position 299 is inside and 300 is not, so
// adjoining clips do not overlap.
bool CIteminShot::include(unsigned long begin, unsigned long end, unsigned long pos) const {
    return begin <= pos && pos < end;
}

bool CIteminShot::Include(const CIteminShot& item) const {
    if (!GetClip() || !item.GetClip()) {
        DERRIN_LOG_NULL(GetClip() ? "item.GetClip()" : "GetClip()");
        return false;
    }
    CRelationHolder a(*GetClip()), b(*item.GetClip());
    const unsigned long begin = a.GetOffset(), end = a.GetNextOffset();
    // Tests the other clip's first and last positions; the next offset is one past the end, hence
    // the minus 1. With this clip at 0 to 300, one at 200 to 400 is hit by its start, while one at
    // 300 to 500 is not. The test is one-sided: a clip at 100 to 200 does not include one at 0 to
    // 300, but the reverse holds.
    return include(begin, end, b.GetOffset()) || include(begin, end, b.GetNextOffset() - 1);
}

// Items without a clip sort behind all others, and two of them rank as equal, which keeps the
// order strict enough for sorting.
bool CIteminShot::operator<(const CIteminShot& item) const {
    if (!GetClip()) return false;
    if (!item.GetClip()) return true;
    return kivo_middle_clip_manager::CClipCompare::IsLessThan(*GetClip(), *item.GetClip());
}

bool CIteminShot::IsBefore(IClip* clip) const {
    if (!clip || !GetClip()) {
        DERRIN_LOG_NULL(clip ? "GetClip()" : "pClip");
        return false;
    }
    CRelationHolder other(*clip), mine(*GetClip());
    // The given clip goes in first and this item second; swapping them would turn the question
    // round.
    return InOrder(other, mine);
}

bool CIteminShot::IsExclusive(IClip* clip) const {
    if (!clip || !GetClip()) {
        DERRIN_LOG_NULL(clip ? "GetClip()" : "pClip");
        return false;
    }
    CRelationHolder other(*clip), mine(*GetClip());
    // Without two relations there are no positions to compare, and the answer is true. With both,
    // this clip's relation decides whether it includes the other, not the other way round.
    if (!other.IsValid() || !mine.IsValid()) return true;
    return mine.Include(other);
}

// False in one case only: this clip has no readable proxy while the other has one.
bool CIteminShot::MatchProxy(IClip& clip) const {
    kivo_middle_clip_manager::CProxy mine, other;
    if (GetClip()->GetProxy(mine) == 0) return true;
    return clip.GetProxy(other) != 0;
}

// Only an item that began as a recording can take a successor; one made from a loaded clip is
// refused, while one that went through Created still qualifies. `force` waives just the need for a
// relation, not the checks before it.
bool CIteminShot::CanAddNext(IClip* clip, bool force) const {
    if (!mx_pCreatingClip) return false;
    if (!IsLastClip()) return false;
    if (IsSameClip(clip)) {
        DERRIN_LOG_CHECK("!IsSameClip(clip)", 0, 1);
        return false;
    }
    if (force || HasRelation()) return true;
    DERRIN_LOG_CHECK("HasRelation()", 0, 1);
    return false;
}

// The link has to hold from both sides: the first clip's next connection names the second, the
// second's previous connection names the first, and then their relations must fit together. A link
// written on one side only does not count.
bool CIteminShot::IsConnected(IClip& prev, IClip& next) {
    std::string serialNo;
    if (prev.GetKivoSerialNo(serialNo) != 0) return false;
    if (!CNextConnection(prev).IsConnected(next, serialNo)) return false;
    // The variable now takes the second clip's serial number, because an empty serial in a
    // connection stands for that of the clip which holds it.
    if (next.GetKivoSerialNo(serialNo) != 0) return false;
    if (!CPrevConnection(next).IsConnected(prev, serialNo)) return false;
    CRelationHolder a(prev), b(next);
    return IsRelationConnected(a, b);
}

bool CIteminShot::IsConnected(const CIteminShot* next) const {
    if (!next) {
        DERRIN_LOG_NULL("pNextItem");
        return false;
    }
    DERRIN_ASSERT(GetClip() != nullptr);
    DERRIN_ASSERT(next->GetClip() != nullptr);
    return IsConnected(*GetClip(), *next->GetClip());
}

// ---- writing the relation

long CIteminShot::checkItem(CIteminShot* item, const char* function) const {
    // The calling method passes its own name, so the record points at the operation that failed
    // rather than at this helper.
    if (!GetClip()) {
        DERRIN_LOG_AT(function, "%s is null pointer", "GetClip()");
        return SHOT_ERR_NO_CLIP;
    }
    if (!item) {
        DERRIN_LOG_AT(function, "%s is null pointer", "pItem");
        return SHOT_ERR_NO_CLIP;
    }
    if (!item->GetClip()) {
        DERRIN_LOG_AT(function, "%s is null pointer", "pItem->GetClip()");
        return SHOT_ERR_NO_CLIP;
    }
    return 0;
}

long CIteminShot::SetMark(bool mark) {
    // Asking for the state already present succeeds before the version and error checks, so it
    // works even on a clip that could not be changed.
    if (IsMarked() == mark) return 0;
    if (!GetClip()->IsValidVersion()) {
        DERRIN_LOG_CHECK("GetClip()->IsValidVersion()", 0, 1);
        return SHOT_ERR_INVALID_VERSION;
    }
    if (GetClip()->IsError()) {
        DERRIN_LOG_CHECK("(!GetClip()->IsError())", 0, 1);
        return SHOT_ERR_CLIP_IN_ERROR;
    }
    const long status = GetClip()->SetShotMark(mark);
    if (status != 0) return status;
    // Unlike the relation setters below, the mark is saved at once; a nonzero result can mean that
    // it was set but not saved.
    return Save();
}

// Makes a long-GOP clip the start of its chain by cutting the link to its predecessor. The change
// is only flagged here, so Update or Save has to follow.
long CIteminShot::SetTop() {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return SHOT_ERR_NO_CLIP;
    }
    if (!GetClip()->IsLongGop()) {
        DERRIN_LOG_CHECK("GetClip()->IsLongGop()", 0, 1);
        return -1;
    }
    const long status = CPrevConnection(*GetClip()).getRelation().ClearPrev();
    if (status == 0) mx_bNeedSave = true;
    return status;
}

// Cuts the forward link without saving or flagging the item, so the caller must call Save itself,
// as ResetClip does; Update alone would skip it.
long CIteminShot::DeleteNextClip() {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return SHOT_ERR_NO_CLIP;
    }
    CRelation relation;
    const long status = GetClip()->GetRelation(relation);
    return status != 0 ? status : relation.ClearNext();
}

// Writes one direction only; the other item needs SetPrevClip before IsConnected holds. If a next
// clip with another UMID is already named, the result is -1 and the old link stays.
long CIteminShot::SetNextClip(CIteminShot* item) {
    const long checked = checkItem(item, __func__);
    if (checked != 0) return checked;
    return CNextConnection(*GetClip()).Set(*item->GetClip());
}

long CIteminShot::SetPrevClip(CIteminShot* item) {
    const long checked = checkItem(item, __func__);
    if (checked != 0) return checked;
    if (!mx_pLoadedClip && mx_pCreatingClip) {
        // A clip still being recorded is first reinitialised from its predecessor; if that fails,
        // the link is not written.
        const long status = mx_pCreatingClip->Reinitialize(*item->GetClip());
        if (status != 0) return status;
    }
    return CPrevConnection(*GetClip()).Set(*item->GetClip());
}

// An item given itself becomes the top: it names itself and loses its previous link. Otherwise it
// copies the top that the other item names, so any clip of the chain will do as source: if B names
// A as top, passing B to C also gives C the top A.
long CIteminShot::SetTopClip(CIteminShot* item) {
    const long checked = checkItem(item, __func__);
    if (checked != 0) return checked;
    if (item == this) {
        CTopConnection top(*GetClip());
        const long status = top.Set(*GetClip());
        if (status != 0) return status;
        return top.getRelation().ClearPrev();
    }
    CTopConnection topSrc(*item->GetClip());
    if (!topSrc.IsValid()) {
        DERRIN_LOG_CHECK("topSrc.IsValid()", 0, 1);
        return SHOT_ERR_GENERAL;
    }
    return CTopConnection(*GetClip()).Set(topSrc);
}

long CIteminShot::CreateRelation(std::string& shotUMID, CCreatingClipRelation& relation) {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return SHOT_ERR_NO_CLIP;
    }
    if (shotUMID.empty()) {
        DERRIN_LOG("CreateRelation --- Can't create Relation without Shot's UMID!");
        return SHOT_ERR_CREATE_RELATION;
    }
    CRelationHolder holder;
    // The relation must exist before the connections below can be written into it. The clip's
    // position comes from the previous end point: an offset of 300 there makes this clip begin at
    // 300.
    if (!holder.Recreate(*GetClip(), relation.mx_prev.mx_ulOffset, shotUMID)) {
        DERRIN_LOG("CreateRelation --- Can't create Relation!");
        return SHOT_ERR_CREATE_RELATION;
    }
    long status = CTopConnection(*GetClip()).Set(relation.mx_top);
    if (status != 0) return status;
    status = CPrevConnection(*GetClip()).Set(relation.mx_prev);
    if (status != 0) return status;
    if (!relation.HaveNextRelation()) return 0;
    status = CNextConnection(*GetClip()).Set(relation.mx_next);
    // Marks the next end point as used up once it is written; after a failure it keeps its state.
    if (status == 0) relation.mx_next.mx_bValid = false;
    return status;
}

// Places this clip at the given offset in the other item's shot, taking shot UMID and top from
// there. Neighbours are not linked: that is left to SetPrevClip and SetNextClip.
long CIteminShot::CreateRelation(unsigned long offset, CIteminShot* item) {
    const long checked = checkItem(item, __func__);
    if (checked != 0) return checked;
    CRelation source;
    std::string umid;
    if (item->GetClip()->GetRelation(source) != 0 || source.GetShotUMID(umid) != 0) {
        DERRIN_LOG("CreateRelation --- Can't create Relation without Shot's UMID!");
        return SHOT_ERR_CREATE_RELATION;
    }
    CRelationHolder holder;
    if (!holder.Recreate(*GetClip(), offset, umid)) {
        DERRIN_LOG("CreateRelation --- Can't create Relation!");
        return SHOT_ERR_CREATE_RELATION;
    }
    return SetTopClip(item);
}

long CIteminShot::CreateTopRelation(const std::string& shotUMID,
                                    CCreatingClipRelation& relation) {
    const long status = CreateTopRelation(shotUMID);
    if (status != 0) return status;
    // The next end point is written without asking HaveNextRelation, so the caller has to pass one
    // already filled in.
    const long next = CNextConnection(*GetClip()).Set(relation.mx_next);
    if (next == 0) relation.mx_next.mx_bValid = false;
    return next;
}

long CIteminShot::CreateTopRelation(const std::string& shotUMID) {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return SHOT_ERR_NO_CLIP;
    }
    CRelationHolder holder;
    // The top clip starts the shot, hence offset 0.
    if (!holder.Recreate(*GetClip(), 0, shotUMID)) {
        DERRIN_LOG("CreateRelation --- Can't create Relation!");
        return SHOT_ERR_CREATE_RELATION;
    }
    const long status = SetTopClip(this);
    if (status != 0) {
        // Takes back the relation just made, so that a clip without a top does not pass for part
        // of a shot.
        GetClip()->DeleteRelation();
        return status;
    }
    return 0;
}

// Moves the clip towards the start of the shot: offset 700 less 300 gives 400. Old offset and UMID
// are read before Recreate puts a new relation in their place.
long CIteminShot::DecrementOffset(unsigned long decrement, const std::string& shotUMID) {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return SHOT_ERR_NO_CLIP;
    }
    CRelationHolder holder(*GetClip());
    if (!holder.IsValid()) {
        DERRIN_LOG("DecrementOffset --- Clip doesn't have Relation!");
        return SHOT_ERR_GENERAL;
    }
    const unsigned long offset = holder.getOffset();
    // The offsets are unsigned: 200 less 300 would wrap to a huge position, so this is refused
    // before anything is changed.
    if (offset < decrement) {
        // The numbers go into the record, never to standard output: the host's tools read
        // that as data.
        kivo_middle_common::Log record("", __func__, __FILE_NAME__, __LINE__,
                                       kivo_middle_common::LOG_ERROR);
        record.SetMessage("DecrementOffset --- Offset of clip is invalid! ulOffset:%lu ulDec:%lu",
                          offset, decrement);
        return SHOT_ERR_GENERAL;
    }
    std::string umid = shotUMID;
    // An empty UMID means that the clip stays in its present shot.
    if (umid.empty()) {
        const long status = holder.GetRelation().GetShotUMID(umid);
        if (status != 0) return status;
    }
    if (!holder.Recreate(*GetClip(), offset - decrement, umid)) {
        DERRIN_LOG("DecrementOffset --- Can't create Relation!");
        return SHOT_ERR_CREATE_RELATION;
    }
    return 0;
}

// Makes this clip the last one of a shot that is cut at position `end`. False means either that
// the clip ends before the cut, with nothing changed, or that a write failed. `relationDeleted`
// tells the caller that the clip now stands alone.
bool CIteminShot::ResetClip(unsigned long end, bool& relationDeleted) {
    relationDeleted = false;
    CRelationHolder holder(*GetClip());
    const unsigned long next = holder.GetNextOffset();
    if (next < end) return false;
    // `end` counts from the start of the shot, the duration from the start of the clip: a clip at
    // 300 to 700 cut at 500 keeps 200. `end` must not lie before the clip's offset, or the
    // subtraction wraps. A clip ending exactly at the cut keeps its length.
    if (next > end && GetClip()->ResetDuration(end - holder.GetOffset()) != 0) return false;
    if (!holder.IsFirst()) {
        if (holder.IsLast()) return true;
        // A middle clip still has a successor, which falls behind the cut, so the forward link
        // goes.
        if (DeleteNextClip() != 0) return false;
        return Save() == 0;
    }
    // When the first clip is also the last one kept, no neighbours remain and it needs no
    // relation.
    if (holder.IsValid()) {
        if (GetClip()->DeleteRelation() != 0 || Save() != 0) return false;
        relationDeleted = true;
    }
    return true;
}

// Detaches the clip and hands it out through `out`. If the relation cannot be deleted, the item
// stays alive with its notification still registered.
long CIteminShot::RemoveFromShot(IClipNotify* notify, IClip& out) {
    if (!GetClip()) {
        DERRIN_LOG_NULL("GetClip()");
        return SHOT_ERR_NO_CLIP;
    }
    const long status = GetClip()->DeleteRelation();
    if (status != 0) return status;
    UnregisterNotify(notify);
    DERRIN_ASSERT(GetClip()->Clone(out) == 0);
    // The item deletes itself, so it must come from the heap, and after a return of 0 the caller
    // must drop its pointer without calling Release.
    Release(this);
    return 0;
}

}  // namespace kivo_middle_shot_manager
