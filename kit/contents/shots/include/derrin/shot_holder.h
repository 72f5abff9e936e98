// The 2D shot holder: files every shot under its key (several shots may share one), sorts the
// clips of loaded roots into shots, finds the shot of a clip, creates empty shots for recording
// and takes the clips of unloaded roots out of their shots. It holds no reference of its own on
// the filed shots; at its end each filed shot with clips gives back the one it holds on itself.
//
// No locking: used from the thread that drives the shot manager.
#pragma once

#include <derrin/shot.h>

#include <tarnel/root.h>

#include <map>

namespace kivo_middle_shot_manager {

class CShotHolder : public IShotHolder {
public:
    CShotHolder() = default;
    ~CShotHolder() override;
    CShotHolder(const CShotHolder&) = delete;
    CShotHolder& operator=(const CShotHolder&) = delete;

    void GetShotList(std::list<CShotImp*>& shots) override;
    bool Loaded(CClipIterator& clips) override;
    bool RemoveClipInShot(CClipIterator& clips) override;
    // An empty, unfiled shot bound to `handle`; `shotUMID` empty or 64 characters.
    long CreateShot(IShot& handle, const std::string& shotUMID) override;
    void UpdateSalvageErrInfo() override {}
    bool Add(CShotImp* shot) override;
    void Remove(CShotImp* shot) override;
    CShotImp* GetShot(IClip& clip) const override;
    void GetShot(IClip& clip, std::vector<CShotImp*>& shots) const override;
    // The first shot whose top clip on a Kivo card has this name and matches the given serial
    // number and top UMID (an empty one is not compared; not both empty).
    CShotImp* GetShot(const std::string& serialNo, const std::string& clipName,
                      const std::string& topUMID) override;
    using IShotHolder::Add;
    using IShotHolder::Remove;

private:
    bool offer(IClip& clip, std::vector<CShotImp*>& candidates);
    void newShot(IClip& clip);
    void shotsUnder(const std::string& key, std::vector<CShotImp*>& shots) const;

    std::multimap<std::string, CShotImp*> mx_mapShot;
};

// The root handle the shot manager keeps for each card root.
class CRootinShotMan : public kivo_middle_clip_manager::CRoot {
public:
    using CRoot::CRoot;
    long ShotAdded(IShot*) { return 0; }
    long ShotDeleted(IShot*) { return 0; }
};

}  // namespace kivo_middle_shot_manager
