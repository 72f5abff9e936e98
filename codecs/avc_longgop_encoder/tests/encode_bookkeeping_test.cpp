// The encode call's bookkeeping with recording tasks in place of the picture tasks: reordering
// (nothing for the first M - 1 calls, then anchors before their B pictures), GOP starts every N
// positions, IDR pictures at open and after avcuSetIDR, the flush of full, incomplete and short
// streams, store-slot release, and the refusals of bad calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "avcu/avcu_decoder.h"
#include "encoder_test_support.h"

namespace {

using longg_test::CodedPicture;
using longg_test::Open;
using longg_test::RecordingTasks;

struct Output {
    int32_t result;
    uint32_t size;
    uint32_t display;
    uint32_t order;
    uint32_t gop;
};

// Borrows the encoder, which must outlive it. The same source and destination buffers serve each
// call, so a picture is identified by when it was fed, not by its contents.
class Feeder {
public:
    explicit Feeder(AvcuEncoder* encoder) : encoder_(encoder), source_(longg_test::AlignedBuffer<uint8_t>(16)),
                                            destination_(longg_test::AlignedBuffer<uint8_t>(16)) {}
    Output Call(bool withSource, uint32_t format = AVCU_SOURCE_V210) {
        // A null source asks the encode call to flush instead of taking a picture.
        AvcuEncInput in{encoder_, withSource ? source_.get() : nullptr, format};
        // The four numbers start at 99, a value no test here expects, so a field the call leaves
        // unwritten cannot pass for a genuine 0, 1 or 2.
        AvcuEncOutput out{destination_.get(), 99, 99, 99, 99};
        const int32_t result = avcuEncodeStream(&in, &out);
        return {result, out.stream_size, out.display_order, out.stream_ordern, out.first_picture_gop};
    }
    // Feeds n pictures, then flushes until a call gives no access unit (bounded).
    std::vector<Output> Stream(int n) {
        std::vector<Output> outputs;
        for (int i = 0; i < n; ++i) outputs.push_back(Call(true));
        // The empty call that ends the flush is kept as the last element, so tests can check that
        // its size is 0. If the flush never ended, 16 calls would run out and the last size would
        // still be nonzero.
        for (int i = 0; i < 16; ++i) {
            outputs.push_back(Call(false));
            if (outputs.back().size == 0) break;
        }
        return outputs;
    }

private:
    AvcuEncoder* encoder_;
    std::unique_ptr<uint8_t[], longg_test::FreeDeleter> source_;
    std::unique_ptr<uint8_t[], longg_test::FreeDeleter> destination_;
};

// "I2", "B0", "P5": the coded sequence as kinds and display numbers (reference B written "b").
std::vector<std::string> Names(const std::vector<CodedPicture>& coded) {
    std::vector<std::string> names;
    for (const CodedPicture& c : coded) {
        const char kind = c.is_i_picture ? 'I' : (c.slice_type == 0 ? 'P' : (c.pps_kind[0] == 3 ? 'b' : 'B'));
        names.push_back(kind + std::to_string(c.display));
    }
    return names;
}

using Strings = std::vector<std::string>;

// With M = 3, calls 1 and 2 give nothing, call 3 brings display 2 and codes it as the IDR, and
// calls 4 to 6 code b0, B1 and P5. With M = 4 the same pattern starts at call 4 with I3.
TEST(LongGBookkeeping, FirstCallsCodeNothingThenTheIdrAnchorAndItsBPictures) {
    struct Case {
        uint32_t code;
        Strings coded;
    };
    for (const Case& c : {Case{0x100, {"I2", "b0", "B1", "P5"}}, Case{0x109, {"I2", "b0", "B1", "P5"}},
                          Case{0x110, {"I3", "b1", "B0", "B2", "P7"}}, Case{0x188, {"I3", "b1", "B0", "B2", "P7"}}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        // Declared before the encoder, so it is destroyed after it and is still there while the
        // encoder closes.
        RecordingTasks tasks;
        auto encoder = Open(c.code, 2);
        Feeder feed(encoder.get());
        const int m = encoder->longg->gop_m;
        for (int i = 0; i < m - 1; ++i) {
            const Output o = feed.Call(true);
            // Giving no access unit is not a failure: the result must pass the same check as a
            // call that codes a picture.
            EXPECT_TRUE(longg_test::CodedWhole(o.result)) << o.result;
            EXPECT_EQ(o.size, 0u) << i;
            EXPECT_EQ(o.display, 0u);
        }
        std::vector<Output> outputs;
        // From here each call takes one picture and codes one. At M = 3 the two silent calls plus
        // four more feed displays 0 to 5, just enough for P5.
        for (size_t i = 0; i < c.coded.size(); ++i) outputs.push_back(feed.Call(true));
        EXPECT_EQ(Names(tasks.Coded()), c.coded);
        EXPECT_EQ(outputs[0].gop, 2u);
        EXPECT_EQ(outputs[0].display, static_cast<uint32_t>(m - 1));
        for (size_t i = 0; i < outputs.size(); ++i) {
            // Order counts access units from 0 in coding order, so the silent calls use up no
            // number.
            EXPECT_EQ(outputs[i].order, i);
            EXPECT_EQ(outputs[i].size, 4u);
            if (i > 0) { EXPECT_EQ(outputs[i].gop, 0u); }
        }
    }
}

TEST(LongGBookkeeping, SevenPicturesAtM3FlushWithAShortenedAnchor) {
    for (uint32_t code : {0x109u, 0x100u}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        RecordingTasks tasks;
        auto encoder = Open(code, 3);
        Feeder feed(encoder.get());
        const std::vector<Output> outputs = feed.Stream(7);
        // Seven feeding calls, of which five code a picture, then two flush calls for B4 and P6,
        // then the empty call: 10.
        ASSERT_EQ(outputs.size(), 10u);
        EXPECT_EQ(outputs.back().size, 0u);
        const auto coded = tasks.Coded();
        EXPECT_EQ(Names(coded), (Strings{"I2", "b0", "B1", "P5", "b3", "B4", "P6"}));
        const int s = encoder->longg->field_shift;
        // Distances are scaled by field_shift: P5 follows I2 by 3 pictures, which is 3 with a
        // shift of 0 and 6 with a shift of 1.
        EXPECT_EQ(coded[3].anchor_distance, 3 << s);
        EXPECT_EQ(coded[6].anchor_distance, 1 << s);  // the newest picture, one after P5
        EXPECT_EQ(encoder->longg->incomplete_group, 1);
        EXPECT_EQ(encoder->longg->delays_shortened, 1);
        EXPECT_EQ(encoder->longg->anchor_dpb_delay, s ? 2 : 2);
        for (const CodedPicture& c : coded) EXPECT_TRUE(c.coded_slot_holds_it) << c.display;
        EXPECT_EQ(encoder->longg->buffered_count, 0);
    }
}

// Every stream length at both M: each picture is coded exactly once from the slot that holds it,
// a short stream opens with an IDR I picture, and the flush ends.
TEST(LongGBookkeeping, EveryStreamLengthCodesEachPictureOnce) {
    for (uint32_t code : {0x109u, 0x100u, 0x110u, 0x18Cu}) {
        // Lengths 1 to 10 cover streams shorter than M, whole groups (3, 6 and 9 at M = 3, 4 and 8
        // at M = 4) and the incomplete groups between them.
        for (int n = 1; n <= 10; ++n) {
            SCOPED_TRACE(testing::Message() << std::hex << code << std::dec << " n=" << n);
            RecordingTasks tasks;
            auto encoder = Open(code, 2);
            Feeder feed(encoder.get());
            const std::vector<Output> outputs = feed.Stream(n);
            ASSERT_EQ(outputs.back().size, 0u);
            const auto coded = tasks.Coded();
            ASSERT_EQ(static_cast<int>(coded.size()), n);
            // n coded pictures with n distinct displays rule out a repeat, and a highest display
            // of n - 1 then rules out a gap.
            std::set<int> displays;
            for (const CodedPicture& c : coded) {
                displays.insert(c.display);
                EXPECT_TRUE(c.coded_slot_holds_it) << c.display;
                // c refers to an element of coded itself, so comparing addresses finds the first
                // picture: it must be IDR and no later one may be.
                EXPECT_EQ(c.idr_flag, &c == &coded[0] ? 1 : 0) << c.display;
            }
            EXPECT_EQ(static_cast<int>(displays.size()), n);
            EXPECT_EQ(*displays.rbegin(), n - 1);
            EXPECT_TRUE(coded[0].is_i_picture);
            const int m = encoder->longg->gop_m;
            if (n < m) { EXPECT_EQ(coded[0].display, n - 1); }  // a short stream starts with its newest picture
            int gops = 0;
            // The GOP value is read only where an access unit came out. One IDR opening per stream
            // also shows that the flush does not start a second one.
            for (const Output& o : outputs) gops += o.size ? (o.gop == 2) : 0;
            EXPECT_EQ(gops, 1);
        }
    }
}

TEST(LongGBookkeeping, OnePictureStreamFlushesAsIdr) {
    RecordingTasks tasks;
    auto encoder = Open(0x100, 2);
    Feeder feed(encoder.get());
    EXPECT_EQ(feed.Call(true).size, 0u);
    const Output first = feed.Call(false);
    EXPECT_EQ(first.size, 4u);
    EXPECT_EQ(first.gop, 2u);
    EXPECT_EQ(first.display, 0u);
    EXPECT_EQ(feed.Call(false).size, 0u);
    // No more pictures once the flush began (its slots stay taken); the state stays as it was.
    const int calls = encoder->input_count;
    // A source offered after the flush began is refused with the same code as a null argument.
    // Repeating it shows that refusals neither add up in input_count nor restart coding.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(feed.Call(true).result, AVCU_ENC_ERR_NULL) << i;
    EXPECT_EQ(encoder->input_count, calls);
    EXPECT_EQ(feed.Call(false).size, 0u);
    const auto coded = tasks.Coded();
    ASSERT_EQ(coded.size(), 1u);
    EXPECT_EQ(coded[0].pps_kind[0], 0);
    EXPECT_EQ(coded[0].pps_kind[1], 1);  // I field, then a P field
    EXPECT_EQ(encoder->longg->short_stream, 1);
    EXPECT_EQ(encoder->longg->i_dpb_delay, 0);
    EXPECT_EQ(encoder->schedule_pos, encoder->longg->loop_position + 1);
}

TEST(LongGBookkeeping, IPicturesEveryNAndIdrAfterSetIdr) {
    RecordingTasks tasks;
    auto encoder = Open(0x109, 2);  // M 3, N 30
    Feeder feed(encoder.get());
    std::vector<Output> outputs;
    // Call i codes position i - 2, so 95 calls reach position 92 and cover the GOP starts at 0,
    // 30, 60 and 90.
    for (int i = 0; i < 95; ++i) {
        // At i = 61 the call codes position 59, a B picture, so the request has to wait one more
        // call until the GOP start at position 60 takes it up.
        if (i == 61) { EXPECT_EQ(avcuSetIDR(encoder.get()), 0); }  // before the call that codes position 60
        outputs.push_back(feed.Call(true));
    }
    std::vector<std::pair<uint32_t, uint32_t>> opens;  // (display, first_picture_gop)
    for (const Output& o : outputs) {
        if (o.size && o.gop) opens.emplace_back(o.display, o.gop);
    }
    EXPECT_EQ(opens, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {32, 1}, {62, 2}, {92, 1}}));
    EXPECT_EQ(encoder->longg->idr_position, 60);
    EXPECT_EQ(encoder->longg->idr_display_no, 62);
    EXPECT_EQ(encoder->longg->idr_input_count, 62);
}

