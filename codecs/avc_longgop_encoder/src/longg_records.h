// The long-GOP encoder's records: the context, the per-encoder coding record every task receives,
// the picture store, the per-slot picture records, the worker pool with its schedule slots, and the
// allocation and task hooks the tests use. Sizes that the formats fix are spelled out here.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "avcu/avcu_encoder.h"
#include "cabac_engine.h"

struct LongGEncInfo;
struct AvcuMacroblock;

// Every scheduled task: (record, item, worker count); items run from count - 1 down to 0.
using LongGTask = void (*)(LongGEncInfo* info, int32_t item, int32_t threads);

// Timecode state of the LTC or VITC count.
struct EncTimecode {
    int64_t start_frame;
    int64_t picture_count;
    uint8_t rate_code;     // 2 30-frame, 3 30-frame drop-frame, 4 25-frame, 8 24-frame
    uint8_t picture_base;  // pictures per second; above 30 two pictures make one frame
    uint8_t flag_bytes[4];
};

struct EncGeometry {
    int32_t width;
    int32_t coded_height;  // 544 for field-coded formats, else 1088 or 720
    int32_t slices_per_picture;
    int32_t mbs_per_picture;
};

struct LongGSeqInfo {
    uint8_t chroma_format_idc;
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint8_t reserved_zero;
    uint8_t pic_init_qp_minus26;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t frame_mbs_only_flag;
    int8_t chroma_qp_index_offset;
    int8_t second_chroma_qp_index_offset;
    int32_t mb_width;
    int32_t mb_height;  // macroblock rows of a frame
};

// Forward multipliers and inverse factors of one parameter-set kind, per QP mod 6, positions in
// raster order (4 x row + column, 8 x row + column; row = vertical frequency). The 4x4 lists are
// intra Y, Cb, Cr, then inter Y, Cb, Cr; the 8x8 lists intra Y, inter Y.
struct LongGQuant {
    int32_t forward4x4[6][6][16];
    int32_t inverse4x4[6][6][16];
    int32_t forward8x8[2][6][64];
    int32_t inverse8x8[2][6][64];
};

// The stored picture a list refers to: its store slot and, in field pictures, the parity of the
// field (0 top, 1 bottom; 0 in frame pictures). Deblocking compares these, not reference indices:
// the two lists, or two entries of one list, may name one picture.
struct RefPicture {
    uint8_t slot;  // kNoRefSlot when the list is not used
    uint8_t parity;
};
constexpr uint8_t kNoRefSlot = 0xFF;

// Per-macroblock analysis record; its coded-block data joins with slice coding.
struct MbAnalysis {
    MbAnalysis* left;
    MbAnalysis* top;
    MbAnalysis* top_right;
    MbAnalysis* top_left;
    uint32_t neighbour_flags;
    int16_t mb_address;
    uint32_t mb_kind;
    uint8_t transform_8x8;
    uint8_t intra_chroma_mode;
    int8_t qp_offset;
    uint8_t partition_hint;
    int16_t mvd[2][16][2];
    int8_t ref_idx[2][4];
    RefPicture ref_picture[2];  // per list, set with ref_idx
    uint8_t pred_flag[2][4];
    int16_t mv[2][16][2];  // mv and mvd by luma4x4BlkIdx
    // Slice coding: what the element writers and later neighbours read.
    uint8_t structure;        // 0 top field, 1 bottom field, 2 frame
    uint8_t intra_modes[16];  // by luma4x4BlkIdx; an 8x8 block's mode in its four
    int8_t mb_qp_delta;
    uint8_t cbp;         // chroma << 4 | luma
    uint8_t cbp_luma;
    uint8_t cbp_chroma;  // 0 none, 1 DC only, 2 AC
    uint16_t nonzero_set;
    uint32_t coded_bits[3];  // Y, Cb, Cr: bit 0 DC, 1 + block the 4x4 (AC) blocks, 17 + b8 the 8x8 blocks
    uint32_t sub_kind[4];
    int8_t qp[3];  // luma, Cb, Cr
};

