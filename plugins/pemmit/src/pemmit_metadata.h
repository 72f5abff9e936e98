// The Pemmit bundle's own interface of its clip-information handler, and its id.
#pragma once

#include "aaf/AAF.h"
#include "lorn/lorn_string.h"

namespace Vesk::Impl {

extern const lornUID IID_IMetadata;

class IMetadata : public ILornUnknown {
public:
    // The clip's bin folder (or a path below it), before its clip-information XML is parsed.
    virtual int32_t SetVolume(ILornString* path) = 0;
    // The AAF file the last document built, handed over with the handler's reference (the handler
    // forgets it); null when no document completed since.
    virtual IAAFFile* GetMetadata() = 0;

protected:
    ~IMetadata() = default;
};

}  // namespace Vesk::Impl
