// The 3D pair: the left-eye and right-eye shots of one recording joined into one shot object.
// To holders and handles it is an ordinary IShot answering mostly from the left eye; the pair
// questions go through I3DInformation. While recording it makes the right-eye clip of each
// left-eye clip; on load it decides which side of which pair a clip belongs to. C3DSalvage is the
// caller's handle for salvaging a pair after an interrupted recording.
//
// One caller at a time; only the reference counts are guarded.
#pragma once

#include <derrin/shot.h>
#include <derrin/shot_holder.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace kivo_middle_shot_manager {

class C3DShotImp;

class I3DInformation {
public:
    virtual long GetRightClipList(CClipIterator& clips) const = 0;
    virtual long GetRightUMID(std::string& umid) const = 0;
    virtual bool IsRightLeftCorrect() const = 0;
    virtual bool IsPairComplete() const = 0;
    virtual bool IsConcludedOneSide() const = 0;
    virtual bool IsError() = 0;
    virtual bool IsValidVersion() = 0;
    virtual bool CanPlay() = 0;
    virtual bool CanSalvage() = 0;
    virtual ~I3DInformation() = default;
};

// What a pair tells its group (and asks of it).
class I3DShotNotify {
public:
    virtual ~I3DShotNotify() = default;
    virtual bool Notify3DClipAdded(IClip* clip) = 0;
    virtual void Notify3DShotDeleted(C3DShotImp* shot) = 0;
    virtual void NotifySetSalvageFailed() = 0;
    virtual bool NotifyInSalvageFailList() = 0;
};

namespace detail {
// The holders of a pair; a base so that they outlive the pair's own shot part.
struct C3DHolders {
    CShotHolder mx_baseHolder, mx_leftHolder, mx_rightHolder;
};
}  // namespace detail

class C3DShotImp : private detail::C3DHolders, public CShotImp, public I3DInformation {
public:
    C3DShotImp(IShotHolder& holder, I3DShotNotify* notify, const std::string& shotUMID);
    ~C3DShotImp() override;

    // IShot
    long GetClipList(CClipIterator& clips) const override;
    long Delete() override;
    long AddClip(CCreatingClip& clip, IRoot* root) override;
    bool CanAddClip() const override;
    long Clone(IShot& target) const override;
    long GetUMID(std::string& umid) const override;
    bool IsConcluded() const override;
    bool IsSpanned() const override;
    bool IsCreating() const override;
    long GetSize(unsigned long long& size) const override;
    long RemoveTail(IRoot* root) override;
    unsigned long GetClipCount() const override;
    unsigned long GetNumber() const override;
    void SetNumber(unsigned long number) override;
    bool ClipCreated(std::vector<IClip*>& clips) override;
    long Divide(unsigned long) override { return SHOT_ERR_REFUSED; }
    long SetSalvagedDuration(unsigned long) override { return SHOT_ERR_REFUSED; }
    I3DInformation* Get3DInformation() override { return this; }
    C3DSalvage* Get3DSalvage() override;
    bool SetImp(IShot*) override { return false; }
    CRefer* GetRefer() override { return this; }
    CShotMarkDelegater* ShotMark() override;

    // IClipNotify
    bool ClipAdded(IClip* clip) override;
    bool ClipDeleted(IClip*) override { return true; }
    bool FinishedCreating(ICreatingClip* clip) override;

    // I3DInformation
    long GetRightClipList(CClipIterator& clips) const override;
    long GetRightUMID(std::string& umid) const override;
    bool IsRightLeftCorrect() const override { return !mx_bSwapped; }
    bool IsPairComplete() const override;
    bool IsConcludedOneSide() const override;
    bool IsError() override;
    bool IsValidVersion() override;
    bool CanPlay() override;
    bool CanSalvage() override;

    bool Include(IClip& clip, bool right);
    bool Empty() const;
    CShotImp* GetShot() override;
    bool IsSmall(CShotImp& other) override;
    bool ClipLoaded(IClip& clip, bool right);
    using CShotImp::RemoveClip;
    bool RemoveClip(IClip& clip, bool right);
    void SetSalvageFailed();
    long Salvage();
    long GetInfoForSalvage(std::vector<std::pair<unsigned long, std::string>>& info,
                           unsigned long& duration);
    long ResetDuration(unsigned long duration);

private:
    bool durationsDiffer(bool& onlyLast);
    void releaseWhenEmpty();

    IShotHolder& mx_outerHolder;
    I3DShotNotify* mx_pNotify;
    CShotImp* mx_pLeft;
    CShotImp* mx_pRight;
    bool mx_bSwapped = false;
    bool mx_bDeleted3D = false;
    std::deque<IRoot*> mx_dequeRoot;
};

// Salvages one pair: the left eye first, then both eyes cut to the salvaged length.
class C3DSalvage {
public:
    explicit C3DSalvage(C3DShotImp& shot);
    ~C3DSalvage();
    C3DSalvage(const C3DSalvage&) = delete;
    C3DSalvage& operator=(const C3DSalvage&) = delete;

    long Start() { return mx_shot.Salvage(); }
    long GetSalvageInfo(std::vector<std::pair<unsigned long, std::string>>& info,
                        unsigned long& duration) {
        return mx_shot.GetInfoForSalvage(info, duration);
    }
    long End(unsigned long duration) { return mx_shot.ResetDuration(duration); }
    void SetError() { mx_shot.SetSalvageFailed(); }

private:
    C3DShotImp& mx_shot;
};

}  // namespace kivo_middle_shot_manager
