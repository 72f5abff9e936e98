// Host values and the value types that make them.
#pragma once

#include "lorn/lorn_unknown.h"

class ILornString;
class ILornTypeDefinition;

class ILornValue : public ILornUnknown {
public:
    virtual int32_t SetValue(const lornUID& typeId, const void* data, uint32_t size, uint32_t flags) = 0;
    virtual int32_t GetTypeID(lornUID* out) = 0;
    // The value's bytes; null while the value is empty.
    virtual const void* GetData() = 0;
    virtual uint32_t GetSize() = 0;
    virtual int32_t GetTypeDefinition(ILornTypeDefinition** out) = 0;
    virtual int32_t CopyFrom(ILornValue* source) = 0;
    // Readies the value: the type's zero value (empty for variable-size types).
    virtual int32_t Initialize() = 0;

protected:
    ~ILornValue() = default;
};

class ILornTypeDefinition : public ILornUnknown {
public:
    virtual int32_t GetTypeID(lornUID* out) = 0;
    // Bytes of every value of the type, 0 for variable-size types.
    virtual int32_t GetFixedSize(uint32_t* out) = 0;
    virtual int32_t GetName(ILornString** out) = 0;
    virtual int32_t ValidateData(const void* data, uint32_t size) = 0;
    virtual int32_t CreateValueFromData(const void* data, uint32_t size, ILornValue** out) = 0;
    virtual int32_t CreateValue(ILornValue** out) = 0;

protected:
    ~ILornTypeDefinition() = default;
};
