// The Kivo bundle's own interface of its clip-XML metadata handler, and its id.
#pragma once

#include "aaf/AAF.h"
#include "lorn/lorn_string.h"

namespace Vesk::Impl {

extern const lornUID IID_IMetadata;

class IMetadata : public ILornUnknown {
public:
    // The card's root folder, before a clip XML is parsed.
    virtual int32_t SetVolume(ILornString* volumePath) = 0;
    // The AAF file the last document built, handed over with the handler's reference (the handler
    // forgets it); null when no document completed since.
    virtual IAAFFile* GetMetadata() = 0;
    virtual int32_t GetProxyFormat(ILornString** out) = 0;
    virtual int32_t GetCodecType(ILornString** out) = 0;
    virtual int32_t GetClass(ILornString** out) = 0;
    virtual int32_t GetSTimecode(aafTimecode_t& out) = 0;

protected:
    ~IMetadata() = default;
};

}  // namespace Vesk::Impl
