// The shot handle, the mark operations, the loop-recording handle and the playable duration.
#include <derrin/shot.h>

#include <hollin/clip_handle.h>
#include <hollin/clip_utility.h>
#include <tarnel/root.h>

#include "ShotLog.h"

namespace kivo_middle_shot_manager {

// Gives access to shots through counted handles: copies of a handle share one implementation, hold
// a reference each and pass calls on to it. SetImp is where a binding changes, so the count is
// kept there and in the destructor. Marks and loop recording work through helper objects obtained
// from the implementation, which may be absent. The free function at the end walks a shot's clips
// and adds up their playable lengths.
CShot::CShot(const CShot& other) : IShot() {
    if (other.mx_pShotImp) SetImp(other.mx_pShotImp);
}

CShot& CShot::operator=(const CShot& other) {
    // Assigning from an unbound handle leaves the present binding in place.
    if (other.mx_pShotImp) SetImp(other.mx_pShotImp);
    return *this;
}

CShot::~CShot() { releaseRefer(); }

void CShot::releaseRefer() {
    // Drops the reference but keeps the pointer, so the caller must replace it or be on its way
    // out.
    if (mx_pShotImp && mx_pShotImp->GetRefer()) mx_pShotImp->GetRefer()->Release();
}

bool CShot::SetImp(IShot* shot) {
    if (!shot) return false;
    // Rebinding to the same shot must not touch the count: releasing first could destroy the very
    // object about to be kept.
    if (shot == mx_pShotImp) return true;
    // Fetched before the old binding is given up, so a shot without a counter leaves the handle as
    // it was.
    CRefer* refer = shot->GetRefer();
    if (!refer) {
        DERRIN_LOG("GetRefer Error");
        return false;
    }
    releaseRefer();
    refer->AddRef();
    mx_pShotImp = shot;
    return true;
}

bool CShot::operator<(const CShot& other) const {
    // std::less gives a total order even for pointers to unrelated objects, which a plain < does
    // not promise. Handles on one shot are equivalent; the order says nothing about recording
    // time.
    return std::less<const IShot*>()(mx_pShotImp, other.mx_pShotImp);
}

bool CShot::IsConnected(IClip& prev, IClip& next) { return CIteminShot::IsConnected(prev, next); }

// An unbound handle writes "mx_pShotImp is null pointer" and answers `refusal`.
#define DERRIN_FORWARD(call, refusal)    \
    do {                                 \
        if (!mx_pShotImp) {              \
            DERRIN_LOG_NULL("mx_pShotImp"); \
            return refusal;              \
        }                                \
        return mx_pShotImp->call;        \
    } while (0)

long CShot::GetClipList(CClipIterator& clips) const {
    DERRIN_FORWARD(GetClipList(clips), SHOT_ERR_NOT_ALLOWED);
}
long CShot::Delete() { DERRIN_FORWARD(Delete(), SHOT_ERR_NOT_ALLOWED); }
long CShot::AddClip(CCreatingClip& clip, IRoot* root) {
    DERRIN_FORWARD(AddClip(clip, root), SHOT_ERR_NOT_ALLOWED);
}
bool CShot::CanAddClip() const { DERRIN_FORWARD(CanAddClip(), false); }
long CShot::Clone(IShot& target) const { DERRIN_FORWARD(Clone(target), SHOT_ERR_NOT_ALLOWED); }
long CShot::GetUMID(std::string& umid) const {
    DERRIN_FORWARD(GetUMID(umid), SHOT_ERR_NOT_ALLOWED);
}
bool CShot::IsConcluded() const { DERRIN_FORWARD(IsConcluded(), false); }
bool CShot::IsSpanned() const { DERRIN_FORWARD(IsSpanned(), false); }
bool CShot::IsCreating() const { DERRIN_FORWARD(IsCreating(), false); }
long CShot::GetSize(unsigned long long& size) const {
    DERRIN_FORWARD(GetSize(size), SHOT_ERR_NOT_ALLOWED);
}
long CShot::RemoveTail(IRoot* root) { DERRIN_FORWARD(RemoveTail(root), SHOT_ERR_NOT_ALLOWED); }
long CShot::SetSalvagedDuration(unsigned long duration) {
    DERRIN_FORWARD(SetSalvagedDuration(duration), SHOT_ERR_NOT_ALLOWED);
}

#undef DERRIN_FORWARD

// Unlike the forwarded calls above, an unbound handle answers 0 here and writes no log line.
unsigned long CShot::GetClipCount() const { return mx_pShotImp ? mx_pShotImp->GetClipCount() : 0; }
unsigned long CShot::GetNumber() const { return mx_pShotImp ? mx_pShotImp->GetNumber() : 0; }
void CShot::SetNumber(unsigned long number) {
    if (mx_pShotImp) mx_pShotImp->SetNumber(number);
}
bool CShot::ClipCreated(std::vector<IClip*>& clips) {
    return mx_pShotImp && mx_pShotImp->ClipCreated(clips);
}
long CShot::Divide(unsigned long) { return SHOT_ERR_GENERAL; }
I3DInformation* CShot::Get3DInformation() {
    return mx_pShotImp ? mx_pShotImp->Get3DInformation() : nullptr;
}
C3DSalvage* CShot::Get3DSalvage() { return mx_pShotImp ? mx_pShotImp->Get3DSalvage() : nullptr; }
CShotMarkDelegater* CShot::ShotMark() { return mx_pShotImp ? mx_pShotImp->ShotMark() : nullptr; }

// ---- marks

CShotMark::CShotMark(IShot& shot) : mx_pDelegater(shot.ShotMark()) {}

CShotMark::~CShotMark() {
    // An unbound CShot supplies no delegater, and then there is nothing to release.
    if (!mx_pDelegater) return;
    // The shot is reached through the delegater, so its reference must be dropped before the
    // delegater is deleted.
    mx_pDelegater->GetShot()->Release();
    delete mx_pDelegater;
}

long CShotMark::SetMark(bool mark) {
    // A mark built on an unbound handle has no delegater: it may be destroyed, but not set or
    // queried.
    DERRIN_ASSERT(mx_pDelegater != nullptr);
    return mx_pDelegater->GetShot()->SetMark(mark);
}

bool CShotMark::IsMarked() const {
    DERRIN_ASSERT(mx_pDelegater != nullptr);
    return mx_pDelegater->GetShot()->IsMarked();
}

// ---- loop recording

long CLoopShot::RemoveHead(IClip& clip) {
    if (!mx_pShotImp) {
        DERRIN_LOG_NULL("mx_pShotImp");
        return SHOT_ERR_NOT_ALLOWED;
    }
    ILoopRec* loop = mx_pShotImp->GetLoopRec();
    // A shot may offer no loop recording. That gives the same code as an unbound handle; the log
    // text tells the two apart.
    if (!loop) {
        DERRIN_LOG_NULL("mx_pShotImp->GetLoopRec()");
        return SHOT_ERR_NOT_ALLOWED;
    }
    return loop->RemoveHead(clip);
}

long CLoopShot::Finish() {
    if (!mx_pShotImp) {
        DERRIN_LOG_NULL("mx_pShotImp");
        return SHOT_ERR_NOT_ALLOWED;
    }
    // The interface is asked for again on each call, so nothing is carried over from RemoveHead.
    ILoopRec* loop = mx_pShotImp->GetLoopRec();
    if (!loop) {
        DERRIN_LOG_NULL("mx_pShotImp->GetLoopRec()");
        return SHOT_ERR_NOT_ALLOWED;
    }
    return loop->Finish();
}

}  // namespace kivo_middle_shot_manager

extern "C" long GetShotPlayableDuration(kivo_middle_shot_manager::IShot& shot,
                                        unsigned long& duration) {
    using namespace kivo_middle_clip_manager;
    duration = 0;
    CClipIterator clips;
    long status = shot.GetClipList(clips);
    if (status != 0) return status;
    for (; clips.IsValid(); clips.Next()) {
        CClip clip;
        // A failed clone is reported as SHOT_ERR_GENERAL, whereas the other failures here pass on
        // the code they received.
        if (clips.Get()->Clone(clip) != 0) return kivo_middle_shot_manager::SHOT_ERR_GENERAL;
        unsigned long playable = 0;
        status = GetClipPlayableDuration(clip, playable);
        // A failure keeps the sum so far: after clips of 100 and 50 a failing third leaves 150, so
        // callers must check the status before using duration. An empty list succeeds with 0.
        if (status != 0) return status;
        duration += playable;
    }
    return 0;
}
