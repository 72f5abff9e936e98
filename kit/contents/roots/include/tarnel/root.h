// The card-root interface IRoot, the types that cross it, and the root handle CRoot.
//
// A root is one contents folder (see root_attribute.h). CRoot::Initialize builds the root's
// shared implementation, which answers every operation according to its state: New (nothing
// known), Recordable (every clip name known, only the clip of the last-clip record loaded, so
// recording may start) and Load (every clip loaded). Handles share the implementation through a
// reference count; the last handle to go takes the implementation and its clips with it.
//
// One caller at a time per root; only the shared count is guarded, so handles of one root may be
// copied and dropped on different threads.
#pragma once

#include <tarnel/root_attribute.h>
#include <tarnel/root_status.h>

#include <cstddef>
#include <list>
#include <string>

class CNetworkInfo;
class IFileIOFactory;

namespace kivo_middle_clip_manager {

class CCreatingClip;
class CCreatingCopyClip;
class CLocationManager;
class CRefer;
class IClip;
class IRoot;

// A list of clips with a cursor. Whoever fills it first empties it, then appends; the first
// clip appended sets the cursor. The clips stay the root's and are valid until they leave it.
class CClipIterator {
public:
    CClipIterator() : mx_itCurrent(mx_listClip.end()) {}
    CClipIterator(const CClipIterator&) = delete;
    CClipIterator& operator=(const CClipIterator&) = delete;

    void Clear();
    void Append(IClip* clip);  // a null clip is not appended

