// The shot manager: the entry point of the shot library. It keeps the card roots that take part
// in shots (one root object per root directory), hears from them as they load and unload, hands
// out shots (new ones for recording, the shot of a clip, the numbered list of all shots), joins
// shots that one recording left split, and salvages interrupted loop recordings.
//
// There is one manager per process (CShotManager::getImp()); CShotManager is the handle through
// which callers reach it. The first root registered while the manager has none chooses the
// holder: 3D roots file their clips into 3D shot groups, 2D roots into plain shots; while roots
// are registered every further root must be of the same dimension.
//
// Events through CNetComInterface::sendEvent: 6 with the manager's root object when InitRoot
// succeeds, 7 with the unloading root before anything else is done for it.
//
// No locking: callers use the manager from one thread at a time; the roots call Loaded and
// Unloaded synchronously from their own Load and Unload.
#pragma once

#include <derrin/shot.h>

#include <tarnel/root.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace kivo_middle_shot_manager {

using kivo_middle_clip_manager::CRootAttribute;
using kivo_middle_clip_manager::IRootNotify;

class CShotGroupHolder;
class CShotHolder;

// A clip of the chain to be joined is of a version the library cannot rewrite: the code is
// SHOT_ERR_INVALID_VERSION. IShotManager::Join lets it reach its caller.
class CJoinException {
public:
    explicit CJoinException(long code) : mx_lCode(code) {}
    long GetCode() const { return mx_lCode; }

private:
    long mx_lCode;
};

// The numbered shots of GetShotList: the manager's own shot objects, without references; valid
// until the next change of the manager's roots or shots. Whoever fills it first empties it, then
// appends; the first shot appended sets the cursor.
class CShotIterator {
public:
    CShotIterator() : mx_itCurrent(mx_listShot.end()) {}
    CShotIterator(const CShotIterator&) = delete;
    CShotIterator& operator=(const CShotIterator&) = delete;

    void Clear();
    void Append(IShot* shot);  // a null shot is not appended

    std::size_t GetCount() const { return mx_listShot.size(); }
    bool IsValid() const { return mx_itCurrent != mx_listShot.end(); }
    IShot* Get() const { return IsValid() ? *mx_itCurrent : nullptr; }
    void Next();
    void Reset();  // back to the first shot

private:
    std::list<IShot*> mx_listShot;
    std::list<IShot*>::iterator mx_itCurrent;
};

class IShotManager {
public:
    virtual ~IShotManager() = default;
    // Registers the root of the attribute's directory (one root object per directory) and binds
    // `root` to it; load and unload it through that handle. 0xFFFAFFFE: a root of the other
    // dimension, an attribute that does not match the registered root of that directory, or a
    // root that cannot be initialised; 0xFFFAFFE8: its contents folders cannot be made or read.
    virtual long InitRoot(const CRootAttribute& attribute, IRoot& root) = 0;
    // Binds `shot` to a new empty shot for recording; `shotUMID` empty or 64 characters.
    virtual long CreateShot(IShot& shot, const std::string& shotUMID) = 0;
    // Every shot with a loaded clip, numbered 1..n in head-clip order; a shot whose first clip
    // lies on a root whose type (ROOT_TYPE bits) shares no bit with the mask is left out.
    virtual long GetShotList(CShotIterator& shots, unsigned long rootTypeMask) = 0;
    // Binds `root` to the first registered root that includes the clip; -1 when none does.
    virtual long GetRootFromClip(IRoot& root, IClip& clip) = 0;
    // Binds `shot` to the shot of the clip; -1 when no shot holds it.
    virtual long GetShotFromClip(IShot& shot, IClip& clip) = 0;
    // The shot of a clip named by card serial number (may be empty), clip name and clip UMID (may
    // be empty), or the shot being recorded under them; 0xFFFAFFF3 when there is none.
    virtual long GetShot(const std::string& serialNo, const std::string& clipName,
                         const std::string& clipUMID, IShot& shot) = 0;
    // Makes one shot of shots that one recording left split: first as shots of one shot UMID
    // whose clips already carry consistent offsets, then by following the clips' next
    // connections and rewriting their relations. 0xFFFAFFED when neither succeeds. Throws
    // CJoinException when a clip of the chain is of an invalid version.
    virtual long Join(std::vector<CShot>& shots) = 0;
    // Joins and repairs loop recordings that were cut off; 0xFFFAFFEB when nothing was
    // salvaged, SHOT_ERR_INVALID_VERSION for a clip of an invalid version.
    virtual long SalvageLoopRec() = 0;
    // Drops the salvage-fail entries of 3D recordings that are no longer loaded.
    virtual long UpdateSalvageErrInfo() = 0;
};

