// 3D shot groups and their holder: the pairs of one recording under one key, the loading and
// unloading of 3D roots, and the salvage-fail list.
#include <derrin/shot_group.h>

#include <hollin/clip_handle.h>
#include <nollan/umid.h>

#include "ShotLog.h"

#include <algorithm>
#include <new>

namespace kivo_middle_shot_manager {

// ---- keys

CShotGroupKey::CShotGroupKey(const std::string& umid) {
    // Characters 26 to 31 are left out, so a 64-character UMID gives a key of 58, and UMIDs that
    // differ only there share a key. Shorter text leaves the key empty, which the holder treats as
    // no key.
    if (umid.size() >= 64) assign(umid.substr(0, 26) + umid.substr(32, 32));
}

CShotGroupKey CShotGroupKey::GetSelfKey(IClip& clip) {
    std::string umid;
    return clip.GetUMID(umid) == 0 ? CShotGroupKey(umid) : CShotGroupKey();
}

CShotGroupKey CShotGroupKey::GetTopKey(IClip& clip) {
    CTopConnection top(clip);
    std::string umid;
    if (!top.IsValid() || top.GetUMID(umid) != 0) return CShotGroupKey();
    return CShotGroupKey(umid);
}

// The top clip's key wins, so the clips of one chain lead to the same group; a clip with no valid
// top relation falls back on its own UMID.
CShotGroupKey CShotGroupKey::GetKey(IClip& clip) {
    CShotGroupKey key = GetTopKey(clip);
    return key.empty() ? GetSelfKey(clip) : key;
}

// ---- the group

CShotGroup::CShotGroup(CShotGroupHolder& holder)
    : mx_pKey(std::make_unique<CShotGroupKey>()),
      mx_holder(holder),
      mx_pOwnHolder(std::make_unique<CShotHolder>()) {}

CShotGroup::~CShotGroup() {
    // The pairs' holder goes first, while the rest of the group is intact for anything its shots
    // call back. Remove looks the group up by key, so it has to run in this body, before the
    // members are destroyed.
    mx_pOwnHolder.reset();
    if (mx_bRemove) mx_holder.Remove(this);
}

// The list takes no reference. The one from construction passes to the caller, who must release
// it, and Notify3DShotDeleted takes the pointer out when the pair goes.
C3DShotImp* CShotGroup::CreateShot(const std::string& shotUMID) {
    auto* pair = new C3DShotImp(*mx_pOwnHolder, this, shotUMID);
    mx_vecShot.push_back(pair);
    return pair;
}

// Also true for a group with no pairs.
bool CShotGroup::Empty() const {
    return std::all_of(mx_vecShot.begin(), mx_vecShot.end(),
                       [](C3DShotImp* pair) { return pair->Empty(); });
}

void CShotGroup::GetShotList(std::list<CShotImp*>& shots) {
    for (C3DShotImp* pair : mx_vecShot)
        if (!pair->Empty()) shots.push_back(pair);
}

void CShotGroup::renewKey(IClip& clip) { *mx_pKey = CShotGroupKey::GetKey(clip); }

// The key is fixed by the first clip that yields one and is not renewed by later clips. If it
// stays empty, the holder refuses the group.
bool CShotGroup::addShot(IClip& clip) {
    if (mx_pKey->empty()) renewKey(clip);
    return mx_holder.Add(this);
}

bool CShotGroup::ClipLoaded(IClip& clip) {
    bool right = false;
    if (clip.Is3DRightLocation(right) != 0) return false;
    // Pairs with clips on the clip's side first, then the others with clips, then empty ones.
    const auto rank = [right](C3DShotImp* pair) {
        CClipIterator clips;
        const long status = right ? pair->GetRightClipList(clips) : pair->GetClipList(clips);
        if (status == 0 && clips.IsValid()) return 0;
        return pair->Empty() ? 2 : 1;
    };
    // The new order stays in mx_vecShot, and a stable sort keeps pairs of equal rank in their
    // earlier order. The first pair to accept the clip gets it.
    std::stable_sort(mx_vecShot.begin(), mx_vecShot.end(),
                     [&](C3DShotImp* a, C3DShotImp* b) { return rank(a) < rank(b); });
    for (C3DShotImp* pair : mx_vecShot)
        if (pair->ClipLoaded(clip, right)) return true;
    auto* pair = new C3DShotImp(*mx_pOwnHolder, this, std::string());
    if (!pair->ClipLoaded(clip, right)) {
        // Not in the list: its end is not the group's last pair going.
        pair->Release();
        return false;
    }
    // The first pair's clip gives the group its key and files it with the holder.
    if (mx_vecShot.empty()) addShot(clip);
    mx_vecShot.push_back(pair);
    // Gives up the construction reference; a pair that took the clip lives on without it.
    pair->Release();
    return true;
}

bool CShotGroup::RemoveClip(IClip& clip) {
    if (Empty()) return false;
    bool right = false;
    if (clip.Is3DRightLocation(right) != 0) return false;
    // Returns as soon as a pair has removed the clip. A pair that ends erases itself from
    // mx_vecShot through Notify3DShotDeleted, so walking on could use a stale iterator.
    for (C3DShotImp* pair : mx_vecShot)
        if (pair->Include(clip, right) && pair->RemoveClip(clip, right)) return true;
    return false;
}

// Files a group made by CreateShot once it gets a clip. Repeating this while the front pair is
// empty does no harm: a key once set stays, and the holder writes the same entry again. The result
// is true even if the holder refuses an empty key.
bool CShotGroup::Notify3DClipAdded(IClip* clip) {
    DERRIN_ASSERT(clip != nullptr);
    if (!mx_vecShot.empty() && !mx_vecShot.front()->Empty()) return true;
    addShot(*clip);
    return true;
}

// May destroy the group.
void CShotGroup::Notify3DShotDeleted(C3DShotImp* shot) {
    const auto found = std::find(mx_vecShot.begin(), mx_vecShot.end(), shot);
    // A pair that was never listed, such as one ClipLoaded has just rejected, must not count as
    // the group's last.
    if (found == mx_vecShot.end()) return;
    mx_vecShot.erase(found);
    if (mx_vecShot.empty()) Release();
}

void CShotGroup::NotifySetSalvageFailed() { mx_holder.SetSalvageFailed(*this); }

bool CShotGroup::NotifyInSalvageFailList() { return mx_holder.InSalvageFailList(*this); }

// ---- the holder

CShotGroupHolder::~CShotGroupHolder() {
    std::vector<CShotGroup*> groups;
    for (auto& entry : mx_mapGroup) groups.push_back(entry.second);
    // All groups are told not to remove themselves before the first is released, so no group
    // destructor alters mx_mapGroup during the teardown.
    for (CShotGroup* group : groups) group->SetRemoveOnDestruction(false);
    for (CShotGroup* group : groups)
        if (!group->Empty()) group->Release();
    mx_mapGroup.clear();
    mx_vecSalvageFail.clear();
}

void CShotGroupHolder::GetShotList(std::list<CShotImp*>& shots) {
    for (auto& entry : mx_mapGroup)
        if (!entry.second->Empty()) entry.second->GetShotList(shots);
}

// The UMID must be empty or exactly 64 characters. The new group has no key yet and is not in the
// map until a clip arrives.
long CShotGroupHolder::CreateShot(IShot& handle, const std::string& shotUMID) {
    if (!shotUMID.empty() && shotUMID.size() != 64) return SHOT_ERR_INVALID_ARG;
    CShotGroup* group = new (std::nothrow) CShotGroup(*this);
    if (!group) {
        DERRIN_LOG_NULL("pShot");
        return SHOT_ERR_NO_MEMORY;
    }
    C3DShotImp* pair = group->CreateShot(shotUMID);
    DERRIN_ASSERT(pair != nullptr);
    const bool bound = handle.SetImp(pair);
    // The construction reference is given back whether or not the handle accepted the pair; a
    // bound pair lives on the handle.
    pair->Release();
    return bound ? 0L : static_cast<long>(SHOT_ERR_HANDLE_REFUSED);
}

// Each clip is handled on its own: one that cannot be cloned or placed is passed over, and the
// result is still true.
bool CShotGroupHolder::Loaded(CClipIterator& clips) {
    for (clips.Reset(); clips.IsValid(); clips.Next()) {
        kivo_middle_clip_manager::CClip clip;
        if (clips.Get()->Clone(clip) != 0) continue;
        if (CShotGroup* group = GetShotGroup(clip)) {
            if (!group->ClipLoaded(clip)) DERRIN_LOG("Load() error.");
            continue;
        }
        auto* group = new (std::nothrow) CShotGroup(*this);
        if (!group) {
            DERRIN_LOG_NULL("p.get()");
            continue;
        }
        // A group that took the clip has filed itself and lives on its pair; else it goes.
        if (!group->ClipLoaded(clip)) group->Release();
    }
    return true;
}

bool CShotGroupHolder::RemoveClipInShot(CClipIterator& clips) {
    for (clips.Reset(); clips.IsValid(); clips.Next()) {
        kivo_middle_clip_manager::CClip clip;
        if (clips.Get()->Clone(clip) != 0 || !Is3DClip(clip)) continue;
        if (CShotGroup* group = GetShotGroup(clip)) group->RemoveClip(clip);
    }
    return true;
}

bool CShotGroupHolder::Add(CShotGroup* group) {
    DERRIN_ASSERT(group != NULL);
    DERRIN_ASSERT(group->GetKey() != NULL);
    if (group->GetKey()->empty()) return false;
    // A group already filed under this key is replaced in the map, not merged or released.
    mx_mapGroup[*group->GetKey()] = group;
    return true;
}

void CShotGroupHolder::Remove(CShotGroup* group) {
    DERRIN_ASSERT(group != NULL);
    DERRIN_ASSERT(group->GetKey() != NULL);
    const auto found = mx_mapGroup.find(*group->GetKey());
    // Another group may have taken over the key through Add, so the entry is erased only if it
    // still points to this one.
    if (found != mx_mapGroup.end() && found->second == group) mx_mapGroup.erase(found);
}

CShotGroup* CShotGroupHolder::Get(const CShotGroupKey& key) const {
    const auto found = mx_mapGroup.find(key);
    return found == mx_mapGroup.end() ? nullptr : found->second;
}

CShotGroup* CShotGroupHolder::GetShotGroup(IClip& clip) const {
    return Get(CShotGroupKey::GetKey(clip));
}

bool CShotGroupHolder::Is3DClip(IClip& clip) {
    std::string text;
    if (clip.GetUMID(text) != 0 || text.size() < 64) return false;
    // The instance returned belongs to this method; a null one means that the text was not
    // accepted, and the clip counts as not 3D.
    std::unique_ptr<CUmid> umid(
        CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(text.c_str())));
    return umid && umid->Is3D();
}

