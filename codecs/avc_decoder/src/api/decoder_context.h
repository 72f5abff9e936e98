// The decoder context, its task queue and worker threads. Everything the decoder does is a task: a
// fixed pool of task records circulates through five heaps ordered by picture key; each worker takes
// the most urgent task it may run, calls the handler for the task's kind and files the task by the
// handler's result.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "api/picture_store.h"
#include "avcu/avcu_decoder.h"
#include "macroblock/residual_pool.h"
#include "syntax/bit_reader.h"
#include "syntax/slice_header.h"

struct AvcuSeqParamSet;
struct AvcuPicParamSet;

// Task kinds (index into the task table).
enum : uint32_t {
    kAvcuTaskFreeRecord = 1,
    kAvcuTaskInitRecord = 2,
    kAvcuTaskFinishOutput = 3,
    kAvcuTaskCompletePicture = 4,
    kAvcuTaskOutputPicture = 5,
    kAvcuTaskRetryNalUnit = 6,
    kAvcuTaskContinueNalUnit = 7,
    kAvcuTaskReadNalUnit = 8,
    kAvcuTaskCabacISlice = 9,
    kAvcuTaskCavlcISlice = 10,
    kAvcuTaskIntraReconstruction = 11,
    kAvcuTaskIntraReconstructionMbaff = 12,
    kAvcuTaskCabacPSlice = 13,
    kAvcuTaskPReconstruction = 15,
    kAvcuTaskPReconstructionMbaff = 16,
    kAvcuTaskCabacBSlice = 17,
    kAvcuTaskBReconstruction = 19,
    kAvcuTaskBReconstructionMbaff = 20,
    kAvcuTaskNoDecodingPath = 21,
    kAvcuTaskKinds = 24,
};

// Handler results: where the task goes next (above kAvcuResultLastFiled: fatal internal code).
enum : int32_t {
    kAvcuResultDone = 0,
    kAvcuResultInputUsedUp = 1,
    kAvcuResultFailed = 2,
    kAvcuResultNextStep = 3,
    kAvcuResultRecordFree = 4,
    kAvcuResultOutputDue = 5,
    kAvcuResultOutputWritten = 6,
    kAvcuResultWaitReferences = 7,
    kAvcuResultHandled = 8,
    kAvcuResultWaitStore = 9,
    kAvcuResultFailedGoOn = 10,
    kAvcuResultLastFiled = 10,
};

// Internal codes above 10.
enum : int32_t {
    kAvcuCodeParameterSetData = 11,  // a parameter set ran past its data or holds a value out of range
    kAvcuCodeSliceRanOn = 11,        // slice data did not end inside its picture
    kAvcuCodeAllocation = 12,
    kAvcuCodeUnsupported = 13,       // a tool or unit outside what the decoder decodes
    kAvcuCodeNoSps = 14,
    kAvcuCodeNoPps = 15,
    kAvcuCodeSliceHeaderValue = 16,  // a slice header value out of range, or past the unit's end
    kAvcuCodeNoReference = 17,       // a reference the slice needs is not there
    kAvcuCodeNoFrameBuffer = 18,
    kAvcuCodeSliceOverlap = 19,      // a slice reaches macroblocks of another slice of its picture
    kAvcuCodeSeiMalformed = 20,
    kAvcuCodeSeiUnsupported = 22,
    kAvcuCodeLockTimeout = 21,
    kAvcuCodeNoMacroblockDecoder = 23,  // no macroblock decoder is built for the slice's kind yet
};

struct AvcuTask {
    uint32_t kind;
    uint32_t order_key;
    AvcuNalUnit nal;
    AvcuSliceHeader slice;
    uint8_t owns_payload;
};

struct AvcuTaskHeap {
    uint8_t count;
    AvcuTask** items;  // task_count entries, a min-heap by (order_key, kind)
};

struct AvcuTaskQueue {
    uint8_t task_count;
    AvcuTask* tasks;
    AvcuTaskHeap ready_heap;     // next step may run now
    AvcuTaskHeap order_heap;     // output steps, run in picture order
    AvcuTaskHeap free_heap;      // records without work; tasks waiting for input or a store
    AvcuTaskHeap deferred_heap;  // waiting for references or for room in the order heap
    AvcuTaskHeap holding_heap;   // scratch of avcuSeekStream
};

// Every handler runs on a worker with the decoder lock held on entry and exit.
using AvcuTaskHandler = int32_t (*)(AvcuDecoder* decoder, AvcuTask* task);

