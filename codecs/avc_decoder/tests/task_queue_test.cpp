// Task heaps: order by (order_key, kind), and where released deferred tasks go.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "api/decoder_context.h"

namespace {

// The heap stores pointers into tasks and keeps its array in slots, so neither vector may be
// resized while the heap is in use. A copied fixture would have a heap that still points at the
// slots of the first one.
struct HeapFixture {
    explicit HeapFixture(size_t size) : tasks(size), slots(size) { heap.items = slots.data(); }
    std::vector<AvcuTask> tasks;
    std::vector<AvcuTask*> slots;
    AvcuTaskHeap heap{0, nullptr};
};

// Pops until PopTask returns null, so the heap is empty afterwards. Returning (order_key, kind)
// pairs lets tasks with equal keys and kinds stand for each other, as the heap promises no order
// between them.
std::vector<std::pair<uint32_t, uint32_t>> Drain(AvcuTaskHeap* heap) {
    std::vector<std::pair<uint32_t, uint32_t>> order;
    while (AvcuTask* task = PopTask(heap)) order.emplace_back(task->order_key, task->kind);
    return order;
}

TEST(TaskHeap, PopsSmallestKeyThenSmallestKind) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> pushed;  // (order_key, kind)
        std::vector<std::pair<uint32_t, uint32_t>> popped;
    };
    const Case cases[] = {
        {{{4, 5}, {2, 5}, {0, 8}}, {{0, 8}, {2, 5}, {4, 5}}},
        // Free records all have key 0: a held unit (6) before a cut unit (7) before a fresh read (8).
        {{{0, 8}, {0, 7}, {0, 8}, {0, 6}}, {{0, 6}, {0, 7}, {0, 8}, {0, 8}}},
        {{{6, 5}, {6, 3}, {2, 19}, {2, 15}}, {{2, 15}, {2, 19}, {6, 3}, {6, 5}}},
        // Keys compare unsigned.
        {{{0xFFFFFFFEu, 5}, {1, 5}}, {{1, 5}, {0xFFFFFFFEu, 5}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The extra element keeps both arrays non-empty for the row that pushes nothing.
        HeapFixture fixture(c.pushed.size() + 1);
        for (size_t i = 0; i < c.pushed.size(); ++i) {
            fixture.tasks[i].order_key = c.pushed[i].first;
            fixture.tasks[i].kind = c.pushed[i].second;
            PushTask(&fixture.heap, &fixture.tasks[i]);
        }
        EXPECT_EQ(Drain(&fixture.heap), c.popped);
        // Drain has already met one null, so this checks that popping an empty heap again still
        // gives null.
        EXPECT_EQ(PopTask(&fixture.heap), nullptr);
    }
}

TEST(TaskHeap, RandomFillsComeOutSorted) {
    // A fixed seed makes each run push the same keys and kinds, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        // Between 1 and 252 tasks; the fixture has a slot for each even if no pop happens in
        // between.
        const size_t count = 1 + random() % 252;
        HeapFixture fixture(count);
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        for (size_t i = 0; i < count; ++i) {
            fixture.tasks[i].order_key = random() % 16;  // many equal keys
            fixture.tasks[i].kind = random() % 24;
            expected.emplace_back(fixture.tasks[i].order_key, fixture.tasks[i].kind);
            PushTask(&fixture.heap, &fixture.tasks[i]);
            if (random() % 4 == 0) {  // interleave pops with pushes
                AvcuTask* top = PopTask(&fixture.heap);
                // expected is an unsorted mirror of what the heap holds. Pairs compare by key and
                // then by kind, the order the heap must follow, so its minimum is what the pop has
                // to return. The pop comes right after a push, so top is not null.
                auto smallest = std::min_element(expected.begin(), expected.end());
                ASSERT_EQ(std::make_pair(top->order_key, top->kind), *smallest);
                expected.erase(smallest);
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Drain(&fixture.heap), expected);
    }
}

// Kinds 3 and 5 are expected in the order heap, and kinds 4, 15 and 19 in the ready heap. Each
// target is drained in full, so a task sent to the wrong heap, lost or duplicated shows up in the
// comparison.
TEST(TaskHeap, ReleasedDeferredTasksGoToOrderOrReadyHeapByKind) {
    AvcuTaskQueue queue{};
    std::vector<AvcuTask> tasks(6);
    std::vector<AvcuTask*> slots(5 * tasks.size());
    queue.task_count = static_cast<uint8_t>(tasks.size());
    // The three heaps share one slot array in stretches of six, starting at 0, 6 and 12, so each
    // could hold all six tasks without running into the next.
    queue.ready_heap.items = &slots[0];
    queue.order_heap.items = &slots[6];
    queue.deferred_heap.items = &slots[12];
    const uint32_t kinds[] = {3, 5, 15, 19, 5, 4};
    for (size_t i = 0; i < tasks.size(); ++i) {
        tasks[i].kind = kinds[i];
        // Keys fall from 10 to 5 as tasks are pushed, so the expected pop order is the reverse of
        // the push order within each heap: the kind 5 tasks have keys 9 and 6, and 6 comes out
        // first.
        tasks[i].order_key = static_cast<uint32_t>(10 - i);
        PushTask(&queue.deferred_heap, &tasks[i]);
    }
    ReleaseDeferredTasks(&queue);
    EXPECT_EQ(queue.deferred_heap.count, 0);
    EXPECT_EQ(Drain(&queue.order_heap), (std::vector<std::pair<uint32_t, uint32_t>>{{6, 5}, {9, 5}, {10, 3}}));
    EXPECT_EQ(Drain(&queue.ready_heap), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 4}, {7, 19}, {8, 15}}));
}

}  // namespace
