// The shot's chain rewritten: loop recording (RemoveHead, Finish), a withdrawn recording
// (RemoveTail), Divide, marks, Delete, and the salvage of a recording cut by power loss.
#include <derrin/shot.h>

#include <hollin/clip_group.h>
#include <hollin/clip_handle.h>
#include <hollin/location_id.h>
#include <tarnel/root.h>

#include "ShotLog.h"

#include <map>
#include <vector>

namespace kivo_middle_shot_manager {

// Changes a shot's list of clips together with the relations stored in those clips: cutting at
// either end, splitting, marking, deleting and resetting the duration. RemoveHead relinks what
// remains through remakeConnection, which lowers the offsets, points the items at the new head and
// joins neighbours in both directions; a lone survivor loses its relation instead. Items touched
// there are flagged, and Finish writes the flagged ones grouped by directory. The salvage calls
// work on the last clip, and ResetDuration may delete that clip before setting the new duration.
bool CShotImp::remakeConnection(unsigned long decrement, const std::string& shotUMID) {
    if (mx_listItem.size() == 1) {
        CIteminShot* head = mx_listItem.front();
        if (head->GetClip()->DeleteRelation() != 0) return false;
        head->SetNeedSave();
        return true;
    }
    CIteminShot* head = mx_listItem.front();
    long last = 0;
    // A failure is remembered without ending the loop, so the other items still get their new
    // offset and top. When a head of 300 is removed, clips at 300 and 500 move to 0 and 200.
    for (CIteminShot* item : mx_listItem) {
        long status = item->DecrementOffset(decrement, shotUMID);
        if (status != 0) last = status;
        status = item->SetTopClip(head);
        if (status != 0) last = status;
        item->SetNeedSave();
    }
    bool linked = true;
    for (auto it = mx_listItem.begin(), next = std::next(it); next != mx_listItem.end();
         ++it, ++next) {
        if ((*it)->SetNextClip(*next) != 0 || (*next)->SetPrevClip(*it) != 0) {
            DERRIN_LOG("F_Connect Error");
            linked = false;
            break;
        }
    }
    return last == 0 && linked;
}

bool CShotImp::isHeadRemovable() const {
    if (mx_listItem.empty()) {
        DERRIN_LOG("isHeadRemovable --- shot is empty");
        return false;
    }
    if (mx_listItem.size() == 1) {
        DERRIN_LOG("isHeadRemovable --- shot has one clip");
        return false;
    }
    if (!IsConcluded()) {
        DERRIN_LOG("isHeadRemovable --- shot isn't concluded");
        return false;
    }
    return true;
}

long CShotImp::RemoveHead(IClip& clip) {
    if (mx_bDeleted) return SHOT_ERR_DELETED;
    if (!isHeadRemovable()) return SHOT_ERR_NOT_ALLOWED;
    // The duration must be read while the head is still in the shot, since it is the amount by
    // which the other offsets drop.
    unsigned long duration = 0;
    long status = mx_listItem.front()->GetClip()->GetDuration(duration);
    if (status != 0) return status;
    // The item frees itself once it has handed the clip over.
    status = mx_listItem.front()->RemoveFromShot(this, clip);
    if (status != 0) return status;
    mx_listItem.pop_front();
    // The handle now refers to the removed head. For long GOP the offsets and links are left alone
    // and only the new front is made top.
    if (!clip.IsLongGop()) {
        if (!remakeConnection(duration, std::string())) return SHOT_ERR_GENERAL;
    } else {
        status = mx_listItem.front()->SetTop();
        if (status != 0) return status;
    }
    status = mx_listItem.front()->Update();
    if (status != 0) return status;
    updateKey();
    return 0;
}

// Only a clip still being created can be withdrawn, and one clip must remain. Without a root the
// new tail saves itself; with one, the root saves it.
long CShotImp::RemoveTail(IRoot* root) {
    if (mx_bDeleted) return SHOT_ERR_DELETED;
    if (mx_listItem.empty()) {
        DERRIN_LOG("RemoveTail --- shot is empty");
        return SHOT_ERR_NOT_ALLOWED;
    }
    if (mx_listItem.size() == 1) {
        DERRIN_LOG("RemoveTail --- shot is not spanned");
        return SHOT_ERR_TAIL_NOT_REMOVABLE;
    }
    if (!mx_listItem.back()->IsCreatingItem()) {
        DERRIN_LOG("RemoveTail --- Not creating clip is not removed");
        return SHOT_ERR_TAIL_NOT_REMOVABLE;
    }
    // The withdrawn clip may outlive the shot: it must not keep notifying it.
    mx_listItem.back()->UnregisterNotify(this);
    dropItem(std::prev(mx_listItem.end()));
    CIteminShot* tail = mx_listItem.back();
    // A single remaining clip is no longer spanned, so its whole relation goes and the key is
    // renewed; otherwise only the link to the next clip is cut.
    if (mx_listItem.size() == 1) {
        const long status = tail->GetClip()->DeleteRelation();
        if (status != 0) return status;
        updateKey();
    } else {
        const long status = tail->DeleteNextClip();
        if (status != 0) return status;
    }
    if (!root) return tail->Save();
    // A tail that is itself still being created is not saved here.
    if (tail->IsCreatingItem()) return 0;
    return root->SaveOtherClip(*tail->GetClip());
}

long CShotImp::Finish() {
    if (IsCreating()) return SHOT_ERR_CREATING;
    std::map<std::string, std::vector<CIteminShot*>> groups;
    for (CIteminShot* item : mx_listItem) {
        if (!item->NeedsSave()) continue;
        const kivo_middle_clip_manager::CLocationID* id = item->GetClip()->GetLocationID();
        // Grouping is complete before the first save, so a clip without a location ends the call
        // with nothing written.
        if (!id) return SHOT_ERR_GENERAL;
        groups[id->GetDirectory()].push_back(item);
    }
    for (auto& [location, items] : groups) {
        std::vector<IClip*> clips;
        for (CIteminShot* item : items) clips.push_back(item->GetClip());
        const long status = kivo_middle_clip_manager::SaveAllClip(clips);
        if (status != 0) return status;
        // Flags are cleared only after their group is saved. If the second of three directories
        // fails, a repeated call skips the first and writes the other two.
        for (CIteminShot* item : items) item->ClearNeedSave();
    }
    return 0;
}

// The argument is the number of clips per piece, not the number of pieces: 5 clips with a count of
// 2 give 2, 2 and 1. It must be below the clip count, so at least two pieces result.
long CShotImp::Divide(unsigned long count) {
    if (count == 0) return -1;
    if (mx_listItem.empty()) return SHOT_ERR_NOT_ALLOWED;
    if (!IsSpanned() || !IsConcluded() || count >= mx_listItem.size()) return -1;
    std::vector<std::list<CIteminShot*>> pieces;
    for (auto it = mx_listItem.begin(); it != mx_listItem.end();) {
        std::list<CIteminShot*> piece;
        for (unsigned long n = 0; n < count && it != mx_listItem.end(); ++n, ++it)
            piece.push_back(*it);
        pieces.push_back(piece);
    }
    UnregisterNotify(this);
    // The items are not released, because the new shots take over the same pointers.
    mx_listItem.clear();
    for (auto& piece : pieces) new CShotImp(piece, mx_holder);
    // The new shots hold their own filing references; this one gives its back (and may go).
    giveBackFiledReference();
    return 0;
}

// Setting marks the first item only, while clearing visits every item and stops at the first
// failure, with earlier items already cleared.
long CShotImp::SetMark(bool mark) {
    if (mx_bDeleted) return SHOT_ERR_DELETED;
    const bool markable = IsCreating() ? (!mx_listItem.empty() && mx_listItem.front()->IsFirstClip())
                                       : IsConcluded();
    if (!markable) return SHOT_ERR_NOT_ALLOWED;
    const auto step = [](CIteminShot* item, bool value) {
        const long r = item->SetMark(value);
        if (r == 0) return;
        // A code with all the mask bits set is passed on unchanged; other failures are reported as
        // not allowed.
        if ((r & SHOT_KIT_CODE_MASK) == SHOT_KIT_CODE_MASK) throw CMarkException(r);
        throw CMarkException(SHOT_ERR_NOT_ALLOWED);
    };
    try {
        if (mark) {
            step(mx_listItem.front(), true);
        } else {
            for (CIteminShot* item : mx_listItem) step(item, false);
        }
    } catch (const CMarkException& failure) {
        return failure.GetCode();
    }
    return 0;
}

long CShotImp::Delete() {
    if (mx_listItem.empty()) return SHOT_ERR_NOT_ALLOWED;
    long result = 0;
    for (CIteminShot* item : mx_listItem) {
        // Unregistering comes first because a clip's deletion notifies the shot, which could
        // change the list during this walk.
        item->UnregisterNotify(this);
        // One failed clip does not stop the rest from being deleted; the result then reports the
        // failure.
        if (item->GetClip()->Delete() != 0 && result == 0) result = SHOT_ERR_DELETE_CLIP;
        CIteminShot::Release(item);
    }
    mx_listItem.clear();
    mx_bDeleted = true;
    // Comes last among the member accesses, since giving the reference back may end the shot; the
    // result is a local.
    giveBackFiledReference();
    return result;
}

// ---- salvage and durations

bool CShotImp::CanSalvage() {
    // The first clip in error decides: it must be the final item, flagged as last clip and
    // salvageable itself. A shot with no clip in error gives false.
    for (auto it = mx_listItem.begin(); it != mx_listItem.end(); ++it) {
        if (!(*it)->GetClip()->IsError()) continue;
        return std::next(it) == mx_listItem.end() && (*it)->IsLastClip() &&
               (*it)->GetClip()->CanSalvage();
    }
    return false;
}

// Zero also means that there was nothing to salvage, not only that a salvage succeeded.
long CShotImp::SalvageLastClip() {
    if (mx_listItem.empty() || !mx_listItem.back()->IsLastClip()) return SHOT_ERR_CANNOT_SALVAGE;
    if (!CanSalvage()) return 0;
    return mx_listItem.back()->GetClip()->Salvage();
}

// True when nothing of the last clip would remain. For a clip at offset 500, a duration of 500
// asks for deletion, while 501 keeps one unit of it.
bool CShotImp::needDeleteLastClip(unsigned long duration) {
    return !mx_listItem.empty() &&
           CRelationHolder(*mx_listItem.back()->GetClip()).GetOffset() >= duration;
}

long CShotImp::DeleteLastClip() {
    if (mx_listItem.empty() || !mx_listItem.back()->IsLastClip()) return -1;
    // The deletion tells this shot, which lets the item and its handle go while the clip is
    // still deleting itself: a handle of our own keeps the clip alive until it returns.
    kivo_middle_clip_manager::CClip clip;
    if (mx_listItem.back()->GetClip()->Clone(clip) != 0) return -1;
    return clip.Delete();
}

long CShotImp::ResetDuration(unsigned long duration) {
    if (mx_listItem.empty() || IsError() || !mx_listItem.back()->IsLastClip())
        return SHOT_ERR_CANNOT_SALVAGE;
    // At most one clip is deleted. With clips at 0, 300 and 500 and a duration of 250, the clip at
    // 500 goes, then SetSalvagedDuration refuses because the one at 300 still starts too late.
    if (needDeleteLastClip(duration) && DeleteLastClip() != 0) return SHOT_ERR_CANNOT_SALVAGE;
    return static_cast<IShot*>(this)->SetSalvagedDuration(duration);
}

long CShotImp::SetSalvagedDuration(unsigned long duration) {
    if (mx_listItem.empty() || IsError() || duration == 0 || needDeleteLastClip(duration))
        return SHOT_ERR_CANNOT_SALVAGE;
    bool changed = false;
    if (!mx_listItem.back()->ResetClip(duration, changed)) return SHOT_ERR_CANNOT_SALVAGE;
    if (changed) updateKey();
    return 0;
}

// The end of the last clip is the length of the whole chain, so nothing is summed: a last clip at
// 500 that runs 200 gives 700.
unsigned long CShotImp::getDuration() {
    return mx_listItem.empty() ? 0 : mx_listItem.back()->GetNextOffset();
}

// Stricter than getDuration: without an intact last clip the end of the chain is unknown, so it
// fails and leaves the argument untouched.
long CShotImp::GetRealDuration(unsigned long& duration) {
    if (mx_listItem.empty() || IsError() || !mx_listItem.back()->IsLastClip()) return -1;
    duration = getDuration();
    return 0;
}

}  // namespace kivo_middle_shot_manager