// Where the output writers put a picture.
struct AvcuDecoderKernels;

struct AvcuOutputTarget {
    uint8_t* data;
    uint32_t width[3];
    uint32_t height[3];
    const AvcuDecoderKernels* kernels;  // the row packers' build; null for the plain forms
};

// field_mode: 0 whole frame, 1 top field (rows 0, 2, ...), 2 bottom field (rows 1, 3, ...).
using AvcuPictureWriter = uint32_t (*)(const AvcuFrameBuffer* source, uint32_t field_mode,
                                       const AvcuOutputTarget* target);

using AvcuDeblockFunction = uint32_t (*)(AvcuPictureStore* picture, AvcuSliceHeader* slice);
using AvcuThreadCreator = int (*)(pthread_t* thread, void* (*body)(void*), void* argument);
// Reads the stream's first NAL unit into `sps`: 0 parsed, 8 not an SPS or a set that could not be
// parsed, 5 no memory.
using AvcuStreamSpsReader = uint32_t (*)(const uint8_t* data, uint32_t size, AvcuSeqParamSet* sps);
// A slice loop: fills the picture's macroblock records from the slice data; 3 when the slice was
// decoded (slice->mb_count set), anything else is the task's result.
using AvcuSliceDataDecoder = int32_t (*)(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture);
// A slice reconstruction: 3 when the slice's samples are in the picture's frame buffer.
using AvcuSliceReconstructor = int32_t (*)(AvcuPictureStore* picture, AvcuSliceHeader* slice);

// The stages a decoder is built from. The default set (AvcuDefaultServices) is the decoder as
// built; tests open decoders over sets of their own.
struct AvcuDecoderServices {
    AvcuTaskHandler task_table[kAvcuTaskKinds];  // null: the kind has no decoding path
    AvcuDeblockFunction deblock_picture;         // null: pictures are output undeblocked
    AvcuThreadCreator create_thread;
    AvcuStreamSpsReader read_stream_sps;         // null: avcuGetStreamInfo finds no SPS
    // What the slice-data and reconstruction handlers call (DecodeISliceDataCabac,
    // DecodeSliceDataCavlc, DecodePSliceDataCabac, DecodeBSliceDataCabac, ReconstructIntraSlice,
    // ReconstructIntraSliceMbaff, ReconstructPSlice, ReconstructBSlice).
    AvcuSliceDataDecoder decode_i_slice_cabac;
    AvcuSliceDataDecoder decode_slice_cavlc;
    AvcuSliceDataDecoder decode_p_slice_cabac;
    AvcuSliceDataDecoder decode_b_slice_cabac;
    AvcuSliceReconstructor reconstruct_intra_slice;
    AvcuSliceReconstructor reconstruct_intra_slice_mbaff;
    AvcuSliceReconstructor reconstruct_p_slice;
    AvcuSliceReconstructor reconstruct_b_slice;
};

const AvcuDecoderServices* AvcuDefaultServices();

struct AvcuDecoderKernels;

