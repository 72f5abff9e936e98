// The master clips of a volume: one AAF clip per MXF file of the folder, built on request.
#pragma once

#include <string>
#include <vector>

#include "clip_set.h"
#include "drusk/vesk_string.h"

namespace Vesk::Impl {

class TesselMasterClips final : public IClips, public CLornUnknown {
public:
    explicit TesselMasterClips(ILornUnknown* outer) : CLornUnknown(outer), m_AAFClips(this) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
    static TesselMasterClips* FromInterface(ILornUnknown* face) { return ClipSetFromInterface<TesselMasterClips>(face); }

    LORN_DELEGATING_UNKNOWN
    uint32_t Count() override { return static_cast<uint32_t>(m_ClipList.size()); }
    int32_t GetMetadata(uint32_t, UTIL::ILornXmlParser**) override { return LORN_E_FAIL; }
    int32_t GetAAFMetadata(uint32_t index, IAAFFile** out);

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    void SetVolPath(const VeskString& path) { m_VolumePath = path; }
    void CollectClipFiles();
    const std::vector<std::string>& ClipList() const { return m_ClipList; }

private:
    AAFClipsPart<TesselMasterClips> m_AAFClips;
    VeskString m_VolumePath;
    std::vector<std::string> m_ClipList;  // UTF-8 full paths, in the volume's order
};

}  // namespace Vesk::Impl