// A flush that codes its newest picture as P at a GOP-start position: the P picture is neither I
// nor IDR, and a pending IDR request stays for the next GOP.
TEST(LongGBookkeeping, AFlushAnchorAtAGopStartStaysAPPicture) {
    RecordingTasks tasks;
    auto encoder = Open(0x109, 2);  // M 3, N 30: position 30 opens a GOP
    Feeder feed(encoder.get());
    // Displays 0 to 31 are fed and positions 0 to 29 coded. Position 30 would normally code I32,
    // but that picture never arrives.
    for (int i = 0; i < 32; ++i) feed.Call(true);
    ASSERT_EQ(avcuSetIDR(encoder.get()), 0);
    std::vector<Output> flushed;
    for (int i = 0; i < 4; ++i) flushed.push_back(feed.Call(false));
    const auto coded = tasks.Coded();
    ASSERT_EQ(coded.size(), 32u);
    // B28 ends the last full group. The flush then makes 31, the newest picture, the anchor and
    // codes the remaining 30 after it as a reference B.
    EXPECT_EQ(Names(std::vector<CodedPicture>(coded.end() - 3, coded.end())), (Strings{"B28", "P31", "b30"}));
    const CodedPicture& p = coded[coded.size() - 2];
    EXPECT_EQ(p.idr_flag, 0);
    // The previous anchor is P29, so the distance is 31 - 29 = 2 instead of the usual 3.
    EXPECT_EQ(p.anchor_distance, 2);
    EXPECT_EQ(flushed[0].display, 31u);
    EXPECT_EQ(flushed[0].gop, 0u);
    EXPECT_EQ(flushed[2].size, 0u);
    EXPECT_EQ(encoder->longg->idr_request, 1);
    // The picture order base stays at the stream's IDR picture.
    EXPECT_EQ(encoder->longg->idr_display_no, 2);
    EXPECT_EQ(encoder->longg->idr_position, 0);
}

