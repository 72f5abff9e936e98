// Access units and their timing: timecodes against the kit's timecode over a day for every rate
// code, the 60-picture base and a drop-frame minute; the SEI block of each kind (timing bytes with
// emulation prevention, UMID and VANC layout, block sizes) read back by the kit's frame parser; the
// per-kind QP step and its bounds; the scene-cut test; result 13 for failed slices and oversized
// units with nothing copied.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "encoder_test_support.h"
#include "picture_tasks.h"
#include "pirrow/avc_frame.h"
#include "yorrin/timecode.h"

namespace {

using longg_test::AlignedBuffer;
using longg_test::Open;

TEST(LongGTimecode, MatchesTheKitsTimecodeOverADay) {
    struct Rate {
        uint8_t code;
        unsigned long base;
        bool drop;
        unsigned long day;
    };
    const Rate rates[] = {{2, 30, false, 2592000}, {3, 30, true, 2589408}, {4, 25, false, 2160000}, {8, 24, false, 2073600}};
    for (const Rate& r : rates) {
        CTimecode kit(r.base, r.drop);
        EncTimecode tc{};
        tc.rate_code = r.code;
        tc.picture_base = static_cast<uint8_t>(r.base);
        int checked = 0;
        for (unsigned long n = 0; n < r.day + 40; n += (n < 40000 || n > r.day - 100) ? 1 : 97) {  // the first 20 minutes whole
            tc.start_frame = static_cast<int64_t>(n);
            uint8_t ours[4];
            ASSERT_EQ(Calc_TimeCode(&tc, ours), 0);
            ASSERT_EQ(kit.SetTotalFrame(n % r.day), 0) << n;
            unsigned char theirs[4];
            ASSERT_EQ(kit.GetData(theirs), 0);
            const uint8_t masks[4] = {0x3F, 0x7F, 0x7F, 0x3F};
            for (int i = 0; i < 4; ++i) ASSERT_EQ(ours[i] & masks[i], theirs[i] & masks[i]) << "code " << int(r.code) << " frame " << n;
            ++checked;
        }
        EXPECT_GT(checked, 20000);
    }
    EncTimecode bad{};
    bad.rate_code = 5;
    bad.flag_bytes[0] = 0x40;
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(Calc_TimeCode(&bad, out), 1);
    EXPECT_EQ(out[0], 0x40);
}

TEST(LongGTimecode, SixtyPictureBaseAndDropFrameMinute) {
    EncTimecode tc{};
    tc.rate_code = 2;
    tc.picture_base = 60;
    tc.start_frame = 29;
    uint8_t a[4], b[4];
    tc.picture_count = 0;
    Calc_TimeCode(&tc, a);
    tc.picture_count = 1;
    Calc_TimeCode(&tc, b);
    EXPECT_EQ(std::memcmp(a, b, 4), 0);  // two pictures per frame
    tc.picture_count = 2;
    Calc_TimeCode(&tc, b);
    EXPECT_EQ(b[0], 0x00);  // frame 29 + 1 -> next second, frame 0
    EXPECT_EQ(b[1], 0x01);

    // 00:00:59;29 at 29.97 plus one picture gives 00:01:00;02 (set through the encoder).
    auto encoder = Open(0x109, 1);
    AvcuTimecode t{};
    t.drop_frame = 1;
    t.second_tens = 5;
    t.second_units = 9;
    t.frame_tens = 2;
    t.frame_units = 9;
    ASSERT_EQ(avcuSetTC(encoder.get(), &t), 0);
    EncTimecode& ltc = encoder->longg->ltc;
    EXPECT_EQ(ltc.rate_code, 3);
    ltc.picture_count = 1;
    uint8_t out[4];
    ASSERT_EQ(Calc_TimeCode(&ltc, out), 0);
    EXPECT_EQ(out[0], 0x40 | 0x02);  // drop flag, frame 02
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(out[2], 0x01);
    EXPECT_EQ(out[3], 0x00);
}

// An opened encoder's record made ready for output_sei on slot 0.
LongGEncInfo* Ready(AvcuEncoder* encoder) {
    LongGEncInfo* info = encoder->longg;
    info->coded_slot = 0;
    const uint8_t ltc[4] = {0x12, 0x34, 0x56, 0x17}, vitc[4] = {0x21, 0x43, 0x15, 0x08};
    std::memcpy(info->pictures[0].ltc, ltc, 4);
    std::memcpy(info->pictures[0].vitc, vitc, 4);
    return info;
}

TEST(LongGAccessUnits, SeiBlocksByKind) {
    struct Case {
        uint32_t code;
        int32_t length;
        std::vector<uint8_t> vanc_size;  // the payload size bytes
    };
    const Case cases[] = {{0x18C, 1088, {0xFF, 0x55}},
                          {0x110, 5184, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5F}},
                          {0x10D, 9280, std::vector<uint8_t>(22, 0xFF)}};
    for (const Case& c : cases) {
        auto encoder = Open(c.code, 1);
        LongGEncInfo* info = Ready(encoder.get());
        std::vector<uint8_t> vanc_size = c.vanc_size;
        if (c.code == 0x10D) vanc_size.push_back(0xAA);
        std::vector<uint8_t> block(16384, 0xEE);

        // An IDR picture: buffering period and timing, no delimiter; the count restarts. The
        // stream's first picture is removed at delay 0; a later IDR picture counts its removal
        // from the previous buffering period, as every other picture does.
        info->idr_flag = 1;
        info->cpb_delay_count = 0;
        ASSERT_EQ(output_sei(info, block.data(), 1), c.length);
        const uint8_t idr[] = {0, 0, 0, 1, 0x06, 0x00, 0x05, info->sei_buffering[0], info->sei_buffering[1],
                               info->sei_buffering[2], 0x00, 0x10, 0x01, 0x06, 0, 0, 3, 0, 0, 3, 0, info->i_dpb_delay, 0x80};
        EXPECT_EQ(std::memcmp(block.data(), idr, sizeof(idr)), 0) << c.code;
        EXPECT_EQ(info->cpb_delay_count, 2);  // progressive
        EXPECT_EQ(block[sizeof(idr)], 0);
        info->cpb_delay_count = 7;
        ASSERT_EQ(output_sei(info, block.data(), 1), c.length);
        const uint8_t later_idr[] = {0, 0, 0, 1, 0x06, 0x00, 0x05, info->sei_buffering[0], info->sei_buffering[1],
                                     info->sei_buffering[2], 0x00, 0x10, 0x01, 0x06, 0, 0, 7, 0, 0, info->i_dpb_delay, 0x80};
        EXPECT_EQ(std::memcmp(block.data(), later_idr, sizeof(later_idr)), 0) << c.code;
        EXPECT_EQ(info->cpb_delay_count, 2);
        EXPECT_EQ(block[sizeof(later_idr)], 0);
        // User data: identifiers, the LTC, format flags and VITC at their offsets.
        EXPECT_EQ(std::memcmp(block.data() + 64, "\0\0\0\1\x06\x05\xFF\xF8", 8), 0);
        EXPECT_EQ(std::memcmp(block.data() + 88, "UMID", 4), 0);
        const uint8_t ltc_at[4] = {94, 95, 97, 98}, vitc_at[4] = {118, 119, 121, 122};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(block[ltc_at[i]], info->pictures[0].ltc[i]);
            EXPECT_EQ(block[vitc_at[i]], info->pictures[0].vitc[i]);
        }
        EXPECT_EQ(block[111], info->format_flags >> 8);
        EXPECT_EQ(block[113], info->format_flags & 0xFF);
        EXPECT_EQ(block[114], 0x10);
        EXPECT_EQ(block[556], 0xEF);
        EXPECT_EQ(block[575], 0x80);
        EXPECT_EQ(std::memcmp(block.data() + 576, "\0\0\0\1\x06\x05", 6), 0);
        EXPECT_EQ(std::memcmp(block.data() + 582, vanc_size.data(), vanc_size.size()), 0) << c.code;
        const size_t id_at = 582 + vanc_size.size();
        EXPECT_EQ(std::memcmp(block.data() + id_at + 16, "VANC", 4), 0);
        int payload = 0;
        for (uint8_t v : vanc_size) payload += v;
        EXPECT_EQ(block[id_at + payload], 0x80);
        for (size_t i = id_at + payload + 1; i < static_cast<size_t>(c.length); ++i) ASSERT_EQ(block[i], 0) << i;
        EXPECT_EQ(block[c.length], 0xEE);

