// The 3D pair: recording both eyes, pairing loaded clips, the pair's answers and its salvage.
#include <derrin/shot_3d.h>
#include <derrin/shot_group.h>

#include <hollin/clip_handle.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/items.h>
#include <nollan/umid.h>
#include <tarnel/root.h>

#include "ShotLog.h"

#include <memory>

namespace kivo_middle_shot_manager {

namespace {

// Joins two shots, one for each eye, into one that answers mostly through its left eye. In
// recording, AddClip feeds the left eye and queues the card root, and ClipAdded later takes that
// root to make the matching right clip. Loaded clips enter through ClipLoaded, which can also pair
// the eyes the wrong way round and remember that in mx_bSwapped. The pair holds a reference on
// itself while it has clips, so removing the last clip may destroy it. Salvage checks both eyes
// before it changes either.
bool is3DRight(IClip& clip) {
    std::string text;
    // The parser gets a bare pointer without a length, so shorter texts are turned away first and
    // count as not right.
    if (clip.GetUMID(text) != 0 || text.size() < 64) return false;
    std::unique_ptr<CUmid> umid(
        CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(text.c_str())));
    return umid && umid->Is3DRight();
}

// A clip without relation or readable shot UMID passes.
bool sameShotUMID(IClip& clip, const std::string& shotUMID) {
    CRelation relation;
    std::string clipUMID;
    if (clip.GetRelation(relation) != 0 || relation.GetShotUMID(clipUMID) != 0) return true;
    // Compared without instance numbers; a text short of 64 characters has no key.
    const CShotGroupKey mine(clipUMID), theirs(shotUMID);
    // The test for empty keeps two texts without a key from passing as equal.
    return !mine.empty() && mine == theirs;
}

}  // namespace

C3DShotImp::C3DShotImp(IShotHolder& holder, I3DShotNotify* notify, const std::string& shotUMID)
    : CShotImp(mx_baseHolder, std::string()),
      mx_outerHolder(holder),
      mx_pNotify(notify),
      mx_pLeft(new CShotImp(mx_leftHolder, shotUMID)),
      mx_pRight(new CShotImp(mx_rightHolder, shotUMID)) {}

C3DShotImp::~C3DShotImp() {
    // The pair unregisters from both eyes before giving them up, so that they cannot call back
    // into an object being destroyed.
    mx_pLeft->UnregisterNotify(this);
    mx_pRight->UnregisterNotify(this);
    mx_pLeft->Release();
    mx_pRight->Release();
    if (mx_pNotify) mx_pNotify->Notify3DShotDeleted(this);
}

// ---- answers of the left eye

long C3DShotImp::GetClipList(CClipIterator& clips) const { return mx_pLeft->GetClipList(clips); }
// These answers come from the left eye even when it is empty and the right one has clips; GetUMID
// and GetSize do fall back to the right.
bool C3DShotImp::CanAddClip() const { return mx_pLeft->CanAddClip(); }
bool C3DShotImp::IsSpanned() const { return mx_pLeft->IsSpanned(); }
bool C3DShotImp::IsCreating() const { return mx_pLeft->IsCreating(); }
unsigned long C3DShotImp::GetClipCount() const { return mx_pLeft->GetClipCount(); }
unsigned long C3DShotImp::GetNumber() const { return mx_pLeft->GetNumber(); }
void C3DShotImp::SetNumber(unsigned long number) { mx_pLeft->SetNumber(number); }
bool C3DShotImp::ClipCreated(std::vector<IClip*>& clips) { return mx_pLeft->ClipCreated(clips); }
CShotMarkDelegater* C3DShotImp::ShotMark() { return mx_pLeft->ShotMark(); }

long C3DShotImp::Clone(IShot& target) const {
    // Nothing is copied: the target is bound to this same pair. SetImp takes a non-const shot,
    // hence the cast.
    return target.SetImp(const_cast<C3DShotImp*>(this)) ? 0L : static_cast<long>(SHOT_ERR_REFUSED);
}

long C3DShotImp::GetUMID(std::string& umid) const {
    if (mx_pLeft->GetClipCount() != 0) return mx_pLeft->GetUMID(umid);
    if (mx_pRight->GetClipCount() != 0) return mx_pRight->GetUMID(umid);
    return SHOT_ERR_NOT_ALLOWED;
}

