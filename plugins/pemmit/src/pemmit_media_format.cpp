/*
 * Gives the host the AAF clip list of one pack. GetAAFMasterClips creates the list component
 * through the factory that InitializeInstance kept, passes it the volume path stored by SetVolPath
 * and has it query its clips before it is handed out. The factory and the path must therefore both
 * be set before the host asks for clips.
 */
#include "pemmit_media_format.h"

#include "frame/ids_selvik.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "pemmit_component.h"
#include "pemmit_master_clips.h"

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
    return ReportedQuery(__LINE__, kSource, [&] {
        if (IsEqualUID(iid, IID_IMediaFormat)) {
            *out = static_cast<IMediaFormat*>(this);
            AddRef();
            return static_cast<int32_t>(LORN_OK);
        }
        return CLornUnknown::InternalQueryInterface(iid, out);
    });
}

// The master-clip list has read the pack before the host sees it.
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
        // SetVolPath and QueryMCs belong to the class and not to IAAFClips, so the list is reached
        // by a cast; an object of another class is released again by `clips`.
        auto* list = dynamic_cast<PemmitMasterClips*>(clips.get());
        if (list == nullptr) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        // QueryMCs takes no argument and relies on the path stored here, so this call comes first.
        list->SetVolPath(m_VolumePath);
        list->QueryMCs();
        *out = clips.detach();
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
