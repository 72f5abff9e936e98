// The worker pool: the five schedules of work steps, their lay-out and re-arming, the workers that
// take the items of a step, and the driver that runs one step and waits for its end.
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "failure_countdown.h"
#include "longg_records.h"

namespace longg {
namespace {

// Lays the work steps of a schedule out as a flat array of slots, each with a task and a count of
// items, and runs them one slot at a time on a fixed set of workers. RunStep raises the step
// number, the workers draw items from the current slot until none are left, and the last to finish
// moves the pool to the next slot. The counters are shared under the pool's mutex, which is
// released only while a task runs or a thread waits. Workers must be started and a schedule laid
// out before the first step.
kelvar::FailureCountdown gThreadStarts;

using Lock = std::unique_lock<std::mutex>;

// The steps of the four kinds of call position of a schedule (the cut test only at the loop
// position), and where the loop starts and ends.
struct Schedule {
    std::vector<TaskKind> buffering;
    std::vector<TaskKind> first_anchor;
    std::vector<TaskKind> ordinary;
    std::vector<TaskKind> loop;
    int m;
    // The loop is one group long: from 2m - 1 up to the length 3m - 1, so 5 to 7 for m = 3 and 7
    // to 10 for m = 4.
    int loop_position;
    int length;
};

// The top field is coded and deblocked before the bottom field is analysed, because the bottom
// field can be predicted from it. For the same reason a first anchor drops only the top field's
// motion step: its bottom field still searches the top field of its own frame.
std::vector<TaskKind> FieldSteps(bool c420, bool firstAnchor, bool cut) {
    std::vector<TaskKind> s{kTaskConvert};
    if (c420) s.push_back(kTaskConvert420);
    s.push_back(kTaskAnalyseTop);
    if (!firstAnchor) s.push_back(kTaskMotionTop);
    if (cut) s.push_back(kTaskSceneCut);
    for (TaskKind k : {kTaskSliceTop, kTaskDeblockTop, kTaskAnalyseBottom, kTaskMotionBottom, kTaskSliceBottom,
                       kTaskDeblockBottom, kTaskCombine}) {
        s.push_back(k);
    }
    return s;
}

std::vector<TaskKind> FrameSteps(bool c420, bool firstAnchor, bool cut) {
    std::vector<TaskKind> s{kTaskConvert};
    if (c420) s.push_back(kTaskConvert420);
    s.push_back(kTaskAnalyseFrame);
    // A first anchor has no earlier picture to search, and as a frame it has no second field
    // either.
    if (!firstAnchor) s.push_back(kTaskMotionFrame);
    if (cut) s.push_back(kTaskSceneCut);
    for (TaskKind k : {kTaskSliceFrame, kTaskDeblockFrame, kTaskCombine}) s.push_back(k);
    return s;
}

Schedule ScheduleOf(ScheduleKind kind) {
    const bool c420 = kind == ScheduleKind::InterlacedM3_420 || kind == ScheduleKind::ProgressiveM4_420;
    const bool fields = kind == ScheduleKind::InterlacedM3_422 || kind == ScheduleKind::InterlacedM3_420;
    const bool m4 = kind == ScheduleKind::ProgressiveM4_422 || kind == ScheduleKind::ProgressiveM4_420;
    auto steps = fields ? FieldSteps : FrameSteps;
    Schedule s;
    s.buffering = c420 ? std::vector<TaskKind>{kTaskConvert, kTaskConvert420} : std::vector<TaskKind>{kTaskConvert};
    s.first_anchor = steps(c420, true, false);
    s.ordinary = steps(c420, false, false);
    s.loop = steps(c420, false, true);
    s.m = m4 ? 4 : 3;
    s.loop_position = m4 ? 7 : 5;
    s.length = m4 ? 11 : 8;
    return s;
}

// For m = 3: positions 0 and 1 buffer, 2 is the first anchor, 5 the loop position, and 3, 4, 6 and
// 7 are ordinary. The reference points into `s`, which must outlive it.
const std::vector<TaskKind>& StepsAt(const Schedule& s, int position) {
    if (position < s.m - 1) return s.buffering;
    if (position == s.m - 1) return s.first_anchor;
    if (position == s.loop_position) return s.loop;
    return s.ordinary;
}

// Conversion, analysis and motion steps get one item per thread, slice steps one per slice. The
// remaining steps are a single item, so one worker runs it while the others find nothing to take.
int32_t ItemsOf(const EncThreadPool* pool, TaskKind kind) {
    switch (kind) {
    case kTaskConvert:
    case kTaskConvert420:
    case kTaskAnalyseFrame:
    case kTaskAnalyseTop:
    case kTaskAnalyseBottom:
    case kTaskMotionFrame:
    case kTaskMotionTop:
    case kTaskMotionBottom: return pool->thread_count;
    case kTaskSliceFrame:
    case kTaskSliceTop:
    case kTaskSliceBottom: return pool->slices_per_picture;
    default: return 1;
    }
}

// Sums the steps of the earlier positions. For interlaced 4:2:2 the loop position 5 starts at slot
// 1 + 1 + 9 + 10 + 10 = 31.
int FirstSlotOf(const Schedule& s, int position) {
    int slot = 0;
    for (int p = 0; p < position; ++p) slot += static_cast<int>(StepsAt(s, p).size());
    return slot;
}

// A step run leaves its counter below zero, so a slot must be refilled here before it can run
// again.
void Arm(EncThreadPool* pool) {
    for (SlotItems& slot : pool->slot_items) slot.items_left = slot.items;
}

// Must not run during a step, as workers read the slots without the lock. The longest lay-out,
// interlaced 4:2:0, takes 2 + 2 + 10 + 11 + 11 + 12 + 11 + 11 = 70 slots, which kScheduleSlots has
// to hold.
void LayOut(EncThreadPool* pool, ScheduleKind kind) {
    const Schedule s = ScheduleOf(kind);
    pool->current_slot = 0;
    for (int i = 0; i < kScheduleSlots; ++i) {
        // Slots behind the schedule's end keep this empty task with zero items, so a step on one
        // ends without a call.
        pool->slot_task[i] = t_func_prototype;
        pool->slot_items[i].items = 0;
    }
    int slot = 0;
    for (int position = 0; position < s.length; ++position) {
        for (TaskKind k : StepsAt(s, position)) {
            pool->slot_task[slot] = pool->tasks[k];
            pool->slot_items[slot].items = ItemsOf(pool, k);
            ++slot;
        }
    }
    Arm(pool);
}

// Keeps the tasks and item counts of the lay-out and jumps back to the loop position, so buffering
// and the first anchor are not repeated.
void Rearm(EncThreadPool* pool, ScheduleKind kind) {
    Arm(pool);
    const Schedule s = ScheduleOf(kind);
    pool->current_slot = FirstSlotOf(s, s.loop_position);
}

// The thread objects are built in raw storage at a spacing of 16 bytes, so a std::thread must fit
// in that.
std::thread* ThreadSlot(EncThreadPool& pool, int index) {
    return reinterpret_cast<std::thread*>(static_cast<uint8_t*>(pool.threads) + 16 * index);
}

}  // namespace

void SetSchedule(LongGEncInfo* info, ScheduleKind kind) {
    const Schedule s = ScheduleOf(kind);
    for (int p = 0; p < s.length; ++p) info->steps_per_call[p] = static_cast<uint8_t>(StepsAt(s, p).size());
    info->loop_position = static_cast<uint8_t>(s.loop_position);
    info->schedule_length = static_cast<uint8_t>(s.length);
    // Both tables are indexed by the value of the kind, so their order must follow the
    // ScheduleKind enumerators.
    static constexpr PoolFunction kSet[] = {set_pthread_pool_interlace_M3_422, set_pthread_pool_interlace_M3_420,
                                            set_pthread_pool_progressive_M3_422, set_pthread_pool_progressive_M4_422,
                                            set_pthread_pool_progressive_M4_420};
    static constexpr PoolFunction kReset[] = {reset_pthread_pool_interlace_M3_422, reset_pthread_pool_interlace_M3_420,
                                              reset_pthread_pool_progressive_M3_422, reset_pthread_pool_progressive_M4_422,
                                              reset_pthread_pool_progressive_M4_420};
    info->set_pool = kSet[static_cast<int>(kind)];
    info->reset_pool = kReset[static_cast<int>(kind)];
}

// The caller holds the lock, and the waits release it so that workers can run. Every worker must
// report back, even one that got no item, hence the count starts at thread_count.
int32_t RunStep(EncThreadPool* pool, Lock& lock) {
    pool->remaining = pool->thread_count;
    ++pool->step;
    pool->start.notify_all();
    auto ended = [pool] { return pool->remaining == 0; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    if (pool->done.wait_until(lock, deadline, ended)) return AVCU_ENC_OK;
    // Late: the step is still waited for, so steps never overlap and the access unit is whole.
    pool->done.wait(lock, ended);
    // The step has completed by now; the code only reports that it took longer than five seconds.
    return AVCU_ENC_ERR_TIMEOUT;
}

bool StartWorkers(AvcuEncoder* encoder) {
    EncThreadPool& pool = encoder->pool;
    const int count = pool.thread_count;
    // Held while the threads are created, so new workers block at their first line until the wait
    // below releases it.
    Lock lock(pool.mutex);
    for (int i = 0; i < count; ++i) {
        bool started = gThreadStarts.Take();
        if (started) {
            try {
                new (ThreadSlot(pool, i)) std::thread(workers_main_enc, &pool);
            } catch (const std::system_error&) {
                started = false;
            }
        }
        if (!started) {
            // StopWorkers takes the same mutex and joins workers that need it. Only the `i`
            // threads already built are passed on, since slot `i` holds no thread object.
            lock.unlock();
            StopWorkers(encoder, i);
            return false;
        }
    }
    // A worker notes the current step number as it starts. Were a step raised before that, the
    // worker would miss it and `remaining` would never reach zero.
    pool.done.wait(lock, [&] { return pool.threads_started == count; });
    return true;
}

void StopWorkers(AvcuEncoder* encoder, int started) {
    EncThreadPool& pool = encoder->pool;
    {
        Lock lock(pool.mutex);
        pool.exit = 1;
        pool.start.notify_all();
    }
    // Joined outside the lock, which workers need in order to wake and see `exit`. The join must
    // precede the destructor, as destroying a joinable std::thread terminates the program.
    for (int i = 0; i < started; ++i) {
        ThreadSlot(pool, i)->join();
        ThreadSlot(pool, i)->~thread();
    }
}

void FailThreadStartAfter(int count) { gThreadStarts.Set(count); }

}  // namespace longg

using namespace longg;

extern "C" {

void t_func_prototype(LongGEncInfo*, int32_t, int32_t) {}

void workers_main_enc(EncThreadPool* pool) {
    Lock lock(pool->mutex);
    ++pool->threads_started;
    pool->done.notify_all();
    uint64_t seen = pool->step;
    for (;;) {
        // Comparing step numbers guards against spurious wake-ups and against running the same
        // step twice.
        pool->start.wait(lock, [&] { return pool->step != seen || pool->exit; });
        if (pool->exit) return;
        seen = pool->step;
        // Stable for the whole step: the slot advances only after every worker has reported.
        const int slot = pool->current_slot;
        for (;;) {
            // Items are handed out from the highest number down to 0. With 8 items the first taker
            // gets 7, which slice coding turns into slice 0.
            const int32_t item = --pool->slot_items[slot].items_left;
            if (item < 0) break;
            lock.unlock();
            pool->slot_task[slot](pool->info, item, pool->thread_count);
            lock.lock();
        }
        // A worker gets here only after its own tasks have returned, so at zero all items of the
        // step are complete.
        if (--pool->remaining == 0) {
            ++pool->current_slot;
            pool->done.notify_all();
        }
    }
}

void set_pthread_pool_interlace_M3_422(EncThreadPool* p) { LayOut(p, ScheduleKind::InterlacedM3_422); }
void set_pthread_pool_interlace_M3_420(EncThreadPool* p) { LayOut(p, ScheduleKind::InterlacedM3_420); }
void set_pthread_pool_progressive_M3_422(EncThreadPool* p) { LayOut(p, ScheduleKind::ProgressiveM3_422); }
void set_pthread_pool_progressive_M4_422(EncThreadPool* p) { LayOut(p, ScheduleKind::ProgressiveM4_422); }
void set_pthread_pool_progressive_M4_420(EncThreadPool* p) { LayOut(p, ScheduleKind::ProgressiveM4_420); }
void reset_pthread_pool_interlace_M3_422(EncThreadPool* p) { Rearm(p, ScheduleKind::InterlacedM3_422); }
void reset_pthread_pool_interlace_M3_420(EncThreadPool* p) { Rearm(p, ScheduleKind::InterlacedM3_420); }
void reset_pthread_pool_progressive_M3_422(EncThreadPool* p) { Rearm(p, ScheduleKind::ProgressiveM3_422); }
void reset_pthread_pool_progressive_M4_422(EncThreadPool* p) { Rearm(p, ScheduleKind::ProgressiveM4_422); }
void reset_pthread_pool_progressive_M4_420(EncThreadPool* p) { Rearm(p, ScheduleKind::ProgressiveM4_420); }

}  // extern "C"
