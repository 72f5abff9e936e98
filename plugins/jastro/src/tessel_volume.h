// The volume side of the Zorven bundle: a folder holding MXF files, its facts, its media format and
// its (empty) sequence list.
#pragma once

#include <string>
#include <vector>

#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"

namespace Vesk::Impl {

// The entry point for a folder: it says whether the folder is supported and creates the objects
// that describe it. It stores no path itself; the host passes one with each question.
class TesselMediaVolume final : public IMediaVolume, public CLornUnknown {
public:
    explicit TesselMediaVolume(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t IsVolumeSupported(ILornString* path) override;
    int32_t GetVolumeInfo(ILornString* path, IVolumeInfo** out) override;
    int32_t GetMediaFormat(ILornString* path, IMediaFormat** out) override;
    int32_t GetPartnerMSPGUID(lornUID* out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

private:
    // Filled by InitializeInstance and used by GetVolumeInfo and GetMediaFormat, which do not test
    // it first.
    LornPtr<ILornComponentFactory> m_Factory;
};

// Answers questions about one volume. Serial number, name, type and modification time are read
// from m_VolumePath at the time of the call, so SetVolPath has to come before them; the other
// answers do not depend on the path.
class TesselVolumeInfo final : public IVolumeInfo2, public CLornUnknown {
public:
    explicit TesselVolumeInfo(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t GetVolumeSerialNumber(uint32_t* out) override;
    int32_t GetVolumeName(ILornString** out) override;
    int32_t GetVolumeType(_VeskVolumeType* out) override;
    int32_t GetAssetModifiedTime(uint32_t* out) override;
    int32_t GetDeviceSerialNumber(ILornString** out) override;
    int32_t SupportsSpanning() override { return 0; }
    int32_t UnlimitedStreams() override { return 1; }
    // The largest value a uint32_t can hold, 4294967295, which agrees with UnlimitedStreams
    // answering 1.
    uint32_t GetSupportedStreamCount() override { return 0xFFFFFFFFu; }
    int32_t GetVolumeRootFolder(ILornString** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Not an interface method: CreateForVolume reaches it through the concrete class, before the
    // host gets the object.
    void SetVolPath(const VeskString& path) { m_VolumePath = path; }

private:
    VeskString m_VolumePath;  // UTF-16
};

// Describes what the volume's format can do and leads on to its sequences and clips. It passes its
// own path to each object it creates, so the path must be set before the three getters run.
class TesselMediaFormat final : public IMediaFormat, public CLornUnknown {
public:
    explicit TesselMediaFormat(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t SupportUMIDs() override { return 1; }
    int32_t SupportEDLs() override { return 1; }
    // A constant like its neighbours: EDLs are supported as a feature, yet no volume reports
    // having any.
    int32_t HasEDLs() override { return 0; }
    int32_t IsAAFSupported() override { return 1; }
    int32_t GetSequences(ISequences** out) override;
    int32_t GetMasterClips(IClips** out) override;
    int32_t GetAAFMasterClips(IAAFClips** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    void SetVolPath(const VeskString& path) { m_VolumePath = path; }

private:
    // Defined in the source file, which is enough because its two callers, GetMasterClips and
    // GetAAFMasterClips, are defined there too.
    template <class Interface>
    int32_t CreateMasterClips(const lornUID& iid, Interface** out);

    // Must be set by InitializeInstance before a getter creates anything.
    LornPtr<ILornComponentFactory> m_Factory;
    VeskString m_VolumePath;  // UTF-16
};

// Lets GetSequences hand out a real object where there is nothing to list: the count is 0, so no
// index is valid and GetMetadata fails for whatever index it is given.
class TesselSequences final : public ISequences, public CLornUnknown {
public:
    explicit TesselSequences(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    uint32_t Count() override { return 0; }
    int32_t GetMetadata(uint32_t, UTIL::ILornXmlParser**) override { return LORN_E_FAIL; }

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Needed although the path goes unread, because CreateForVolume calls SetVolPath on whichever
    // class it is instantiated with.
    void SetVolPath(const VeskString& path) { m_VolumePath = path; }

private:
    VeskString m_VolumePath;  // kept, never read
};

// The full UTF-8 paths of the files of the volume at `path` whose names match "*.mxf", do not
// begin with "." and can be examined with stat, in the host's order; at most `limit`. A failure of
// the host library ends the list silently.
std::vector<std::string> CollectMXFFiles(ILornString* path, size_t limit);

}  // namespace Vesk::Impl
