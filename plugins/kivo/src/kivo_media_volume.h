// The Kivo card as a volume: recognition by folder layout, its partners, and its facts.
#pragma once

#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"

namespace Vesk::Impl {

// Keeps nothing about a card: the calls that concern one take its path, so a single object can
// serve several cards in turn.
class KivoMediaVolume final : public IMediaVolume2, public CLornUnknown {
public:
    explicit KivoMediaVolume(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    int32_t IsVolumeSupported(ILornString* path) override;
    int32_t GetVolumeInfo(ILornString* path, IVolumeInfo** out) override;
    int32_t GetMediaFormat(ILornString* path, IMediaFormat** out) override;
    int32_t GetPartnerMSPGUID(lornUID* out) override;
    int32_t GetPartnerMediaVolumeWriterGUID(lornUID* out) override;

private:
    // Filled by InitializeInstance; while it is empty GetVolumeInfo and GetMediaFormat answer
    // LORN_E_POINTER.
    LornPtr<ILornComponentFactory> m_Factory;
};

// Bound to one card by SetVolumePath, unlike KivoMediaVolume.
class KivoVolumeInfo final : public IVolumeInfo3, public CLornUnknown {
public:
    explicit KivoVolumeInfo(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    int32_t GetVolumeSerialNumber(uint32_t* out) override;
    int32_t GetVolumeName(ILornString** out) override;
    int32_t GetVolumeType(_VeskVolumeType* out) override;
    int32_t GetAssetModifiedTime(uint32_t* out) override;
    int32_t GetDeviceSerialNumber(ILornString** out) override;
    int32_t SupportsSpanning() override { return 1; }
    int32_t UnlimitedStreams() override { return 1; }
    // The largest 32-bit value, 4294967295, in step with UnlimitedStreams: a host that looks only
    // at the count meets no practical limit either.
    uint32_t GetSupportedStreamCount() override { return 0xFFFFFFFFu; }
    int32_t GetVolumeRootFolder(ILornString** out) override;
    // Promises that GetUID can make an id, so the two change together.
    int32_t HasUID() override { return 1; }
    int32_t GetUID(lornUID* out) override;

    // Called by CreateForVolume once the factory has made the object, because LornCreate has no
    // parameter for a path. The queries that read the volume work on whatever path is set here.
    void SetVolumePath(const VeskString& path) { m_VolumePath = path; }

private:
    LornPtr<ILornComponentFactory> m_Factory;
    VeskString m_VolumePath;
};

}  // namespace Vesk::Impl