bool C3DShotImp::IsConcluded() const { return mx_pLeft->IsConcluded() && mx_pRight->IsConcluded(); }

long C3DShotImp::GetSize(unsigned long long& size) const {
    size = 0;
    // One eye's size stands for the pair; the two are not added up.
    if (mx_pLeft->GetClipCount() != 0) return mx_pLeft->GetSize(size);
    if (mx_pRight->GetClipCount() != 0) return mx_pRight->GetSize(size);
    return 0;
}

// The caller owns the new object, which keeps the pair alive until it is deleted.
C3DSalvage* C3DShotImp::Get3DSalvage() { return new C3DSalvage(*this); }

bool C3DShotImp::Empty() const {
    return mx_pLeft->GetClipCount() == 0 && mx_pRight->GetClipCount() == 0;
}

CShotImp* C3DShotImp::GetShot() {
    if (mx_pLeft->GetClipCount() != 0) return mx_pLeft;
    if (mx_pRight->GetClipCount() != 0) return mx_pRight;
    return nullptr;
}

bool C3DShotImp::IsSmall(CShotImp& other) {
    CShotImp* theirs = other.GetShot();
    CShotImp* mine = GetShot();
    // With either side empty there is nothing to compare and the answer is true, so this is not a
    // strict ordering.
    if (!theirs || !mine) return true;
    return *mine < *theirs;
}

bool C3DShotImp::Include(IClip& clip, bool right) {
    return (right ? mx_rightHolder : mx_leftHolder).GetShot(clip) != nullptr;
}

// May destroy the pair.
void C3DShotImp::releaseWhenEmpty() {
    if (!Empty()) return;
    // Cleared before Release, because no member may be touched once the pair may be gone.
    mx_bSwapped = false;
    Release();
}

// ---- recording

long C3DShotImp::AddClip(CCreatingClip& clip, IRoot* root) {
    if (!root) {
        DERRIN_LOG_NULL("pRoot");
        return SHOT_ERR_INVALID_ARG;
    }
    if (mx_bDeleted3D) return SHOT_ERR_DELETED;
    // At most two roots may wait: one for the clip whose right eye is still to be made and one for
    // its successor.
    if (mx_dequeRoot.size() > 1) return SHOT_ERR_INVALID_ARG;
    // The pair's reference on itself, taken with the first clip. FinishedCreating or
    // releaseWhenEmpty gives it back when no clip is left.
    if (Empty()) AddRef();
    // Recording needs a notify that agrees; a pair without one refuses the clip.
    if (!mx_pNotify || !mx_pNotify->Notify3DClipAdded(&clip)) return SHOT_ERR_HAS_RELATION;
    // The left eye is given no root; the root goes into the queue for ClipAdded instead.
    long status = mx_pLeft->AddClip(clip, nullptr);
    if (status != 0) return status;
    status = clip.RegisterNotify(this);
    if (status != 0) return status;
    mx_dequeRoot.push_back(root);
    // With one root queued the work ends here. A second means the previous right clip is still to
    // be made, so the right eye is told now which clip and card follow it.
    if (mx_dequeRoot.size() != 2) return 0;
    std::string serialNo;
    status = root->GetKivoSerialNo(serialNo);
    if (status != 0) return status;
    return mx_pRight->SetNextRelation(clip, serialNo);
}

bool C3DShotImp::ClipAdded(IClip* clip) {
    if (!clip) {
        DERRIN_LOG_NULL("pClip");
        return false;
    }
    if (mx_dequeRoot.empty()) return false;
    kivo_middle_clip_manager::CClip rightClip;
    if (mx_dequeRoot.front()->Initialize3DRightClip(*clip, rightClip) != 0) return false;
    // Removed after the right clip was set up, so a failed setup leaves the root in the queue.
    mx_dequeRoot.pop_front();
    // The flag is read after the pop and tells whether a successor is waiting: two queued roots
    // give true, one gives false.
    if (!mx_pRight->Add3DRightClip(rightClip, !mx_dequeRoot.empty())) return false;
    return rightClip.RegisterNotify(this) == 0;
}

bool C3DShotImp::FinishedCreating(ICreatingClip*) {
    // Ends the self-reference when recording left no clip in either eye. The pair may be gone
    // afterwards, so the return value is a constant.
    if (Empty()) Release();
    return true;
}

