// The Vantor raw bundle's entry to a raw medium: the Tolvane volume, media format, volume info,
// sequences, metadata handler and master clips over the raw bundle's tables. The medium sits in
// a ZUVIZADU folder or directly in the given one, only raw picture formats count, the clip XML
// also gives the creation date, absent DOM values are tolerated, and the master clips' files bear
// the raw identification with their own comment rules.
#pragma once

#include <cstdint>

#include "tolvane_master_clips.h"
#include "tolvane_metadata_handler.h"
#include "tolvane_volume.h"

namespace Vesk::Impl {

struct XmlDialect;

// The raw picture formats and clip-XML rules the raw handler reads with.
extern const XmlDialect kVantorRawDialect;

class VantorRawMediaVolume final : public TolvaneMediaVolume {
public:
    explicit VantorRawMediaVolume(ILornUnknown* outer);
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
};

class VantorRawMediaFormat final : public TolvaneMediaFormat {
public:
    explicit VantorRawMediaFormat(ILornUnknown* outer);
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
};

class VantorRawVolumeInfo final : public TolvaneVolumeInfo {
public:
    using TolvaneVolumeInfo::TolvaneVolumeInfo;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
};

class VantorRawSequences final : public TolvaneSequences {
public:
    using TolvaneSequences::TolvaneSequences;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
};

class VantorRawMetadataHandler final : public TolvaneMetadataHandler {
public:
    explicit VantorRawMetadataHandler(ILornUnknown* outer);
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    // The clip walk's raw parsers, into the record at `clipIndex`: a CreationDate's "value"; a
    // Device whose absent values leave its fields; Metas whose "content" may precede "name".
    int32_t ParseCreationDateElement(UTIL::ILornXmlDomElement* element, uint32_t clipIndex);
    int32_t ParseDeviceElement(UTIL::ILornXmlDomElement* element, uint32_t clipIndex);
    int32_t ParseUserDescriptiveMetadataElement(UTIL::ILornXmlDomElement* element, uint32_t clipIndex);
};

class VantorRawMasterClips final : public TolvaneMasterClips {
public:
    explicit VantorRawMasterClips(ILornUnknown* outer);
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
};

}  // namespace Vesk::Impl
