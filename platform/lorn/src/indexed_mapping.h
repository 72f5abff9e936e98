// What the host's sample mappings answer alike: every sample is one encoded unit, the operations
// on encoded units, dependencies and range hints are not answered, and the host's storage
// callback is kept for the mapping's lifetime (the mappings read the file themselves).
#pragma once

#include <mutex>

#include "frame/vesk_interfaces.h"

namespace lorn {

// Base is the mapping interface, or a class over it.
template <class Base>
class IndexedSampleMapping : public Base {
public:
    int32_t GetSampleStride(uint32_t, uint64_t*) override { return LORN_E_NOTIMPL; }
    int32_t GetSampleDependency(uint32_t, uint64_t, uint32_t, uint64_t*) override { return LORN_E_NOTIMPL; }
    int32_t GetNumberOfEncodedUnits(uint32_t, uint64_t*) override { return LORN_E_NOTIMPL; }
    int32_t GetEncodedUnitStride(uint32_t, uint64_t*) override { return LORN_E_NOTIMPL; }
    int32_t GetEncodedUnitPosition(uint32_t, uint64_t, uint64_t*) override { return LORN_E_NOTIMPL; }
    int32_t GetEncodedUnitSizeInBytes(uint32_t track, uint64_t unit, uint64_t* out) override {
        return this->GetSampleSize(track, unit, out);
    }
    int32_t GetEncodedUnitSizeInSamples(uint32_t, uint64_t, uint64_t*) override { return LORN_E_NOTIMPL; }
    int32_t GetEncodedUnitFirstSample(uint32_t, uint64_t, uint64_t*) override { return LORN_E_NOTIMPL; }
    int32_t GetEncodedUnitContainingSample(uint32_t, uint64_t, uint64_t*) override { return LORN_E_NOTIMPL; }
    int32_t GetNumberOfContiguousEncodedUnits(uint32_t, uint64_t, uint64_t*) override { return LORN_E_NOTIMPL; }
    int32_t RegisterSampleRangeHint(uint32_t, uint64_t, uint64_t, uint32_t*) override { return LORN_E_NOTIMPL; }
    int32_t UnregisterSampleRangeHint(uint32_t) override { return LORN_E_NOTIMPL; }
    int32_t SetStorageCallback(Vesk::IStorageCallback* callback) override {
        if (callback == nullptr) {
            return LORN_E_POINTER;
        }
        std::lock_guard<std::mutex> lock(m_StorageLock);
        callback->AddRef();
        if (m_Storage != nullptr) {
            m_Storage->Release();
        }
        m_Storage = callback;
        return LORN_OK;
    }

protected:
    IndexedSampleMapping() = default;
    ~IndexedSampleMapping() {
        if (m_Storage != nullptr) {
            m_Storage->Release();
        }
    }

private:
    std::mutex m_StorageLock;
    Vesk::IStorageCallback* m_Storage = nullptr;
};

}  // namespace lorn
