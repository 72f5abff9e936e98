// The 2D shot holder.
#include <derrin/shot_holder.h>

#include <hollin/clip_handle.h>
#include <hollin/clip_utility.h>
#include <hollin/location_id.h>

#include "ShotLog.h"

#include <new>

namespace kivo_middle_shot_manager {

using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::CLocationID;

// Every shot is marked unregistered and the map emptied before the first LeaveHolder, so whatever
// a leaving shot sets off finds no entry for it.
CShotHolder::~CShotHolder() {
    // Copy first: a shot that goes leaves nothing to walk.
    std::vector<CShotImp*> shots;
    for (auto& [key, shot] : mx_mapShot) {
        shot->SetRegistered(false);
        shots.push_back(shot);
    }
    mx_mapShot.clear();
    for (CShotImp* shot : shots) shot->LeaveHolder();
}

// Several shots may share a key, but the same shot is filed only once under it; adding it again
// succeeds without a second entry. A shot with an empty key is refused.
bool CShotHolder::Add(CShotImp* p) {
    DERRIN_ASSERT(p != NULL);
    DERRIN_ASSERT(p->GetKey() != NULL);
    const std::string& key = *p->GetKey();
    if (key.empty()) return false;
    const auto range = mx_mapShot.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == p) return true;
    mx_mapShot.emplace(key, p);
    return true;
}

// The lookup uses the shot's present key, so a shot must be removed before its key changes, or the
// old entry stays behind.
void CShotHolder::Remove(CShotImp* p) {
    DERRIN_ASSERT(p != NULL);
    DERRIN_ASSERT(p->GetKey() != NULL);
    const auto range = mx_mapShot.equal_range(*p->GetKey());
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == p) {
            mx_mapShot.erase(it);
            return;
        }
    }
}

void CShotHolder::GetShotList(std::list<CShotImp*>& shots) {
    for (auto& [key, shot] : mx_mapShot)
        if (shot->GetClipCount() > 0) shots.push_back(shot);
}

// Appends without clearing. An empty key matches nothing, so clips without a usable UMID or top
// relation are not lumped together.
void CShotHolder::shotsUnder(const std::string& key, std::vector<CShotImp*>& shots) const {
    if (key.empty()) return;
    const auto range = mx_mapShot.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) shots.push_back(it->second);
}

// Shots under the clip's own key are tried before those under its top's key. Sharing a key is not
// enough: the shot must really hold the clip.
CShotImp* CShotHolder::GetShot(IClip& clip) const {
    for (const CKey& key : {CKey::GetSelfKey(clip), CKey::GetTopKey(clip)}) {
        std::vector<CShotImp*> shots;
        shotsUnder(key, shots);
        for (CShotImp* shot : shots)
            if (shot->HasClip(clip)) return shot;
    }
    return nullptr;
}

// Gathers candidates for a clip not yet placed, so it does not ask whether they hold it. The top
// key is used only when the clip's own key finds none.
void CShotHolder::GetShot(IClip& clip, std::vector<CShotImp*>& shots) const {
    shots.clear();
    shotsUnder(CKey::GetSelfKey(clip), shots);
    if (!shots.empty()) return;
    shots.clear();
    shotsUnder(CKey::GetTopKey(clip), shots);
}

// A long GOP clip first tries the first candidate whose top is in the same directory. If that one
// declines, the general loop still offers the clip to all candidates in turn.
bool CShotHolder::offer(IClip& clip, std::vector<CShotImp*>& candidates) {
    if (clip.IsLongGop()) {
        for (CShotImp* shot : candidates) {
            if (!shot->IsTopInSameDir(clip)) continue;
            if (shot->CanAdd(clip) && shot->ClipLoaded(clip)) return true;
            break;
        }
    }
    for (CShotImp* shot : candidates)
        if (shot->CanAdd(clip) && shot->ClipLoaded(clip)) return true;
    return false;
}