struct LongGPicture {
    uint8_t ltc[4];
    uint8_t vitc[4];
    int32_t* me_cost_per_thread;
    MbAnalysis* mbs;
};

struct LongGPicStore {
    uint8_t slot_count;   // 5 (M = 3) or 7 (M = 4)
    uint16_t* samples;    // slot_count slots of width x height x 2 samples, then the 4:2:0 staging picture
    int32_t display_no[8];  // coded-picture units; -1 free
};

// One reference picture of a list: its Y, Cb, Cr planes (in field pictures the referenced
// field's first row) and the parity of that field (0 top, 1 bottom).
struct LongGRefPlanes {
    const uint16_t* planes[3];
    uint8_t ref_parity;
};

// Per-slice record: what the set-up gives it; its coding fields join with slice coding.
struct LongGSlice {
    uint8_t* scratch[3];  // 512 bytes each
    int32_t qp_bd_offset;
    const LongGRefPlanes* ref_list0[2];
    const LongGRefPlanes* ref_list1[2];
    uint8_t picture_structure;  // 0 top field, 1 bottom field, 2 frame
    // Raster residuals: 16 x 16 luma; chroma 8 per row, 8 rows (4:2:0) or 16 (4:2:2).
    int16_t* residual_luma;
    int16_t* residual_cb;
    int16_t* residual_cr;
    // Slice coding.
    int32_t first_mb;  // within the field for field pictures
    int32_t mb_count;
    int32_t slice_type;  // 0 P, 1 B, 2 I
    uint8_t pps_kind;    // 0 I, 1 P, 2 B, 3 reference B; also the pic_parameter_set_id
    uint8_t idr_flag;
    int32_t frame_num;
    uint8_t poc_lsb;
    int8_t slice_qp;  // the header's QP (contexts start from it)
    int8_t picture_qp;  // every macroblock's QP
    uint8_t num_ref_idx_override;
    uint8_t second_field_from_first;
    uint8_t list0_multi_ref;
    uint8_t list1_multi_ref;
    uint8_t disable_deblocking;
    int8_t filter_offset_a;  // twice the values sent
    int8_t filter_offset_b;
    const LongGSeqInfo* seq;
    const LongGQuant* quant;  // the tables of the slice's kind
    MbAnalysis* mbs;          // the picture's (or field's) records, by address
    SliceBitBuffer bits;
    CabacEngine* engine;
    int32_t byte_total;
};

enum class ScheduleKind : uint8_t { InterlacedM3_422, InterlacedM3_420, ProgressiveM3_422, ProgressiveM4_422, ProgressiveM4_420 };

struct EncThreadPool;
using PoolFunction = void (*)(EncThreadPool* pool);

constexpr int kScheduleSlots = 70;
constexpr int kMaxThreads = 16;

