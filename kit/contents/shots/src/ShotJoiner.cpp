// Joining shots: Execute for shots whose clips already carry their offsets, ExecuteLoop for a
// chain rebuilt by following the clips' next connections.
#include <derrin/shot_joiner.h>

#include <hollin/clip_handle.h>

#include "ShotLog.h"

#include <algorithm>

namespace kivo_middle_shot_manager {

using kivo_middle_clip_manager::CClip;

namespace {

// The gathered handles go whichever way a join ends.
class CAutoListRelease {
public:
    explicit CAutoListRelease(std::vector<IClip*>& clips) : mx_clips(clips) {}
    ~CAutoListRelease() {
        for (IClip* clip : mx_clips) delete static_cast<CClip*>(clip);
        mx_clips.clear();
    }

private:
    std::vector<IClip*>& mx_clips;
};

// Keeps a shot alive while its clips leave it and come back.
class CShotReference {
public:
    explicit CShotReference(CShotImp* shot) : mx_pShot(shot) {
        if (mx_pShot) mx_pShot->AddRef();
    }
    ~CShotReference() {
        if (mx_pShot) mx_pShot->Release();
    }
    CShotReference(const CShotReference&) = delete;
    CShotReference& operator=(const CShotReference&) = delete;

private:
    CShotImp* mx_pShot;
};

class F_IsNotSameUMID {
public:
    bool operator()(CShot& shot) {
        std::string umid;
        if (shot.GetUMID(umid) != 0) return true;
        if (!mx_bHaveReference) {
            mx_strUMID = umid;
            mx_bHaveReference = true;
        }
        return umid != mx_strUMID;
    }

private:
    std::string mx_strUMID;
    bool mx_bHaveReference = false;
};

void GatherClips(CShot& shot, std::vector<IClip*>& gathered) {
    CClipIterator clips;
    if (shot.GetClipList(clips) != 0) return;
    for (; clips.IsValid(); clips.Next()) {
        auto* copy = new CClip;
        if (clips.Get()->Clone(*copy) != 0) {
            delete copy;
            return;
        }
        gathered.push_back(copy);
    }
}

bool CompOffset(IClip* a, IClip* b) {
    if (!a) return b != nullptr;
    if (!b) return false;
    CRelationHolder first(*a), second(*b);
    return first < second;
}

bool IsNotOrdered(IClip* a, IClip* b) {
    DERRIN_ASSERT(a != nullptr && b != nullptr);
    CRelationHolder first(*a), second(*b);
    return !IsRightOrder(first, second);
}

// Links each clip with the one before it, in memory.
class F_ConnectRelation {
public:
    void operator()(IClip* clip) {
        if (mx_pPrev) {
            if (CNextConnection(*mx_pPrev).Set(*clip) != 0) return;
            if (CPrevConnection(*clip).Set(*mx_pPrev) != 0) return;
        }
        mx_pPrev = clip;
    }

private:
    IClip* mx_pPrev = nullptr;
};

bool ReadIdentity(IClip& clip, std::string& name, std::string& serialNo) {
    return clip.GetName(name) == 0 && clip.GetKivoSerialNo(serialNo) == 0;
}

// The clip names itself in its top connection.
bool IsTopClip(IClip* clip) {
    DERRIN_ASSERT(clip != nullptr);
    CTopConnection top(*clip);
    std::string name, serialNo, topName, topSerialNo;
    if (!ReadIdentity(*clip, name, serialNo)) return false;
    return top.GetName(topName) == 0 && topName == name &&
           top.GetKivoSerialNo(topSerialNo) == 0 && topSerialNo == serialNo;
}

bool IsNextClip(IClip* clip, const std::string& name, const std::string& serialNo) {
    DERRIN_ASSERT(clip != nullptr);
    std::string clipName, clipSerialNo;
    return ReadIdentity(*clip, clipName, clipSerialNo) && clipName == name &&
           clipSerialNo == serialNo;
}

// A top clip whose next connection names the given clip.
bool HasNextClip(IClip* clip, const std::string& name, const std::string& serialNo) {
    DERRIN_ASSERT(clip != nullptr);
    CNextConnection next(*clip);
    std::string nextName, nextSerialNo;
    return next.GetName(nextName) == 0 && nextName == name &&
           next.GetKivoSerialNo(nextSerialNo) == 0 && nextSerialNo == serialNo && IsTopClip(clip);
}

// True for a clip in error that cannot be salvaged.
bool SalvageError(IClip* clip) {
    DERRIN_ASSERT(clip != nullptr);
    if (!clip->IsError()) return false;
    return !clip->CanSalvage() || clip->Salvage() != 0;
}

// The clip moves from its current shot into `to`.
void MoveClip(IShotHolder& holder, IClip& clip, CShotImp* to) {
    CShotImp* from = holder.GetShot(clip);
    if (from && to) {
        from->RemoveClip(clip);
        to->ClipLoaded(clip);
    }
}

// Rewrites each chain clip's relation at the running offset and hands it to the target shot.
// A clip whose relation cannot be written is skipped: it neither advances the offset nor
// becomes the previous clip, and it is not saved.
class F_Reconnect {
public:
    F_Reconnect(IClip& top, CShotImp& target, const std::string& shotUMID)
        : mx_top(top), mx_target(target), mx_strShotUMID(shotUMID) {}

