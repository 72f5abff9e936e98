// 3D shot groups: the holder of a 3D shot manager files groups, not shots. A group collects the
// 3D pairs of one recording under the UMID of the recording's top clip without its instance
// number, so that the left-eye and right-eye clips meet in one group. The holder keeps a bounded
// list of the keys of groups whose salvage failed.
//
// No locking: used from the thread that drives the shot manager.
#pragma once

#include <derrin/shot_3d.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo_middle_shot_manager {

class CShotGroupHolder;

// The common form of a 64-character UMID text (characters 0 to 25, then 32 to 63); empty when
// the UMID could not be read or is shorter than 64 characters.
class CShotGroupKey : public std::string {
public:
    CShotGroupKey() = default;
    explicit CShotGroupKey(const std::string& umid);
    static CShotGroupKey GetSelfKey(IClip& clip);
    static CShotGroupKey GetTopKey(IClip& clip);
    // The top key, or the clip's own key without a top.
    static CShotGroupKey GetKey(IClip& clip);
};

// The group is never bound to a handle: its shot operations refuse.
class CShotGroup : public IShot, public CRefer, public ILoopRec, public I3DShotNotify {
public:
    explicit CShotGroup(CShotGroupHolder& holder);
    ~CShotGroup() override;
    CShotGroup(const CShotGroup&) = delete;
    CShotGroup& operator=(const CShotGroup&) = delete;

    C3DShotImp* CreateShot(const std::string& shotUMID);
    bool ClipLoaded(IClip& clip);
    bool RemoveClip(IClip& clip);
    bool Empty() const;
    void GetShotList(std::list<CShotImp*>& shots);
    void renewKey(IClip& clip);
    bool addShot(IClip& clip);
    const CShotGroupKey* GetKey() const { return mx_pKey.get(); }
    void SetRemoveOnDestruction(bool remove) { mx_bRemove = remove; }

    // I3DShotNotify
    bool Notify3DClipAdded(IClip* clip) override;
    void Notify3DShotDeleted(C3DShotImp* shot) override;
    void NotifySetSalvageFailed() override;
    bool NotifyInSalvageFailList() override;

    // IShot
    long GetClipList(CClipIterator&) const override { return SHOT_ERR_REFUSED; }
    long Delete() override { return SHOT_ERR_REFUSED; }
    long AddClip(CCreatingClip&, IRoot*) override { return SHOT_ERR_REFUSED; }
    bool CanAddClip() const override { return false; }
    long Clone(IShot&) const override { return SHOT_ERR_REFUSED; }
    long GetUMID(std::string&) const override { return SHOT_ERR_REFUSED; }
    bool IsConcluded() const override { return false; }
    bool IsSpanned() const override { return false; }
    bool IsCreating() const override { return false; }
    long GetSize(unsigned long long&) const override { return SHOT_ERR_REFUSED; }
    long RemoveTail(IRoot*) override { return SHOT_ERR_REFUSED; }
    unsigned long GetClipCount() const override { return 0; }
    unsigned long GetNumber() const override { return 0; }
    void SetNumber(unsigned long) override {}
    bool ClipCreated(std::vector<IClip*>&) override { return false; }
    long Divide(unsigned long) override { return SHOT_ERR_REFUSED; }
    long SetSalvagedDuration(unsigned long) override { return SHOT_ERR_REFUSED; }
    I3DInformation* Get3DInformation() override { return nullptr; }
    C3DSalvage* Get3DSalvage() override { return nullptr; }
    bool SetImp(IShot*) override { return false; }
    CRefer* GetRefer() override { return this; }
    ILoopRec* GetLoopRec() override { return this; }
    CShotMarkDelegater* ShotMark() override { return nullptr; }

    // ILoopRec
    long RemoveHead(IClip&) override { return SHOT_ERR_REFUSED; }
    long Finish() override { return SHOT_ERR_REFUSED; }

private:
    std::unique_ptr<CShotGroupKey> mx_pKey;
    CShotGroupHolder& mx_holder;
    bool mx_bRemove = true;
    std::unique_ptr<CShotHolder> mx_pOwnHolder;
    std::vector<C3DShotImp*> mx_vecShot;
};

class CShotGroupHolder : public IShotHolder {
public:
    // The salvage-fail list grows past this only while every listed key has a filed group.
    static constexpr std::size_t kSalvageFailLimit = 100;

    CShotGroupHolder() = default;
    ~CShotGroupHolder() override;
    CShotGroupHolder(const CShotGroupHolder&) = delete;
    CShotGroupHolder& operator=(const CShotGroupHolder&) = delete;

    void GetShotList(std::list<CShotImp*>& shots) override;
    bool Loaded(CClipIterator& clips) override;
    bool RemoveClipInShot(CClipIterator& clips) override;
    long CreateShot(IShot& handle, const std::string& shotUMID) override;
    void UpdateSalvageErrInfo() override;
    bool Add(CShotGroup* group) override;
    void Remove(CShotGroup* group) override;
    using IShotHolder::Add;
    using IShotHolder::Remove;

    CShotGroup* Get(const CShotGroupKey& key) const;
    CShotGroup* GetShotGroup(IClip& clip) const;
    bool Is3DClip(IClip& clip);
    bool InSalvageFailList(CShotGroup& group);
    bool inSalvageFailList(const std::string& key);
    void SetSalvageFailed(CShotGroup& group);
    const std::vector<std::string>& GetSalvageFailList() const { return mx_vecSalvageFail; }

private:
    std::map<std::string, CShotGroup*> mx_mapGroup;
    std::vector<std::string> mx_vecSalvageFail;
};

}  // namespace kivo_middle_shot_manager
