// TolvaneMasterClips: the clips of a Tolvane medium as AAF master clips. Each is the container's
// master clip of the clip's MXF file with what the medium's XML says of the clip added (user
// metadata and colour-decision values as comments, stereoscopic pairing as tagged values), handed
// out in a transient file of its own.
#pragma once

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

class TolvaneMasterClips final : public IClips, public IAAFClips, public CLornUnknown {
public:
    explicit TolvaneMasterClips(ILornUnknown* outer) : CLornUnknown(outer) {}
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

private:
    VeskString m_VolumePath;
    std::vector<VeskString> m_ClipNames;
    LornPtr<ILornComponentFactory> m_ComponentFactory;
    LornPtr<IMetadata> m_Metadata;
    TolvaneMetadataHandler* m_Handler = nullptr;  // m_Metadata as its class
};

}  // namespace Vesk::Impl