struct LongGEncInfo {
    uint8_t idr_flag;
    uint8_t scene_cut_in_gop;
    int32_t width;
    int32_t height;
    int32_t field_shift;
    int32_t input_slot;
    int32_t coded_slot;
    int32_t slice_buffer_size;
    int32_t slice_nal_offset[8];
    int32_t slice_nal_size[8];
    uint8_t is_i_picture;
    uint8_t short_stream;
    uint8_t incomplete_group;
    uint8_t anchor_distance;
    uint8_t group_index;
    uint8_t idr_request;
    uint8_t flush_started;  // a flush call came: no more pictures are taken
    uint8_t stream_failed;  // the call's access unit could not be made (result 13)
    int32_t thread_count;
    int32_t input_number;
    int32_t position;
    int32_t gop_phase;
    int32_t stream_order;
    int32_t cpb_delay_count;
    int32_t coded_display_no;
    int32_t newest_display_no;
    int32_t buffered_count;
    int32_t idr_position;
    int32_t idr_display_no;
    int32_t idr_input_count;
    int32_t source_format;
    int32_t last_cut_metric;
    uint16_t format_flags;
    EncTimecode ltc;
    EncTimecode vitc;
    int32_t slice_type;  // 0 P, 1 B, 2 I
    const void* source;
    uint8_t gop_m;
    uint8_t gop_n;
    uint8_t steps_per_call[11];
    uint8_t loop_position;
    uint8_t schedule_length;
    PoolFunction set_pool;
    PoolFunction reset_pool;
    AvcuEncOutput* output;
    uint8_t* slice_buffers;  // 2 x slices x slice_buffer_size
    uint8_t* ps_store;       // 2048 bytes
    int32_t ps_length;       // bytes of the parameter sets before the zero fill
    uint8_t pps_kind[2];     // 0 I, 1 P, 2 B, 3 reference B (also the pic_parameter_set_id)
    LongGSeqInfo seq;
    int32_t target_bytes[4];
    uint8_t picture_qp[4];
    LongGQuant* quant;  // [4], by parameter-set kind
    uint8_t sei_buffering[3];
    uint8_t i_dpb_delay;
    uint8_t anchor_dpb_delay;
    uint8_t delays_shortened;
    ScheduleKind schedule;
    uint8_t* slice_scratch;  // 3 x 512 bytes per slice
    LongGSlice* slices;
    EncGeometry* geometry;
    LongGPicStore* store;
    LongGPicture* pictures;  // one per slot
    AvcuMacroblock* deblock_records;  // mbs_per_picture: the coded frame or field as the edge filters read it
};

// Task kinds of the schedules; field steps have a top and a bottom twin.
enum TaskKind : uint8_t {
    kTaskConvert,
    kTaskConvert420,
    kTaskAnalyseFrame,
    kTaskAnalyseTop,
    kTaskAnalyseBottom,
    kTaskMotionFrame,
    kTaskMotionTop,
    kTaskMotionBottom,
    kTaskSliceFrame,
    kTaskSliceTop,
    kTaskSliceBottom,
    kTaskDeblockFrame,
    kTaskDeblockTop,
    kTaskDeblockBottom,
    kTaskSceneCut,
    kTaskCombine,
    kTaskKinds
};

struct SlotItems {
    int32_t items_left;
    int32_t items;
};

struct EncThreadPool {
    void* threads;  // thread_count entries of 16 bytes
    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable done;
    int32_t threads_started;
    int32_t current_slot;
    uint8_t exit;
    uint8_t remaining;
    uint8_t thread_count;
    // Step counter: a worker starts a step only when it has moved, so a spurious wake-up starts nothing.
    uint64_t step;
    LongGTask slot_task[kScheduleSlots];
    SlotItems slot_items[kScheduleSlots];
    LongGTask tasks[kTaskKinds];  // what each task kind of the schedules runs
    int32_t slices_per_picture;
    LongGEncInfo* info;
};

namespace longg {
struct AvciMode;
}

struct AvcuEncoder {
    uint8_t kind;  // 0 long-GOP, 1 AVC-Intra
    int8_t thread_count;
    int32_t input_count;
    int32_t schedule_pos;
    EncGeometry geometry;
    LongGEncInfo* longg;
    EncThreadPool pool;
    longg::AvciMode* avci;  // the AVC-Intra mode's records
};

