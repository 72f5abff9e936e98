// The worker pool: each schedule's steps per call position (buffering, first anchor, ordinary and
// the loop position with the cut test), re-arming when the schedule loops, item order and counts,
// a step that outlasts the 5-second deadline, open and close cycles, and failed allocations and
// thread starts during open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "encoder_test_support.h"

namespace {

using longg_test::Open;
using longg_test::RecordingTasks;
using longg_test::TaskRun;

// The table is indexed by the numeric value of TaskKind, so its order must follow the enum, and a
// new kind needs its text at the same place. The texts are the words used in the expected strings
// below.
const char* NameOf(TaskKind k) {
    static const char* const kNames[] = {"conv",  "c420",   "ana",   "ana-t",   "ana-b", "me",  "me-t",  "me-b",
                                         "slice", "slice-t", "slice-b", "dbk", "dbk-t", "dbk-b", "cut", "comb"};
    return kNames[k];
}

// The steps of each call as "conv ana slice ...", from the recorded runs (one name per step).
std::map<int, std::string> StepsPerCall(const std::vector<TaskRun>& runs) {
    std::map<int, std::vector<TaskKind>> kinds;
    std::map<int, TaskKind> last;
    for (const TaskRun& r : runs) {
        // Five conv items in a row become one "conv". A combine run is listed even straight after
        // another, so a call that combined twice would read "comb comb" and fail the comparison.
        auto& list = kinds[r.call];
        // Items of one step run back to back per step; a new kind starts a new step.
        if (list.empty() || list.back() != r.kind || r.kind == kTaskCombine) list.push_back(r.kind);
    }
    std::map<int, std::string> text;
    for (const auto& [call, list] : kinds) {
        std::ostringstream s;
        for (size_t i = 0; i < list.size(); ++i) s << (i ? " " : "") << NameOf(list[i]);
        text[call] = s.str();
    }
    return text;
}

// The 16-byte buffers are far smaller than a V210 frame, so this suits only encoders whose steps
// leave the pixels alone, as under RecordingTasks. A failed ASSERT_EQ here ends only Feed; the
// calling test goes on to its own checks.
void Feed(AvcuEncoder* encoder, int calls) {
    auto source = longg_test::AlignedBuffer<uint8_t>(16);
    auto destination = longg_test::AlignedBuffer<uint8_t>(16);
    for (int i = 0; i < calls; ++i) {
        AvcuEncInput in{encoder, source.get(), AVCU_SOURCE_V210};
        AvcuEncOutput out{destination.get(), 0, 0, 0, 0};
        ASSERT_EQ(avcuEncodeStream(&in, &out), 0);
    }
}

TEST(LongGPool, SchedulesRunTheirStepsPerCallPosition) {
    // The four texts are the steps expected at each sort of position. length is the number of
    // positions before the schedule loops, and loopPosition is the one it goes back to.
    struct Case {
        uint32_t code;
        std::string buffering, firstAnchor, ordinary, loop;
        int loopPosition, length;
    };
    const Case cases[] = {
        {0x100, "conv", "conv ana-t slice-t dbk-t ana-b me-b slice-b dbk-b comb",
         "conv ana-t me-t slice-t dbk-t ana-b me-b slice-b dbk-b comb",
         "conv ana-t me-t cut slice-t dbk-t ana-b me-b slice-b dbk-b comb", 5, 8},
        {0x180, "conv c420", "conv c420 ana-t slice-t dbk-t ana-b me-b slice-b dbk-b comb",
         "conv c420 ana-t me-t slice-t dbk-t ana-b me-b slice-b dbk-b comb",
         "conv c420 ana-t me-t cut slice-t dbk-t ana-b me-b slice-b dbk-b comb", 5, 8},
        {0x109, "conv", "conv ana slice dbk comb", "conv ana me slice dbk comb", "conv ana me cut slice dbk comb", 5, 8},
        {0x110, "conv", "conv ana slice dbk comb", "conv ana me slice dbk comb", "conv ana me cut slice dbk comb", 7, 11},
        {0x188, "conv c420", "conv c420 ana slice dbk comb", "conv c420 ana me slice dbk comb",
         "conv c420 ana me cut slice dbk comb", 7, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        RecordingTasks tasks;
        auto encoder = Open(c.code, 3);
        const int m = encoder->longg->gop_m;
        // Twice the length takes the schedule past its end, so the loop position is seen both on
        // the first pass and after going back.
        const int calls = 2 * c.length;
        Feed(encoder.get(), calls);
        const auto steps = StepsPerCall(tasks.Runs());
        for (int call = 0; call < calls; ++call) {
            // With length 8 and loopPosition 5, calls 0 to 7 are their own positions and calls 8,
            // 9, 10, 11 become 5, 6, 7, 5. The cut test is therefore expected at calls 5, 8, 11
            // and 14.
            const int position = call < c.length ? call : c.loopPosition + (call - c.length) % (c.length - c.loopPosition);
            // The order of the tests matters: the start of the schedule is told apart first, then
            // the loop position. With gop_m 3, positions 0 and 1 only buffer and position 2 codes
            // the first anchor.
            const std::string& expected = position < m - 1          ? c.buffering
                                          : position == m - 1       ? c.firstAnchor
                                          : position == c.loopPosition ? c.loop
                                                                       : c.ordinary;
            EXPECT_EQ(steps.at(call), expected) << "call " << call;
        }
    }
}

TEST(LongGPool, TheNinthInterlacedCallRearmsSlots31To41) {
    RecordingTasks tasks;
    auto encoder = Open(0x100, 2);
    Feed(encoder.get(), 8);
    // One slot is used per step: two buffering calls of 1, the first anchor's 9, two ordinary
    // calls of 10, the loop position's 11 and two more of 10 make 62. The loop position thus
    // begins at slot 2 + 9 + 20 = 31 and ends before 42.
    EXPECT_EQ(encoder->pool.current_slot, 62);
    EXPECT_EQ(encoder->schedule_pos, 8);
    tasks.Clear();
    Feed(encoder.get(), 1);
    // The ninth call went back to position 5, so the slot stands just after that position's 11
    // steps and the schedule at 6. The recorded call number does not go back: the run is found
    // under 8.
    EXPECT_EQ(encoder->pool.current_slot, 42);
    EXPECT_EQ(encoder->schedule_pos, 6);
    EXPECT_EQ(StepsPerCall(tasks.Runs()).at(8), "conv ana-t me-t cut slice-t dbk-t ana-b me-b slice-b dbk-b comb");
    // Every slot of the loop position ran all its items again.
    for (int slot = 31; slot < 42; ++slot) EXPECT_EQ(encoder->pool.slot_items[slot].items_left, -2) << slot;
}

TEST(LongGPool, OneThreadRunsItemsInDescendingOrderAndManyRunEachItemOnce) {
    for (int threads : {1, 5, 16}) {
        SCOPED_TRACE(threads);
        RecordingTasks tasks;
        auto encoder = Open(0x109, static_cast<int8_t>(threads));  // 8 slices per frame
        Feed(encoder.get(), 3);
        // Call 2 is the first anchor, the first call with slices, and it has no motion step, so
        // counts below has no entry for one.
        std::map<TaskKind, std::vector<int>> items;
        for (const TaskRun& r : tasks.Runs()) {
            if (r.call == 2) items[r.kind].push_back(r.item);
        }
        const std::map<TaskKind, int> counts = {{kTaskConvert, threads}, {kTaskAnalyseFrame, threads},
                                                {kTaskSliceFrame, 8}, {kTaskDeblockFrame, 1}, {kTaskCombine, 1}};
        for (const auto& [kind, count] : counts) {
            std::vector<int> seen = items[kind];
            ASSERT_EQ(static_cast<int>(seen.size()), count) << NameOf(kind);
            // Only a single thread gives a fixed order. With more, the order of the records
            // depends on scheduling, so just the set of items is checked.
            if (threads == 1) {
                EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << NameOf(kind);
            }
            // Once sorted, the items must read 0 to count - 1, which shows up a repeated item as
            // well as a skipped one.
            std::sort(seen.begin(), seen.end());
            for (int i = 0; i < count; ++i) EXPECT_EQ(seen[i], i) << NameOf(kind);
        }
    }
}

// A slice item held past the deadline: the call answers 12, yet the later steps start only after
// it ended and the access unit is complete.
std::atomic<bool> gHold{false};
std::atomic<int64_t> gHeldEnd{0};
std::atomic<int64_t> gCombineStart{0};

int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Only item 0 waits, so a single thread holds up the whole step while the other slice items return
// at once.
void HeldSlice(LongGEncInfo*, int32_t item, int32_t) {
    if (!gHold || item != 0) return;
    // Held from its own start, so the driver's deadline (set before the step began) has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5300));
    gHeldEnd = Now();
}

// Besides its start time, this leaves what is read afterwards: a stream size of 4, which the test
// looks for in its output record, and a buffered_count lowered by one.
void TimedCombine(LongGEncInfo* info, int32_t, int32_t) {
    gCombineStart = Now();
    info->output->stream_size = 4;
    --info->buffered_count;
}

TEST(LongGPool, AStepPastTheDeadlineAnswers12WithoutOverlap) {
    LongGTask tasks[kTaskKinds] = {};
    tasks[kTaskSliceFrame] = HeldSlice;
    tasks[kTaskCombine] = TimedCombine;
    longg::SetTestTasks(tasks);
    auto encoder = Open(0x109, 4);
    // The test steps are taken up while the encoder opens: they still run in the calls below,
    // although the setting is cleared here for later encoders.
    longg::SetTestTasks(nullptr);
    // A whole frame, unlike in Feed: V210 packs 6 pixels into 16 bytes, so a row of 1920 takes
    // 5120 bytes, times 1080 rows.
    auto source = longg_test::AlignedBuffer<uint8_t>(5120 * 1080);
    auto destination = longg_test::AlignedBuffer<uint8_t>(16);
    AvcuEncInput in{encoder.get(), source.get(), AVCU_SOURCE_V210};
    AvcuEncOutput out{destination.get(), 0, 0, 0, 0};
    // These two calls only buffer. The third is the first with a slice step, so the hold is
    // switched on just before it.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(avcuEncodeStream(&in, &out), 0);
    gHold = true;
    EXPECT_EQ(avcuEncodeStream(&in, &out), AVCU_ENC_ERR_TIMEOUT);
    gHold = false;
    EXPECT_GT(gHeldEnd.load(), 0);
    EXPECT_GT(gCombineStart.load(), gHeldEnd.load());
    EXPECT_EQ(out.stream_size, 4u);
    // Two buffering calls of one step each, then conv, ana, slice, dbk and comb.
    EXPECT_EQ(encoder->pool.current_slot, 2 + 5);  // every step of the call ran, in order
    EXPECT_EQ(avcuEncodeStream(&in, &out), 0);   // and the encoder goes on
}

TEST(LongGPool, OpenCloseCyclesLeaveNoThreadsOrBlocks) {
    const int threads = longg_test::ThreadCount();
    const long blocks = longg::LiveAllocations();
    for (int i = 0; i < 100; ++i) {
        // The encoder goes out of scope at the end of each round, so open and close alternate, and
        // the thread count in the first round is taken while it is still open.
        auto encoder = Open(i % 2 ? 0x1D4 : 0x194, 2);
        ASSERT_TRUE(encoder);
        if (i == 0) { EXPECT_EQ(longg_test::ThreadCount(), threads + 2); }
    }
    EXPECT_EQ(longg_test::ThreadCount(), threads);
    EXPECT_EQ(longg::LiveAllocations(), blocks);
}

TEST(LongGPool, FailedAllocationsAndThreadStartsLeaveNothingBehind) {
    const int threads = longg_test::ThreadCount();
    const long blocks = longg::LiveAllocations();
    int failures = 0;
    // The failure point moves one allocation further each round until open succeeds, so the test
    // need not know how many allocations open makes.
    for (int k = 0;; ++k) {
        longg::FailAllocationAfter(k);
        AvcuEncInfo info{3, 0x188};
        AvcuEncoder* encoder = nullptr;
        const int32_t result = avcuOpenEncoder(&info, &encoder);
        // Switched off before anything else allocates, so that the failure can strike only inside
        // open.
        longg::FailAllocationAfter(-1);
        if (result == 0) {
            avcuCloseEncoder(encoder);
            break;
        }
        ++failures;
        EXPECT_EQ(result, AVCU_ENC_ERR_RESOURCES) << k;
        EXPECT_EQ(encoder, nullptr);
        EXPECT_EQ(longg::LiveAllocations(), blocks) << k;
        EXPECT_EQ(longg_test::ThreadCount(), threads) << k;
        ASSERT_LT(k, 100);
    }
    // Guards against an empty pass: if the failure setting had no effect, the first open would
    // succeed and nothing would have been tested.
    EXPECT_GE(failures, 10);
    // With k at 1 or 2, some threads are already running when a start fails. They must have ended
    // by the time open answers, because the thread count is compared right after.
    for (int k = 0; k < 3; ++k) {
        longg::FailThreadStartAfter(k);
        AvcuEncInfo info{3, 0x188};
        AvcuEncoder* encoder = nullptr;
        EXPECT_EQ(avcuOpenEncoder(&info, &encoder), AVCU_ENC_ERR_RESOURCES) << k;
        longg::FailThreadStartAfter(-1);
        EXPECT_EQ(encoder, nullptr);
        EXPECT_EQ(longg::LiveAllocations(), blocks) << k;
        EXPECT_EQ(longg_test::ThreadCount(), threads) << k;
    }
}

}  // namespace
