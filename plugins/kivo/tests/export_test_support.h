// What the export tests share: handing one buffer of samples to a sample consumer as the host does.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_buffer.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_ids.h"

namespace kivo_test {

// A host buffer holding `size` bytes of `data` as sample `sample` of `track`, in memory of `state`,
// given to the consumer; the consumer's answer.
inline int32_t FeedSample(ILornComponentFactory* factory, Vesk::ISampleConsumer* consumer, uint32_t track,
                          uint64_t sample, const uint8_t* data, size_t size, uint32_t state = kLornBufferFilled) {
    LornPtr<Vesk::IAVBuffer> buffer;
    if (const int32_t made = factory->CreateInstance(lorn::id::CompID_AVBuffer, nullptr, lorn::id::IID_IAVBuffer,
                                                     buffer.OutArg());
        made < 0) {
        return made;
    }
    LornPtr<ILornBuffer> memory;
    buffer->GetMemory(&memory);
    memory->Allocate(size == 0 ? 16 : size, 16);
    void* to = nullptr;
    memory->GetData(&to);
    if (size != 0) std::memcpy(to, data, size);
    memory->SetState(state, size, 0);
    buffer->SetSampleRange(track, sample, 1);
    return consumer->ConsumeSample(buffer.get());
}

}  // namespace kivo_test
