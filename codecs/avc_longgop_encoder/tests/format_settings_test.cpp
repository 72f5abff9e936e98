// The 28 long-GOP formats: the table's geometry, GOP, slots, schedule, targets, QPs and flags on
// the opened encoder; refused codes; and the parameter-set block as ffmpeg's trace_headers reads
// it (profile, level, chroma format, depths, VUI timing, NAL HRD, PPS ids and scaling lists), with
// the quantisation tables checked against the lists ffmpeg read.
#include <gtest/gtest.h>

#include <map>

#include "encoder_test_support.h"
#include "vesk_test/support.h"
#include "syntax/parameter_sets.h"

namespace {

using longg_test::Open;
using Fields = vesk_test::TraceFields;

// Expected values for one format code. Both tests draw on it: the first compares the opened
// encoder's fields, the second the parameter sets it wrote. Sizes of pictures, slots and schedules
// are not stored but derived from lines, interlaced, c420 and m.
struct Row {
    uint32_t code;
    int lines;       // 1080 or 720
    bool interlaced;
    bool c420;
    int m, n, slices;
    int level;
    // bitRate is in bits per second and cpbSize in bits. initialDelay is the time to fill the
    // buffer in 90 kHz ticks, rounded down: 37499904 / 74999808 x 90000 = 45000, and 14399488 /
    // 17999872 x 90000 = 71997.95 gives 71997.
    uint32_t bitRate, cpbSize, initialDelay;
    // Entry 0 goes with qpI and the other three with qpP.
    int32_t targets[4];
    int qpI, qpP;
    uint16_t flags;
    // tcBase is the picture rate rounded to a whole number, so 29.97 gives 30 and 23.976 gives 24.
    int tcRate, tcBase;
    // H.264 counts two ticks per frame, so the picture rate is scale / (2 x tick): 60000 / 2002 =
    // 29.97, and 50 / 2 = 25.
    uint32_t tick, scale;
};

// clang-format off
const Row kRows[] = {
    {0x100, 1080, true, false, 3, 30, 4, 40, 74999808, 37499904, 45000, {595232, 297616, 148808, 148808}, 24, 28, 0x3281, 3, 30, 1001, 60000},
    {0x101, 1080, true, false, 3, 24, 4, 40, 74999808, 37499904, 45000, {705880, 352940, 176470, 176470}, 24, 28, 0x3282, 4, 25, 1, 50},
    {0x109, 1080, false, false, 3, 30, 8, 40, 74999808, 37499904, 45000, {595780, 297890, 148944, 148944}, 24, 28, 0x3283, 3, 30, 1001, 60000},
    {0x10A, 1080, false, false, 3, 24, 8, 42, 74999808, 37499904, 45000, {771010, 385504, 192752, 192752}, 24, 28, 0x3283, 8, 24, 1001, 48000},
    {0x10D, 1080, false, false, 3, 24, 8, 40, 74999808, 37499904, 45000, {1048576, 524288, 262144, 262144}, 24, 28, 0x3284, 4, 25, 1, 50},
    {0x110, 720, false, false, 4, 60, 8, 40, 74999808, 37499904, 45000, {324672, 162336, 81168, 81168}, 24, 28, 0x3288, 3, 60, 1001, 120000},
    {0x114, 720, false, false, 4, 48, 8, 40, 74999808, 37499904, 45000, {387096, 193548, 96774, 96774}, 24, 28, 0x3289, 4, 50, 1, 100},
    {0x140, 1080, true, false, 3, 30, 4, 40, 37499904, 29999104, 71998, {297616, 148808, 74404, 74404}, 24, 28, 0x1981, 3, 30, 1001, 60000},
    {0x141, 1080, true, false, 3, 24, 4, 40, 37499904, 29999104, 71998, {352940, 176470, 88235, 88235}, 24, 28, 0x1982, 4, 25, 1, 50},
    {0x148, 1080, false, false, 4, 60, 8, 42, 74999808, 37499904, 45000, {324672, 162336, 81168, 81168}, 24, 28, 0x1985, 3, 60, 1001, 120000},
    {0x149, 1080, false, false, 3, 30, 8, 40, 37499904, 29999104, 71998, {297890, 148945, 74472, 74472}, 24, 28, 0x1983, 3, 30, 1001, 60000},
    {0x14A, 1080, false, false, 3, 24, 8, 42, 37499904, 29999104, 71998, {385505, 192752, 96376, 96376}, 24, 28, 0x1983, 8, 24, 1001, 48000},
    {0x14C, 1080, false, false, 4, 48, 8, 42, 74999808, 37499904, 45000, {387096, 193548, 96774, 96774}, 24, 28, 0x1986, 4, 50, 1, 100},
    {0x14D, 1080, false, false, 3, 24, 8, 40, 37499904, 29999104, 71998, {524288, 262144, 131072, 131072}, 24, 28, 0x1984, 4, 25, 1, 50},
    {0x150, 720, false, false, 4, 60, 8, 40, 37499904, 29999104, 71998, {162336, 81168, 40584, 40584}, 24, 28, 0x1988, 3, 60, 1001, 120000},
    {0x154, 720, false, false, 4, 48, 8, 40, 37499904, 29999104, 71998, {193548, 96774, 48387, 48387}, 24, 28, 0x1989, 4, 50, 1, 100},
    {0x180, 1080, true, true, 3, 30, 1, 40, 17999872, 14399488, 71997, {142858, 71428, 35714, 35714}, 30, 34, 0x06A1, 3, 30, 1001, 60000},
    {0x181, 1080, true, true, 3, 24, 1, 40, 17999872, 14399488, 71997, {169412, 84706, 42352, 42352}, 30, 34, 0x06A2, 4, 25, 1, 50},
    {0x188, 1080, false, true, 4, 60, 1, 42, 35999744, 28800000, 72000, {155844, 77922, 38962, 38962}, 30, 34, 0x06A5, 3, 60, 1001, 120000},
    {0x18C, 1080, false, true, 4, 48, 1, 42, 35999744, 28800000, 72000, {184616, 92308, 46154, 46154}, 30, 34, 0x06A6, 4, 50, 1, 100},
    {0x190, 720, false, true, 4, 60, 1, 40, 17999872, 14399488, 71997, {77922, 38962, 19480, 19480}, 30, 34, 0x06A8, 3, 60, 1001, 120000},
    {0x194, 720, false, true, 4, 48, 1, 40, 17999872, 14399488, 71997, {92308, 46154, 23076, 23076}, 30, 34, 0x06A9, 4, 50, 1, 100},
    {0x1C0, 1080, true, true, 3, 30, 1, 40, 8999936, 7199744, 71997, {71429, 35714, 17857, 17857}, 30, 34, 0x0CA1, 3, 30, 1001, 60000},
    {0x1C1, 1080, true, true, 3, 24, 1, 40, 8999936, 7199744, 71997, {84706, 42353, 21176, 21176}, 30, 34, 0x0CA2, 4, 25, 1, 50},
    {0x1C8, 1080, false, true, 4, 60, 1, 42, 17999872, 14399488, 71997, {77922, 38961, 19481, 19481}, 30, 34, 0x0CA5, 3, 60, 1001, 120000},
    {0x1CC, 1080, false, true, 4, 48, 1, 42, 17999872, 14399488, 71997, {92308, 46154, 23077, 23077}, 30, 34, 0x0CA6, 4, 50, 1, 100},
    {0x1D0, 720, false, true, 4, 60, 1, 40, 8999936, 7199744, 71997, {38961, 19481, 9740, 9740}, 30, 34, 0x0CA8, 3, 60, 1001, 120000},
    {0x1D4, 720, false, true, 4, 48, 1, 40, 8999936, 7199744, 71997, {46154, 23077, 11538, 11538}, 30, 34, 0x0CA9, 4, 50, 1, 100},
};
// clang-format on

// steps_per_call, loop position and length of the schedule a row's shape selects.
std::vector<int> StepsOf(const Row& r) {
    // Entry p is the step count of call p. M = 3 shapes have 8 entries and M = 4 shapes 11, and
    // the first M - 1 are the small ones. Each 4:2:0 schedule is its 4:2:2 counterpart with one
    // step more in every entry.
    if (r.interlaced && !r.c420) return {1, 1, 9, 10, 10, 11, 10, 10};
    if (r.interlaced) return {2, 2, 10, 11, 11, 12, 11, 11};
    // No chroma test is needed here, because the table has no progressive 4:2:0 format with M = 3.
    if (r.m == 3) return {1, 1, 5, 6, 6, 7, 6, 6};
    if (!r.c420) return {1, 1, 1, 5, 6, 6, 6, 7, 6, 6, 6};
    return {2, 2, 2, 6, 7, 7, 7, 8, 7, 7, 7};
}

// Checks the state right after opening; no picture is encoded, so each value seen here was set by
// the open call itself.
TEST(LongGFormats, EveryCodeGivesItsTableRow) {
    ASSERT_EQ(std::size(kRows), 28u);
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.code);
        auto encoder = Open(r.code, 2);
        // Open reports a failure without stopping the test, so the pointer has to be checked
        // before it is dereferenced.
        ASSERT_TRUE(encoder);
        const LongGEncInfo* info = encoder->longg;
        const EncGeometry& g = encoder->geometry;
        EXPECT_EQ(encoder->kind, 0);
        EXPECT_EQ(g.width, r.lines == 1080 ? 1920 : 1280);
        // Coded sizes are whole macroblocks, so 1080 lines become 1088. For interlaced formats the
        // coded picture is one field, 1088 / 2 = 544, while info->height below stays the frame's
        // 1088.
        EXPECT_EQ(g.coded_height, r.interlaced ? 544 : (r.lines == 1080 ? 1088 : 720));
        EXPECT_EQ(g.slices_per_picture, r.slices);
        // Macroblocks of one coded picture: 120 x 34 = 4080 for a field, 120 x 68 = 8160 for a
        // 1080-line frame and 80 x 45 = 3600 for 720 lines.
        EXPECT_EQ(g.mbs_per_picture, r.interlaced ? 4080 : (r.lines == 1080 ? 8160 : 3600));
        EXPECT_EQ(info->height, r.lines == 1080 ? 1088 : 720);
        EXPECT_EQ(info->field_shift, r.interlaced ? 1 : 0);
        EXPECT_EQ(info->gop_m, r.m);
        EXPECT_EQ(info->gop_n, r.n);
        EXPECT_EQ(info->store->slot_count, r.m == 3 ? 5 : 7);
        const std::vector<int> steps = StepsOf(r);
        EXPECT_EQ(info->schedule_length, steps.size());
        // Past this position the schedule has 8 - 5 = 3 or 11 - 7 = 4 entries left, a span of M
        // calls.
        EXPECT_EQ(info->loop_position, r.m == 3 ? 5 : 7);
        for (size_t p = 0; p < steps.size(); ++p) EXPECT_EQ(info->steps_per_call[p], steps[p]) << p;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(info->target_bytes[k], r.targets[k]) << k;
            EXPECT_EQ(info->picture_qp[k], k == 0 ? r.qpI : r.qpP) << k;
        }
        EXPECT_EQ(info->format_flags, r.flags);
        EXPECT_EQ(info->ltc.rate_code, r.tcRate);
        EXPECT_EQ(info->vitc.picture_base, r.tcBase);
        // Rate code 3 belongs to the 29.97 and 59.94 rows. The 23.976 rows also run on a 1001 tick
        // but have code 8, and expect no flag.
        EXPECT_EQ(info->ltc.flag_bytes[0], r.tcRate == 3 ? 0x40 : 0);
        // The 4:2:0 formats code a picture as a single slice and get 8 MiB for it; the 4:2:2
        // formats split it into 4 or 8 slices and get 4 MiB.
        EXPECT_EQ(info->slice_buffer_size, r.c420 ? 8 << 20 : 4 << 20);
        EXPECT_EQ(info->seq.chroma_format_idc, r.c420 ? 1 : 2);
        EXPECT_EQ(info->seq.chroma_qp_index_offset, r.interlaced && !r.c420 ? 3 : 6);
        EXPECT_EQ(info->seq.second_chroma_qp_index_offset, r.interlaced && !r.c420 ? -3 : 0);
        EXPECT_EQ(info->i_dpb_delay, r.m == 3 ? 6 : 10);
        // The IDR picture comes after M - 1 others in display order. Display numbers count fields
        // when interlaced, so M = 3 gives 2 << 1 = 4 there and 2 for a progressive format.
        EXPECT_EQ(info->idr_display_no, (r.m - 1) << info->field_shift);
        // H.264 widens the QP range by 6 for each bit of depth above 8, so 10-bit formats have 6 x
        // 2 = 12.
        for (int s = 0; s < r.slices; ++s) EXPECT_EQ(info->slices[s].qp_bd_offset, r.c420 ? 0 : 12);
        // Buffering period: "1", the 17-bit delay, six zero bits.
        const uint32_t bits = static_cast<uint32_t>(info->sei_buffering[0]) << 16 | info->sei_buffering[1] << 8 | info->sei_buffering[2];
        // The three bytes form one 24-bit value, with the leading "1" being the Exp-Golomb code of
        // parameter set id 0. A delay of 45000 gives 0x800000 + (45000 << 6) = 0xABF200, so the
        // bytes are AB F2 00.
        EXPECT_EQ(bits >> 23, 1u);
        EXPECT_EQ((bits >> 6) & 0x1FFFF, r.initialDelay);
        EXPECT_EQ(bits & 0x3F, 0u);
    }
}