struct AvcuDecoder {
    const AvcuDecoderKernels* kernels;  // chosen at open from the processor-feature word
    AvcuResidualPool residual_pool;     // residual blocks of the slices between parsing and reconstruction
    uint32_t refused_tools;             // AVCU_TOOL_* bits of refused slices since open or reset (lock)
    uint32_t internal_error;
    int16_t zero_run;
    uint8_t in_unit;
    uint32_t word_fill;
    // A unit longer than the payload buffer is read on to its end without being kept, so that its
    // size can be told: its bytes so far, then the size and number of such units since open or reset.
    uint8_t discarding_unit;
    uint32_t unit_prevention_bytes;  // emulation prevention bytes of the unit being read
    uint64_t discarded_unit_bytes;
    uint64_t oversized_unit_bytes;
    uint32_t oversized_units;
    const uint8_t* input;
    uint32_t input_left;
    uint32_t pictures_started;
    uint32_t output_position;
    uint32_t first_output_key;
    AvcuPictureStore* picture_stores;
    uint32_t picture_store_count;     // stores in use by the pool (and as many frame buffers)
    uint32_t picture_store_capacity;  // stores prepared: the most the pool may grow to
    AvcuPictureStore* picture;
    AvcuPictureStore* newest_picture;
    AvcuPictureStore* next_output_picture;
    uint8_t dpb_size;
    AvcuFrameBuffer* frame_buffers;
    uint32_t frame_buffer_count;
    // The frame buffers' planes, kAvcuFramesPerSlab buffers to a mapping, each mapped on first use:
    // planes on large pages of their own would round every picture up to whole pages.
    void** frame_slabs;
    uint32_t frame_slab_count;
    size_t frame_slab_bytes;
    AvcuSeqParamSet* sps_list;
    AvcuPicParamSet* pps_list;
    int32_t prev_nal_unit_type;
    uint8_t prev_nal_ref_idc;
    uint32_t decode_key_base;
    uint8_t end_of_stream;
    uint8_t timing_restart;
    uint8_t output_started;
    // Output started at an IDR picture shown after later-decoded pictures: until a picture decoded
    // no earlier than the start key is parsed, leading pictures may still move the start back, and
    // nothing is written.
    uint8_t leading_window;
    // A picture was written, or a seek moved the position, since the stream's start: a start at an
    // IDR picture moves back only before then (a damaged output delay may have put it too late).
    uint8_t wrote_any;
    uint32_t output_start_key;  // lowest output key since output started, before a pending skip
    uint32_t start_skip;        // keys the pending skip moved the start by
    uint8_t whole_nal_units;
    uint8_t decode_order_output;
    uint8_t field_output;
    uint8_t no_deblocking;
    uint8_t skip_b_slices;
    uint32_t pending_skip;
    uint8_t* output_data;
    uint32_t output_width[3];
    uint32_t output_height[3];
    AvcuUserData* output_user_data;
    AvcuPictureWriter write_picture;
    uint64_t buffer_user_value;
    uint64_t output_user_value;
    AvcuFrameBuffer* conversion_frame;
    AvcuTaskQueue* task_queue;
    AvcuDecoder* self;
    pthread_cond_t all_idle;
    pthread_cond_t work_available;
    pthread_cond_t caller_wake;
    uint8_t caller_signalled;
    uint32_t message_flags;
    pthread_mutex_t lock;
    uint32_t timeout_ms;
    uint8_t idle_workers;
    uint8_t live_workers;
    uint8_t paused;
    uint8_t quit;
    uint32_t reoutput_count;
    uint8_t waiting_for_store;
    pthread_t* threads;
    uint8_t* thread_started;
    uint32_t thread_count;
    AvcuTaskQueue task_queue_storage;
    uint32_t error_code;

    // Beyond the shared fields: how this decoder is built and how the caller and writers meet.
    const AvcuDecoderServices* services;
    uint8_t caller_inside;   // a caller is inside avcuDecodeStream: pictures may be written
    uint8_t output_writers;  // writers running without the lock
    uint8_t halted;          // a kind without a decoding path was met: nothing runs until reset
    uint8_t sync_ready;      // lock and conditions exist
    uint8_t bit_depth_luma;
    uint8_t chroma_format_idc;
    uint8_t picture_awaits_buffer;   // the picture taken at open or reset gets the first buffer's value
    uint8_t output_field;            // field mode of the last picture shown (0 frame, 1 top, 2 bottom)
    uint32_t progress_count;         // completions and output advances; releases of the deferred
    uint32_t deferred_release_mark;  // heap for want of other work happen once per change
    uint32_t failed_pictures;        // pictures with a failed slice that the output has not passed yet
    uint32_t lost_pictures;          // pictures left out or passed over since open or reset (lock)
    uint32_t leading_lost;           // of those, leading pictures of a start at an I picture not IDR
    // First slices of pictures refused for want of parameter sets (the stream's start lost): counted
    // lost once parameter sets tell frames from fields (CountUnparsedPictures).
    AvcuUnparsedPicture unparsed[kAvcuMostUnparsed];
    uint32_t unparsed_count;
    // The pictures placed by delays last written, for judging the delays of later ones whatever
    // stores have been reused since (CheckTimingAgainstCounts). A ring.
    AvcuWrittenPicture written[kAvcuMostWritten];
    uint32_t written_next;
    uint8_t started_at_i;            // output began at an I picture that is not IDR
    // A reference picture went missing (a gap in frame_num): pictures are left out until an IDR
    // picture or a recovery point, as they would predict from the wrong pictures.
    uint8_t awaiting_recovery;
    uint8_t have_prev_ref_frame_num;
    uint8_t prev_ref_was_frame;  // the last reference picture was a frame, not a field
    uint8_t recovered_at_point;  // resumed at a recovery point: pictures shown before it are left out
    uint32_t recovery_key;       // the output key of that recovery point's picture
    // Places the output passed on purpose, where a picture dropped unshown is not lost: below
    // quiet_key (skipped by a seek or before the start of output).
    uint32_t quiet_key;
    uint32_t highest_output_key;  // of the pictures parsed since open or reset, when keys_given
    uint8_t highest_output_places;  // the places the picture at highest_output_key holds
    int32_t prev_poc_msb;         // picture order count of the last reference picture (type 0)
    int32_t prev_poc_lsb;
    uint32_t poc_key_base;        // keys of picture order count 0 since the last IDR picture
    uint8_t poc_anchored;         // a picture has set prev_poc_* since open or reset
    // Picture order counts of every frame (type 0), kept beside the keys of HRD delays: a reference
    // frame that lost its picture timing takes its place among the others in B lists by them.
    int32_t order_prev_msb;
    int32_t order_prev_lsb;
    uint32_t order_epoch;         // one more at each IDR picture or entry: counts compare within one
    uint8_t order_anchored;
    uint8_t recovery_poc_set;     // recovery_poc holds the count of the recovery point's picture
    int32_t recovery_poc;
    uint8_t keys_by_delays;       // a picture got keys from HRD delays since open or reset
    uint32_t damaged_timing;      // pictures whose delays disagreed with their counts since open or reset
    uint32_t frame_count_step;    // the greatest common step of counts between frames so far (0: none yet)
    uint32_t field_count_step;    // and between fields
    uint8_t frame_step_held;      // pictures since frame_count_step last changed
    uint8_t field_step_held;
    int32_t rate_keys;            // keys over counts between the undamaged pictures furthest apart
    int32_t rate_counts;          // in the last IDR period judged (0: none yet)
    uint32_t rate_structure;      // of pictures coded as this
    uint8_t periods_at_recovery;  // buffering periods have begun at the recovery points of I pictures
    uint32_t idr_output_delay;    // the dpb_output_delay of the last IDR picture placed by delays, +1; 0: none
    uint8_t keys_given;
    uint32_t prev_ref_frame_num;
};

