// What the 3D pair asks of a shot: the right eye's shot UMID and chain, written while the
// right-eye clips come in, and the comparisons of the left and right chains.
#include <derrin/shot.h>

#include <hollin/creating_clip_handle.h>
#include <nollan/umid.h>

#include "ShotLog.h"

namespace kivo_middle_shot_manager {

// Derives the right eye's shot UMID, builds the right-eye chain clip by clip and compares two
// chains item by item. Add3DRightClip keeps its place in mx_CreatingClipRel: the first clip of a
// spanned recording sets the top and prev relations there, and each later call links its clip
// through them and then moves prev on, so clips must come in recording order. The comparisons
// leave both chains as they are and rely on the lists being in that same order.
long CShotImp::GetRightUMID(std::string& umid) const {
    if (mx_strShotUMID.empty()) return -1;
    unsigned char right[65] = {};
    if (!CUmid::Get3DRightUmidText(reinterpret_cast<const unsigned char*>(mx_strShotUMID.c_str()),
                                   right))
        return -1;
    umid.assign(reinterpret_cast<const char*>(right), 64);
    return 0;
}

long CShotImp::SetNextRelation(CCreatingClip& clip, std::string& serialNo) {
    return mx_CreatingClipRel.mx_next.Set(clip, serialNo);
}

// The first branch starts a chain. An empty list with top and prev already valid goes to the
// second path instead, where the clip continues a chain whose earlier clips are not in this list.
bool CShotImp::Add3DRightClip(IClip& clip, bool morePending) {
    CCreatingClipRelation& rel = mx_CreatingClipRel;
    if (mx_listItem.empty() && !(rel.mx_top.mx_bValid && rel.mx_prev.mx_bValid)) {
        std::string right;
        if (GetRightUMID(right) != 0) return false;
        // From here on the shot carries the right eye's UMID, which this call and later ones pass
        // on when they create relations.
        mx_strShotUMID = right;
        if (!appendClip(clip)) {
            DERRIN_LOG_CHECK("appendClip(clip)", 0, 1);
            return false;
        }
        // A recording of one clip gets no relation at all, so the next relation is only demanded
        // when more clips follow.
        if (!morePending) return true;
        if (!rel.HaveNextRelation()) {
            DERRIN_LOG_CHECK("mx_CreatingClipRel.HaveNextRelation()", 0, 1);
            return false;
        }
        CIteminShot* tail = mx_listItem.back();
        if (rel.mx_top.Set(clip, 0) != 0 || rel.mx_prev.Set(clip, tail->GetNextOffset()) != 0 ||
            tail->CreateTopRelation(mx_strShotUMID, rel) != 0)
            return false;
        updateKey();
        return true;
    }
    CIteminShot* pLastItem = CIteminShot::GetNewItem(&clip);
    if (!pLastItem) {
        DERRIN_LOG_NULL("pLastItem");
        return false;
    }
    // The item joins the list only after its relation and notification are in place; until then
    // this method owns it and must release it on each failure.
    if (!rel.mx_top.mx_bValid || !rel.mx_prev.mx_bValid ||
        pLastItem->CreateRelation(mx_strShotUMID, rel) != 0) {
        CIteminShot::Release(pLastItem);
        DERRIN_LOG("Add3DRightClip --- Add3DRightClip:Can't create relation");
        return false;
    }
    if (pLastItem->GetClip()->RegisterNotify(this) != 0) {
        CIteminShot::Release(pLastItem);
        return false;
    }
    mx_listItem.push_back(pLastItem);
    // The size is 1 here only if the list was empty but the relations were valid, so the filing
    // reference is still to be taken.
    if (mx_listItem.size() == 1) takeFiledReference();
    // Prev now ends where this clip ends: a clip at offset 300 that runs 200 hands 500 to the next
    // call.
    return rel.mx_prev.Set(clip, pLastItem->GetNextOffset()) == 0;
}

// Lengths may differ by one. With 3 clips against 4, the first three are compared in pairs; the
// third of the shorter chain and the fourth of the longer must both be last clips, and the fourth
// must connect to the one before it.
bool CShotImp::Is3DCommonUmidEqual(CShotImp& other) {
    if (mx_listItem.empty() || other.mx_listItem.empty()) return false;
    const std::size_t mine = mx_listItem.size(), theirs = other.mx_listItem.size();
    // Adding on either side avoids subtracting unsigned sizes, which would wrap around.
    if (mine > theirs + 1 || theirs > mine + 1) return false;
    const std::list<CIteminShot*>& shorter = mine <= theirs ? mx_listItem : other.mx_listItem;
    const std::list<CIteminShot*>& longer = mine <= theirs ? other.mx_listItem : mx_listItem;
    auto it = longer.begin();
    for (CIteminShot* item : shorter)
        if (!item->IsCommonUMIDEqual(**it++)) return false;
    if (mine == theirs) return shorter.back()->IsLastClip() == longer.back()->IsLastClip();
    CIteminShot* extra = longer.back();
    // The longer list has at least two items here, because the shorter one is not empty.
    CIteminShot* beforeExtra = *std::prev(longer.end(), 2);
    return shorter.back()->IsLastClip() && extra->IsLastClip() &&
           beforeExtra->IsConnected(extra);
}

// Stops at the first pair that differs. onlyLast becomes true only when offset and UMID agree and
// the difference in duration or last flag involves a last clip.
bool CShotImp::IsDifferInDuration(CShotImp& other, bool& onlyLast) {
    onlyLast = false;
    auto from = other.mx_listItem.begin();
    for (CIteminShot* a : mx_listItem) {
        auto found = from;
        while (found != other.mx_listItem.end() && !(*found)->Include(*a)) ++found;
        // A clip without a counterpart is no difference, and the search position stays put, so the
        // next clip can still match from there.
        if (found == other.mx_listItem.end()) continue;
        CIteminShot* b = *found;
        from = std::next(found);
        if (!a->IsOffsetEqual(*b) || !a->IsCommonUMIDEqual(*b)) return true;
        if (!a->IsDurationEqual(*b) || a->IsLastClip() != b->IsLastClip()) {
            onlyLast = a->IsLastClip() || b->IsLastClip();
            return true;
        }
    }
    return false;
}

long CShotImp::GetLast2ClipInfo(std::vector<unsigned long>& slotNumbers,
                                std::vector<std::string>& names) {
    if (mx_listItem.empty() || !mx_listItem.back()->IsLastClip()) return SHOT_ERR_CANNOT_SALVAGE;
    slotNumbers.clear();
    names.clear();
    auto it = std::prev(mx_listItem.end());
    // Walks back from the tail but inserts at the front, so a chain A, B, C yields B, C. One entry
    // is returned when the shot has one clip or the clip before is not connected.
    for (int taken = 0; taken < 2; ++taken) {
        unsigned long slot = 0;
        std::string name;
        long status = (*it)->GetClip()->GetSlotNumber(slot);
        if (status == 0) status = (*it)->GetClip()->GetName(name);
        if (status != 0) return status;
        slotNumbers.insert(slotNumbers.begin(), slot);
        names.insert(names.begin(), name);
        if (it == mx_listItem.begin()) break;
        auto before = std::prev(it);
        if (!(*before)->IsConnected(*it)) break;
        it = before;
    }
    return 0;
}

}  // namespace kivo_middle_shot_manager