namespace longg {

constexpr int32_t kParameterSetBytes = 2048;

// Allocation through one place (16-byte aligned), so tests can make the n-th allocation from now
// fail and count the blocks still held.
void* Allocate(size_t bytes);
void Release(void* block);
void FailAllocationAfter(int count);   // -1: never
void FailThreadStartAfter(int count);  // -1: never
long LiveAllocations();

// Tasks that encoders opened from now on run for the given kinds (null entries keep the built-in
// task); a null table restores the built-in tasks.
void SetTestTasks(const LongGTask* tasks);

// Selects the format of a long-GOP code and allocates its buffers: 0, 5 (allocation) or 10 (code).
int32_t SetFormat(AvcuEncoder* encoder, uint32_t code);
void ReleaseFormat(AvcuEncoder* encoder);

// What the parameter sets of a format say beyond the sequence record.
struct ParameterFacts {
    uint8_t level_idc;
    uint8_t max_num_ref_frames;
    uint8_t max_num_reorder_frames;  // frames a picture can wait for in output: M - 2
    uint32_t bit_rate;  // NAL HRD, bits per second
    uint32_t cpb_size;  // bits
    uint32_t num_units_in_tick;
    uint32_t time_scale;
};

// Scaling-list groups: they differ by scan structure and chroma format.
enum class ListGroup : uint8_t { Interlaced422, Interlaced420, Progressive };
ListGroup ListGroupOf(const LongGSeqInfo& seq);

// Fills the 2048-byte parameter-set block (delimiter, SPS, PPS of kinds I, P, B, reference B).
void WriteParameterSets(LongGEncInfo* info, const ParameterFacts& facts);
// The quantisation tables of the four kinds, from the lists their PPS carry.
void FillQuantTables(LongGEncInfo* info);
// The eight scaling lists (zig-zag order) that the PPS of a kind carries; present[i] tells which.
struct PpsLists {
    uint8_t list4x4[6][16];
    uint8_t list8x8[2][64];
    bool present[8];
};
PpsLists ListsOf(ListGroup group, int kind);

// The pool: lay-out and re-arm by schedule, the step driver and the workers.
void SetSchedule(LongGEncInfo* info, ScheduleKind kind);
// Runs one step; 0, or 12 when it outlasted the 5-second deadline (it is still waited for).
int32_t RunStep(EncThreadPool* pool, std::unique_lock<std::mutex>& lock);
bool StartWorkers(AvcuEncoder* encoder);
void StopWorkers(AvcuEncoder* encoder, int started);

// Slot addresses.
uint16_t* SlotSamples(const LongGEncInfo* info, int slot);
uint16_t* StagingSamples(const LongGEncInfo* info);
bool Is420(const LongGEncInfo* info);

}  // namespace longg

extern "C" {
void t_func_prototype(LongGEncInfo* info, int32_t item, int32_t threads);
void task_convert_image(LongGEncInfo* info, int32_t item, int32_t threads);
void task_convert_422_420(LongGEncInfo* info, int32_t item, int32_t threads);
void workers_main_enc(EncThreadPool* pool);
void set_pthread_pool_interlace_M3_422(EncThreadPool* pool);
void set_pthread_pool_interlace_M3_420(EncThreadPool* pool);
void set_pthread_pool_progressive_M3_422(EncThreadPool* pool);
void set_pthread_pool_progressive_M4_422(EncThreadPool* pool);
void set_pthread_pool_progressive_M4_420(EncThreadPool* pool);
void reset_pthread_pool_interlace_M3_422(EncThreadPool* pool);
void reset_pthread_pool_interlace_M3_420(EncThreadPool* pool);
void reset_pthread_pool_progressive_M3_422(EncThreadPool* pool);
void reset_pthread_pool_progressive_M4_422(EncThreadPool* pool);
void reset_pthread_pool_progressive_M4_420(EncThreadPool* pool);
int32_t memory_allocation_unit(AvcuEncoder* encoder);
int32_t set_enc_info_G25_1080_5994i_50i(AvcuEncoder* encoder, uint32_t code);
int32_t set_enc_info_G25_1080_2997p_2398p_25p(AvcuEncoder* encoder, uint32_t code);
int32_t set_enc_info_G25_1080_5994p_50p(AvcuEncoder* encoder, uint32_t code);
int32_t set_enc_info_G25_720_5994p_50p(AvcuEncoder* encoder, uint32_t code);
int32_t set_enc_info_G6_1080_5994i_50i(AvcuEncoder* encoder, uint32_t code);
int32_t set_enc_info_G6_1080_5994p_50p(AvcuEncoder* encoder, uint32_t code);
int32_t set_enc_info_G6_720_5994p_50p(AvcuEncoder* encoder, uint32_t code);
}
