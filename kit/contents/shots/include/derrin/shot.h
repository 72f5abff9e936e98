// Shots: the ordered chain of clips that one recording produced, possibly across several card
// roots. IShot is the shot interface; CShotImp the shot itself (reference-counted, filed by its
// holder under the key of its head clip); CShot the handle callers hold; CShotMark the mark
// operations; CLoopShot the handle that drops the oldest clip while loop recording goes on.
//
// A shot files itself with its holder and holds one reference on itself while it has clips.
// Events: 2 when a recording clip enters a shot (data: the creating clip), 3 when a recording
// clip finishes (data: null), through CNetComInterface::sendEvent.
//
// One caller at a time per shot; only the reference counts are guarded.
#pragma once

#include <derrin/item_in_shot.h>
#include <derrin/shot_status.h>

#include <hollin/clip.h>
#include <hollin/refer.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager {
class CClipIterator;
class IRoot;
}  // namespace kivo_middle_clip_manager

namespace kivo_middle_shot_manager {

using kivo_middle_clip_manager::CClipIterator;
using kivo_middle_clip_manager::CRefer;
using kivo_middle_clip_manager::IRoot;

class C3DSalvage;
class CShotGroup;
class CShotImp;
class CShotMarkDelegater;
class I3DInformation;

// Loop recording: the oldest clip leaves, the rest is saved at the end.
class ILoopRec {
public:
    virtual long RemoveHead(IClip& clip) = 0;
    virtual long Finish() = 0;
    virtual ~ILoopRec() = default;
};

class IShot {
public:
    virtual long GetClipList(CClipIterator& clips) const = 0;
    virtual long Delete() = 0;
    virtual long AddClip(CCreatingClip& clip, IRoot* root) = 0;
    virtual bool CanAddClip() const = 0;
    virtual long Clone(IShot& target) const = 0;
    virtual long GetUMID(std::string& umid) const = 0;
    virtual bool IsConcluded() const = 0;
    virtual bool IsSpanned() const = 0;
    virtual bool IsCreating() const = 0;
    virtual long GetSize(unsigned long long& size) const = 0;
    virtual long RemoveTail(IRoot* root) = 0;
    virtual unsigned long GetClipCount() const = 0;
    virtual unsigned long GetNumber() const = 0;
    virtual void SetNumber(unsigned long number) = 0;
    virtual bool ClipCreated(std::vector<IClip*>& clips) = 0;
    virtual long Divide(unsigned long count) = 0;
    virtual long SetSalvagedDuration(unsigned long duration) = 0;
    virtual I3DInformation* Get3DInformation() = 0;
    virtual C3DSalvage* Get3DSalvage() = 0;
    virtual bool SetImp(IShot* shot) = 0;
    virtual CRefer* GetRefer() = 0;
    virtual ILoopRec* GetLoopRec() = 0;
    virtual CShotMarkDelegater* ShotMark() = 0;
    virtual ~IShot() = default;
};

// Where shots are filed. The base answers the defaults of the operations a holder may lack.
class IShotHolder {
public:
    virtual ~IShotHolder() = default;
    virtual void GetShotList(std::list<CShotImp*>& shots) = 0;
    virtual bool Loaded(CClipIterator& clips) = 0;
    virtual bool RemoveClipInShot(CClipIterator& clips) = 0;
    virtual long CreateShot(IShot& handle, const std::string& shotUMID) = 0;
    virtual void UpdateSalvageErrInfo() = 0;
    virtual bool Add(CShotImp*) { return false; }
    virtual void Remove(CShotImp*) {}
    virtual CShotImp* GetShot(IClip&) const { return nullptr; }
    virtual void GetShot(IClip&, std::vector<CShotImp*>&) const {}
    virtual CShotImp* GetShot(const std::string&, const std::string&, const std::string&) {
        return nullptr;
    }
    virtual bool Add(CShotGroup*) { return false; }
    virtual void Remove(CShotGroup*) {}
};

class CShotImp : public IShot, public IClipNotify, public CRefer, public ILoopRec {
public:
    // An empty shot for a recording (empty key, the given shot UMID, not filed).
    CShotImp(IShotHolder& holder, const std::string& shotUMID);
    // A shot of one loaded clip, filed at once when the clip comes in.
    CShotImp(IClip& clip, IShotHolder& holder);
    // A shot of the given items (taken over), with a new shot UMID: used by Divide.
    CShotImp(std::list<CIteminShot*>& items, IShotHolder& holder);
    ~CShotImp() override;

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
    unsigned long GetClipCount() const override { return mx_listItem.size(); }
    unsigned long GetNumber() const override { return mx_ulNumber; }
    void SetNumber(unsigned long number) override { mx_ulNumber = number; }
    bool ClipCreated(std::vector<IClip*>& clips) override;
    long Divide(unsigned long count) override;
    long SetSalvagedDuration(unsigned long duration) override;
    I3DInformation* Get3DInformation() override { return nullptr; }
    C3DSalvage* Get3DSalvage() override { return nullptr; }
    bool SetImp(IShot*) override { return false; }
    CRefer* GetRefer() override { return this; }
    ILoopRec* GetLoopRec() override { return this; }
    CShotMarkDelegater* ShotMark() override;

    // ILoopRec
    long RemoveHead(IClip& clip) override;
    long Finish() override;

    // IClipNotify
    bool ClipAdded(IClip* clip) override;
    bool ClipDeleted(IClip* clip) override;
    bool ClipRenamed(const std::string& oldName, const std::string& newName) override;
    bool FinishedCreating(ICreatingClip* clip) override;

    virtual CShotImp* GetShot() { return nullptr; }
    virtual bool IsSmall(CShotImp& other);
    virtual bool RemoveClip(IClip& clip);

