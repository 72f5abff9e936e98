// The facts of an accepted Pemmit pack, read afresh from the volume at every call.
#pragma once

#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"

namespace Vesk::Impl {

// The volume facts need SetVolPath to have been called first, as construction leaves m_VolumePath
// as a default VeskString.
class PemmitVolumeInfo final : public IVolumeInfo2, public CLornUnknown {
public:
    explicit PemmitVolumeInfo(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t GetVolumeSerialNumber(uint32_t* out) override;
    int32_t GetVolumeName(ILornString** out) override;
    int32_t GetVolumeType(_VeskVolumeType* out) override;
    int32_t GetAssetModifiedTime(uint32_t* out) override;
    int32_t GetDeviceSerialNumber(ILornString** out) override;
    // This answer and the two below are constants, given without looking at the volume or needing
    // a path.
    int32_t SupportsSpanning() override { return 1; }
    int32_t UnlimitedStreams() override { return 1; }
    // The largest uint32_t value, in keeping with UnlimitedStreams. Adding one to it wraps to
    // zero.
    uint32_t GetSupportedStreamCount() override { return 0xFFFFFFFFu; }
    int32_t GetVolumeRootFolder(ILornString** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Takes effect at the next call, since no fact read from the earlier path is kept.
    void SetVolPath(const VeskString& path) { m_VolumePath = path; }

private:
    VeskString m_VolumePath;
};

}  // namespace Vesk::Impl