TEST(LongGFormats, UnknownCodesAreRefusedWithNothingLeft) {
    // Comparing with a starting count, not with zero, keeps allocations that were already live
    // from affecting the result.
    const long before = longg::LiveAllocations();
    // None of these has a row in kRows; 0x102 and 0x14B directly follow the valid codes 0x101 and
    // 0x14A.
    for (uint32_t code : {0x108u, 0x11Cu, 0x102u, 0x1FFu, 0x14Bu, 0x1D8u}) {
        AvcuEncInfo info{2, code};
        // Starts as a non-null dummy so that the null check below proves the failed open wrote to
        // it. It must not be dereferenced or closed.
        AvcuEncoder* encoder = reinterpret_cast<AvcuEncoder*>(&info);
        EXPECT_EQ(avcuOpenEncoder(&info, &encoder), AVCU_ENC_ERR_FORMAT) << std::hex << code;
        EXPECT_EQ(encoder, nullptr);
        EXPECT_EQ(longg::LiveAllocations(), before);
    }
}

// Returns the value of the first field with exactly this name at or after `from`. The search runs
// to the end of the trace, so `from` chooses where a section starts but does not limit it. A
// missing name records a failure and returns -1.
long long First(const Fields& fields, const std::string& name, size_t from = 0) {
    for (size_t i = from; i < fields.size(); ++i) {
        if (fields[i].first == name) return fields[i].second;
    }
    ADD_FAILURE() << "no " << name;
    return -1;
}

