// The host's component factory: every component, the host's own and those of loaded bundles,
// is created through it by component id.
#pragma once

#include "lorn/lorn_unknown.h"

class ILornComponentFactory : public ILornUnknown {
public:
    // On success *out holds the new object with one reference.
    virtual int32_t CreateInstance(const lornUID& componentId, ILornUnknown* outer,
                                   const lornUID& interfaceId, void** out) = 0;
    // The class factory that makes a component, with one reference.
    virtual int32_t GetClassFactory(const lornUID& componentId, const lornUID& interfaceId,
                                    void** out) = 0;
    // 0 when the component can be created, else the result creating it would give.
    virtual int32_t IsComponentAvailable(const lornUID& componentId) = 0;
    // The definition of a value type (asked with IID_ILornTypeDefinition).
    virtual int32_t GetTypeDefinition(const lornUID& typeId, const lornUID& interfaceId,
                                      void** out) = 0;

protected:
    ~ILornComponentFactory() = default;
};
