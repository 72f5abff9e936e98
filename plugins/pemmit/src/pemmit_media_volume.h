// The Pemmit pack as a volume: recognition by its bin list and bin folders, and its partners.
#pragma once

#include <vector>

#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"

namespace Vesk::Impl {

// Stateless apart from the factory: each call gets the volume path from the host and nothing is
// remembered between calls, so the methods can be called in any order after InitializeInstance.
class PemmitMediaVolume final : public IMediaVolume, public CLornUnknown {
public:
    explicit PemmitMediaVolume(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t IsVolumeSupported(ILornString* path) override;
    int32_t GetVolumeInfo(ILornString* path, IVolumeInfo** out) override;
    int32_t GetMediaFormat(ILornString* path, IMediaFormat** out) override;
    int32_t GetPartnerMSPGUID(lornUID* out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Appends the texts found under `path` to `out`; IsVolumeSupported uses whatever is there,
    // even after a failure.
    virtual int32_t GetTextFromXML(UTIL::ILornXmlDomElement* element, const VeskString& path,
                                   std::vector<VeskString>& out);
    // True only when the bin can be entered and has its four folders and its clip list; an
    // exception counts as false.
    bool CheckDir(ILornString* path, const VeskString& binPath);

private:
    LornPtr<ILornComponentFactory> m_Factory;
};

}  // namespace Vesk::Impl
