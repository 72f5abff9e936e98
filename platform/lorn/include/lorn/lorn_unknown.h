// The root interface of the component framework and the class factory interface.
#pragma once

#include "lorn/lorn_types.h"

// Every framework interface begins with these three operations. Interfaces are never deleted
// through a pointer to them; objects go away when their last reference is released.
class ILornUnknown {
public:
    virtual int32_t QueryInterface(const lornUID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~ILornUnknown() = default;
};

class ILornClassFactory : public ILornUnknown {
public:
    // Makes one object; with an outer unknown only the non-delegating unknown may be asked for.
    virtual int32_t CreateInstance(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid,
                                   void** out) = 0;

protected:
    ~ILornClassFactory() = default;
};
