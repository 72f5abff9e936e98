// A clip's place in a shot. The connection views read and write one of the three connections
// (top, previous, next) of one clip's relation; CIteminShot wraps one clip of a shot and writes
// its relation while a shot is recorded, extended, cut, divided or re-keyed; CKey is the text
// under which a holder files a shot.
//
// A connection names a clip by clip name, UMID and card serial number. A long-GOP clip's
// connections store the UMID alone; a clip on a medium without serial number stores the empty
// serial number, which means "the card of the clip that holds the connection".
//
// No locking: an item and its views are used by the one thread working on the owning shot.
#pragma once

#include <derrin/relation_holder.h>

#include <memory>
#include <string>
#include <utility>

namespace kivo_middle_clip_manager {
class CCreatingClip;
class ICreatingClip;
class IClipNotify;
}  // namespace kivo_middle_clip_manager

namespace kivo_middle_shot_manager {

using kivo_middle_clip_manager::CCreatingClip;
using kivo_middle_clip_manager::IClipNotify;
using kivo_middle_clip_manager::ICreatingClip;

// One connection's data copied from a clip.
class CRelationInfo {
public:
    // UMID, name and serial number of the clip, in this order (the first failure is answered);
    // on success valid, and the offset kept when it is not 0.
    long Set(IClip& clip, unsigned long offset);
    // The recording's right-eye UMID and name with the given serial number.
    long Set(CCreatingClip& clip, const std::string& serialNo);

    bool mx_bValid = false;
    std::string mx_strClipName;
    std::string mx_strClipUMID;
    std::string mx_strKivoSerialNo;
    unsigned long mx_ulOffset = 0;
};

// The top, previous and next end points of a chain being recorded.
class CCreatingClipRelation {
public:
    bool HaveNextRelation() const { return mx_next.mx_bValid; }

    CRelationInfo mx_top;
    CRelationInfo mx_prev;
    CRelationInfo mx_next;
};

class CTopConnection;

// One connection of one clip's relation, built for one operation.
class CConnection {
public:
    explicit CConnection(IClip& clip);
    virtual ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    virtual long SetUMID(const std::string& umid) = 0;
    virtual long GetUMID(std::string& umid) = 0;
    virtual long Clear() = 0;

    bool IsValid() const { return mx_pRelation->IsValid(); }
    CRelation& getRelation() { return mx_pRelation->GetRelation(); }

    // Long GOP: nothing stored, an empty name read.
    long SetName(const std::string& name);
    long GetName(std::string& name);
    // Long GOP or a clip without serial number: the empty text read; long GOP: nothing stored,
    // a clip without serial number stores the empty text whatever is given.
    long GetKivoSerialNo(std::string& serialNo);
    long SetKivoSerialNo(const std::string& serialNo);

    // Whether this connection names `clip`; `serialNo` is the holding clip's own card.
    bool IsConnected(IClip& clip, const std::string& serialNo);

    // Makes this connection name the source: -1 when it already names another UMID.
    long Set(IClip& clip);
    long Set(CRelationInfo& info);
    long Set(CTopConnection& top);

protected:
    virtual long setName(const std::string& name) = 0;
    virtual long getName(std::string& name) = 0;
    virtual long setKivoSerialNo(const std::string& serialNo) = 0;
    virtual long getKivoSerialNo(std::string& serialNo) = 0;

private:
    std::unique_ptr<CRelationHolder> mx_pRelation;
    bool mx_bNoSerial = false;
    bool mx_bLongGop = false;
};

class CTopConnection : public CConnection {
public:
    using CConnection::CConnection;
    long SetUMID(const std::string& umid) override;
    long GetUMID(std::string& umid) override;
    long Clear() override;  // -1: the top is never cleared alone

protected:
    long setName(const std::string& name) override;
    long getName(std::string& name) override;
    long setKivoSerialNo(const std::string& serialNo) override;
    long getKivoSerialNo(std::string& serialNo) override;
};

class CPrevConnection : public CConnection {
public:
    using CConnection::CConnection;
    long SetUMID(const std::string& umid) override;
    long GetUMID(std::string& umid) override;
    long Clear() override;

protected:
    long setName(const std::string& name) override;
    long getName(std::string& name) override;
    long setKivoSerialNo(const std::string& serialNo) override;
    long getKivoSerialNo(std::string& serialNo) override;
};

class CNextConnection : public CConnection {
public:
    using CConnection::CConnection;
    long SetUMID(const std::string& umid) override;
    long GetUMID(std::string& umid) override;
    long Clear() override;

protected:
    long setName(const std::string& name) override;
    long getName(std::string& name) override;
    long setKivoSerialNo(const std::string& serialNo) override;
    long getKivoSerialNo(std::string& serialNo) override;
};

// The key of a shot: first + "_" + mark + "_" + second.
class CKey : public std::string {
public:
    enum Type { TOP_CARD = 0, TOP_OTHER = 1, SELF_NO_RELATION = 2, SELF_RELATION = 3 };