long C3DShotImp::RemoveTail(IRoot* root) {
    if (mx_bDeleted3D) return SHOT_ERR_DELETED;
    if (!mx_dequeRoot.empty()) mx_dequeRoot.pop_front();
    return mx_pLeft->RemoveTail(root);
}

// ---- loading and unloading

bool C3DShotImp::ClipLoaded(IClip& clip, bool right) {
    CShotImp* side = right ? mx_pRight : mx_pLeft;
    CShotImp* other = right ? mx_pLeft : mx_pRight;
    if (side->IsConcluded()) return false;
    if (side->GetClipCount() != 0) {
        std::vector<CShotImp*> shots;
        (right ? mx_rightHolder : mx_leftHolder).GetShot(clip, shots);
        // An eye that already has clips accepts a further one if its own holder finds a shot for
        // it.
        if (shots.empty()) return false;
    } else if (other->IsSpanned()) {
        std::string shotUMID;
        // The first clip of an eye is checked against the other eye when that one is spanned. If
        // the other eye's UMID cannot be read, the check is skipped.
        if (other->GetUMID(shotUMID) == 0 && !sameShotUMID(clip, shotUMID)) return false;
    }
    if (mx_bSwapped) {
        // In a swapped pair the sides are crossed: a clip marked right belongs in the left eye, so
        // a clip whose mark agrees with its side is refused.
        if (is3DRight(clip) == right) return false;
        if (!side->ClipLoaded3D(clip)) return false;
        return clip.RegisterNotify(this) == 0;
    }
    if (is3DRight(clip) != right) {
        // The first clip decides whether the pair is swapped; once a clip is in, a mismatch is
        // refused.
        if (!Empty()) return false;
        mx_bSwapped = true;
    }
    // Read before loading, since afterwards the pair is no longer empty and the self-reference
    // would not be taken.
    const bool wasEmpty = Empty();
    if (!side->ClipLoaded3D(clip)) return false;
    if (clip.RegisterNotify(this) != 0) return false;
    if (wasEmpty) AddRef();
    // A newly loaded clip brings a deleted pair back into use.
    mx_bDeleted3D = false;
    return true;
}

bool C3DShotImp::RemoveClip(IClip& clip, bool right) {
    if (clip.UnregisterNotify(this) != 0) return false;
    if (!(right ? mx_pRight : mx_pLeft)->RemoveClip(clip)) return false;
    // Must stay last: the pair may not survive it, and nothing after it reads a member.
    releaseWhenEmpty();
    return true;
}

long C3DShotImp::Delete() {
    if (Empty()) return SHOT_ERR_NOT_ALLOWED;
    // Unregistered first, so that deleting the clips does not call back into the pair.
    mx_pLeft->UnregisterNotify(this);
    mx_pRight->UnregisterNotify(this);
    mx_pRight->Delete();
    // The left eye's status is the answer; the right eye's result is not reported.
    const long status = mx_pLeft->Delete();
    mx_bDeleted3D = true;
    // Keeps the pair alive while the flag is set: the release below may destroy it.
    AddRef();
    releaseWhenEmpty();
    // Balances the AddRef above and may destroy the pair, which is why status is a local.
    Release();
    return status;
}

// ---- the pair's answers

long C3DShotImp::GetRightClipList(CClipIterator& clips) const {
    if (mx_bDeleted3D) return SHOT_ERR_DELETED;
    return mx_pRight->GetClipList(clips);
}

long C3DShotImp::GetRightUMID(std::string& umid) const {
    if (mx_bDeleted3D) return SHOT_ERR_DELETED;
    // The right UMID is asked of the left eye, not read from the right eye's clips.
    return mx_pLeft->GetRightUMID(umid);
}

bool C3DShotImp::IsPairComplete() const { return mx_pLeft->Is3DCommonUmidEqual(*mx_pRight); }

bool C3DShotImp::IsConcludedOneSide() const {
    const bool left = mx_pLeft->GetClipCount() != 0, right = mx_pRight->GetClipCount() != 0;
    // Both eyes must be concluded when both have clips; otherwise the one with clips decides
    // alone, and an empty pair is not concluded.
    if (left && right) return IsConcluded();
    if (left) return mx_pLeft->IsConcluded();
    if (right) return mx_pRight->IsConcluded();
    return false;
}

