// The host's sample buffers and their memory objects.
#include <cstdlib>
#include <mutex>
#include <new>

#include "components.h"
#include "lorn/lorn_buffer.h"
#include "lorn/lorn_ids.h"
#include "refcounted.h"

namespace lorn {

namespace {

// One frame of the largest pictures is far below this; more is a caller's mistake.
constexpr uint64_t kMaxBytes = 1ull << 30;
constexpr uint32_t kMaxAlignment = 1u << 16;

// One block of bytes with its capacity, filled size, state and error. These change together under
// m_Lock, so a reader sees the values of one allocation, not a mix of two.
class Memory final : public RefCounted<ILornBuffer> {
public:
    ~Memory() override { std::free(m_Data); }

    int32_t QueryInterface(const lornUID& iid, void** out) override { return Answer(iid, out); }

    // Gives the size passed to Allocate, not the rounded size of the block underneath; 0 while
    // there is no block.
    int32_t GetCapacity(uint64_t* out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        *out = m_Capacity;
        return LORN_OK;
    }
    int32_t GetAlignment(uint32_t* out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        *out = m_Alignment;
        return LORN_OK;
    }
    int32_t Free() override {
        std::lock_guard<std::mutex> lock(m_Lock);
        Drop();
        return LORN_OK;
    }
    int32_t Allocate(uint64_t size, uint32_t alignment) override {
        // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32
        // and is refused. Capping size here also keeps the rounding sum below from overflowing.
        if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kMaxAlignment || size > kMaxBytes) {
            return LORN_E_INVALIDARG;
        }
        // aligned_alloc wants a multiple of the alignment (and of the pointer size).
        const uint64_t step = alignment < sizeof(void*) ? sizeof(void*) : alignment;
        // Size 100 with alignment 64 gives (100 + 63) / 64 * 64 = 128. Size 0 counts as 1, so even
        // an empty allocation gets a real block and m_Data is not null.
        const uint64_t rounded = ((size == 0 ? 1 : size) + step - 1) / step * step;
        // The new block is obtained before the old one is dropped, so a failed call leaves the
        // previous data and state as they were.
        void* data = std::aligned_alloc(step, rounded);
        if (data == nullptr) {
            return LORN_E_OUTOFMEMORY;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        Drop();
        m_Data = data;
        m_Capacity = size;
        m_Alignment = alignment;
        m_State = kLornBufferAllocated;
        return LORN_OK;
    }
    // Null while nothing is allocated. The lock covers only the reading of the pointer: a later
    // Free or Allocate ends the block it points to.
    int32_t GetData(void** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        *out = m_Data;
        return LORN_OK;
    }
    int32_t GetDataSize(uint64_t* out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        *out = m_DataSize;
        return LORN_OK;
    }
    // Null pointers are skipped. One lock spans all four reads, so they match each other, which
    // separate getter calls cannot promise.
    int32_t GetState(uint32_t* state, uint64_t* capacity, uint64_t* dataSize, int32_t* error) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (state != nullptr) *state = m_State;
        if (capacity != nullptr) *capacity = m_Capacity;
        if (dataSize != nullptr) *dataSize = m_DataSize;
        if (error != nullptr) *error = m_Error;
        return LORN_OK;
    }
    int32_t SetState(uint32_t state, uint64_t dataSize, int32_t error) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        // With capacity 100, a data size of 100 passes and 101 fails. Without a block, capacity is
        // 0, so only the empty state with size 0 is accepted.
        if (dataSize > m_Capacity || (m_Data == nullptr && state != kLornBufferEmpty)) {
            return LORN_E_INVALIDARG;
        }
        m_State = state;
        m_DataSize = dataSize;
        m_Error = error;
        return LORN_OK;
    }

private:
    // The caller must hold m_Lock; std::mutex cannot be taken twice by one thread, so this must
    // not lock it.
    void Drop() {
        std::free(m_Data);
        m_Data = nullptr;
        m_Capacity = 0;
        m_DataSize = 0;
        m_Alignment = 0;
        m_State = kLornBufferEmpty;
        m_Error = 0;
    }

    std::mutex m_Lock;
    void* m_Data = nullptr;
    uint64_t m_Capacity = 0;
    uint64_t m_DataSize = 0;
    uint32_t m_Alignment = 0;
    uint32_t m_State = kLornBufferEmpty;
    int32_t m_Error = 0;
};

class AVBuffer final : public RefCounted<Vesk::IAVBuffer> {
public:
    // Takes over the caller's reference without AddRef; the destructor releases it.
    explicit AVBuffer(Memory* memory) : m_Memory(memory) {}
    ~AVBuffer() override { m_Memory->Release(); }

    int32_t QueryInterface(const lornUID& iid, void** out) override { return Answer(iid, out, id::IID_IAVBuffer); }
    int32_t GetMemory(ILornBuffer** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        // This reference is the caller's, so the memory can outlive the AVBuffer.
        m_Memory->AddRef();
        *out = m_Memory;
        return LORN_OK;
    }
    int32_t GetSampleRange(uint32_t* track, uint64_t* first, uint64_t* count) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (track != nullptr) *track = m_Track;
        if (first != nullptr) *first = m_First;
        if (count != nullptr) *count = m_Count;
        return LORN_OK;
    }
    // The range is stored unchecked and is independent of the memory: Allocate and Free leave it
    // alone.
    int32_t SetSampleRange(uint32_t track, uint64_t first, uint64_t count) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Track = track;
        m_First = first;
        m_Count = count;
        return LORN_OK;
    }

private:
    Memory* m_Memory;  // one reference
    std::mutex m_Lock;
    uint32_t m_Track = 0;
    uint64_t m_First = 0;
    uint64_t m_Count = 0;
};

}  // namespace

// The new buffer has no bytes yet; the caller gets its memory object through GetMemory and calls
// Allocate on that.
int32_t CreateAVBuffer(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    Memory* memory = new (std::nothrow) Memory();
    if (memory == nullptr) {
        return LORN_E_OUTOFMEMORY;
    }
    AVBuffer* buffer = new (std::nothrow) AVBuffer(memory);
    if (buffer == nullptr) {
        // No AVBuffer exists to own the memory yet, so its reference is released here.
        memory->Release();
        return LORN_E_OUTOFMEMORY;
    }
    return HandOut(buffer, iid, out);
}

}  // namespace lorn
