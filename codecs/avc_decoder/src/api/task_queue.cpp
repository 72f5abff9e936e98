// The five task heaps: array-based min-heaps ordered by (order_key, kind).
#include "api/decoder_context.h"

namespace {

bool IsOutput(const AvcuTask* task) {
    return (task->kind == kAvcuTaskOutputPicture || task->kind == kAvcuTaskFinishOutput) && task->slice.picture != nullptr;
}

// Outputs of one place (two pictures of a damaged stream) go in decoding order.
bool Before(const AvcuTask* a, const AvcuTask* b) {
    if (a->order_key != b->order_key) return a->order_key < b->order_key;
    if (a->kind != b->kind) return a->kind < b->kind;
    return IsOutput(a) && IsOutput(b) && a->slice.picture->decode_index < b->slice.picture->decode_index;
}

}  // namespace

void PushTask(AvcuTaskHeap* heap, AvcuTask* task) {
    uint32_t slot = heap->count;
    heap->count = static_cast<uint8_t>(heap->count + 1);
    // An equal parent is passed, so of equal tasks the one pushed last rises furthest.
    while (slot > 0) {
        const uint32_t parent = (slot - 1) / 2;
        if (Before(heap->items[parent], task)) break;
        heap->items[slot] = heap->items[parent];
        slot = parent;
    }
    heap->items[slot] = task;
}

AvcuTask* PopTask(AvcuTaskHeap* heap) {
    if (heap->count == 0) return nullptr;
    AvcuTask* top = heap->items[0];
    heap->count = static_cast<uint8_t>(heap->count - 1);
    const uint32_t count = heap->count;
    if (count == 0) return top;
    AvcuTask* moving = heap->items[count];
    uint32_t slot = 0;
    for (;;) {
        const uint32_t left = 2 * slot + 1;
        if (left >= count) break;
        const uint32_t right = left + 1;
        uint32_t child = left;
        if (right < count && !Before(heap->items[left], heap->items[right])) child = right;
        if (Before(moving, heap->items[child])) break;
        heap->items[slot] = heap->items[child];
        slot = child;
    }
    heap->items[slot] = moving;
    return top;
}

void ReleaseDeferredTasks(AvcuTaskQueue* queue) {
    while (AvcuTask* task = PopTask(&queue->deferred_heap)) {
        if (task->kind == kAvcuTaskFinishOutput || task->kind == kAvcuTaskOutputPicture) {
            PushTask(&queue->order_heap, task);
        } else {
            PushTask(&queue->ready_heap, task);
        }
    }
}

void FileFree(AvcuTaskQueue* queue, AvcuTask* task) {
    // A slice that leaves the pipeline, done or dropped, no longer needs its references.
    ReleaseSliceReferences(&task->slice);
    ReleaseResiduals(&task->slice);
    task->kind = kAvcuTaskReadNalUnit;
    task->order_key = 0;
    PushTask(&queue->free_heap, task);
}

void EmptyHeaps(AvcuTaskQueue* queue) {
    queue->ready_heap.count = 0;
    queue->order_heap.count = 0;
    queue->free_heap.count = 0;
    queue->deferred_heap.count = 0;
    queue->holding_heap.count = 0;
}