// Opens a decoder built from `services` (avcuOpenDecoder uses AvcuDefaultServices()).
uint32_t OpenDecoderWithServices(const AvcuStreamInfo* params, const AvcuDecoderServices* services,
                                 AvcuDecoder** decoder);

// Task queue.
void PushTask(AvcuTaskHeap* heap, AvcuTask* task);
AvcuTask* PopTask(AvcuTaskHeap* heap);
void ReleaseDeferredTasks(AvcuTaskQueue* queue);
void FileFree(AvcuTaskQueue* queue, AvcuTask* task);  // kind 8, key 0, free heap
void EmptyHeaps(AvcuTaskQueue* queue);

// Workers.
void* RunWorker(void* decoder);
AvcuTask* TakeNextTask(AvcuTaskQueue* queue, AvcuDecoder* decoder);
int32_t FinishTask(int32_t result, AvcuTask* task, uint32_t output_position, AvcuTaskQueue* queue);
void SignalCaller(uint32_t bits, AvcuDecoder* decoder);
uint32_t PublicErrorCode(uint32_t internal_code);
// The places the output position moves by as the last output of `picture` is written or passed:
// one a field with field output, else those its frame holds (FramePlaces; a field pair's two).
uint32_t OutputStep(const AvcuDecoder* decoder, const AvcuPictureStore* picture);
// Moves the output position past pictures that failed and so will never be output. Lock held.
void PassFailedPictures(AvcuDecoder* decoder);
// A picture dropped unshown because the output position had passed its place: counted lost unless
// the place was passed on purpose (a seek, or one before output began) or in a gap counted already,
// or its field partner was counted. The leading pictures of a start at an I picture that is not IDR
// are lost. Lock held.
void CountPassedPicture(AvcuDecoder* decoder, AvcuPictureStore* picture);
// The one place a picture is counted lost: once, whatever refused it, never once written, and a
// field of a pair written as one frame with its partner. `leading` counts it among the leading
// pictures of a start at an I picture too. Lock held.
void CountLostPicture(AvcuDecoder* decoder, AvcuPictureStore* picture, bool leading);
// The output position moved on by a seek forward or to the start: places below it are not losses.
void QuietPassedPlaces(AvcuDecoder* decoder);