        // The kit's frame parser reads the timecodes back.
        CAVCGFrame frame;
        ASSERT_EQ(frame.SetFrameData(block.data(), static_cast<unsigned long>(c.length)), 0);
        unsigned char tc[4];
        ASSERT_EQ(frame.GetTimecode(tc, SEI_DATA_SUBCODE), 0);
        EXPECT_EQ(std::memcmp(tc, info->pictures[0].ltc, 4), 0);
        ASSERT_EQ(frame.GetTimecode(tc, SEI_DATA_VAUX), 0);
        EXPECT_EQ(std::memcmp(tc, info->pictures[0].vitc, 4), 0);

        // Another picture: delimiter, timing with the removal delay escaped when 3 or less.
        info->idr_flag = 0;
        info->slice_type = 1;
        info->pps_kind[0] = info->pps_kind[1] = 2;
        info->group_index = 2;  // output delay 0 with M = 4 as with M = 3
        ASSERT_EQ(output_sei(info, block.data(), 0), c.length);
        const uint8_t b[] = {0, 0, 0, 1, 0x09, 0x50, 0, 0, 0, 1, 0x06, 0x01, 0x06, 0, 0, 3, 2, 0, 0, 3, 0, 0x80};
        EXPECT_EQ(std::memcmp(block.data(), b, sizeof(b)), 0) << c.code;
        EXPECT_EQ(info->cpb_delay_count, 4);
    }
}