    CKey() = default;
    CKey(const std::string& first, const std::string& second, Type type);

    static char getMarkString(Type type);
    // (prefix, prefix + "z"): the bounds of every key that begins with a clip name.
    static std::pair<std::string, std::string> EqualRange(const std::string& prefix);
    // Each the empty key when it cannot be made.
    static CKey GetTopKey(IClip& clip);
    static CKey GetSelfKey(IClip& clip);
    static CKey GetKey(IClip& clip);
};

// One clip of a shot: a clone of a loaded clip, or the caller's clip being recorded.
class CIteminShot {
public:
    explicit CIteminShot(IClip* clip);
    explicit CIteminShot(ICreatingClip* clip);
    ~CIteminShot();
    CIteminShot(const CIteminShot&) = delete;
    CIteminShot& operator=(const CIteminShot&) = delete;

    // Null when the item cannot be made or ends up with no clip.
    static CIteminShot* GetNewItem(IClip* clip);
    // `clip` must not be null; null when its name cannot be read.
    static CIteminShot* GetNewCreatingItem(CCreatingClip* clip);
    static void Release(CIteminShot* item);

    // The recorded clip has been registered: the item takes a clone of it when the UMIDs agree.
    bool Created(IClip* clip);

    IClip* GetClip() const;
    bool IsCreatingItem() const { return !mx_pLoadedClip; }
    bool IsSameClip(ICreatingClip* clip) const;
    void RegisterNotify(IClipNotify* notify);
    void UnregisterNotify(IClipNotify* notify);
    long Save();
    long Update();
    bool NeedsSave() const { return mx_bNeedSave; }
    void SetNeedSave() { mx_bNeedSave = true; }
    void ClearNeedSave() { mx_bNeedSave = false; }

    bool HasRelation() const;
    unsigned long GetNextOffset() const;
    long GetShotID(std::string& id) const;
    bool IsFirstClip() const;
    bool IsLastClip() const;
    bool IsSpanned() const;
    bool IsMarked() const;
    bool IsAVCI();

    bool IsSameClip(IClip* clip) const;
    // Both clips lie in the same directory; false when either has no location identity.
    bool IsInSameDir(IClip& clip);
    bool IsDurationEqual(const CIteminShot& item) const;
    bool IsOffsetEqual(const CIteminShot& item) const;
    bool IsCommonUMIDEqual(const CIteminShot& item) const;
    bool Include(const CIteminShot& item) const;
    bool include(unsigned long begin, unsigned long end, unsigned long pos) const;
    bool operator<(const CIteminShot& item) const;
    bool IsBefore(IClip* clip) const;
    bool IsExclusive(IClip* clip) const;
    bool MatchProxy(IClip& clip) const;
    bool CanAddNext(IClip* clip, bool force) const;
    static bool IsConnected(IClip& prev, IClip& next);
    bool IsConnected(const CIteminShot* next) const;

    long SetMark(bool mark);
    long SetTop();
    long DeleteNextClip();
    long SetNextClip(CIteminShot* item);
    long SetPrevClip(CIteminShot* item);
    long SetTopClip(CIteminShot* item);
    long CreateRelation(std::string& shotUMID, CCreatingClipRelation& relation);
    long CreateRelation(unsigned long offset, CIteminShot* item);
    long CreateTopRelation(const std::string& shotUMID, CCreatingClipRelation& relation);
    long CreateTopRelation(const std::string& shotUMID);
    long DecrementOffset(unsigned long decrement, const std::string& shotUMID);
    bool ResetClip(unsigned long end, bool& relationDeleted);
    // Deletes the clip's relation, stops `notify`, hands the clip to `out` and frees the item.
    long RemoveFromShot(IClipNotify* notify, IClip& out);

private:
    static IClip* getNewClip(IClip* clip);
    long checkItem(CIteminShot* item, const char* function) const;

    IClip* mx_pLoadedClip = nullptr;
    CCreatingClip* mx_pCreatingClip = nullptr;
    bool mx_bNeedSave = false;
};

}  // namespace kivo_middle_shot_manager