// Pausing: asks every worker to go idle and waits, at most timeout_ms, until they have. Lock held.
// 0, or 12 on a time-out.
uint32_t PauseWorkers(AvcuDecoder* decoder, uint32_t timeout_ms);
// A lone worker goes on while the caller is away, parsing and decoding up to the next picture to
// write, so how far it got when the caller comes back would depend on the machine. Each entry point
// lets it get there first: with one worker the same calls then meet the same state and give the
// same pictures and counts in every run. True at once with several workers (their interleaving is
// the machine's anyway) or once the worker is idle; false on a time-out. Lock held.
bool SettleLoneWorker(AvcuDecoder* decoder, const struct timespec& deadline);

// Lock and deadline helpers.
void LockDecoder(AvcuDecoder* decoder);
void UnlockDecoder(AvcuDecoder* decoder);
struct timespec DeadlineAfterMs(uint32_t milliseconds);
// Waits on `condition` with the decoder lock until `deadline`; false on a time-out.
bool WaitUntil(AvcuDecoder* decoder, pthread_cond_t* condition, const struct timespec& deadline);
// The wait of reset, seek and close: max(2000, timeout_ms), timeout_ms read as signed.
uint32_t PauseWaitMs(uint32_t timeout_ms);

// Handlers of this side of the table.
int32_t FreeTaskRecord(AvcuDecoder* decoder, AvcuTask* task);
int32_t InitTaskRecord(AvcuDecoder* decoder, AvcuTask* task);
// Parsing, slice and reconstruction handlers.
int32_t ReadNalUnit(AvcuDecoder* decoder, AvcuTask* task);   // kinds 7 and 8
int32_t RetryNalUnit(AvcuDecoder* decoder, AvcuTask* task);  // kind 6
int32_t RunCabacISliceTask(AvcuDecoder* decoder, AvcuTask* task);  // 9
int32_t RunCavlcSliceTask(AvcuDecoder* decoder, AvcuTask* task);   // 10
int32_t RunCabacPSliceTask(AvcuDecoder* decoder, AvcuTask* task);  // 13
int32_t RunCabacBSliceTask(AvcuDecoder* decoder, AvcuTask* task);  // 17
int32_t RunIntraReconstructionTask(AvcuDecoder* decoder, AvcuTask* task);  // 11 and 12
int32_t RunPReconstructionTask(AvcuDecoder* decoder, AvcuTask* task);      // 15
int32_t RunBReconstructionTask(AvcuDecoder* decoder, AvcuTask* task);      // 19
// The kind a parsed slice goes on with, by entropy mode and slice type.
uint32_t SliceKind(uint8_t entropy_coding_mode_flag, int32_t slice_type);
int32_t FinishOutput(AvcuDecoder* decoder, AvcuTask* task);
int32_t CompletePicture(AvcuDecoder* decoder, AvcuTask* task);
int32_t OutputPicture(AvcuDecoder* decoder, AvcuTask* task);
// Whether a picture is deblocked, whether behind its rows or once complete: deblocking is on, and
// the picture is still to be shown or is a reference (pictures still to be shown predict from its
// filtered samples). Lock held.
bool PictureWantsDeblocking(const AvcuDecoder* decoder, const AvcuPictureStore* picture);

// Stream facts from a parsed SPS (width and height after cropping).
void FillStreamInfo(const AvcuSeqParamSet* sps, AvcuStreamInfo* info);
// MaxDpbMbs of the level table; 0 for a level_idc without an entry.
uint32_t MaxDpbMbsForLevel(uint32_t level_idc);
// Stores (and frame buffers) of a decoder: the picture buffer of dpb_size pictures (two per frame
// for field streams), the pictures the workers have in flight and the slack that lets parsing run
// ahead (less with one worker).
uint32_t PictureStoreCount(uint32_t dpb_size, bool frame_mbs_only, uint32_t threads);
// The stores a pool may grow to: as for the largest picture buffer any level allows.
uint32_t PictureStoreCapacity(bool frame_mbs_only, uint32_t threads);
// Takes one more prepared store (and frame buffer) into the pool when every store is held and only
// output could free one; false at the capacity.
bool GrowPicturePool(AvcuDecoder* decoder);
// Gives a sized frame buffer its sample planes on first use; true when it has them.
bool AllocateFramePlanes(AvcuFrameBuffer* frame);
inline constexpr uint32_t kAvcuFramesPerSlab = 4;
// The same for one of the decoder's own frame buffers: its planes lie in the slab its index falls in.
bool BindFramePlanes(AvcuDecoder* decoder, AvcuFrameBuffer* frame);