// Index of the n-th field heading that starts with `heading`.
size_t Heading(const Fields& fields, const std::string& heading, int n) {
    for (size_t i = 0; i < fields.size(); ++i) {
        // n is decremented only on a matching heading because && stops early otherwise; n = 0
        // therefore finds the first match and n = 2 the third.
        if (fields[i].first.rfind(heading, 0) == 0 && n-- == 0) return i;
    }
    // Without a match the result is one past the last field, which serves as the end of the last
    // section.
    return fields.size();
}

// The scaling lists of one PPS (zig-zag order) as ffmpeg traced their deltas; absent lists empty.
std::vector<std::vector<int>> TracedLists(const Fields& fields, size_t from, size_t to) {
    std::vector<std::vector<int>> lists;
    for (size_t i = from; i < to; ++i) {
        const std::string& name = fields[i].first;
        if (name.rfind("pic_scaling_list_present_flag", 0) == 0) {
            // The entry is added before the flag is looked at, so an absent list still takes its
            // place and later lists keep their index.
            lists.emplace_back();
            if (fields[i].second == 0) continue;
            // The new entry is already counted here: lists 1 to 6 are 4x4 with 16 weights, and
            // those after them are 8x8 with 64.
            const size_t size = lists.size() <= 6 ? 16 : 64;
            // H.264 predicts the first weight of each list from 8, so the running value restarts
            // for every list.
            int last = 8;
            for (size_t j = i + 1; lists.back().size() < size; ++j) {
                if (fields[j].first.rfind("delta_scale", 0) != 0) continue;
                // Each delta is added to the previous weight modulo 256: 8 and a delta of 4 give
                // 12, then 22 and a delta of -4 give 18. Adding 256 keeps the left side of % from
                // going negative.
                last = (last + static_cast<int>(fields[j].second) + 256) % 256;
                lists.back().push_back(last);
            }
        }
    }
    return lists;
}

