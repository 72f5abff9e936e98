// The shared root implementation and its three states. CRootImp holds one state object and
// hands it every operation; a state answers itself or hands on to the clip table it owns.
#pragma once

#include <hollin/refer.h>
#include <tarnel/root.h>

#include <string>

namespace kivo_middle_clip_manager {

class CRootInfo;
class CStateRoot;

class CRootImp : public CRootDelegater, public CRefer {
public:
    CRootImp();  // starts in New
    ~CRootImp() override;

    long Load(const CState& state) override;
    long Clone(IRoot& other) override;  // -1: only handles share an implementation
    CRefer* GetRefer() override { return this; }

    // The state machine's switch: the owner now answers through `next`.
    void setState(CStateRoot* next) { mx_pState = next; }

protected:
    IRoot* getSuccessor() override;

private:
    CStateRoot* mx_pState;
};

class CStateRoot : public CRootDelegater {
public:
    CStateRoot(CRootImp* root, CRootInfo* info) : mx_pRoot(root), mx_pInfo(info) {}
    // Deletes neither the owner nor the table.
    ~CStateRoot() override;

    long Initialize(const CRootAttribute& attribute) override;
    long Load(const CState& state) override;
    // Forms no caller uses: refusals.
    virtual long Initialize(const std::string& directory, const std::string& serialNo);
    virtual long Initialize(const std::string& directory, unsigned long rootType,
                            const CNetworkInfo* network);

    // Deletes the table, then this state.
    void Release();

protected:
    IRoot* getSuccessor() override;
    // The owner answers through `next` from now on and this state is deleted: nothing of
    // `this` may be touched afterwards.
    void changeState(CStateRoot* next);

    CRootImp* mx_pRoot;
    CRootInfo* mx_pInfo;
};

class CStateRootNew : public CStateRoot {
public:
    explicit CStateRootNew(CRootImp* root) : CStateRoot(root, nullptr) {}
    using CStateRoot::Initialize;

    long Initialize(const CRootAttribute& attribute) override;
    long Load(const CState& state) override;
    long Unload() override;
    long GetClipList(CClipIterator& clips) override;
    long SetNotify(IRootNotify* notify) override;
    long GetDirectory(std::string& directory) override;
    long GetKivoSerialNo(std::string& serialNo) override;
    long GetLastClip(IClip& clip) override;
    long GetType(unsigned long& type) override;
    long GetClip(const std::string& name, IClip& clip) override;
    long GetClip(IClip& clip, ICondition& condition, ICompare* compare) override;
    bool Include(IClip& clip) override;
    unsigned long GetClipCount() override;
    unsigned long GetCreatingClipCount() override;
};

// Shared by Recordable and Load: Unload deletes the table and returns to New.
class CStateRootLoaded : public CStateRoot {
public:
    using CStateRoot::CStateRoot;
    long Unload() override;
};

class CStateRootRecordable : public CStateRootLoaded {
public:
    using CStateRootLoaded::CStateRootLoaded;
    long Load(const CState& state) override;
    long GetClipList(CClipIterator& clips) override;
    long GetClip(const std::string& name, IClip& clip) override;
    long GetClip(IClip& clip, ICondition& condition, ICompare* compare) override;
};

class CStateRootLoad : public CStateRootLoaded {
public:
    using CStateRootLoaded::CStateRootLoaded;
    long Load(const CState& state) override;
};

}  // namespace kivo_middle_clip_manager
