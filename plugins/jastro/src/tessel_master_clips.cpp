#include "tessel_master_clips.h"

#include <limits>

#include "frame/lorn_guard.h"
#include "jastro_aaf.h"
#include "mxf/mx_importer.h"
#include "tessel_volume.h"

namespace Vesk::Impl {

int32_t TesselMasterClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TesselMasterClips>(host, outer, iid, out);
}

int32_t TesselMasterClips::InitializeInstance(ILornUnknown* host) {
    return host == nullptr ? LORN_E_POINTER : LORN_OK;
}

int32_t TesselMasterClips::InternalQueryInterface(const lornUID& iid, void** out) {
    return AnswerClipSet(this, &m_AAFClips, iid, out);
}

void TesselMasterClips::CollectClipFiles() {
    m_ClipList = CollectMXFFiles(m_VolumePath.InArg(), std::numeric_limits<size_t>::max());
}

int32_t TesselMasterClips::GetAAFMetadata(uint32_t index, IAAFFile** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (index >= Count()) {
        return LORN_E_BOUNDS;
    }
    *out = nullptr;
    // Whatever goes wrong with the file is one answer to the host.
    const int32_t built = Guarded([&] {
        MXF::MXImporter importer(m_ClipList[index]);
        if (!importer.IsOpen()) {
            LogNotOpened(importer);
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        // The importer's own code (0x80000008 for a file it cannot import) tells the host what went
        // wrong; its message names the file.
        const int32_t result = importer.BuildAAFFile(out);
        return result < 0 ? result : LORN_OK;
    });
    return built < 0 ? built : LORN_OK;
}

}  // namespace Vesk::Impl
