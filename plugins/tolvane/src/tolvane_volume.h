// The host's entry to a Tolvane medium: the volume test and its partners, the media format that
// hands out the master clips, the volume's facts and an empty sequence list. The raw bundle builds
// the same components over its own VolumeBundle (where the medium may sit, which components the
// volume and media format create).
#pragma once

#include <cstddef>

#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "frame/utf16_constants.h"
#include "frame/vesk_interfaces.h"

namespace Vesk::Impl {

// "Clip", the folder every Tolvane medium holds its clips in.
extern CFSringRefToUTF16 CLIP_FOLDERNAME;

// What one bundle's volume components create and where they look for the medium.
struct VolumeBundle {
    const char* const* mediaFolders;  // entered in this order where each exists
    size_t mediaFolderCount;
    const lornUID* volumeInfo;
    const lornUID* mediaFormat;
    const lornUID* masterClips;
    const lornUID* metadataHandler;
    const lornUID* container;  // the partner named to the host
};

extern const VolumeBundle kTolvaneVolumeBundle;

class TolvaneMediaVolume : public IMediaVolume, public CLornUnknown {
public:
    explicit TolvaneMediaVolume(ILornUnknown* outer) : TolvaneMediaVolume(outer, kTolvaneVolumeBundle) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t IsVolumeSupported(ILornString* path) override;
    int32_t GetVolumeInfo(ILornString* path, IVolumeInfo** out) override;
    int32_t GetMediaFormat(ILornString* path, IMediaFormat** out) override;
    int32_t GetPartnerMSPGUID(lornUID* out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // True when the folder `path` (the media folder) holds an index named exactly "DORIDOZE.XML"
    // or "DORIDOZE.xml".
    static bool DoridOzeXMLPathExists(const VeskString& path);

protected:
    TolvaneMediaVolume(ILornUnknown* outer, const VolumeBundle& bundle) : CLornUnknown(outer), m_Bundle(bundle) {}

private:
    const VolumeBundle& m_Bundle;
    LornPtr<ILornComponentFactory> m_ComponentFactory;
};

class TolvaneMediaFormat : public IMediaFormat, public CLornUnknown {
public:
    explicit TolvaneMediaFormat(ILornUnknown* outer) : TolvaneMediaFormat(outer, kTolvaneVolumeBundle) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t SupportUMIDs() override { return 1; }
    int32_t SupportEDLs() override { return 0; }
    int32_t HasEDLs() override { return 0; }
    int32_t IsAAFSupported() override { return 1; }
    int32_t GetSequences(ISequences** out) override;
    int32_t GetMasterClips(IClips** out) override;
    int32_t GetAAFMasterClips(IAAFClips** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // The folder that holds "Clip" and the index.
    void SetVolumePath(const VeskString& path) { m_VolumePath = path; }
    const VeskString& VolumePath() const { return m_VolumePath; }

protected:
    TolvaneMediaFormat(ILornUnknown* outer, const VolumeBundle& bundle) : CLornUnknown(outer), m_Bundle(bundle) {}

private:
    const VolumeBundle& m_Bundle;
    LornPtr<ILornComponentFactory> m_ComponentFactory;
    VeskString m_VolumePath;
};

class TolvaneVolumeInfo : public IVolumeInfo2, public CLornUnknown {
public:
    explicit TolvaneVolumeInfo(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t GetVolumeSerialNumber(uint32_t* out) override;
    int32_t GetVolumeName(ILornString** out) override;
    int32_t GetVolumeType(_VeskVolumeType* out) override;
    int32_t GetAssetModifiedTime(uint32_t* out) override;
    int32_t GetDeviceSerialNumber(ILornString** out) override;
    int32_t SupportsSpanning() override { return 0; }
    int32_t UnlimitedStreams() override { return 0; }
    uint32_t GetSupportedStreamCount() override { return 1; }
    int32_t GetVolumeRootFolder(ILornString** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    void SetVolumePath(const VeskString& path) { m_VolumePath = path; }

private:
    VeskString m_VolumePath;
    VeskString m_DeviceSerialNumber;  // never filled
    uint32_t m_AssetModifiedTime = 0;
};

// Registered, but a Tolvane medium holds no sequences.
class TolvaneSequences : public ISequences, public IAAFSequences, public CLornUnknown {
public:
    explicit TolvaneSequences(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    uint32_t Count() override { return 0; }
    int32_t GetMetadata(uint32_t, UTIL::ILornXmlParser**) override { return LORN_E_NOTIMPL; }
    int32_t GetMetadata(uint32_t, IAAFFile**) override { return LORN_E_NOTIMPL; }

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;
};

}  // namespace Vesk::Impl
