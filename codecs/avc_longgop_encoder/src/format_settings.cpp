// The 28 long-GOP formats: their table, the seven set-up functions that turn a code into geometry,
// GOP, slices, schedule, parameter sets, quantisation tables, targets and start QPs, and the
// allocation of every per-encoder buffer.
#include <cstring>

#include "longg_records.h"
#include "macroblock/macroblock.h"

namespace longg {
namespace {

// The order carries meaning: Chroma420 tests group >= G6_1080i, so the 4:2:0 groups must stay
// together at the end and a new 4:2:2 group belongs before them. Interlaced and Tall compare
// against named groups, so they need checking too when a group is added.
enum class Group : uint8_t { G25_1080i, G25_1080p, G25_1080p_High, G25_720p, G6_1080i, G6_1080p, G6_720p };

// One row of kFormats. The three buffer figures must agree: initial_delay is cpb_size / bit_rate
// in 90 kHz ticks, rounded down. For example 37499904 / 74999808 is half a second, hence 45000,
// which starts decoding with a full buffer.
struct LongGFormat {
    uint32_t code;
    Group group;
    uint8_t m;
    uint8_t n;
    uint8_t slices;
    ScheduleKind schedule;
    uint8_t level;
    uint32_t bit_rate;  // NAL HRD, bits per second
    uint32_t cpb_size;  // bits
    uint32_t initial_delay;  // 90 kHz
    // Copied to target_bytes entry by entry, as qp is to picture_qp, so both arrays share one
    // index. Entry 0 is about twice entry 1 and four times entries 2 and 3.
    int32_t targets[4];
    uint8_t qp[4];
    uint16_t flags;
    uint8_t tc_rate;
    uint8_t tc_base;
};

using S = ScheduleKind;
using G = Group;

// clang-format off
constexpr LongGFormat kFormats[] = {
    {0x100, G::G25_1080i, 3, 30, 4, S::InterlacedM3_422, 40, 74999808, 37499904, 45000, {595232, 297616, 148808, 148808}, {24, 28, 28, 28}, 0x3281, 3, 30},
    {0x101, G::G25_1080i, 3, 24, 4, S::InterlacedM3_422, 40, 74999808, 37499904, 45000, {705880, 352940, 176470, 176470}, {24, 28, 28, 28}, 0x3282, 4, 25},
    {0x109, G::G25_1080p, 3, 30, 8, S::ProgressiveM3_422, 40, 74999808, 37499904, 45000, {595780, 297890, 148944, 148944}, {24, 28, 28, 28}, 0x3283, 3, 30},
    {0x10A, G::G25_1080p, 3, 24, 8, S::ProgressiveM3_422, 42, 74999808, 37499904, 45000, {771010, 385504, 192752, 192752}, {24, 28, 28, 28}, 0x3283, 8, 24},
    {0x10D, G::G25_1080p, 3, 24, 8, S::ProgressiveM3_422, 40, 74999808, 37499904, 45000, {1048576, 524288, 262144, 262144}, {24, 28, 28, 28}, 0x3284, 4, 25},
    {0x110, G::G25_720p, 4, 60, 8, S::ProgressiveM4_422, 40, 74999808, 37499904, 45000, {324672, 162336, 81168, 81168}, {24, 28, 28, 28}, 0x3288, 3, 60},
    {0x114, G::G25_720p, 4, 48, 8, S::ProgressiveM4_422, 40, 74999808, 37499904, 45000, {387096, 193548, 96774, 96774}, {24, 28, 28, 28}, 0x3289, 4, 50},
    {0x140, G::G25_1080i, 3, 30, 4, S::InterlacedM3_422, 40, 37499904, 29999104, 71998, {297616, 148808, 74404, 74404}, {24, 28, 28, 28}, 0x1981, 3, 30},
    {0x141, G::G25_1080i, 3, 24, 4, S::InterlacedM3_422, 40, 37499904, 29999104, 71998, {352940, 176470, 88235, 88235}, {24, 28, 28, 28}, 0x1982, 4, 25},
    {0x148, G::G25_1080p_High, 4, 60, 8, S::ProgressiveM4_422, 42, 74999808, 37499904, 45000, {324672, 162336, 81168, 81168}, {24, 28, 28, 28}, 0x1985, 3, 60},
    {0x149, G::G25_1080p, 3, 30, 8, S::ProgressiveM3_422, 40, 37499904, 29999104, 71998, {297890, 148945, 74472, 74472}, {24, 28, 28, 28}, 0x1983, 3, 30},
    {0x14A, G::G25_1080p, 3, 24, 8, S::ProgressiveM3_422, 42, 37499904, 29999104, 71998, {385505, 192752, 96376, 96376}, {24, 28, 28, 28}, 0x1983, 8, 24},
    {0x14C, G::G25_1080p_High, 4, 48, 8, S::ProgressiveM4_422, 42, 74999808, 37499904, 45000, {387096, 193548, 96774, 96774}, {24, 28, 28, 28}, 0x1986, 4, 50},
    {0x14D, G::G25_1080p, 3, 24, 8, S::ProgressiveM3_422, 40, 37499904, 29999104, 71998, {524288, 262144, 131072, 131072}, {24, 28, 28, 28}, 0x1984, 4, 25},
    {0x150, G::G25_720p, 4, 60, 8, S::ProgressiveM4_422, 40, 37499904, 29999104, 71998, {162336, 81168, 40584, 40584}, {24, 28, 28, 28}, 0x1988, 3, 60},
    {0x154, G::G25_720p, 4, 48, 8, S::ProgressiveM4_422, 40, 37499904, 29999104, 71998, {193548, 96774, 48387, 48387}, {24, 28, 28, 28}, 0x1989, 4, 50},
    {0x180, G::G6_1080i, 3, 30, 1, S::InterlacedM3_420, 40, 17999872, 14399488, 71997, {142858, 71428, 35714, 35714}, {30, 34, 34, 34}, 0x06A1, 3, 30},
    {0x181, G::G6_1080i, 3, 24, 1, S::InterlacedM3_420, 40, 17999872, 14399488, 71997, {169412, 84706, 42352, 42352}, {30, 34, 34, 34}, 0x06A2, 4, 25},
    {0x188, G::G6_1080p, 4, 60, 1, S::ProgressiveM4_420, 42, 35999744, 28800000, 72000, {155844, 77922, 38962, 38962}, {30, 34, 34, 34}, 0x06A5, 3, 60},
    {0x18C, G::G6_1080p, 4, 48, 1, S::ProgressiveM4_420, 42, 35999744, 28800000, 72000, {184616, 92308, 46154, 46154}, {30, 34, 34, 34}, 0x06A6, 4, 50},
    {0x190, G::G6_720p, 4, 60, 1, S::ProgressiveM4_420, 40, 17999872, 14399488, 71997, {77922, 38962, 19480, 19480}, {30, 34, 34, 34}, 0x06A8, 3, 60},
    {0x194, G::G6_720p, 4, 48, 1, S::ProgressiveM4_420, 40, 17999872, 14399488, 71997, {92308, 46154, 23076, 23076}, {30, 34, 34, 34}, 0x06A9, 4, 50},
    {0x1C0, G::G6_1080i, 3, 30, 1, S::InterlacedM3_420, 40, 8999936, 7199744, 71997, {71429, 35714, 17857, 17857}, {30, 34, 34, 34}, 0x0CA1, 3, 30},
    {0x1C1, G::G6_1080i, 3, 24, 1, S::InterlacedM3_420, 40, 8999936, 7199744, 71997, {84706, 42353, 21176, 21176}, {30, 34, 34, 34}, 0x0CA2, 4, 25},
    {0x1C8, G::G6_1080p, 4, 60, 1, S::ProgressiveM4_420, 42, 17999872, 14399488, 71997, {77922, 38961, 19481, 19481}, {30, 34, 34, 34}, 0x0CA5, 3, 60},
    {0x1CC, G::G6_1080p, 4, 48, 1, S::ProgressiveM4_420, 42, 17999872, 14399488, 71997, {92308, 46154, 23077, 23077}, {30, 34, 34, 34}, 0x0CA6, 4, 50},
    {0x1D0, G::G6_720p, 4, 60, 1, S::ProgressiveM4_420, 40, 8999936, 7199744, 71997, {38961, 19481, 9740, 9740}, {30, 34, 34, 34}, 0x0CA8, 3, 60},
    {0x1D4, G::G6_720p, 4, 48, 1, S::ProgressiveM4_420, 40, 8999936, 7199744, 71997, {46154, 23077, 11538, 11538}, {30, 34, 34, 34}, 0x0CA9, 4, 50},
};
// clang-format on

const LongGFormat* FindFormat(uint32_t code) {
    // The result points into the constant table, so it stays valid and is not to be freed. Codes
    // are unique, so the order of the rows does not matter; an unknown code gives null.
    for (const LongGFormat& f : kFormats) {
        if (f.code == code) return &f;
    }
    return nullptr;
}

bool Interlaced(const LongGFormat& f) { return f.group == G::G25_1080i || f.group == G::G6_1080i; }
bool Tall(const LongGFormat& f) { return f.group != G::G25_720p && f.group != G::G6_720p; }
// Relies on the enumerator order of Group. 4:2:0 also stands for 8-bit samples, and 4:2:2 for
// 10-bit, throughout the set-up.
bool Chroma420(const LongGFormat& f) { return f.group >= G::G6_1080i; }

// Aligned blocks of the encoder; every one is checked, and ReleaseFormat frees whatever was taken.
template <typename T>
bool Take(T** place, size_t bytes, bool zero) {
    *place = static_cast<T*>(Allocate(bytes));
    // The result is stored before it is tested, so after a failure the field holds null and not a
    // stale pointer when ReleaseFormat reads it.
    if (*place && zero) std::memset(static_cast<void*>(*place), 0, bytes);
    return *place != nullptr;
}

// Chroma format, bit depth and picture size follow from the group alone. The sizes are in
// macroblocks of the whole frame, even for interlaced formats: 120 x 68 is 1920 x 1088, and 80 x
// 45 is 1280 x 720.
void SetSequenceInfo(const LongGFormat& f, LongGSeqInfo* seq) {
    const bool c420 = Chroma420(f);
    seq->chroma_format_idc = c420 ? 1 : 2;
    seq->bit_depth_luma_minus8 = c420 ? 0 : 2;
    seq->bit_depth_chroma_minus8 = c420 ? 0 : 2;
    seq->reserved_zero = 0;
    seq->pic_init_qp_minus26 = 0;
    seq->deblocking_filter_control_present_flag = 1;
    seq->frame_mbs_only_flag = Interlaced(f) ? 0 : 1;
    // Interlaced 4:2:2 shifts Cb and Cr in opposite directions, +3 and -3; the other formats use
    // +6 and 0. The two offsets are chosen by the same test and have to change together.
    seq->chroma_qp_index_offset = static_cast<int8_t>(Interlaced(f) && !c420 ? 3 : 6);
    seq->second_chroma_qp_index_offset = static_cast<int8_t>(Interlaced(f) && !c420 ? -3 : 0);
    seq->mb_width = Tall(f) ? 120 : 80;
    seq->mb_height = Tall(f) ? 68 : 45;
}

void SetTimecodeRate(EncTimecode* tc, const LongGFormat& f) {
    tc->rate_code = f.tc_rate;
    tc->picture_base = f.tc_base;
}

// Buffering-period payload start: seq_parameter_set_id 0 ("1"), the 17-bit initial CPB removal
// delay and the first 6 bits of a zero offset.
void SetBufferingBytes(uint32_t initialDelay, uint8_t* bytes) {
    // 1 + 17 + 6 bits fill three bytes exactly. With a delay of 45000 (0xAFC8) the marker gives
    // 0x2AFC8, and the shift by six gives 0xABF200, so the bytes are AB F2 00. The delay must stay
    // below 131072, or it would run into the marker bit; the largest in the table is 72000.
    const uint32_t bits = ((1u << 17) | initialDelay) << 6;
    bytes[0] = static_cast<uint8_t>(bits >> 16);
    bytes[1] = static_cast<uint8_t>(bits >> 8);
    bytes[2] = static_cast<uint8_t>(bits);
}

// Frame timing from the rate bits of the code (num_units_in_tick, time_scale: two ticks per frame).
void Timing(uint32_t code, uint32_t* tick, uint32_t* scale) {
    // Frame rate is time_scale / (2 * tick): 60000 / 2002 is 29.97. The low five bits are the same
    // for a rate at either bit rate, so 0x109 and 0x149 share a case. Codes ending in 0x0C and
    // 0x14 reach the default, and so would a new code that has no case of its own.
    switch (code & 0x1F) {
    case 0x00: case 0x09: *tick = 1001, *scale = 60000; return;  // 59.94i, 29.97p
    case 0x01: case 0x0D: *tick = 1, *scale = 50; return;        // 50i, 25p
    case 0x0A: *tick = 1001, *scale = 48000; return;             // 23.98p
    case 0x08: case 0x10: *tick = 1001, *scale = 120000; return; // 59.94p
    default: *tick = 1, *scale = 100; return;                    // 50p
    }
}

ParameterFacts FactsOf(const LongGFormat& f) {
    ParameterFacts facts{};
    facts.level_idc = f.level;
    // Two reference frames are enough for progressive M = 3. Interlaced formats and M = 4 declare
    // three.
    facts.max_num_ref_frames = !Interlaced(f) && f.m == 3 ? 2 : 3;
    // A B picture waits for the anchor of its group and, at M = 4, for the reference B before it.
    facts.max_num_reorder_frames = static_cast<uint8_t>(f.m - 2);
    facts.bit_rate = f.bit_rate;
    facts.cpb_size = f.cpb_size;
    Timing(f.code, &facts.num_units_in_tick, &facts.time_scale);
    return facts;
}

// Fills the encoder in dependency order: geometry, sequence facts and GOP first, because
// memory_allocation_unit sizes its buffers from them, then the buffers, then the tables and
// headers. On a resource error it returns at once and leaves what was taken for ReleaseFormat. It
// does not free buffers of an earlier set-up, so those have to be released before.
int32_t ApplyFormat(AvcuEncoder* encoder, const LongGFormat& f) {
    LongGEncInfo* info = encoder->longg;
    const bool interlaced = Interlaced(f);
    const bool tall = Tall(f);
    EncGeometry& g = encoder->geometry;
    g.width = tall ? 1920 : 1280;
    // The geometry describes one coded picture, which is a field for interlaced formats: 544 rows,
    // half of 1088. info->height further down keeps the frame height, so the two differ by
    // field_shift.
    g.coded_height = interlaced ? 544 : (tall ? 1088 : 720);
    g.slices_per_picture = f.slices;
    // 1920 x 544 gives 120 * 34 = 4080 macroblocks, 1920 x 1088 gives 8160 and 1280 x 720 gives
    // 3600. The per-macroblock arrays are sized from this number.
    g.mbs_per_picture = g.width / 16 * (g.coded_height / 16);
    info->geometry = &g;
    info->field_shift = interlaced ? 1 : 0;
    info->width = g.width;
    info->height = tall ? 1088 : 720;
    info->buffered_count = 0;
    // Bytes for one slice: 8 MiB where a single slice carries the whole picture, 4 MiB where four
    // or eight share it.
    info->slice_buffer_size = Chroma420(f) ? 8 << 20 : 4 << 20;
    SetSequenceInfo(f, &info->seq);
    info->gop_m = f.m;
    info->gop_n = f.n;
    info->schedule = f.schedule;
    info->store = nullptr;
    if (memory_allocation_unit(encoder) != 0) return AVCU_ENC_ERR_RESOURCES;
    // Samples of one slot: a full frame of luma plus as many again for two 4:2:2 chroma planes,
    // 4177920 at 1920 x 1088. 4:2:0 formats use the same slot size, and SlotSamples repeats the
    // formula, so both must change together.
    const size_t slot = static_cast<size_t>(info->width) * info->height * 2;
    // Room behind the last slot, reached through StagingSamples. It is taken for 4:2:0 alone and
    // counts 1080 rows, not the 1088 coded ones. For 4:2:2 it is zero, and StagingSamples then
    // points at the end of the buffer.
    const size_t staging = Chroma420(f) ? static_cast<size_t>(tall ? 1080 : 720) * info->width : 0;
    if (!Take(&info->store->samples, (info->store->slot_count * slot + staging) * sizeof(uint16_t), false)) {
        return AVCU_ENC_ERR_RESOURCES;
    }
    if (!Take(&info->quant, 4 * sizeof(LongGQuant), true)) return AVCU_ENC_ERR_RESOURCES;
    for (int s = 0; s < f.slices; ++s) {
        // Three areas per slice, laid end to end: slice 1, area 2 starts at 5 * 512 = 2560. The
        // step must match the slices * 3 * 512 taken in memory_allocation_unit.
        for (int a = 0; a < 3; ++a) info->slices[s].scratch[a] = info->slice_scratch + (3 * s + a) * 512;
        // H.264 extends the QP range by 6 for each bit of depth above 8, so 10-bit formats get 12.
        info->slices[s].qp_bd_offset = Chroma420(f) ? 0 : 12;
    }
    // These three receive info and little else, so seq, the GOP fields and the buffers must be in
    // place before them.
    SetSchedule(info, f.schedule);
    FillQuantTables(info);
    WriteParameterSets(info, FactsOf(f));
    info->format_flags = f.flags;
    SetTimecodeRate(&info->ltc, f);
    SetTimecodeRate(&info->vitc, f);
    for (int k = 0; k < 4; ++k) {
        info->target_bytes[k] = f.targets[k];
        info->picture_qp[k] = f.qp[k];
    }
    SetBufferingBytes(f.initial_delay, info->sei_buffering);
    info->i_dpb_delay = info->anchor_dpb_delay = f.m == 3 ? 6 : 10;
    info->delays_shortened = 0;
    // With M - 1 pictures ahead of the first IDR in display order, its number is M - 1, counted in
    // fields when interlaced: 2 for progressive M = 3, 4 for interlaced M = 3, 3 for M = 4.
    // idr_input_count stays in frames.
    info->idr_display_no = (f.m - 1) << info->field_shift;
    info->idr_input_count = f.m - 1;
    return AVCU_ENC_OK;
}

// Shared body of the exported set-up functions. A valid code of another group is refused as well,
// 0x180 in the G25 1080i function for instance, and the encoder is left untouched.
int32_t SetGroup(AvcuEncoder* encoder, uint32_t code, Group group) {
    const LongGFormat* f = FindFormat(code);
    if (!f || f->group != group) return AVCU_ENC_ERR_FORMAT;
    return ApplyFormat(encoder, *f);
}

}  // namespace

int32_t SetFormat(AvcuEncoder* encoder, uint32_t code) {
    const LongGFormat* f = FindFormat(code);
    if (!f) return AVCU_ENC_ERR_FORMAT;
    // Goes through the exported functions, which look the code up again and check its group. The
    // cases cover the whole enum; the return after the switch satisfies the non-void function.
    switch (f->group) {
    case G::G25_1080i: return set_enc_info_G25_1080_5994i_50i(encoder, code);
    case G::G25_1080p: return set_enc_info_G25_1080_2997p_2398p_25p(encoder, code);
    case G::G25_1080p_High: return set_enc_info_G25_1080_5994p_50p(encoder, code);
    case G::G25_720p: return set_enc_info_G25_720_5994p_50p(encoder, code);
    case G::G6_1080i: return set_enc_info_G6_1080_5994i_50i(encoder, code);
    case G::G6_1080p: return set_enc_info_G6_1080_5994p_50p(encoder, code);
    case G::G6_720p: return set_enc_info_G6_720_5994p_50p(encoder, code);
    }
    return AVCU_ENC_ERR_FORMAT;
}

// Also serves a set-up that stopped halfway, so the containers are tested before their elements
// are read. Members go before the record that holds them, and store goes after the loop that needs
// slot_count. The pointers are not reset, so one set-up allows one call.
void ReleaseFormat(AvcuEncoder* encoder) {
    LongGEncInfo* info = encoder->longg;
    if (!info) return;
    if (info->store) Release(info->store->samples);
    if (info->pictures) {
        for (int s = 0; s < (info->store ? info->store->slot_count : 0); ++s) {
            Release(info->pictures[s].me_cost_per_thread);
            Release(info->pictures[s].mbs);
        }
    }
    Release(info->pictures);
    Release(info->store);
    if (info->slices) {
        // The count comes from the geometry, which must still be the one the slices were allocated
        // with.
        for (int s = 0; s < encoder->geometry.slices_per_picture; ++s) Release(info->slices[s].engine);
    }
    Release(info->slices);
    Release(info->slice_buffers);
    Release(info->slice_scratch);
    Release(info->ps_store);
    Release(info->quant);
    Release(info->deblock_records);
}

bool Is420(const LongGEncInfo* info) { return info->seq.chroma_format_idc == 1; }

uint16_t* SlotSamples(const LongGEncInfo* info, int slot) {
    // The cast comes first so that the whole product is computed in size_t.
    return info->store->samples + static_cast<size_t>(slot) * info->width * info->height * 2;
}

uint16_t* StagingSamples(const LongGEncInfo* info) { return SlotSamples(info, info->store->slot_count); }

}  // namespace longg