TEST(LongGAccessUnits, SecondFieldBlockIsItsTimingPart) {
    auto encoder = Open(0x100, 1);
    LongGEncInfo* info = Ready(encoder.get());
    std::vector<uint8_t> block(128, 0xEE);
    info->slice_type = 0;
    info->pps_kind[0] = 0;
    info->pps_kind[1] = 1;  // the P field of an I picture
    info->cpb_delay_count = 9;
    ASSERT_EQ(output_sei(info, block.data(), 2), 64);
    const uint8_t p[] = {0, 0, 0, 1, 0x09, 0x30, 0, 0, 0, 1, 0x06, 0x01, 0x06, 0, 0, 9, 0, 0, info->anchor_dpb_delay, 0x80};
    EXPECT_EQ(std::memcmp(block.data(), p, sizeof(p)), 0);
    for (int i = sizeof(p); i < 64; ++i) EXPECT_EQ(block[i], 0);
    EXPECT_EQ(block[64], 0xEE);
    EXPECT_EQ(info->cpb_delay_count, 10);  // interlaced: one per field block
}

TEST(LongGQp, StepFollowsTheTargetWithinBounds) {
    auto encoder = Open(0x10D, 1);
    auto fields = Open(0x100, 1);
    struct Run {
        AvcuEncoder* encoder;
        bool i_picture;
        uint8_t kind;
        double e, f;  // sizes as shares of the targets
        int qp;
        int expect_kind, expect_qp;
        int expect_second;  // P's QP after an interlaced I picture, -1 unchecked
    };
    const Run runs[] = {
        {encoder.get(), false, 1, 0.85, 0, 30, 1, 29, -1},
        {encoder.get(), false, 1, 1.15, 0, 30, 1, 31, -1},
        {encoder.get(), false, 1, 0.95, 0, 30, 1, 30, -1},
        {encoder.get(), false, 2, 0.5, 0, 10, 2, 10, -1},
        {encoder.get(), false, 3, 2.0, 0, 51, 3, 51, -1},
        {fields.get(), false, 2, 0.4, 0.4, 30, 2, 29, -1},  // fields: e + f against the frame target
        {fields.get(), true, 0, 0.4, 0.6, 30, 0, 29, 31},    // I: each field at twice its size
    };
    for (const Run& r : runs) {
        LongGEncInfo* info = r.encoder->longg;
        info->is_i_picture = r.i_picture;
        info->pps_kind[0] = r.kind;
        info->picture_qp[r.kind] = static_cast<uint8_t>(r.qp);
        if (r.i_picture) info->picture_qp[1] = 30;
        const int32_t e = static_cast<int32_t>(r.e * info->target_bytes[r.kind]);
        const int32_t f = static_cast<int32_t>(r.f * info->target_bytes[r.i_picture ? 1 : r.kind]);
        longg::AdaptPictureQp(info, e, f);
        EXPECT_EQ(info->picture_qp[r.expect_kind], r.expect_qp) << r.e;
        if (r.expect_second >= 0) { EXPECT_EQ(info->picture_qp[1], r.expect_second); }
    }
}