TEST(LongGFormats, ParameterSetsReadBackInTraceHeaders) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // Codes of every scan and chroma group, class and raster.
    for (uint32_t code : {0x100u, 0x140u, 0x10Au, 0x148u, 0x154u, 0x180u, 0x1C8u, 0x194u}) {
        // Every code in the loop needs a row in kRows, since the iterator is dereferenced
        // directly.
        const Row& r = *std::find_if(std::begin(kRows), std::end(kRows), [&](const Row& row) { return row.code == code; });
        SCOPED_TRACE(testing::Message() << std::hex << code);
        auto encoder = Open(code, 1);
        ASSERT_TRUE(encoder);
        const LongGEncInfo* info = encoder->longg;
        const std::vector<uint8_t> block(info->ps_store, info->ps_store + longg::kParameterSetBytes);
        // Zero fill after the last NAL unit.
        for (int i = info->ps_length; i < longg::kParameterSetBytes; ++i) ASSERT_EQ(block[i], 0) << i;
        // The delimiter (primary_pic_type 0), then the SPS and four PPS that ffmpeg takes as extradata.
        EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 6), (std::vector<uint8_t>{0, 0, 0, 1, 9, 0x10}));
        // The fields come in stream order with the SPS first, so the lookups below that pass no
        // start index read the SPS.
        const Fields f = vesk_test::TraceHeaderExtradata(block);
        ASSERT_FALSE(f.empty());
        // Profile 100 is High, which stops at 8-bit 4:2:0; the 10-bit 4:2:2 formats need 122, High
        // 4:2:2.
        EXPECT_EQ(First(f, "profile_idc"), r.c420 ? 100 : 122);
        EXPECT_EQ(First(f, "constraint_set1_flag"), 0);
        EXPECT_EQ(First(f, "level_idc"), r.level);
        EXPECT_EQ(First(f, "chroma_format_idc"), r.c420 ? 1 : 2);
        EXPECT_EQ(First(f, "bit_depth_luma_minus8"), r.c420 ? 0 : 2);
        EXPECT_EQ(First(f, "bit_depth_chroma_minus8"), r.c420 ? 0 : 2);
        EXPECT_EQ(First(f, "log2_max_frame_num_minus4"), 4);
        EXPECT_EQ(First(f, "log2_max_pic_order_cnt_lsb_minus4"), 4);
        EXPECT_EQ(First(f, "max_num_ref_frames"), !r.interlaced && r.m == 3 ? 2 : 3);
        EXPECT_EQ(First(f, "pic_width_in_mbs_minus1"), r.lines == 1080 ? 119 : 79);
        // With frame_mbs_only_flag 0 the height is counted in field macroblock rows: 544 / 16 =
        // 34, stored as 33.
        EXPECT_EQ(First(f, "pic_height_in_map_units_minus1"), r.interlaced ? 33 : (r.lines == 1080 ? 67 : 44));
        EXPECT_EQ(First(f, "frame_mbs_only_flag"), r.interlaced ? 0 : 1);
        EXPECT_EQ(First(f, "frame_cropping_flag"), r.lines == 1080 ? 1 : 0);
        if (r.lines == 1080) {
            // The crop offset is counted in units of 2 lines for 4:2:0, doubled again when fields
            // are allowed. Interlaced 4:2:0 thus stores 2 x 4 and progressive 4:2:2 stores 8 x 1,
            // both removing the 8 lines between 1088 and 1080.
            const int unit = (r.c420 ? 2 : 1) * (r.interlaced ? 2 : 1);
            EXPECT_EQ(First(f, "frame_crop_bottom_offset") * unit, 8);
        }
        EXPECT_EQ(First(f, "aspect_ratio_idc"), 1);
        EXPECT_EQ(First(f, "video_format"), 0);
        EXPECT_EQ(First(f, "colour_primaries"), 1);
        EXPECT_EQ(First(f, "matrix_coefficients"), 1);
        EXPECT_EQ(First(f, "num_units_in_tick"), r.tick);
        EXPECT_EQ(First(f, "time_scale"), r.scale);
        EXPECT_EQ(First(f, "fixed_frame_rate_flag"), 1);
        EXPECT_EQ(First(f, "nal_hrd_parameters_present_flag"), 1);
        EXPECT_EQ(First(f, "bit_rate_scale"), 4);
        EXPECT_EQ(First(f, "cpb_size_scale"), 6);
        // H.264 stores the rate in units of 2^(6 + scale) and the buffer size in units of 2^(4 +
        // scale), both 1024 here. The table therefore holds multiples of 1024, such as 73242 x
        // 1024 = 74999808.
        EXPECT_EQ((First(f, "bit_rate_value_minus1[0]") + 1) << (6 + 4), r.bitRate);
        EXPECT_EQ((First(f, "cpb_size_value_minus1[0]") + 1) << (4 + 6), r.cpbSize);
        EXPECT_EQ(First(f, "cbr_flag[0]"), 0);
        // This means 17 bits, the width the first test assumes when it unpacks the buffering
        // period.
        EXPECT_EQ(First(f, "initial_cpb_removal_delay_length_minus1"), 16);
        EXPECT_EQ(First(f, "cpb_removal_delay_length_minus1"), 23);
        EXPECT_EQ(First(f, "dpb_output_delay_length_minus1"), 23);
        EXPECT_EQ(First(f, "time_offset_length"), 0);
        EXPECT_EQ(First(f, "vcl_hrd_parameters_present_flag"), 0);
        EXPECT_EQ(First(f, "pic_struct_present_flag"), 0);
        // The reorder depth of the B structure (one frame at M = 3, two at M = 4) is signalled.
        EXPECT_EQ(First(f, "bitstream_restriction_flag"), 1);
        EXPECT_EQ(First(f, "motion_vectors_over_pic_boundaries_flag"), 1);
        EXPECT_EQ(First(f, "max_num_reorder_frames"), r.m - 2);
        // One frame more than the max_num_ref_frames expected above: 3 for progressive M = 3,
        // otherwise 4.
        EXPECT_EQ(First(f, "max_dec_frame_buffering"), (!r.interlaced && r.m == 3 ? 2 : 3) + 1);
        std::vector<std::vector<std::vector<int>>> lists;
        for (int kind = 0; kind < 4; ++kind) {
            const size_t from = Heading(f, "#Picture Parameter Set", kind);
            ASSERT_LT(from, f.size()) << kind;
            // For the last PPS there is no next heading, and Heading returns the end of the trace.
            const size_t to = Heading(f, "#Picture Parameter Set", kind + 1);
            EXPECT_EQ(First(f, "pic_parameter_set_id", from), kind);
            EXPECT_EQ(First(f, "entropy_coding_mode_flag", from), 1);
            EXPECT_EQ(First(f, "bottom_field_pic_order_in_frame_present_flag", from), r.interlaced && r.c420 ? 1 : 0);
            // Two list 0 references are the default when interlaced, one when progressive.
            EXPECT_EQ(First(f, "num_ref_idx_l0_default_active_minus1", from), r.interlaced ? 1 : 0);
            EXPECT_EQ(First(f, "num_ref_idx_l1_default_active_minus1", from), 0);
            EXPECT_EQ(First(f, "chroma_qp_index_offset", from), r.interlaced && !r.c420 ? 3 : 6);
            EXPECT_EQ(First(f, "second_chroma_qp_index_offset", from), r.interlaced && !r.c420 ? -3 : 0);
            EXPECT_EQ(First(f, "transform_8x8_mode_flag", from), 1);
            lists.push_back(TracedLists(f, from, to));
            ASSERT_EQ(lists.back().size(), 8u);
            // PPS 0 carries just the intra lists: 0 to 2 for 4x4 Y, Cb and Cr, and 6 for 8x8 luma.
            // The other three PPS carry all eight.
            for (int i = 0; i < 8; ++i) EXPECT_EQ(lists.back()[i].empty(), kind == 0 && i != 0 && i != 1 && i != 2 && i != 6) << i;
        }
        const std::vector<int> intraInterlaced = {12, 16, 16, 16, 22, 22, 34, 40, 24, 16, 26, 64, 64, 102, 102, 102};
        const std::vector<int> intraProgressive = {12, 16, 16, 18, 22, 18, 26, 24, 24, 26, 80, 64, 80, 102, 102, 102};
        EXPECT_EQ(lists[0][0], r.interlaced ? intraInterlaced : intraProgressive);
        if (r.interlaced && !r.c420) {
            EXPECT_EQ(lists[2][0], (std::vector<int>{20, 29, 28, 36, 39, 44, 66, 80, 57, 50, 88, 123, 136, 140, 140, 140}));
        }
        EXPECT_EQ(lists[2], lists[3]);  // B and reference B differ only by id
        // Quantisation tables from the traced lists: inverse = normAdjust x weight, forward =
        // flat coefficient x 16 / weight, at every kind, list, QP remainder and position.
        const int norm4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
        const int flat4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                                 {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
        // Starts at 1 because PPS 0 leaves out lists 3 to 5, so there would be no traced weights
        // to multiply or divide by.
        for (int kind = 1; kind < 4; ++kind) {
            const LongGQuant& q = info->quant[kind];
            for (int i = 0; i < 6; ++i) {
                for (int k = 0; k < 16; ++k) {
                    // The traced weights are in zig-zag order while the tables are indexed by
                    // raster position, so k picks the weight and pos the table entry.
                    const int pos = kAvcuZigZag4x4[k];
                    const int row = pos / 4, col = pos % 4;
                    // Picks the column of norm4 and flat4: 0 when row and column are both even, 1
                    // when both are odd, 2 when they differ. Position 5 is row 1, column 1, so it
                    // uses column 1.
                    const int cls = row % 2 == 0 && col % 2 == 0 ? 0 : (row % 2 == 1 && col % 2 == 1 ? 1 : 2);
                    for (int m = 0; m < 6; ++m) {
                        EXPECT_EQ(q.inverse4x4[i][m][pos], norm4[m][cls] * lists[kind][i][k]);
                        // The product is formed before the division, which drops the remainder;
                        // dividing 16 by the weight first would lose nearly all precision.
                        EXPECT_EQ(q.forward4x4[i][m][pos], flat4[m][cls] * 16 / lists[kind][i][k]);
                    }
                }
            }
        }
        // Spot checks for PPS 0, whose first weight is 12: 10 x 12 = 120 here and 13107 x 16 / 12
        // = 17476 below.
        EXPECT_EQ(info->quant[0].inverse4x4[0][0][0], 120);
        EXPECT_EQ(info->quant[0].forward4x4[0][0][0], 17476);
        // List 6 is the first 8x8 list, so it feeds index 0 of the 8x8 tables; 20 is the H.264
        // scale factor at position 0 for QP remainder 0.
        EXPECT_EQ(info->quant[0].inverse8x8[0][0][0], 20 * lists[0][6][0]);
    }
}

}  // namespace
