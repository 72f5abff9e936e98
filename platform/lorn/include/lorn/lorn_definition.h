// Plug-in and component definitions: the objects a bundle fills during registration.
#pragma once

#include "lorn/lorn_unknown.h"

class ILornDefinition : public ILornUnknown {
public:
    // size: bytes of the value, or -1 for NUL-terminated wide text.
    virtual int32_t SetAttribute(const lornUID& attributeId, const lornUID& valueTypeId,
                                 const void* value, int32_t size) = 0;
    // The value stays owned by the definition and lives as long as it does.
    virtual int32_t GetAttribute(const lornUID& attributeId, lornUID* valueTypeId, const void** value,
                                 int32_t* size) = 0;
    virtual int32_t GetAttributeCount(uint32_t* count) = 0;

protected:
    ~ILornDefinition() = default;
};

class ILornPluginDefinition : public ILornDefinition {
public:
    virtual int32_t DefinePlugin(const lornUID& pluginId, uint32_t major, uint32_t minor,
                                 const wchar_t* name, const lornUID& vendorId,
                                 const wchar_t* vendorName, uint32_t componentCount,
                                 uint32_t one) = 0;

protected:
    ~ILornPluginDefinition() = default;
};

class ILornComponentDefinition : public ILornDefinition {
public:
    virtual int32_t DefineComponent(const lornUID& componentId, const lornUID& componentType,
                                    uint32_t major, uint32_t minor, const lornUID& classId,
                                    const wchar_t* name) = 0;

protected:
    ~ILornComponentDefinition() = default;
};
