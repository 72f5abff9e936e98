// Forwarding of every root operation to the successor, and the clip list.
#include <tarnel/root.h>

#include "RootLog.h"

namespace kivo_middle_clip_manager {

// ---- CClipIterator

void CClipIterator::Clear() {
    // The list holds borrowed pointers, so the clips themselves live on. Clearing invalidates the
    // old cursor, which is therefore set again.
    mx_listClip.clear();
    mx_itCurrent = mx_listClip.end();
    mx_bValid = false;
}

// Null is ignored. The first clip sets the cursor through Reset and later ones leave it, so after
// appending A, B and C a walk starts at A.
void CClipIterator::Append(IClip* clip) {
    if (!clip) return;
    mx_listClip.push_back(clip);
    if (!mx_bValid) Reset();
}

void CClipIterator::Next() {
    // Stepping an iterator past the end is undefined, so an exhausted or empty list stays where it
    // is.
    if (IsValid()) ++mx_itCurrent;
}

// On an empty list begin equals end, so the cursor must not be read; the flag records that.
void CClipIterator::Reset() {
    mx_itCurrent = mx_listClip.begin();
    mx_bValid = !mx_listClip.empty();
}

// ---- CRootDelegater

// Forwards to the successor, or logs under the operation's name and answers `fallback`.
#define TARNEL_FORWARD(fallback, call)                     \
    do {                                                   \
        IRoot* successor = getSuccessor();                 \
        if (!successor) {                                  \
            TARNEL_LOG_NULL_AT(__func__, "getSuccessor()"); \
            return (fallback);                             \
        }                                                  \
        return successor->call;                            \
    } while (0)

// getSuccessor is virtual: CRootImp answers with its state and a state with its clip table, so a
// call runs down that chain until a class overrides the operation.
long CRootDelegater::Initialize(const CRootAttribute& attribute) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, Initialize(attribute));
}
long CRootDelegater::Load(const CState& state) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, Load(state));
}
long CRootDelegater::Unload() { TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, Unload()); }
long CRootDelegater::GetClipList(CClipIterator& clips) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, GetClipList(clips));
}
long CRootDelegater::CreateClip(CCreatingClip& clip, const unsigned char* umid,
                                const std::string* name) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, CreateClip(clip, umid, name));
}
long CRootDelegater::CreateClip(CCreatingClip& clip, IRoot& other, const unsigned char* umid) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, CreateClip(clip, other, umid));
}
long CRootDelegater::CreateCopyClip(IClip& source, CCreatingCopyClip& copy) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, CreateCopyClip(source, copy));
}
long CRootDelegater::SetNotify(IRootNotify* notify) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, SetNotify(notify));
}
long CRootDelegater::GetDirectory(std::string& directory) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, GetDirectory(directory));
}
long CRootDelegater::GetKivoSerialNo(std::string& serialNo) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, GetKivoSerialNo(serialNo));
}
long CRootDelegater::Clone(IRoot& other) { TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, Clone(other)); }
long CRootDelegater::GetLastClip(IClip& clip) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, GetLastClip(clip));
}
// A missing successor answers false, which the caller cannot tell from a clip that lies outside
// the root.
bool CRootDelegater::Include(IClip& clip) { TARNEL_FORWARD(false, Include(clip)); }
long CRootDelegater::GetClip(const std::string& name, IClip& clip) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, GetClip(name, clip));
}
long CRootDelegater::GetClip(IClip& clip, ICondition& condition, ICompare* compare) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, GetClip(clip, condition, compare));
}
long CRootDelegater::GetType(unsigned long& type) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, GetType(type));
}
// New overrides neither this nor GetSlotNumber: before Initialize the state has no table, so the
// call ends in the fallback and the out-parameter keeps its value.
long CRootDelegater::GetRightLeft(unsigned long& rightLeft) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, GetRightLeft(rightLeft));
}
long CRootDelegater::GetSlotNumber(unsigned long& slot) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, GetSlotNumber(slot));
}
// Null before Initialize, so callers must test the result.
IFileIOFactory* CRootDelegater::GetFileIOFactory() {
    TARNEL_FORWARD(nullptr, GetFileIOFactory());
}
// A root without a table thus looks the same as an empty one.
unsigned long CRootDelegater::GetClipCount() { TARNEL_FORWARD(0UL, GetClipCount()); }
unsigned long CRootDelegater::GetCreatingClipCount() {
    TARNEL_FORWARD(0UL, GetCreatingClipCount());
}
long CRootDelegater::SaveOtherClip(IClip& clip) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, SaveOtherClip(clip));
}
bool CRootDelegater::EqualAttribute(const CRootAttribute& attribute) {
    TARNEL_FORWARD(false, EqualAttribute(attribute));
}
long CRootDelegater::Initialize3DRightClip(IClip& left, IClip& right) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, Initialize3DRightClip(left, right));
}
bool CRootDelegater::Has2DClips() { TARNEL_FORWARD(false, Has2DClips()); }
// Not forwarded: CRoot overrides it to take on an implementation, and the links below a handle
// refuse.
bool CRootDelegater::SetImp(IRoot*) { return false; }
// CRootImp overrides this; the null here makes CRoot::SetImp turn down a state or another
// uncounted root.
CRefer* CRootDelegater::GetRefer() { return nullptr; }
// The second root's half of recording into two roots: the leading CRootInfo calls it on `other`
// with its own location manager, and the call travels down to that root's table.
long CRootDelegater::createClip(CCreatingClip& clip, CLocationManager& caller,
                                const unsigned char* umid) {
    TARNEL_FORWARD(ROOT_ERR_NOT_AVAILABLE, createClip(clip, caller, umid));
}

#undef TARNEL_FORWARD

}  // namespace kivo_middle_clip_manager