// Returns the pictures the store currently holds. A negative display number marks a free slot.
// Stored numbers are scaled by field_shift, so with a shift of 1 a stored 10 is picture 5.
std::set<int> Held(const AvcuEncoder* encoder) {
    std::set<int> held;
    const LongGPicStore* store = encoder->longg->store;
    for (int i = 0; i < store->slot_count; ++i) {
        if (store->display_no[i] >= 0) held.insert(store->display_no[i] >> encoder->longg->field_shift);
    }
    return held;
}

TEST(LongGBookkeeping, SlotsAreReleasedAfterTheirLastUse) {
    struct Case {
        uint32_t code;
        std::vector<std::set<int>> held;  // after each call
    };
    // At M = 3, b0 stays until B1 has used it, then both leave after call 4 (counted from 0). I2
    // stays for P5 and b3 and goes once b3 is coded, since B4 lies between b3 and P5. At M = 4, I3
    // must outlast b5 because B4 still needs it, so it goes one call later, together with B4.
    const Case cases[] = {
        {0x109, {{0}, {0, 1}, {0, 1, 2}, {0, 1, 2, 3}, {2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}, {5, 6, 7}}},
        {0x100, {{0}, {0, 1}, {0, 1, 2}, {0, 1, 2, 3}, {2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}, {5, 6, 7}}},
        {0x110, {{0}, {0, 1}, {0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}, {3, 4, 5, 6}, {3, 4, 5, 6, 7},
                 {3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 9}, {7, 8, 9, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        RecordingTasks tasks;
        auto encoder = Open(c.code, 2);
        Feeder feed(encoder.get());
        for (size_t i = 0; i < c.held.size(); ++i) {
            feed.Call(true);
            EXPECT_EQ(Held(encoder.get()), c.held[i]) << "after call " << i;
        }
    }
}

TEST(LongGBookkeeping, BadCallsAreRefusedWithoutChangingState) {
    RecordingTasks tasks;
    auto encoder = Open(0x109, 2);
    Feeder feed(encoder.get());
    auto destination = longg_test::AlignedBuffer<uint8_t>(16);
    auto source = longg_test::AlignedBuffer<uint8_t>(16);
    // Both structures are valid, so each refusal below comes from the one argument that is
    // replaced.
    AvcuEncInput in{encoder.get(), source.get(), AVCU_SOURCE_V210};
    AvcuEncOutput out{destination.get(), 0, 0, 0, 0};
    EXPECT_EQ(avcuEncodeStream(nullptr, &out), AVCU_ENC_ERR_NULL);
    EXPECT_EQ(avcuEncodeStream(&in, nullptr), AVCU_ENC_ERR_NULL);
    AvcuEncInput noEncoder{nullptr, source.get(), 0};
    EXPECT_EQ(avcuEncodeStream(&noEncoder, &out), AVCU_ENC_ERR_NULL);
    AvcuEncOutput noDestination{nullptr, 0, 0, 0, 0};
    EXPECT_EQ(avcuEncodeStream(&in, &noDestination), AVCU_ENC_ERR_NULL);
    // 0x102 is bit 8 plus 2: ignoring bit 8 must not make an unknown format acceptable.
    for (uint32_t format : {2u, 0xFFu, 0x102u}) {
        EXPECT_EQ(feed.Call(true, format).result, AVCU_ENC_ERR_SOURCE_FORMAT) << format;
    }
    // Refused calls must leave no trace: no counted input, no buffered picture, no occupied slot
    // and no task run.
    EXPECT_EQ(encoder->input_count, 0);
    EXPECT_EQ(encoder->longg->buffered_count, 0);
    EXPECT_TRUE(Held(encoder.get()).empty());
    EXPECT_TRUE(tasks.Runs().empty());
    // Bit 8 is the AVC-Intra mode's: a v210 source with it set is taken.
    EXPECT_TRUE(longg_test::CodedWhole(feed.Call(true, 0x100).result));
    EXPECT_EQ(encoder->input_count, 1);
    AvcuTimecode tc{};
    // These calls report a null encoder with their own code, unlike avcuEncodeStream, which
    // returns AVCU_ENC_ERR_NULL.
    EXPECT_EQ(avcuSetTC(nullptr, &tc), AVCU_ENC_ERR_NULL_ENCODER);
    EXPECT_EQ(avcuSetVITC(nullptr, &tc), AVCU_ENC_ERR_NULL_ENCODER);
    EXPECT_EQ(avcuSetIDR(nullptr), AVCU_ENC_ERR_NULL_ENCODER);
    EXPECT_EQ(avcuCloseEncoder(nullptr), AVCU_ENC_ERR_NULL_ENCODER);
    AvcuEncInfo info{2, 0x109};
    EXPECT_EQ(avcuOpenEncoder(&info, nullptr), AVCU_ENC_ERR_NULL);
}

// Negative requests give 1 worker, 0 gives one per online processor up to 16, and larger requests
// are cut to 16. The cases include both ends of int8_t, -128 and 127.
TEST(LongGBookkeeping, WorkerCountsAreBoundedBeforeTheSignedByte) {
    const int online = static_cast<int>(GetOnlineProcessorCount());
    struct Case {
        int8_t requested;
        int expected;
    };
    for (const Case& c : {Case{-1, 1}, Case{-128, 1}, Case{1, 1}, Case{0, std::min(online, 16)}, Case{16, 16},
                          Case{17, 16}, Case{127, 16}}) {
        // Taken anew in each round, before opening, so the difference counts just the threads this
        // encoder starts. The calling thread is not one of the workers.
        const int before = longg_test::ThreadCount();
        auto encoder = Open(0x1D4, c.requested);
        ASSERT_TRUE(encoder);
        // The cast makes a failure print a number, since int8_t would be streamed as a character.
        EXPECT_EQ(encoder->thread_count, c.expected) << int(c.requested);
        EXPECT_EQ(encoder->pool.thread_count, c.expected);
        EXPECT_EQ(longg_test::ThreadCount(), before + c.expected);
    }
}

TEST(LongGBookkeeping, TimecodeStartsFollowTheRateAndDropFrameFlag) {
    struct Case {
        uint32_t code;
        AvcuTimecode tc;
        int rate;
        int64_t start;
        uint8_t flags[4];
    };
    // Digits go tens first, in the order frames, seconds, minutes, hours, with flags between the
    // pairs: entries 2 and 3 are frames, 5 and 6 seconds, 8 and 9 minutes, 12 and 13 hours. Entry
    // 1 is the drop-frame flag and lands as 0x40 in byte 0. In the first case 59 x 30 + 29 = 1799,
    // with nothing dropped yet in minute 0. In the second, 54 of the 60 minutes drop two numbers
    // each.
    const Case cases[] = {
        // 00:00:59;29 drop-frame at 29.97: 1799.
        {0x109, {0, 1, 2, 9, 0, 5, 9, 0, 0, 0, 0, 0, 0, 0}, 3, 1799, {0x40, 0, 0, 0}},
        // 01:00:00;00 drop-frame: 108000 - 2 x 54.
        {0x109, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3, 107892, {0x40, 0, 0, 0}},
        // The same without the flag counts every frame; flag bits land in their bytes.
        {0x100, {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1}, 2, 108000, {0x80, 0x80, 0x80, 0xC0}},
        {0x101, {0, 0, 2, 4, 0, 0, 1, 0, 1, 0, 0, 0, 2, 3}, 4, ((23 * 60 + 10) * 60 + 1) * 25 + 24, {0, 0, 0, 0}},
        {0x10A, {0, 0, 2, 3, 0, 5, 9, 0, 5, 9, 0, 0, 2, 3}, 8, 86400LL * 24 - 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto encoder = Open(c.code, 1);
        // A nonzero count is planted so that the check for 0 below proves avcuSetVITC restarts it.
        encoder->longg->vitc.picture_count = 5;
        AvcuTimecode tc = c.tc;
        ASSERT_EQ(avcuSetVITC(encoder.get(), &tc), 0);
        const EncTimecode& v = encoder->longg->vitc;
        EXPECT_EQ(v.rate_code, c.rate) << std::hex << c.code;
        EXPECT_EQ(v.start_frame, c.start);
        EXPECT_EQ(v.picture_count, 0);
        // Copied into vectors because comparing the raw arrays would compare their addresses.
        EXPECT_EQ(std::vector<uint8_t>(v.flag_bytes, v.flag_bytes + 4), std::vector<uint8_t>(c.flags, c.flags + 4));
        EXPECT_EQ(encoder->longg->ltc.start_frame, 0);  // the other count is untouched
    }
}

}  // namespace
