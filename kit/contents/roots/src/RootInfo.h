// The clip table of one initialised root: every clip name of its contents folders, one clip
// object per name once made, the clips being recorded or copied into it, its one observer and
// its last-clip record.
#pragma once

#include <hollin/clip.h>
#include <hollin/clip_handle.h>
#include <hollin/file_mapper.h>
#include <tarnel/root.h>

#include <list>
#include <map>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager {

// One clip of the table: loaded at most once, reported to the observer at most once.
class CClipinRoot : public CClip {
public:
    // A clip of the name, not loaded; when it cannot be made it counts as loaded with -1.
    CClipinRoot(const CClipName& name, bool noAV);
    // Shares `clip`, loaded and reported.
    explicit CClipinRoot(IClip* clip);

    bool isLoaded() const { return mx_nLoadState == 1; }
    void setLoad() { mx_nLoadState = 1; }
    bool isNotified() const { return mx_bNotified; }
    void setNotified() { mx_bNotified = true; }
    // The first call loads; later calls answer the first call's result.
    long Load() override;

private:
    int mx_nLoadState;
    bool mx_bNotified;
    long mx_lLoadResult;
};

// Ends a load with its code.
class CLoadException {
public:
    explicit CLoadException(long code) : mx_lCode(code) {}
    long GetCode() const { return mx_lCode; }

private:
    long mx_lCode;
};

// Leaves the table's constructor with the code of its failed initialisation.
class CInitException {
public:
    explicit CInitException(long code) : mx_lCode(code) {}
    long GetCode() const { return mx_lCode; }

private:
    long mx_lCode;
};

class CRootInfo : public IClipNotify, public IRoot {
public:
    static const std::string mxs_strVersion;

    // Throws CInitException when the root cannot be initialised.
    CRootInfo(IRoot* owner, const CRootAttribute& attribute);
    ~CRootInfo() override;
    CRootInfo(const CRootInfo&) = delete;
    CRootInfo& operator=(const CRootInfo&) = delete;

    bool ClipAdded(IClip* clip) override;
    bool ClipDeleted(IClip* clip) override;
    bool ClipRenamed(const std::string& from, const std::string& to) override;
    bool FinishedCreating(ICreatingClip* clip) override;

    long SetNotify(IRootNotify* notify) override;
    long GetLastClip(IClip& clip) override;
    long Load(const CState& state) override;
    long GetClipList(CClipIterator& clips) override;
    long Unload() override;
    long CreateClip(CCreatingClip& clip, const unsigned char* umid,
                    const std::string* name) override;
    long CreateClip(CCreatingClip& clip, IRoot& other, const unsigned char* umid) override;
    long CreateCopyClip(IClip& source, CCreatingCopyClip& copy) override;
    bool Include(IClip& clip) override;
    long GetClip(const std::string& name, IClip& clip) override;
    long GetClip(IClip& clip, ICondition& condition, ICompare* compare) override;
    IFileIOFactory* GetFileIOFactory() override;
    unsigned long GetClipCount() override;
    unsigned long GetCreatingClipCount() override;
    long SaveOtherClip(IClip& clip) override;
    long Clone(IRoot& other) override;
    long Initialize(const CRootAttribute& attribute) override;
    long GetDirectory(std::string& directory) override;
    long GetKivoSerialNo(std::string& serialNo) override;
    long GetType(unsigned long& type) override;
    long GetRightLeft(unsigned long& rightLeft) override;
    long GetSlotNumber(unsigned long& slot) override;
    bool EqualAttribute(const CRootAttribute& attribute) override;
    bool SetImp(IRoot* root) override;
    CRefer* GetRefer() override;
    long Initialize3DRightClip(IClip& left, IClip& right) override;
    bool Has2DClips() override;
    long createClip(CCreatingClip& clip, CLocationManager& caller,
                    const unsigned char* umid) override;

private:
    using ClipMap = std::map<std::string, CClipinRoot*>;

    long init();
    CClipinRoot* addNewClip(const CClipName& name);
    // Registers this table with a clip started in the root and keeps it in the creating list.
    long followCreating(CCreatingClip& clip);
    void notifyLoaded();
    bool passesFilter(IClip& clip);
    CClipinRoot* latestClip();
    // Unregisters from every table clip and deletes it.
    void deleteTable(bool unload);

    // The last-clip record.
    bool getLastClipName(std::string& name);
    void writeLastClip(IClip* clip, bool recomputeNumber);
    bool repairLastClip();

    IRootNotify* mx_pRootNotify = nullptr;
    IRoot* mx_pOwner;
    CLocationManager* mx_pLocation = nullptr;
    CRootAttribute* mx_pAttribute = nullptr;
    bool mx_bLoadNotified = false;
    std::vector<CClipName> mx_vecClipName;
    ClipMap mx_mapClip;
    std::list<CCreatingClip*> mx_listCreating;
    std::vector<IClip*> mx_vecOtherClip;
    std::string mx_strVersion;
    unsigned long mx_ulNextNumber = 1;
    bool mx_bHas2DClips = false;
};

}  // namespace kivo_middle_clip_manager
