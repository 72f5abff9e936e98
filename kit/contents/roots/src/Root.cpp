// The root handle, the shared implementation and its states New, Recordable and Load.
#include <hollin/clip_status.h>
#include <hollin/location_manager.h>
#include <tarnel/root.h>
#include <wendal/file_io.h>

#include "RootImp.h"
#include "RootInfo.h"
#include "RootLog.h"

#include <new>

namespace kivo_middle_clip_manager {

// ---- CRoot

CRoot::CRoot(const CRoot& other) : CRootDelegater() { SetImp(other.mx_pImp); }

// Shares the other handle's implementation. An empty `other` is refused by SetImp, so this handle
// then keeps what it had.
CRoot& CRoot::operator=(const CRoot& other) {
    SetImp(other.mx_pImp);
    return *this;
}

CRoot::~CRoot() { releaseRefer(); }

// mx_pImp is cleared before Release, which may delete the object when the last reference goes. A
// handle already empty is left alone, so calling twice does no harm.
void CRoot::releaseRefer() {
    if (!mx_pImp) return;
    CRefer* refer = mx_pImp->GetRefer();
    if (!refer) return;
    mx_pImp = nullptr;
    refer->Release();
}

long CRoot::Initialize(const CRootAttribute& attribute) {
    CRootImp* imp = nullptr;
    try {
        // The old implementation goes before the new one is tried, so a failed Initialize leaves
        // the handle empty.
        releaseRefer();
        imp = new CRootImp;
        const long status = imp->Initialize(attribute);
        if (status != ROOT_SUCCESS) {
            imp->CRefer::Release();
            return status;
        }
        // No AddRef here: the handle takes over the reference the new object starts with, the same
        // one the failure paths give back through Release.
        mx_pImp = imp;
        return ROOT_SUCCESS;
    } catch (const std::bad_alloc&) {
        if (imp) imp->CRefer::Release();
        TARNEL_LOG_ERROR("Initialize --- Allocation Error");
        return ROOT_ERR_NO_MEMORY;
    }
}

long CRoot::Load(const CState& state) {
    try {
        return CRootDelegater::Load(state);
    } catch (const std::bad_alloc&) {
        TARNEL_LOG_ERROR("Load --- Allocation Error");
        return ROOT_ERR_NO_MEMORY;
    }
}

// The delegated Unload puts the shared implementation back in New, which other handles on it see
// too. This handle then drops its reference and becomes empty; after a failure it keeps it.
long CRoot::Unload() {
    try {
        const long status = CRootDelegater::Unload();
        if (status == ROOT_SUCCESS) releaseRefer();
        return status;
    } catch (const std::bad_alloc&) {
        TARNEL_LOG_ERROR("Unload --- Allocation Error");
        return ROOT_ERR_NO_MEMORY;
    }
}

// The other handle comes to share this implementation. An empty handle passes null to SetImp and
// is refused.
long CRoot::Clone(IRoot& other) {
    if (&other == this) return ROOT_ERR_REFUSED;
    return other.SetImp(mx_pImp) ? ROOT_SUCCESS : ROOT_ERR_REFUSED;
}

bool CRoot::SetImp(IRoot* root) {
    if (!root) {
        TARNEL_LOG_NULL("pRoot");
        return false;
    }
    if (root == mx_pImp) return true;
    // A root without a reference counter cannot be shared: CRootImp answers with itself, the
    // delegater's default is null.
    CRefer* refer = root->GetRefer();
    if (!refer) {
        TARNEL_LOG_NULL("pRefer");
        return false;
    }
    // The new reference first: the old one may be the last of some other root.
    refer->AddRef();
    releaseRefer();
    mx_pImp = root;
    return true;
}

long CRoot::InitEnv(const std::string& directory, IFileIOFactory* factory) {
    return CLocationManager::InitEnv(directory, factory);
}

long CRoot::InitEnv(const std::string& directory, unsigned long rootType,
                    const CNetworkInfo* network) {
    // Root types 4 and 8 give kind 2, 64 gives kind 3 and the rest kind 0, so a rootType of 8
    // reaches GetFactory as 2.
    const unsigned long kind = rootType == 4 || rootType == 8 ? 2 : rootType == 64 ? 3 : 0;
    IFileIOFactory* factory = CFileIOMain::GetFactory(kind, network, 32768);
    // The location manager would take a null factory for a bad argument: the medium is what
    // cannot be reached.
    if (!factory) {
        TARNEL_LOG_NULL("factory");
        return CLIP_ERR_SCAN;
    }
    const long status = CLocationManager::InitEnv(directory, factory);
    factory->Release();
    return status;
}

// ---- CRootImp

CRootImp::CRootImp() : mx_pState(new CStateRootNew(this)) {}

CRootImp::~CRootImp() {
    // Release rather than delete: the state's destructor leaves the clip table alive, while
    // Release frees it first.
    if (mx_pState) mx_pState->Release();
}

IRoot* CRootImp::getSuccessor() { return mx_pState; }

long CRootImp::Load(const CState& state) {
    if (!mx_pState) {
        TARNEL_LOG_NULL("mx_pState");
        return ROOT_ERR_NULL_POINTER;
    }
    return mx_pState->Load(state);
}

long CRootImp::Clone(IRoot&) { return ROOT_ERR_REFUSED; }

// ---- CStateRoot

CStateRoot::~CStateRoot() {
    mx_pRoot = nullptr;
    mx_pInfo = nullptr;
}

// Recordable and Load keep this refusal: once a state has a table, it must be unloaded before it
// can be initialised again.
long CStateRoot::Initialize(const CRootAttribute&) { return ROOT_ERR_REFUSED; }
long CStateRoot::Load(const CState&) { return ROOT_ERR_REFUSED; }
long CStateRoot::Initialize(const std::string&, const std::string&) { return ROOT_ERR_REFUSED; }
long CStateRoot::Initialize(const std::string&, unsigned long, const CNetworkInfo*) {
    return ROOT_ERR_REFUSED;
}

void CStateRoot::Release() {
    delete mx_pInfo;
    mx_pInfo = nullptr;
    delete this;
}

// In New the table is null, so an operation New does not override, such as GetSlotNumber, ends in
// the delegater with ROOT_ERR_NOT_AVAILABLE.
IRoot* CStateRoot::getSuccessor() { return mx_pInfo; }

void CStateRoot::changeState(CStateRoot* next) {
    if (!next) return;
    mx_pRoot->setState(next);
    delete this;
}

// ---- New

long CStateRootNew::Initialize(const CRootAttribute& attribute) {
    CRootInfo* info = nullptr;
    try {
        // A CRootInfo that throws CInitException has cleaned up after itself, so the handler has
        // nothing to delete. A bad_alloc passes through to CRoot::Initialize.
        info = new CRootInfo(mx_pRoot, attribute);
    } catch (const CInitException& failure) {
        TARNEL_LOG_ERROR("Initialize Error");
        return failure.GetCode();
    }
    CStateRoot* next;
    try {
        next = new CStateRootRecordable(mx_pRoot, info);
    } catch (...) {
        // No state owns the table yet, so it is deleted here before the exception travels on.
        delete info;
        throw;
    }
    changeState(next);
    return ROOT_SUCCESS;
}

long CStateRootNew::Load(const CState&) { return ROOT_ERR_NOT_AVAILABLE; }
long CStateRootNew::Unload() { return ROOT_ERR_NOT_AVAILABLE; }
long CStateRootNew::GetClipList(CClipIterator&) { return ROOT_ERR_NOT_AVAILABLE; }
long CStateRootNew::SetNotify(IRootNotify*) { return ROOT_ERR_NOT_AVAILABLE; }
long CStateRootNew::GetDirectory(std::string&) { return ROOT_ERR_NOT_AVAILABLE; }
long CStateRootNew::GetKivoSerialNo(std::string&) { return ROOT_ERR_NOT_AVAILABLE; }
long CStateRootNew::GetLastClip(IClip&) { return ROOT_ERR_NOT_AVAILABLE; }
long CStateRootNew::GetType(unsigned long&) { return ROOT_ERR_NOT_AVAILABLE; }
long CStateRootNew::GetClip(const std::string&, IClip&) { return ROOT_ERR_NOT_AVAILABLE; }
long CStateRootNew::GetClip(IClip&, ICondition&, ICompare*) { return ROOT_ERR_NOT_AVAILABLE; }
bool CStateRootNew::Include(IClip&) { return false; }
unsigned long CStateRootNew::GetClipCount() { return 0; }
unsigned long CStateRootNew::GetCreatingClipCount() { return 0; }

// ---- Recordable and Load

long CStateRootLoaded::Unload() {
    if (!mx_pInfo) {
        TARNEL_LOG_NULL("mx_pInfo");
        return ROOT_ERR_NULL_POINTER;
    }
    const long status = mx_pInfo->Unload();
    if (status != ROOT_SUCCESS) return status;
    // Made before the table is deleted: if this allocation throws, the state still owns the table.
    CStateRoot* next = new CStateRootNew(mx_pRoot);
    delete mx_pInfo;
    mx_pInfo = nullptr;
    changeState(next);
    return ROOT_SUCCESS;
}

long CStateRootRecordable::Load(const CState& state) {
    if (!mx_pInfo) {
        TARNEL_LOG_NULL("mx_pInfo");
        return ROOT_ERR_NULL_POINTER;
    }
    const long status = mx_pInfo->Load(state);
    // A stopped load stays in Recordable, so that a further Load can take up the remaining names.
    // Other results, ROOT_ERR_LOAD_FAILED included, move the same table into the Load state.
    // changeState deletes this object, so the answer comes from a local.
    if (status != ROOT_ERR_STOPPED) changeState(new CStateRootLoad(mx_pRoot, mx_pInfo));
    return status;
}

long CStateRootRecordable::GetClipList(CClipIterator& clips) {
    // The list is filled with what is loaded so far, for instance the last clip that
    // CRootInfo::init loads early, while the code tells the caller that the full load is still to
    // come.
    const long status = CStateRootLoaded::GetClipList(clips);
    return status == ROOT_SUCCESS ? ROOT_ERR_NOT_LOADED : status;
}

long CStateRootRecordable::GetClip(const std::string&, IClip&) { return ROOT_ERR_NOT_AVAILABLE; }
long CStateRootRecordable::GetClip(IClip&, ICondition&, ICompare*) {
    return ROOT_ERR_NOT_AVAILABLE;
}

long CStateRootLoad::Load(const CState&) { return ROOT_SUCCESS; }

}  // namespace kivo_middle_clip_manager