    std::size_t GetCount() const { return mx_listClip.size(); }
    bool IsValid() const { return mx_bValid && mx_itCurrent != mx_listClip.end(); }
    IClip* Get() const { return IsValid() ? *mx_itCurrent : nullptr; }
    void Next();
    void Reset();  // back to the first clip

private:
    std::list<IClip*> mx_listClip;
    std::list<IClip*>::iterator mx_itCurrent;
    bool mx_bValid = false;
};

// The caller's control of a load: asked before each clip; true ends the load.
class CState {
public:
    virtual ~CState() = default;
    virtual bool IsStopRequested() const { return false; }
};

class ICondition {
public:
    virtual ~ICondition() = default;
    virtual bool IsMatch(IClip& clip) = 0;
};

class ICompare {
public:
    virtual ~ICompare() = default;
    virtual bool IsLessThan(IClip& a, IClip& b) = 0;
};

// The root's one observer. Results are not looked at.
class IRootNotify {
public:
    // The root is about to forget these clips.
    virtual bool Unloaded(IRoot* root, CClipIterator& clips) = 0;
    // These clips have been loaded.
    virtual bool Loaded(CClipIterator& clips) = 0;
    virtual ~IRootNotify() = default;
};

class IRoot {
public:
    virtual long Initialize(const CRootAttribute& attribute) = 0;
    virtual long Load(const CState& state) = 0;
    virtual long Unload() = 0;
    // The loaded clips, by creation date and then name.
    virtual long GetClipList(CClipIterator& clips) = 0;
    // Starts recording a clip in this root: `umid` null for a new one, `name` null for a new one.
    virtual long CreateClip(CCreatingClip& clip, const unsigned char* umid,
                            const std::string* name) = 0;
    // Starts recording a clip in this root and `other` at once.
    virtual long CreateClip(CCreatingClip& clip, IRoot& other, const unsigned char* umid) = 0;
    virtual long CreateCopyClip(IClip& source, CCreatingCopyClip& copy) = 0;
    virtual long SetNotify(IRootNotify* notify) = 0;
    virtual long GetDirectory(std::string& directory) = 0;
    virtual long GetKivoSerialNo(std::string& serialNo) = 0;
    virtual long Clone(IRoot& other) = 0;
    virtual long GetLastClip(IClip& clip) = 0;
    virtual bool Include(IClip& clip) = 0;
    virtual long GetClip(const std::string& name, IClip& clip) = 0;
    virtual long GetClip(IClip& clip, ICondition& condition, ICompare* compare) = 0;
    virtual long GetType(unsigned long& type) = 0;
    virtual long GetRightLeft(unsigned long& rightLeft) = 0;
    virtual long GetSlotNumber(unsigned long& slot) = 0;
    virtual IFileIOFactory* GetFileIOFactory() = 0;
    virtual unsigned long GetClipCount() = 0;
    virtual unsigned long GetCreatingClipCount() = 0;
    // Saves a clip of another root in that root and this one.
    virtual long SaveOtherClip(IClip& clip) = 0;
    virtual bool EqualAttribute(const CRootAttribute& attribute) = 0;
    virtual long Initialize3DRightClip(IClip& left, IClip& right) = 0;
    virtual bool Has2DClips() = 0;
    virtual bool SetImp(IRoot* root) = 0;
    virtual CRefer* GetRefer() = 0;
    virtual ~IRoot() = default;
    // The second half of a two-root CreateClip, asked of the other root.
    virtual long createClip(CCreatingClip& clip, CLocationManager& caller,
                            const unsigned char* umid) = 0;
};

// Hands every operation on to getSuccessor(); with no successor it logs "getSuccessor() is null
// pointer" and answers 0xFFFBFFFB (null, 0 or false where the result is not a status).
class CRootDelegater : public IRoot {
public:
    long Initialize(const CRootAttribute& attribute) override;
    long Load(const CState& state) override;
    long Unload() override;
    long GetClipList(CClipIterator& clips) override;
    long CreateClip(CCreatingClip& clip, const unsigned char* umid,
                    const std::string* name) override;
    long CreateClip(CCreatingClip& clip, IRoot& other, const unsigned char* umid) override;
    long CreateCopyClip(IClip& source, CCreatingCopyClip& copy) override;
    long SetNotify(IRootNotify* notify) override;
    long GetDirectory(std::string& directory) override;
    long GetKivoSerialNo(std::string& serialNo) override;
    long Clone(IRoot& other) override;
    long GetLastClip(IClip& clip) override;
    bool Include(IClip& clip) override;
    long GetClip(const std::string& name, IClip& clip) override;
    long GetClip(IClip& clip, ICondition& condition, ICompare* compare) override;
    long GetType(unsigned long& type) override;
    long GetRightLeft(unsigned long& rightLeft) override;
    long GetSlotNumber(unsigned long& slot) override;
    IFileIOFactory* GetFileIOFactory() override;
    unsigned long GetClipCount() override;
    unsigned long GetCreatingClipCount() override;
    long SaveOtherClip(IClip& clip) override;
    bool EqualAttribute(const CRootAttribute& attribute) override;
    long Initialize3DRightClip(IClip& left, IClip& right) override;
    bool Has2DClips() override;
    // Neither forwards: false and null.
    bool SetImp(IRoot* root) override;
    CRefer* GetRefer() override;
    long createClip(CCreatingClip& clip, CLocationManager& caller,
                    const unsigned char* umid) override;

protected:
    virtual IRoot* getSuccessor() = 0;
};

// The root handle: empty, or one reference of a root implementation.
class CRoot : public CRootDelegater {
public:
    CRoot() = default;
    // Shares the other handle's root (an empty source leaves this handle empty).
    CRoot(const CRoot& other);
    CRoot& operator=(const CRoot& other);
    ~CRoot() override;

    // Builds a new root; on failure the handle is left empty.
    long Initialize(const CRootAttribute& attribute) override;
    long Load(const CState& state) override;
    // On success the handle is left empty.
    long Unload() override;
    // -1 into itself or when `other` refuses the root.
    long Clone(IRoot& other) override;
    // Binds this handle to a root implementation (never to another handle).
    bool SetImp(IRoot* root) override;

    bool operator==(const CRoot& other) const { return mx_pImp == other.mx_pImp; }
    bool operator!=(const CRoot& other) const { return mx_pImp != other.mx_pImp; }

    // Makes the contents folders of both clip formats under `directory`.
    static long InitEnv(const std::string& directory, IFileIOFactory* factory);
    // The same with a factory for the root type: medium kind 2 for types 4 and 8, kind 3 for
    // 64, kind 0 otherwise. 0xFFFCFFEB when the file layer serves no such medium.
    static long InitEnv(const std::string& directory, unsigned long rootType,
                        const CNetworkInfo* network);

protected:
    IRoot* getSuccessor() override { return mx_pImp; }
    void releaseRefer();

private:
    IRoot* mx_pImp = nullptr;
};

// The library's clip order: creation date, then name (byte-wise); a clip whose date or name
// cannot be read comes after the others.
class CClipCompare {
public:
    static bool IsLessThan(IClip& a, IClip& b);
};

}  // namespace kivo_middle_clip_manager