bool CShotGroupHolder::inSalvageFailList(const std::string& key) {
    return std::find(mx_vecSalvageFail.begin(), mx_vecSalvageFail.end(), key) !=
           mx_vecSalvageFail.end();
}

bool CShotGroupHolder::InSalvageFailList(CShotGroup& group) {
    return !group.GetKey()->empty() && inSalvageFailList(*group.GetKey());
}

// Lists a key once. At the limit, the earliest entry whose lookup finds no group makes room; if
// there is none, the list grows past the limit.
void CShotGroupHolder::SetSalvageFailed(CShotGroup& group) {
    const std::string& key = *group.GetKey();
    if (key.empty() || inSalvageFailList(key)) return;
    if (mx_vecSalvageFail.size() >= kSalvageFailLimit) {
        const auto stale = std::find_if(mx_vecSalvageFail.begin(), mx_vecSalvageFail.end(),
                                        [this](const std::string& k) { return !mx_mapGroup.count(k); });
        if (stale != mx_vecSalvageFail.end()) mx_vecSalvageFail.erase(stale);
    }
    mx_vecSalvageFail.push_back(key);
}

// The list holds copies of keys, not groups, so an entry can outlast its group until it is dropped
// here or in SetSalvageFailed.
void CShotGroupHolder::UpdateSalvageErrInfo() {
    mx_vecSalvageFail.erase(std::remove_if(mx_vecSalvageFail.begin(), mx_vecSalvageFail.end(),
                                           [this](const std::string& k) { return !mx_mapGroup.count(k); }),
                            mx_vecSalvageFail.end());
}

}  // namespace kivo_middle_shot_manager
