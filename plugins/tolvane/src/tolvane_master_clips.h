// TolvaneMasterClips: the clips of a Tolvane medium as AAF master clips. Each is the container's
// master clip of the clip's MXF file with what the medium's XML says of the clip added (user
// metadata and colour-decision values as comments, stereoscopic pairing as tagged values), handed
// out in a transient file of its own. The raw bundle builds the same component over its own
// MasterClipsBundle (components, identification and which XML values become comments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"

class IAAFDictionary;
class IAAFMob;
class IAAFPropertyValue;
class IAAFTypeDefVariableArray;

namespace Vesk::Impl {

class IMetadata;
class TolvaneMetadataHandler;

// What one bundle's master clips create, the identification of the files they hand out, and the
// rules by which a clip's XML values become comments of its master mob.
struct MasterClipsBundle {
    const lornUID* metadataHandler;
    const lornUID* container;
    const lornUID* pluginId;          // the identification's product id
    const wchar_t* productName;
    uint16_t minorVersion;            // of product version 2.minor.0.0
    const char* sourceName;           // in log records
    bool creationDateComment;         // "CreationDate" before all other comments
    const wchar_t* const* skippedNames;  // user metadata written as no comment (any case)
    size_t skippedNameCount;
    bool cdlComments;                 // the four colour-decision values as comments
};

extern const MasterClipsBundle kTolvaneMasterClipsBundle;

class TolvaneMasterClips : public IClips, public IAAFClips, public CLornUnknown {
public:
    explicit TolvaneMasterClips(ILornUnknown* outer) : TolvaneMasterClips(outer, kTolvaneMasterClipsBundle) {}
    ~TolvaneMasterClips() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    uint32_t Count() override;
    int32_t GetMetadata(uint32_t index, UTIL::ILornXmlParser** out) override;
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // The folder holding the index and "Clip"; set by the media format before InitParsing.
    void SetVolumePath(const VeskString& path) { m_VolumePath = path; }
    // Reads the index and every clip's metadata XML; throws 0x80000008 when the reading fails.
    void InitParsing();
    // The name at `index` of a list nothing fills: 0x80000008 for every index.
    int32_t GetClipName(uint32_t index, VeskString* out);

    int32_t AddMasterMobAttributes(uint32_t index, IAAFMob* mob, IAAFDictionary* dictionary);
    int32_t AddStereoscopicAttributes(IAAFTypeDefVariableArray* listType, IAAFPropertyValue* list, uint32_t index,
                                      IAAFDictionary* dictionary);
    // Pairs the stereoscopic clip at `index` with its partner in the clip list, found by the other
    // eye's file name; false when there is none.
    bool PairStereoscopicClip(uint32_t index);

    TolvaneMetadataHandler* Handler() const { return m_Handler; }

protected:
    TolvaneMasterClips(ILornUnknown* outer, const MasterClipsBundle& bundle)
        : CLornUnknown(outer), m_Bundle(bundle) {}

private:
    const MasterClipsBundle& m_Bundle;
    VeskString m_VolumePath;
    std::vector<VeskString> m_ClipNames;
    LornPtr<ILornComponentFactory> m_ComponentFactory;
    LornPtr<IMetadata> m_Metadata;
    TolvaneMetadataHandler* m_Handler = nullptr;  // m_Metadata as its class
};

}  // namespace Vesk::Impl
