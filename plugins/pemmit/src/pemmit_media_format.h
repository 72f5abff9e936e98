// What a Pemmit pack offers the host: AAF master clips.
#pragma once

#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"

namespace Vesk::Impl {

// The format object of one pack. Its path must be set before GetAAFMasterClips is called, because
// the clip list gets that path when it is created.
class PemmitMediaFormat final : public IMediaFormat, public CLornUnknown {
public:
    explicit PemmitMediaFormat(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t SupportUMIDs() override { return 1; }
    int32_t SupportEDLs() override { return 1; }
    // EDLs are answered as supported but not present, so the two EDL answers must be read
    // together.
    int32_t HasEDLs() override { return 0; }
    int32_t IsAAFSupported() override { return 1; }
    // Sequences and plain clips are refused without touching the out pointer; clips are given only
    // as AAF files, through GetAAFMasterClips.
    int32_t GetSequences(ISequences**) override { return LORN_E_FAIL; }
    int32_t GetMasterClips(IClips**) override { return LORN_E_FAIL; }
    int32_t GetAAFMasterClips(IAAFClips** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    void SetVolPath(const VeskString& path) { m_VolumePath = path; }
    const VeskString& VolPath() const { return m_VolumePath; }

private:
    LornPtr<ILornComponentFactory> m_Factory;
    VeskString m_VolumePath;
};

}  // namespace Vesk::Impl