TEST(LongGSceneCut, FiresOnceAfterTheFirstTestAndTakesTheIdrRequest) {
    auto encoder = Open(0x10D, 2);
    LongGEncInfo* info = encoder->longg;
    info->coded_slot = 0;
    info->is_i_picture = 0;
    info->position = 6;
    int32_t* costs = info->pictures[0].me_cost_per_thread;
    const int32_t mbs = info->geometry->mbs_per_picture;
    auto run = [&](int32_t metric) {
        costs[0] = metric * mbs / 2;
        costs[1] = metric * mbs - costs[0];
        testing::internal::CaptureStdout();
        task_detect_scene_change(info, 0, 1);
        return testing::internal::GetCapturedStdout();
    };
    info->last_cut_metric = INT_MAX;
    info->scene_cut_in_gop = 0;
    info->idr_request = 0;
    EXPECT_EQ(run(9000), "");  // the first test compares with INT_MAX
    EXPECT_EQ(info->last_cut_metric, 9000);
    EXPECT_EQ(run(10000), "");  // not above 1.2 x 9000
    EXPECT_EQ(run(5000), "");
    EXPECT_EQ(run(5900), "");  // above 1.2 x but not above 6000
    info->idr_request = 1;
    EXPECT_EQ(run(9000), "scene change\n");
    EXPECT_EQ(info->is_i_picture, 1);
    EXPECT_EQ(info->pps_kind[0], 0);
    EXPECT_EQ(info->pps_kind[1], 1);
    EXPECT_EQ(info->gop_phase, 6);
    EXPECT_EQ(info->idr_flag, 1);
    EXPECT_EQ(info->idr_request, 0);
    EXPECT_EQ(info->idr_input_count, 8);
    info->is_i_picture = 0;
    EXPECT_EQ(run(60000), "");  // one cut per GOP
}

// A slice that overflows its buffer, and a unit past 4 MiB, give 13 with nothing copied.
TEST(LongGAccessUnits, FailedSlicesAndOversizedUnitsGiveResult13) {
    auto encoder = Open(0x190, 2);
    LongGEncInfo* info = encoder->longg;
    info->slice_buffer_size = 3000;  // within the buffers, far too small for a slice
    const size_t frame_bytes = 1280 * 720 * 2;
    auto source = AlignedBuffer<uint8_t>(frame_bytes);
    for (size_t i = 0; i < frame_bytes; ++i) source[i] = static_cast<uint8_t>((i * 7919) >> 3);
    auto destination = AlignedBuffer<uint8_t>(4 << 20);
    std::memset(destination.get(), 0xEE, 4 << 20);
    int results13 = 0;
    for (int i = 0; i < 4; ++i) {
        AvcuEncInput in{encoder.get(), source.get(), AVCU_SOURCE_YV16};
        AvcuEncOutput out{destination.get(), 0, 0, 0, 0};
        const int32_t r = avcuEncodeStream(&in, &out);
        if (r == AVCU_ENC_ERR_STREAM) {
            ++results13;
            EXPECT_EQ(out.stream_size, 0u);
        } else {
            EXPECT_TRUE(longg_test::CodedWhole(r)) << r;
        }
    }
    EXPECT_GE(results13, 1);
    for (size_t i = 0; i < (4u << 20); ++i) ASSERT_EQ(destination[i], 0xEE) << i;

    // Slices that fit, but more than 4 MiB together.
    auto big = Open(0x10D, 1);
    LongGEncInfo* b = big->longg;
    b->coded_slot = 0;
    b->is_i_picture = 1;
    AvcuEncOutput out{destination.get(), 0, 0, 0, 0};
    b->output = &out;
    for (int s = 0; s < b->geometry->slices_per_picture; ++s) {
        b->slices[s].bits.status = 0;
        b->slice_nal_offset[s] = 0;
        b->slice_nal_size[s] = (4 << 20) / b->geometry->slices_per_picture;
    }
    b->stream_failed = 0;
    task_combine_stream(b, 0, 1);
    EXPECT_EQ(b->stream_failed, 1);
    EXPECT_EQ(out.stream_size, 0u);
    EXPECT_EQ(destination[0], 0xEE);
}

}  // namespace
