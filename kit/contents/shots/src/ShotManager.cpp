// The shot manager: its roots, the shots of their clips, joining and loop-recording salvage.
#include <derrin/shot_group.h>
#include <derrin/shot_holder.h>
#include <derrin/shot_joiner.h>
#include <derrin/shot_manager.h>

#include <hollin/clip_handle.h>
#include <mostel/netcom.h>

#include "ShotLog.h"

#include <algorithm>
#include <map>
#include <new>

namespace kivo_middle_shot_manager {

using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::ROOT_TYPE_KIVO;

namespace {

// The root layer's answer when a card's contents folders cannot be made or read.
constexpr long kRootFoldersFailed = 0xFFFCFFEB;

// Owns the manager of the process from library load to process exit.
class CImpHolder {
public:
    // The manager is built while the holder is constructed and deleted in the destructor, so its
    // lifetime is exactly that of the holder.
    CImpHolder() : mx_pImp(new CShotManagerImp) {}
    ~CImpHolder() { delete mx_pImp; }
    // Copying is disabled because two holders of the same pointer would delete the manager twice.
    CImpHolder(const CImpHolder&) = delete;
    CImpHolder& operator=(const CImpHolder&) = delete;
    CShotManagerImp* Get() const { return mx_pImp; }

private:
    CShotManagerImp* mx_pImp;
};

// An object at namespace scope, so the manager is created during static initialisation and
// destroyed with the other statics. getImp() lends out the plain pointer, and callers must not
// delete it.
CImpHolder theImpHolder;

// A null root, or one whose directory cannot be read, matches nothing. The comparison is an exact
// string match, so "/a" and "/a/" count as different directories.
bool DirectoryIs(IRoot* root, const std::string& directory) {
    std::string text;
    return root && root->GetDirectory(text) == 0 && text == directory;
}

}  // namespace

CShotManagerImp* CShotManager::getImp() { return theImpHolder.Get(); }

// ---- the shot iterator

void CShotIterator::Clear() {
    mx_listShot.clear();
    // Clearing the container invalidates the cursor, so it is set to the new end at once.
    mx_itCurrent = mx_listShot.end();
}

void CShotIterator::Append(IShot* shot) {
    if (!shot) return;
    mx_listShot.push_back(shot);
    // Only the first shot moves the cursor, from the end to that shot. Later appends leave the
    // reader's position alone.
    if (mx_listShot.size() == 1) Reset();
}

void CShotIterator::Next() {
    // At the end this does nothing, since incrementing an end iterator is undefined.
    if (IsValid()) ++mx_itCurrent;
}

void CShotIterator::Reset() {
    mx_itCurrent = mx_listShot.begin();
}

// ---- the manager

CShotManagerImp::CShotManagerImp()
    : mx_pShotHolder(std::make_unique<CShotHolder>()),
      mx_pGroupHolder(std::make_unique<CShotGroupHolder>()),
      mx_pCurrentHolder(mx_pShotHolder.get()) {}

CShotManagerImp::~CShotManagerImp() {
    // The manager owns its registered roots. They go before the holders, because InitRoot made
    // this manager their notify target.
    for (IRoot* root : mx_listRoot) delete root;
    mx_listRoot.clear();
    mx_pShotHolder.reset();
    mx_pGroupHolder.reset();
    // This pointer only borrows one of the two holders above, so it is cleared and not deleted.
    mx_pCurrentHolder = nullptr;
}

// Binds rootHandle to the root of the attribute's directory, reusing a registered root or making
// and registering a new one.
long CShotManagerImp::InitRoot(const CRootAttribute& attribute, IRoot& rootHandle) {
    const auto first = std::find_if(mx_listRoot.begin(), mx_listRoot.end(),
                                    [](IRoot* root) { return root != nullptr; });
    if (first != mx_listRoot.end()) {
        unsigned long rightLeft = 0;
        const long status = (*first)->GetRightLeft(rightLeft);
        if (status != 0) return status;
        // The first registered root sets the right/left mode, and each further root has to agree
        // with it. The current holder therefore never changes while roots are registered, which
        // would leave their shots behind in the other holder.
        if (!attribute.EqualRightLeft(rightLeft)) return SHOT_ERR_INVALID_ARG;
    } else {
        mx_pCurrentHolder = attribute.Is3D() ? static_cast<IShotHolder*>(mx_pGroupHolder.get())
                                             : mx_pShotHolder.get();
    }
    const std::string directory = attribute.GetDirectory();
    const auto found = std::find_if(mx_listRoot.begin(), mx_listRoot.end(),
                                    [&](IRoot* root) { return DirectoryIs(root, directory); });
    IRoot* root = nullptr;
    if (found != mx_listRoot.end()) {
        root = *found;
        // A directory has one registered root, so asking for it again with different attributes is
        // refused and the existing root stays as it is.
        if (!root->EqualAttribute(attribute)) return SHOT_ERR_INVALID_ARG;
    } else {
        try {
            auto made = std::make_unique<CRootinShotMan>();
            long status = made->Initialize(attribute);
            if (status == 0) status = made->SetNotify(this);
            // The folder failure is the one status reported separately. Any other failure of
            // Initialize or SetNotify becomes SHOT_ERR_INVALID_ARG, and the unique_ptr frees the
            // unfinished root.
            if (status != 0)
                return status == kRootFoldersFailed ? SHOT_ERR_CARD_INIT : SHOT_ERR_INVALID_ARG;
            // The pointer is listed before ownership is released, so if push_back throws, the root
            // is still freed.
            mx_listRoot.push_back(made.get());
            root = made.release();
        } catch (const std::bad_alloc&) {
            DERRIN_LOG("InitRoot Allocation Error");
            return SHOT_ERR_NO_MEMORY;
        }
    }
    const long status = root->Clone(rootHandle);
    if (status != 0) return status;
    // Sent for a reused root as well as a new one, but only after the handle has been bound.
    CNetComInterface::sendEvent(6, root);
    return 0;
}

// Takes a root out in a fixed order: event, clips out of their shots, then the registered root.
// The argument is matched by directory, so it may be a separate handle to the same card.
bool CShotManagerImp::Unloaded(IRoot* root, CClipIterator& clips) {
    if (!root) {
        DERRIN_LOG_NULL("pRoot");
        return false;
    }
    // Sent before the checks below, so listeners hear of it even when the call then returns false.
    CNetComInterface::sendEvent(7, root);
    std::string directory;
    if (root->GetDirectory(directory) != 0) return false;
    const auto found = std::find_if(mx_listRoot.begin(), mx_listRoot.end(),
                                    [&](IRoot* r) { return DirectoryIs(r, directory); });
    if (found == mx_listRoot.end()) {
        DERRIN_LOG("Unloaded --- Can't find Root!");
        return false;
    }
    // If the clips cannot be removed, the root stays registered.
    if (!mx_pCurrentHolder->RemoveClipInShot(clips)) return false;
    // The pointer is copied out first because erase invalidates the iterator.
    IRoot* registered = *found;
    mx_listRoot.erase(found);
    delete registered;
    return true;
}

bool CShotManagerImp::Loaded(CClipIterator& clips) { return mx_pCurrentHolder->Loaded(clips); }

long CShotManagerImp::CreateShot(IShot& shot, const std::string& shotUMID) {
    return mx_pCurrentHolder->CreateShot(shot, shotUMID);
}

long CShotManagerImp::GetShotList(CShotIterator& iterator, unsigned long rootTypeMask) {
    iterator.Clear();
    std::list<CShotImp*> shots;
    mx_pCurrentHolder->GetShotList(shots);
    std::vector<IRoot*> excluded;
    for (IRoot* root : mx_listRoot) {
        unsigned long type = 0;
        // A root is excluded when it shares no bit with the mask: type 2 with mask 1 gives 0 and
        // is excluded, with mask 3 it gives 2 and stays. A root whose type cannot be read is not
        // excluded.
        if (root && root->GetType(type) == 0 && (type & rootTypeMask) == 0)
            excluded.push_back(root);
    }
    if (!excluded.empty()) {
        // A shot is judged by its first clip alone, even if later clips lie on other cards. Shots
        // without a readable first clip are dropped too, but only when some root is excluded.
        shots.remove_if([&](CShotImp* shot) {
            CClipIterator clips;
            CClip first;
            if (shot->GetClipList(clips) != 0 || !clips.IsValid() ||
                clips.Get()->Clone(first) != 0)
                return true;
            return std::any_of(excluded.begin(), excluded.end(),
                               [&](IRoot* root) { return root->Include(first); });
        });
    }
    // std::list::sort is a stable merge sort.
    shots.sort([](CShotImp* a, CShotImp* b) { return a->IsSmall(*b); });
    unsigned long number = 0;
    for (CShotImp* shot : shots) {
        // Numbers start at 1 and are written into the shared shots on each call. With A, B, C and
        // B filtered out, A becomes 1 and C becomes 2, while B keeps its earlier number.
        shot->SetNumber(++number);
        iterator.Append(shot);
    }
    return 0;
}

long CShotManagerImp::GetRootFromClip(IRoot& root, IClip& clip) {
    for (IRoot* registered : mx_listRoot) {
        if (registered && registered->Include(clip)) {
            registered->Clone(root);
            return 0;
        }
    }
    return SHOT_ERR_REFUSED;
}

long CShotManagerImp::GetShotFromClip(IShot& shot, IClip& clip) {
    CShotImp* found = mx_pCurrentHolder->GetShot(clip);
    if (!found) return SHOT_ERR_REFUSED;
    found->Clone(shot);
    return 0;
}

// Looks on the one KIVO card with the given serial number, or on all roots if it is empty. The
// clip argument may be bound even when the answer is false.
bool CShotManagerImp::getClip(const std::string& serialNo, const std::string& clipName,
                              const std::string& clipUMID, IClip& clip) {
    std::vector<IRoot*> roots;
    if (serialNo.empty()) {
        roots.assign(mx_listRoot.begin(), mx_listRoot.end());
    } else {
        const auto card = std::find_if(mx_listRoot.begin(), mx_listRoot.end(), [&](IRoot* root) {
            std::string serial;
            unsigned long type = 0;
            return root && root->GetKivoSerialNo(serial) == 0 && serial == serialNo &&
                   root->GetType(type) == 0 && type == ROOT_TYPE_KIVO;
        });
        if (card == mx_listRoot.end()) return false;
        roots.push_back(*card);
    }
    for (IRoot* root : roots) {
        if (!root || root->GetClip(clipName, clip) != 0) continue;
        std::string umid;
        // A differing UMID rejects the clip, but an unreadable one does so only in the search
        // without a serial number, on the next line.
        if (!clipUMID.empty() && clip.GetUMID(umid) == 0 && umid != clipUMID) continue;
        if (serialNo.empty() && clip.GetUMID(umid) != 0) continue;
        unsigned long type = 0;
        if (root->GetType(type) != 0) return false;
        // A match on a root of another type does not count, and the search goes on.
        if (type == ROOT_TYPE_KIVO) return true;
    }
    return false;
}

long CShotManagerImp::GetShot(const std::string& serialNo, const std::string& clipName,
                              const std::string& clipUMID, IShot& shot) {
    CClip clip;
    // Once a clip is found, the answer for it is final, even a refusal; the later steps run only
    // when no clip was found.
    if (getClip(serialNo, clipName, clipUMID, clip)) return GetShotFromClip(shot, clip);
    if (CShotImp* recording = mx_pCurrentHolder->GetShot(serialNo, clipName, clipUMID)) {
        if (recording->Clone(shot) != 0) {
            DERRIN_LOG("Clone Error");
            return SHOT_ERR_GENERAL;
        }
        return 0;
    }
    // With an empty serial number the first search already covered all roots. Otherwise a clip
    // asked for on "SN1" can still be found on "SN2" by name and UMID.
    if (!serialNo.empty()) {
        CClip anywhere;
        if (getClip(std::string(), clipName, clipUMID, anywhere))
            return GetShotFromClip(shot, anywhere);
    }
    return SHOT_ERR_NOT_FOUND;
}

long CShotManagerImp::Join(std::vector<CShot>& shots) {
    // Nothing to join is a failed join, not a broken contract of the caller.
    if (shots.empty()) return SHOT_ERR_JOIN;
    try {
        CShotJoiner joiner(shots, *mx_pCurrentHolder);
        // The loop join is tried only when the ordinary join returns false.
        if (joiner.Execute() || joiner.ExecuteLoop(false)) return 0;
        return SHOT_ERR_JOIN;
    } catch (const std::bad_alloc&) {
        return SHOT_ERR_NO_MEMORY;
    }
}

bool CShotManagerImp::salvageLoop() {
    std::list<CShotImp*> shots;
    mx_pCurrentHolder->GetShotList(shots);
    shots.remove_if([](CShotImp* shot) { return shot->IsConcluded(); });
    if (shots.empty()) return false;
    // Handles first: a join may end shots of the holder's list.
    std::map<std::string, std::vector<CShot>> groups;
    for (CShotImp* shot : shots) {
        std::string umid;
        // Without a UMID a shot cannot be assigned to a group, so it is left out.
        if (shot->GetUMID(umid) != 0) continue;
        CShot handle;
        shot->Clone(handle);
        groups[umid].push_back(handle);
    }
    bool joined = false;
    for (auto& [umid, group] : groups) {
        CShotJoiner joiner(group, *mx_pCurrentHolder);
        // One joined group is enough for true, and the remaining groups are still tried.
        if (joiner.ExecuteLoop(true)) joined = true;
    }
    return joined;
}

bool CShotManagerImp::salvageShot() {
    std::list<CShotImp*> shots;
    mx_pCurrentHolder->GetShotList(shots);
    bool salvaged = false;
    for (CShotImp* shot : shots) {
        // Only single-clip shots are handled here; the clip is then salvaged through its own
        // handle.
        if (shot->GetClipCount() != 1) continue;
        CClipIterator clips;
        CClip clip;
        if (shot->GetClipList(clips) != 0 || !clips.IsValid() || clips.Get()->Clone(clip) != 0)
            continue;
        if (clip.CanSalvage() && clip.Salvage() == 0) salvaged = true;
    }
    return salvaged;
}

long CShotManagerImp::SalvageLoopRec() {
    try {
        // Both results are stored first, since a direct || would skip the second step after a
        // successful first. salvageShot fetches the list anew and so sees the shots as the joins
        // left them.
        const bool loop = salvageLoop();
        const bool single = salvageShot();
        return loop || single ? 0L : static_cast<long>(SHOT_ERR_NOTHING_SALVAGED);
    } catch (const CJoinException& e) {
        return e.GetCode();
    } catch (const std::bad_alloc&) {
        return SHOT_ERR_NO_MEMORY;
    }
}

long CShotManagerImp::UpdateSalvageErrInfo() {
    mx_pCurrentHolder->UpdateSalvageErrInfo();
    return 0;
}

}  // namespace kivo_middle_shot_manager