using namespace longg;

extern "C" {

// The per-encoder records and buffers of the selected geometry; the sample buffer follows.
int32_t memory_allocation_unit(AvcuEncoder* encoder) {
    // Reads slices_per_picture, mbs_per_picture, gop_m, slice_buffer_size and thread_count, which
    // must be set beforehand. The first failure ends the work; ReleaseFormat cleans up.
    LongGEncInfo* info = encoder->longg;
    const EncGeometry& g = encoder->geometry;
    const size_t slices = static_cast<size_t>(g.slices_per_picture);
    if (!Take(&info->store, sizeof(LongGPicStore), true)) return AVCU_ENC_ERR_RESOURCES;
    info->store->slot_count = info->gop_m == 3 ? 5 : 7;
    // The cleared store would read as display number 0, so the entries are set to -1. The loop
    // covers the whole array, not just the first slot_count entries.
    for (int32_t& d : info->store->display_no) d = -1;
    // The conditions run left to right and stop at the first failure. Slice buffers come in two
    // sets, 2 * 8 * 4 MiB = 64 MiB with eight slices, and are not cleared.
    if (!Take(&info->slices, slices * sizeof(LongGSlice), true) ||
        !Take(&info->slice_buffers, 2 * slices * static_cast<size_t>(info->slice_buffer_size), false) ||
        !Take(&info->slice_scratch, slices * 3 * 512, true) || !Take(&info->ps_store, kParameterSetBytes, true) ||
        !Take(&info->pictures, info->store->slot_count * sizeof(LongGPicture), true) ||
        !Take(&info->deblock_records, static_cast<size_t>(g.mbs_per_picture) * sizeof(AvcuMacroblock), true)) {
        return AVCU_ENC_ERR_RESOURCES;
    }
    for (size_t i = 0; i < slices; ++i) {
        if (!Take(&info->slices[i].engine, sizeof(CabacEngine), true)) return AVCU_ENC_ERR_RESOURCES;
    }
    // The analysis resets each macroblock's record before use: the arrays start uncleared.
    for (int s = 0; s < info->store->slot_count; ++s) {
        LongGPicture& p = info->pictures[s];
        // The cost array has one entry per thread, so thread_count may not grow after set-up.
        if (!Take(&p.me_cost_per_thread, static_cast<size_t>(encoder->thread_count) * sizeof(int32_t), true) ||
            !Take(&p.mbs, static_cast<size_t>(g.mbs_per_picture) * sizeof(MbAnalysis), false)) {
            return AVCU_ENC_ERR_RESOURCES;
        }
    }
    return AVCU_ENC_OK;
}

int32_t set_enc_info_G25_1080_5994i_50i(AvcuEncoder* e, uint32_t code) { return SetGroup(e, code, G::G25_1080i); }
int32_t set_enc_info_G25_1080_2997p_2398p_25p(AvcuEncoder* e, uint32_t code) { return SetGroup(e, code, G::G25_1080p); }
int32_t set_enc_info_G25_1080_5994p_50p(AvcuEncoder* e, uint32_t code) { return SetGroup(e, code, G::G25_1080p_High); }
int32_t set_enc_info_G25_720_5994p_50p(AvcuEncoder* e, uint32_t code) { return SetGroup(e, code, G::G25_720p); }
int32_t set_enc_info_G6_1080_5994i_50i(AvcuEncoder* e, uint32_t code) { return SetGroup(e, code, G::G6_1080i); }
int32_t set_enc_info_G6_1080_5994p_50p(AvcuEncoder* e, uint32_t code) { return SetGroup(e, code, G::G6_1080p); }
int32_t set_enc_info_G6_720_5994p_50p(AvcuEncoder* e, uint32_t code) { return SetGroup(e, code, G::G6_720p); }

}  // extern "C"