// The process-wide manager.
class CShotManagerImp : public IShotManager, public IRootNotify {
public:
    CShotManagerImp();
    ~CShotManagerImp() override;
    CShotManagerImp(const CShotManagerImp&) = delete;
    CShotManagerImp& operator=(const CShotManagerImp&) = delete;

    long InitRoot(const CRootAttribute& attribute, IRoot& root) override;
    long CreateShot(IShot& shot, const std::string& shotUMID) override;
    long GetShotList(CShotIterator& shots, unsigned long rootTypeMask) override;
    long GetRootFromClip(IRoot& root, IClip& clip) override;
    long GetShotFromClip(IShot& shot, IClip& clip) override;
    long GetShot(const std::string& serialNo, const std::string& clipName,
                 const std::string& clipUMID, IShot& shot) override;
    long Join(std::vector<CShot>& shots) override;
    long SalvageLoopRec() override;
    long UpdateSalvageErrInfo() override;

    // IRootNotify: called by the manager's roots from their Unload and Load.
    bool Unloaded(IRoot* root, CClipIterator& clips) override;
    bool Loaded(CClipIterator& clips) override;

private:
    bool getClip(const std::string& serialNo, const std::string& clipName,
                 const std::string& clipUMID, IClip& clip);
    bool salvageLoop();
    bool salvageShot();

    std::list<IRoot*> mx_listRoot;
    std::unique_ptr<CShotHolder> mx_pShotHolder;
    std::unique_ptr<CShotGroupHolder> mx_pGroupHolder;
    IShotHolder* mx_pCurrentHolder = nullptr;
};

// The callers' handle on the process-wide manager: every operation goes to getImp().
class CShotManager : public IShotManager {
public:
    static CShotManagerImp* getImp();
    // The manager ends with the process: nothing to do.
    static void CleanUp() {}

    long InitRoot(const CRootAttribute& attribute, IRoot& root) override {
        return getImp()->InitRoot(attribute, root);
    }
    long CreateShot(IShot& shot, const std::string& shotUMID) override {
        return getImp()->CreateShot(shot, shotUMID);
    }
    long GetShotList(CShotIterator& shots, unsigned long rootTypeMask) override {
        return getImp()->GetShotList(shots, rootTypeMask);
    }
    long GetRootFromClip(IRoot& root, IClip& clip) override {
        return getImp()->GetRootFromClip(root, clip);
    }
    long GetShotFromClip(IShot& shot, IClip& clip) override {
        return getImp()->GetShotFromClip(shot, clip);
    }
    long GetShot(const std::string& serialNo, const std::string& clipName,
                 const std::string& clipUMID, IShot& shot) override {
        return getImp()->GetShot(serialNo, clipName, clipUMID, shot);
    }
    long Join(std::vector<CShot>& shots) override { return getImp()->Join(shots); }
    long SalvageLoopRec() override { return getImp()->SalvageLoopRec(); }
    long UpdateSalvageErrInfo() override { return getImp()->UpdateSalvageErrInfo(); }
};

}  // namespace kivo_middle_shot_manager
