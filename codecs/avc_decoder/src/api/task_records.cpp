// Task records: each owns a NAL payload buffer, allocated small by the workers at open, grown to the
// units it holds and released at close.
#include <cstring>

#include "api/decoder_context.h"
#include "cpu/cpu.h"

int32_t InitTaskRecord(AvcuDecoder* decoder, AvcuTask* task) {
    UnlockDecoder(decoder);
    std::memset(task, 0, sizeof(*task));
    task->nal.payload = static_cast<uint8_t*>(cpu_aligned_alloc(kAvcuNalPayloadFirstBytes, 16));
    task->nal.payload_capacity = task->nal.payload != nullptr ? kAvcuNalPayloadFirstBytes : 0;
    task->owns_payload = task->nal.payload != nullptr ? 1 : 0;
    LockDecoder(decoder);
    return task->owns_payload ? int32_t{kAvcuResultHandled} : int32_t{kAvcuCodeAllocation};
}

int32_t FreeTaskRecord(AvcuDecoder* decoder, AvcuTask* task) {
    UnlockDecoder(decoder);
    if (task->owns_payload && task->nal.payload != nullptr) cpu_aligned_free(task->nal.payload);
    task->nal.payload = nullptr;
    task->nal.payload_capacity = 0;
    task->owns_payload = 0;
    LockDecoder(decoder);
    return kAvcuResultHandled;
}
