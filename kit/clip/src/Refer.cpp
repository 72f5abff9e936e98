// Reference counts and guarded values of the clip model.
#include <hollin/clip_status.h>
#include <hollin/refer.h>

namespace kivo_middle_clip_manager {

// Counts the holders of a shared object under a mutex and deletes it on the last release; beside
// that, it reads and writes optional values behind an access check. A new object already counts
// its creator as a holder. The typed get and set overloads go through two templates, so the order
// of checks is the same for each value type.
CRefer::CRefer() : mx_ulCount(1) {}

CRefer::~CRefer() = default;

void CRefer::AddRef() {
    Mutex::Guard guard(mx_mutex);
    ++mx_ulCount;
}

// The choice is made under the lock, but the delete waits until the guard's block has ended, since
// the mutex goes with the object and must be unlocked first. A count of 2 drops to 1; the next
// call deletes, so the object must come from new.
void CRefer::Release() {
    bool last = false;
    {
        Mutex::Guard guard(mx_mutex);
        if (mx_ulCount <= 1) {
            last = true;
        } else {
            --mx_ulCount;
        }
    }
    if (last) delete this;
}

unsigned long long CRefer::getCount() {
    Mutex::Guard guard(mx_mutex);
    return mx_ulCount;
}

namespace {

// Access is tested before presence, so a refused caller gets CLIP_ERR_ACCESS even for an unset
// value. On either error out keeps what it held.
template <class T, class Out>
long getValue(CSubstitute& guard, CValue<T>& value, Out& out) {
    if (!guard.isPermittedToGet()) return CLIP_ERR_ACCESS;
    if (!value.IsSet()) return CLIP_ERR_NOT_SET;
    out = value.Get();
    return CLIP_SUCCESS;
}

template <class T, class In>
long setValue(CSubstitute& guard, CValue<T>& value, const In& in) {
    if (!guard.isPermittedToSet()) return CLIP_ERR_ACCESS;
    value.Set(in);
    return CLIP_SUCCESS;
}

}  // namespace

long CSubstitute::get(CValue<unsigned long>& value, unsigned long& out) {
    return getValue(*this, value, out);
}
long CSubstitute::get(CValue<unsigned long long>& value, unsigned long long& out) {
    return getValue(*this, value, out);
}
long CSubstitute::get(CValue<double>& value, double& out) { return getValue(*this, value, out); }
long CSubstitute::get(CValue<std::string>& value, std::string& out) {
    return getValue(*this, value, out);
}
long CSubstitute::get(CValue<bool>& value, bool& out) { return getValue(*this, value, out); }

long CSubstitute::set(CValue<unsigned long>& value, unsigned long in) {
    return setValue(*this, value, in);
}
long CSubstitute::set(CValue<unsigned long long>& value, unsigned long long in) {
    return setValue(*this, value, in);
}
long CSubstitute::set(CValue<double>& value, double in) { return setValue(*this, value, in); }
long CSubstitute::set(CValue<std::string>& value, const std::string& in) {
    return setValue(*this, value, in);
}
long CSubstitute::set(CValue<bool>& value, bool in) { return setValue(*this, value, in); }

bool CSubstitute::isPermittedToSet() { return isPermitted(); }
bool CSubstitute::isPermittedToGet() { return isPermitted(); }
CSubstitute::~CSubstitute() = default;

}  // namespace kivo_middle_clip_manager
