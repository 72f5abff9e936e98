// The host's sample buffers (CompID_AVBuffer, IID_IAVBuffer): a range of samples of one track and
// the memory object that holds their bytes.
#pragma once

#include "lorn/lorn_unknown.h"

// States of a memory object.
inline constexpr uint32_t kLornBufferEmpty = 0;      // nothing allocated
inline constexpr uint32_t kLornBufferAllocated = 1;  // room reserved, no data recorded
inline constexpr uint32_t kLornBufferFilled = 3;     // data recorded by SetState

// The memory of a sample buffer.
class ILornBuffer : public ILornUnknown {
public:
    virtual int32_t GetCapacity(uint64_t* out) = 0;
    virtual int32_t GetAlignment(uint32_t* out) = 0;
    // Drops the memory; the state becomes empty.
    virtual int32_t Free() = 0;
    // Reserves `size` bytes at an address that is a multiple of `alignment` (a power of two),
    // replacing what was held; the state becomes allocated. LORN_E_INVALIDARG for another
    // alignment or an absurd size.
    virtual int32_t Allocate(uint64_t size, uint32_t alignment) = 0;
    // The bytes (null while nothing is allocated).
    virtual int32_t GetData(void** out) = 0;
    virtual int32_t GetDataSize(uint64_t* out) = 0;
    // Any out may be null.
    virtual int32_t GetState(uint32_t* state, uint64_t* capacity, uint64_t* dataSize, int32_t* error) = 0;
    // Records what the memory holds; LORN_E_INVALIDARG for a size past the capacity.
    virtual int32_t SetState(uint32_t state, uint64_t dataSize, int32_t error) = 0;

protected:
    ~ILornBuffer() = default;
};

namespace Vesk {

class IAVBuffer : public ILornUnknown {
public:
    // The buffer's memory object, one reference.
    virtual int32_t GetMemory(ILornBuffer** out) = 0;
    // Any out may be null.
    virtual int32_t GetSampleRange(uint32_t* track, uint64_t* first, uint64_t* count) = 0;
    virtual int32_t SetSampleRange(uint32_t track, uint64_t first, uint64_t count) = 0;

protected:
    ~IAVBuffer() = default;
};

}  // namespace Vesk