    bool ClipLoaded(IClip& clip);
    bool ClipLoaded3D(IClip& clip);
    bool CanAdd(IClip& clip);
    bool HasClip(IClip& clip);
    bool IsTopInSameDir(IClip& clip);
    bool IsAVCI();
    bool IsMarked() const;
    long SetMark(bool mark);
    bool IsError();
    bool CanPlay();
    bool IsValidVersion();
    bool CanSalvage();
    long SalvageLastClip();
    long ResetDuration(unsigned long duration);
    long GetRealDuration(unsigned long& duration);
    long DeleteLastClip();
    // The two eyes of a 3D recording: the last two connected clips, the right-eye shot UMID,
    // the comparison of both eyes' chains, and the right eye's chain written as it is recorded.
    long GetLast2ClipInfo(std::vector<unsigned long>& slotNumbers, std::vector<std::string>& names);
    long GetRightUMID(std::string& umid) const;
    bool Is3DCommonUmidEqual(CShotImp& other);
    bool IsDifferInDuration(CShotImp& other, bool& onlyLast);
    long SetNextRelation(CCreatingClip& clip, std::string& serialNo);
    bool Add3DRightClip(IClip& clip, bool morePending);
    void UnregisterNotify(CShotImp* shot);
    bool pushBackItem(CIteminShot* item);
    bool operator<(CShotImp& other);

    // The key the holder files this shot under (never null).
    const CKey* GetKey() const { return mx_pKey.get(); }
    // The holder clears it before it lets its shots go.
    void SetRegistered(bool registered) { mx_bRegistered = registered; }
    bool IsDeleted() const { return mx_bDeleted; }
    const std::list<CIteminShot*>& GetItems() const { return mx_listItem; }
    // The holder's end: the shot stops leaving the holder and gives back the reference it
    // holds on itself while filed with clips (which may destroy it).
    void LeaveHolder();

protected:
    bool clipLoaded(IClip& clip, bool is3D);
    bool canAddClip(IClip* clip) const;
    bool appendCreatingClip(CCreatingClip& clip);
    bool appendClip(IClip& clip);
    bool insertClip(std::list<CIteminShot*>::iterator before, IClip& clip);
    bool connect(CIteminShot* prev, CIteminShot* next);
    bool createReservedUMID();
    unsigned long materialType() const;
    int lrType() const;
    void addShot();
    void updateKey();
    void takeFiledReference();
    void giveBackFiledReference();
    bool remakeConnection(unsigned long decrement, const std::string& shotUMID);
    bool isHeadRemovable() const;
    bool needDeleteLastClip(unsigned long duration);
    unsigned long getDuration();
    void dropItem(std::list<CIteminShot*>::iterator position);

    std::list<CIteminShot*> mx_listItem;
    std::unique_ptr<CKey> mx_pKey;
    bool mx_bDeleted = false;
    std::string mx_strShotUMID;
    IShotHolder& mx_holder;
    bool mx_bRegistered = true;
    bool mx_bFiledReference = false;
    unsigned long mx_ulNumber = 0;
    CCreatingClipRelation mx_CreatingClipRel;
};

// A shot's mark operations for a caller; holds one reference on the shot.
class CShotMarkDelegater {
public:
    explicit CShotMarkDelegater(CShotImp* shot);
    CShotMarkDelegater(const CShotMarkDelegater&) = delete;
    CShotMarkDelegater& operator=(const CShotMarkDelegater&) = delete;
    CShotImp* GetShot() const { return mx_pShot; }

private:
    CShotImp* mx_pShot;
};

// Thrown by a failed mark step and caught in CShotImp::SetMark.
class CMarkException {
public:
    explicit CMarkException(long code) : mx_lCode(code) {}
    long GetCode() const { return mx_lCode; }

private:
    long mx_lCode;
};

// The shot handle: unbound, or one reference on a shot.
class CShot : public IShot {
public:
    CShot() = default;
    CShot(const CShot& other);
    CShot& operator=(const CShot& other);
    ~CShot() override;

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
    // Never through a handle: 0xFFFAFFFF.
    long Divide(unsigned long count) override;
    long SetSalvagedDuration(unsigned long duration) override;
    I3DInformation* Get3DInformation() override;
    C3DSalvage* Get3DSalvage() override;
    // Binds to a shot that has a reference count (never to another handle).
    bool SetImp(IShot* shot) override;
    CRefer* GetRefer() override { return nullptr; }
    ILoopRec* GetLoopRec() override { return nullptr; }
    CShotMarkDelegater* ShotMark() override;

    bool operator==(const CShot& other) const { return mx_pShotImp == other.mx_pShotImp; }
    bool operator!=(const CShot& other) const { return mx_pShotImp != other.mx_pShotImp; }
    bool operator<(const CShot& other) const;

    static bool IsConnected(IClip& prev, IClip& next);

protected:
    void releaseRefer();

    IShot* mx_pShotImp = nullptr;
};

// The mark operations of one shot.
class CShotMark {
public:
    explicit CShotMark(IShot& shot);
    ~CShotMark();
    CShotMark(const CShotMark&) = delete;
    CShotMark& operator=(const CShotMark&) = delete;

    long SetMark(bool mark);
    bool IsMarked() const;

private:
    CShotMarkDelegater* mx_pDelegater;
};

// A shot handle that drives loop recording.
class CLoopShot : public CShot, public ILoopRec {
public:
    long RemoveHead(IClip& clip) override;
    long Finish() override;
};

}  // namespace kivo_middle_shot_manager

// The summed playable durations of the shot's loaded clips (frames); a failure leaves the sum of
// the clips before it.
extern "C" long GetShotPlayableDuration(kivo_middle_shot_manager::IShot& shot,
                                        unsigned long& duration);
