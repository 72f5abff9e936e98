// The host's project settings (CompID_HostSettings, IID_IHostSettings). Every call passes the key
// and its size in bytes, which is always 16.
#pragma once

#include "lorn/lorn_unknown.h"

namespace Vesk {

// A Get call on a key the host has no value for answers 0 and leaves *value as it was; a key
// held with another type, or a key size other than 16, gives LORN_E_INVALIDARG.
class IHostSettings : public ILornUnknown {
public:
    virtual int32_t SetBooleanSetting(const lornUID& key, uint32_t keySize, int32_t value) = 0;
    virtual int32_t GetBooleanSetting(const lornUID& key, uint32_t keySize, int32_t* value) = 0;
    virtual int32_t SetUInt32Setting(const lornUID& key, uint32_t keySize, int32_t value) = 0;
    virtual int32_t GetUInt32Setting(const lornUID& key, uint32_t keySize, int32_t* value) = 0;
    virtual int32_t SetRationalSetting(const lornUID& key, uint32_t keySize, const lornRational32& value) = 0;
    virtual int32_t GetRationalSetting(const lornUID& key, uint32_t keySize, lornRational32* value) = 0;

protected:
    ~IHostSettings() = default;
};

}  // namespace Vesk