    bool operator()(IClip* clip) {
        if (clip->DeleteRelation() != 0) {
            DERRIN_LOG("F_Reconnect(IClip::DeleteRalation) Error");
            return false;
        }
        CRelation relation;
        if (clip->CreateRelation(mx_ulOffset, relation) != 0) {
            DERRIN_LOG("F_Reconnect(IClip::CreateRalation) Error");
            return false;
        }
        if (relation.SetShotUMID(mx_strShotUMID) != 0) {
            DERRIN_LOG("F_Reconnect(IRelation::SetShotUMID) Error");
            return false;
        }
        if (CTopConnection(*clip).Set(mx_top) != 0) {
            DERRIN_LOG("F_Reconnect(CTopConnection::Set) Error");
            return false;
        }
        if (mx_pPrev) {
            if (CPrevConnection(*clip).Set(*mx_pPrev) != 0) {
                DERRIN_LOG("F_Reconnect(CPrevConnection::Set) Error");
                return false;
            }
            if (CNextConnection(*mx_pPrev).Set(*clip) != 0) {
                DERRIN_LOG("F_Reconnect(CNextConnection::Set) Error");
                return false;
            }
        }
        unsigned long duration = 0;
        if (clip->GetDuration(duration) != 0) {
            DERRIN_LOG("F_Reconnect(IClip::GetDuration) Error");
            return false;
        }
        mx_ulOffset += duration;
        mx_pPrev = clip;
        mx_target.ClipLoaded(*clip);
        return true;
    }

private:
    IClip& mx_top;
    IClip* mx_pPrev = nullptr;
    unsigned long mx_ulOffset = 0;
    CShotImp& mx_target;
    std::string mx_strShotUMID;
};

void SaveClip(IClip* clip) {
    DERRIN_ASSERT(clip != nullptr);
    if (clip->Save(nullptr, nullptr, false) != 0) DERRIN_LOG("Save Error");
}

}  // namespace

CShotJoiner::CShotJoiner(std::vector<CShot>& shots, IShotHolder& holder)
    : mx_vecShot(shots), mx_holder(holder) {
    DERRIN_ASSERT(!mx_vecShot.empty());
}

CShotJoiner::~CShotJoiner() { CAutoListRelease release(mx_vecClip); }

bool CShotJoiner::doNotNeed() { return mx_vecShot.size() == 1 && mx_vecShot.front().IsConcluded(); }

bool CShotJoiner::gather() {
    for (CShot& shot : mx_vecShot) GatherClips(shot, mx_vecClip);
    return !mx_vecClip.empty();
}

bool CShotJoiner::Execute() {
    if (doNotNeed()) return true;
    if (std::find_if(mx_vecShot.begin(), mx_vecShot.end(), F_IsNotSameUMID()) != mx_vecShot.end())
        return false;
    CAutoListRelease release(mx_vecClip);
    // Shots of recordings not yet registered give no clip: nothing to build on.
    if (!gather()) return false;
    std::stable_sort(mx_vecClip.begin(), mx_vecClip.end(), CompOffset);
    if (std::adjacent_find(mx_vecClip.begin(), mx_vecClip.end(), IsNotOrdered) != mx_vecClip.end())
        return false;
    std::for_each(mx_vecClip.begin(), mx_vecClip.end(), F_ConnectRelation());
    return construct();
}

// One new shot over the sorted clips, each given the front clip's top connection and saved.
bool CShotJoiner::construct() {
    IClip& front = *mx_vecClip.front();
    CTopConnection top(front);
    std::string prevName;
    if (CPrevConnection(front).GetName(prevName) != 0) top.Set(front);
    CShotImp* shot = new CShotImp(mx_holder, std::string());
    MoveClip(mx_holder, front, shot);
    for (IClip* clip : mx_vecClip) {
        if (!clip->IsLongGop() && top.IsValid()) {
            if (CTopConnection(*clip).Set(top) != 0) continue;
        }
        MoveClip(mx_holder, *clip, shot);
        if (!clip->IsLongGop()) clip->Save(nullptr, nullptr, false);
    }
    const bool refused =
        mx_vecShot.size() == 1 && shot->GetClipCount() > 0 && !shot->IsConcluded();
    // The shot keeps itself while it has clips.
    shot->Release();
    return !refused;
}

IClip* CShotJoiner::getFirstClip() const {
    const auto top = std::find_if(mx_vecClip.begin(), mx_vecClip.end(), IsTopClip);
    if (top == mx_vecClip.end()) return nullptr;
    IClip* p = *top;
    std::string s1, s2;
    if (long status = p->GetName(s1); status != 0) {
        DERRIN_LOG_CHECK("p->GetName(s1)", status, 0);
        return nullptr;
    }
    if (long status = p->GetKivoSerialNo(s2); status != 0) {
        DERRIN_LOG_CHECK("p->GetKivoSerialNo(s2)", status, 0);
        return nullptr;
    }
    const auto before = std::find_if(top, mx_vecClip.end(),
                                     [&](IClip* clip) { return HasNextClip(clip, s1, s2); });
    return before != mx_vecClip.end() ? *before : p;
}

IClip* CShotJoiner::getNextClip(IClip* clip) const {
    if (!clip) {
        DERRIN_LOG_NULL("pClip");
        return nullptr;
    }
    CNextConnection next(*clip);
    std::string name, serialNo;
    if (!next.IsValid() || next.GetName(name) != 0) return nullptr;
    // Damaged card data: a next clip without readable card ends the chain here.
    if (next.GetKivoSerialNo(serialNo) != 0) return nullptr;
    const auto found = std::find_if(mx_vecClip.begin(), mx_vecClip.end(),
                                    [&](IClip* c) { return IsNextClip(c, name, serialNo); });
    return found != mx_vecClip.end() ? *found : nullptr;
}

bool CShotJoiner::isLastClip(IClip* clip) const {
    std::string name;
    return CNextConnection(*clip).GetName(name) != 0;
}

bool CShotJoiner::salvageClip(std::vector<IClip*>& chain) const {
    IClip* last = chain.back();
    if (last->IsError() && (!last->CanSalvage() || last->Salvage() != 0)) chain.pop_back();
    return std::none_of(chain.begin(), chain.end(), SalvageError);
}

bool CShotJoiner::ExecuteLoop(bool salvage) {
    std::string shotUMID;
    mx_vecShot.front().GetUMID(shotUMID);
    CAutoListRelease release(mx_vecClip);
    if (!gather()) return false;
    std::vector<IClip*> chain;
    for (IClip* clip = getFirstClip(); clip; clip = getNextClip(clip)) {
        // A clip met again closes a cycle: the chain has no end.
        if (std::find(chain.begin(), chain.end(), clip) != chain.end()) return false;
        chain.push_back(clip);
    }
    if (chain.size() != mx_vecClip.size() || !isLastClip(chain.back())) return false;
    if (!std::all_of(chain.begin(), chain.end(), [](IClip* c) { return c->IsValidVersion(); }))
        throw CJoinException(SHOT_ERR_INVALID_VERSION);
    if (!salvage) {
        if (std::any_of(chain.begin(), chain.end(), [](IClip* c) { return c->IsError(); }))
            return false;
    } else if (!salvageClip(chain)) {
        return false;
    }
    // A 3D holder, or a first clip in no shot: there is no shot to rebuild into.
    CShotImp* target = chain.empty() ? nullptr : mx_holder.GetShot(*chain.front());
    if (!target) return false;
    CShotReference keep(target);
    for (IClip* clip : chain) {
        if (CShotImp* shot = mx_holder.GetShot(*clip)) shot->RemoveClip(*clip);
    }
    F_Reconnect reconnect(*chain.front(), *target, shotUMID);
    std::vector<IClip*> relinked;
    for (IClip* clip : chain)
        if (reconnect(clip)) relinked.push_back(clip);
    std::for_each(relinked.begin(), relinked.end(), SaveClip);
    return true;
}

}  // namespace kivo_middle_shot_manager