bool C3DShotImp::durationsDiffer(bool& onlyLast) {
    // Set before the early return, so callers can read it for an empty pair too.
    onlyLast = false;
    if (Empty()) return false;
    return mx_pLeft->IsDifferInDuration(*mx_pRight, onlyLast);
}

bool C3DShotImp::IsError() {
    bool onlyLast = false;
    // Two sound eyes still make an error when their durations differ.
    return mx_pLeft->IsError() || mx_pRight->IsError() || durationsDiffer(onlyLast);
}

bool C3DShotImp::IsValidVersion() { return mx_pLeft->IsValidVersion() && mx_pRight->IsValidVersion(); }

bool C3DShotImp::CanPlay() {
    bool onlyLast = false;
    return mx_pLeft->CanPlay() && mx_pRight->CanPlay() && mx_pLeft->IsAVCI() &&
           mx_pRight->IsAVCI() && !mx_bSwapped && IsPairComplete() && !durationsDiffer(onlyLast);
}

bool C3DShotImp::CanSalvage() {
    bool onlyLast = false;
    const bool differ = durationsDiffer(onlyLast);
    // A difference that is not confined to the last clip rules out salvage.
    if (differ && !onlyLast) return false;
    const bool leftError = mx_pLeft->IsError(), rightError = mx_pRight->IsError();
    const bool listed = mx_pNotify && mx_pNotify->NotifyInSalvageFailList();
    // Both eyes are sound and just the last clips differ in length: this can be salvaged unless
    // the notify reports the pair as listed.
    if (!leftError && !rightError && differ) return !listed;
    const bool leftSalvage = mx_pLeft->CanSalvage(), rightSalvage = mx_pRight->CanSalvage();
    // An eye in error must be salvageable itself: a broken left eye that is not gives false,
    // whatever the right one says.
    if ((leftError && !leftSalvage) || (rightError && !rightSalvage)) return false;
    if (!leftSalvage && !rightSalvage) return false;
    return !listed;
}

// ---- salvage

long C3DShotImp::Salvage() {
    if (mx_bDeleted3D) return SHOT_ERR_DELETED;
    if (!CanSalvage() || !IsPairComplete()) return SHOT_ERR_CANNOT_SALVAGE;
    // Nothing to do on the left counts as success. The right eye is not changed here.
    if (!mx_pLeft->CanSalvage()) return 0;
    return mx_pLeft->SalvageLastClip();
}

long C3DShotImp::GetInfoForSalvage(std::vector<std::pair<unsigned long, std::string>>& info,
                                   unsigned long& duration) {
    if (mx_bDeleted3D) return SHOT_ERR_DELETED;
    if (!IsPairComplete() || mx_pLeft->GetRealDuration(duration) != 0)
        return SHOT_ERR_CANNOT_SALVAGE;
    std::vector<unsigned long> slots;
    std::vector<std::string> names;
    const long status = mx_pRight->GetLast2ClipInfo(slots, names);
    if (status != 0) return status;
    // Entries are added to what info already holds, and slots and names are matched by index.
    for (std::size_t i = 0; i < slots.size(); ++i) info.emplace_back(slots[i], names[i]);
    return 0;
}

long C3DShotImp::ResetDuration(unsigned long duration) {
    if (mx_bDeleted3D) return SHOT_ERR_DELETED;
    if (duration == 0 || !IsPairComplete()) return SHOT_ERR_CANNOT_SALVAGE;
    const long status = mx_pLeft->ResetDuration(duration);
    if (status != 0) return status;
    // The counts are compared after the left eye has been reset. With 2 clips left and 3 right,
    // the right eye loses its last one; one call removes no more than one clip.
    if (mx_pRight->GetClipCount() > mx_pLeft->GetClipCount() && mx_pRight->DeleteLastClip() != 0)
        return SHOT_ERR_CANNOT_SALVAGE;
    return 0;
}

void C3DShotImp::SetSalvageFailed() {
    // A pair without an error is not recorded as failed.
    if (IsError() && mx_pNotify) mx_pNotify->NotifySetSalvageFailed();
}

// Holds a reference for as long as the salvage object lives, so the pair outlasts it even if its
// clips are removed meanwhile.
C3DSalvage::C3DSalvage(C3DShotImp& shot) : mx_shot(shot) { mx_shot.AddRef(); }
C3DSalvage::~C3DSalvage() { mx_shot.Release(); }

}  // namespace kivo_middle_shot_manager
