#include "pemmit_media_format.h"

#include "frame/ids_selvik.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "pemmit_component.h"

namespace Vesk::Impl {

namespace {

const char kSource[] = "PemmitMediaFormat";

}  // namespace

int32_t PemmitMediaFormat::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<PemmitMediaFormat>(host, outer, iid, out);
}

int32_t PemmitMediaFormat::InitializeInstance(ILornUnknown* host) {
    return ReportFailure(KeepHostFactory(host, m_Factory), __LINE__, kSource);
}

int32_t PemmitMediaFormat::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Reported(__LINE__, kSource, [&] {
        if (IsEqualUID(iid, IID_IMediaFormat)) {
            *out = static_cast<IMediaFormat*>(this);
            AddRef();
            return static_cast<int32_t>(LORN_OK);
        }
        return CLornUnknown::InternalQueryInterface(iid, out);
    });
}

// The master-clip list is the bundle's own component, which is not offered yet: its creation
// fails, and that result is returned. Anything the host makes in its place is foreign.
int32_t PemmitMediaFormat::GetAAFMasterClips(IAAFClips** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Reported(__LINE__, kSource, [&] {
        if (!m_Factory) {
            return static_cast<int32_t>(LORN_E_POINTER);
        }
        LornPtr<IAAFClips> clips;
        lorncheck(m_Factory->CreateInstance(CompID_PEMMITMasterClips, nullptr, IID_IAAFClips, clips.OutArg()));
        return static_cast<int32_t>(LORN_E_UNEXPECTED);
    });
}

}  // namespace Vesk::Impl
