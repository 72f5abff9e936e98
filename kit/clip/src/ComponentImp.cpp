// The base of every metadata item: its references also count on its owner, until the owner
// lets it go.
#include <hollin/refer.h>

namespace kivo_middle_clip_manager {

CComponentImp::CComponentImp(CRefer& parent) : mx_pParent(&parent), mx_bAccess(true) {}

CComponentImp::~CComponentImp() = default;

void CComponentImp::AddRef() {
    CRefer::AddRef();
    if (mx_pParent) mx_pParent->AddRef();
}

void CComponentImp::Release() {
    // The parent is taken first: the item may be gone after its own release.
    CRefer* parent = mx_pParent;
    CRefer::Release();
    if (parent) parent->Release();
}

void CComponentImp::ReleaseImp() {
    const unsigned long long handles = getCount() - 1 - referencesWithoutOwner();
    if (mx_pParent) {
        for (unsigned long long i = 0; i < handles; ++i) mx_pParent->Release();
    }
    mx_pParent = nullptr;
    CRefer::Release();
}

void CComponentImp::ForbidAccess() { mx_bAccess = false; }
bool CComponentImp::CanAccess() { return mx_bAccess; }
bool CComponentImp::isPermitted() { return CanAccess(); }

}  // namespace kivo_middle_clip_manager