void CShotHolder::newShot(IClip& clip) {
    CShotImp* p = new (std::nothrow) CShotImp(*this, std::string());
    if (!p) {
        DERRIN_LOG_NULL("p.get()");
        return;
    }
    // A shot that took the clip holds its own reference; one that did not goes here.
    p->ClipLoaded(clip);
    p->Release();
}

bool CShotHolder::Loaded(CClipIterator& clips) {
    for (clips.Reset(); clips.IsValid(); clips.Next()) {
        CClip clip;
        if (clips.Get()->Clone(clip) != 0) continue;
        std::vector<CShotImp*> candidates;
        // A clip with a relation belongs to a chain, so only shots under its top's key are
        // candidates. If none accepts it, it starts a shot of its own.
        if (CRelationHolder(clip).IsValid())
            shotsUnder(CKey::GetTopKey(clip), candidates);
        else
            GetShot(clip, candidates);
        if (!offer(clip, candidates)) newShot(clip);
    }
    return true;
}

bool CShotHolder::RemoveClipInShot(CClipIterator& clips) {
    for (clips.Reset(); clips.IsValid(); clips.Next()) {
        CClip clip;
        if (clips.Get()->Clone(clip) != 0) continue;
        if (CShotImp* shot = GetShot(clip)) shot->RemoveClip(clip);
    }
    return true;
}

long CShotHolder::CreateShot(IShot& handle, const std::string& shotUMID) {
    if (!shotUMID.empty() && shotUMID.size() != 64) return SHOT_ERR_INVALID_ARG;
    CShotImp* pShot = nullptr;
    // Catching the exception also covers an allocation that fails inside the constructor, which a
    // nothrow new would let through.
    try {
        pShot = new CShotImp(*this, shotUMID);
    } catch (const std::bad_alloc&) {
        DERRIN_LOG("CreateShot Allocation Error");
        return SHOT_ERR_NO_MEMORY;
    }
    const bool bound = handle.SetImp(pShot);
    // The handle's reference keeps the shot alive.
    pShot->Release();
    return bound ? 0L : static_cast<long>(SHOT_ERR_HANDLE_REFUSED);
}

// Finds a shot by clip name plus serial number, top UMID or both. An empty criterion is ignored,
// but they cannot both be empty; if both are given, both must match.
CShotImp* CShotHolder::GetShot(const std::string& serialNo, const std::string& clipName,
                               const std::string& topUMID) {
    if (serialNo.empty() && topUMID.empty()) return nullptr;
    if (!kivo_middle_clip_manager::IsValidClipName(clipName)) return nullptr;
    const auto bounds = CKey::EqualRange(clipName);
    const auto matches = [&](CShotImp* shot) {
        if (shot->GetClipCount() == 0) return false;
        CClipIterator clips;
        CClip first;
        if (shot->GetClipList(clips) != 0 || !clips.IsValid() || clips.Get()->Clone(first) != 0)
            return false;
        // Only the shot's first clip is examined. It needs a KIVO location and a valid top
        // relation, so a single clip without relations is not found this way.
        const CLocationID* id = first.GetLocationID();
        if (!id || id->GetType() != CLocationID::KIVO) return false;
        CTopConnection top(first);
        if (!top.IsValid()) return false;
        std::string value;
        if (!topUMID.empty() && (top.GetUMID(value) != 0 || value != topUMID)) return false;
        if (!serialNo.empty() && (top.GetKivoSerialNo(value) != 0 || value != serialNo))
            return false;
        return true;
    };
    // The upper bound is exclusive: the walk ends at the first key not below bounds.second. The
    // first match in key order wins.
    for (auto it = mx_mapShot.lower_bound(bounds.first);
         it != mx_mapShot.end() && it != mx_mapShot.lower_bound(bounds.second); ++it)
        if (matches(it->second)) return it->second;
    return nullptr;
}

}  // namespace kivo_middle_shot_manager
