// Picture stores (one per coded picture: a frame or a field) and frame buffers (the 16-bit sample
// planes, shared by the two fields of a frame), with the store pool's operations.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "avcu/avcu_decoder.h"

struct AvcuDecoder;
struct AvcuMacroblock;
struct AvcuSeqParamSet;
struct AvcuPicParamSet;

enum : uint32_t {
    kAvcuTopField = 0,
    kAvcuBottomField = 1,
    kAvcuFrame = 2,
};

// reference_marking values; bit 0 set means the store may be recycled as far as references go.
enum : uint32_t {
    kAvcuNonReference = 1,
    kAvcuReference = 2,
    kAvcuReferenceMarkedUnused = 3,
};

struct AvcuFrameBuffer {
    uint16_t* plane[3];   // Y, Cb, Cr, all inside `block`
    uint32_t width[3];    // samples per row, also the row stride
    uint32_t height[3];
    uint8_t users;        // picture stores bound to it
    uint8_t output_ready;
    uint32_t output_key;
    uint8_t output_countdown;  // twice the outputs still due
    // The repeats of frame doubling and tripling come at the position of the first output, not at
    // the places after it: set when the keys step two places a frame whatever the repeats (picture
    // order count or decoding order), clear when HRD output delays leave those places free.
    uint8_t repeat_in_place;
    void* block;          // the one allocation holding the planes
    uint8_t owns_block;   // block is a mapping of its own, else a share of the decoder's frame slabs
};

// The slice-header fields that tell the first slice of a new picture from another slice of the
// current one when no delimiter or SEI separates pictures.
struct AvcuPictureIdentity {
    uint8_t set;  // a slice of the picture has been seen
    uint8_t pic_parameter_set_id;
    uint8_t field_pic_flag;
    uint8_t bottom_field_flag;
    uint8_t nal_ref_idc;
    uint8_t idr;
    uint16_t idr_pic_id;
    uint32_t frame_num;
    uint32_t pic_order_cnt_lsb;
    int32_t delta_pic_order_cnt_bottom;
    int32_t delta_pic_order_cnt[2];
};

struct AvcuPictureStore {
    uint32_t decode_index;
    int32_t mbs_remaining;  // counted down under `lock`
    AvcuSeqParamSet* active_sps;
    AvcuMacroblock* macroblocks;
    AvcuFrameBuffer* frame_buffer;
    uint16_t* planes[3];  // the picture's view of the frame buffer (every other row for a field)
    int32_t plane_stride[3];
    uint32_t plane_height[3];
    uint32_t mb_count;
    uint32_t structure;  // kAvcuTopField, kAvcuBottomField or kAvcuFrame
    uint32_t nal_unit_type;
    uint8_t nal_ref_idc;
    uint32_t reference_marking;
    uint32_t unused_key;
    uint32_t unused_decode_index;  // decode_index of the picture that marked it unused
    uint32_t reference_users;
    uint32_t decode_key;
    uint32_t output_key;
    uint32_t frame_num;
    uint8_t decoded;
    uint8_t first_slice_done;
    uint8_t has_pic_timing;
    AvcuPictureStore* older;
    AvcuPictureStore* newer;
    AvcuPictureStore* prev_in_output;
    AvcuPictureStore* next_in_output;
    uint32_t cpb_removal_delay;
    uint32_t dpb_output_delay;
    uint8_t pic_struct;
    pthread_mutex_t lock;  // guards mbs_remaining
    AvcuUserData user_data;
    uint8_t source_pack[3];
    uint64_t user_value;
    int32_t first_slice_type;
    uint8_t skipped;  // not decoded further and not shown
    uint8_t failed;   // a task of this picture failed; it never completes
    uint8_t holds;    // holds of the output side
    uint32_t allocated_mbs;  // records in `macroblocks`
    // Every record carries its address. The pool's records come untouched from the system and are
    // numbered by the picture's first slice task, so their first-touch faults fall on that worker
    // rather than on the decoder lock. Read and written atomically.
    uint8_t records_numbered;
    uint32_t wanted_mbs;     // records `macroblocks` gets when the store is first taken
    uint8_t ever_taken;      // taken for a picture since open or reset
    // Per macroblock, the tag of the slice that decodes it (0: none yet), so that slices which
    // overlap never write each other's records; read and written atomically.
    uint32_t* mb_claims;
    uint32_t slice_tags;  // tags handed to this picture's slices so far
    uint32_t display_key;    // decode_key + dpb_output_delay: the order B lists follow, whatever the output order
    AvcuPictureIdentity identity;  // of the picture's first slice
    uint8_t recovery_point;        // a recovery point SEI came with the picture
    uint8_t keys_from_delays;      // its keys came from picture timing with HRD output delays
    uint8_t timing_without_delays;  // it had picture timing without HRD output delays
    uint8_t timing_lost;           // no picture timing in a stream timed by HRD delays: refused or unshown
    uint8_t lost_reference;        // follows a lost reference picture: refused at parse
    // A reference frame that lost its picture timing: decoded for the pictures that predict from it,
    // never shown (its place is unknown) and counted lost once it is taken.
    uint8_t unshown;
    uint8_t poc_set;               // poc holds its picture order count (a frame, type 0)
    int32_t poc;
    uint32_t poc_epoch;            // the decoder's order_epoch when poc was set
    uint8_t period_start;          // its keys became the base of a buffering period
    uint8_t timing_damaged;        // its delays disagreed with its count: placed by the count
    uint8_t timing_forced;         // damaged by its own delays, whatever the other pictures say
    uint32_t timing_key;           // the display key its delays gave
    // A picture placed by HRD delays may still move, before it is written, until a picture after it
    // in decoding order has a higher count (or is of another IDR period) and it was not in a tie.
    uint8_t order_settled;
    uint8_t written;               // written at least once (it, or with its field partner)
    // Not written before a later picture settles its place: a vote on its delays was tied, it was
    // placed by its count, or its delays leave too little room after the picture below it by count
    // for the counts between them (or give an IDR picture a shorter output delay than the last):
    // the pictures still to come may show it elsewhere.
    uint8_t place_unsure;

    uint8_t counted_lost;          // counted in lost_pictures (CountLostPicture)
    uint32_t settles_with;         // decode_index of the picture that settled it
    uint8_t left_out;              // so never decoded, and it holds no place in output order
    uint8_t unpaired;              // a first field whose second field never came: counted lost
    uint8_t parse_started;         // a slice of it has begun to parse (set under the decoder lock)
    // Row progress of a picture reconstructed and filtered row by row (a frame of one slice): once
    // row_mode is set (under the decoder lock) its worker never gives the task up, so later pictures
    // may start and wait for rows_final, the macroblock rows from the top whose samples and records
    // are final. rows_final, rows_aborted and row_waiters are accessed atomically; waiters sleep on
    // rows_ready under `lock`.
    uint8_t row_mode;
    uint8_t rows_aborted;    // stopped early: rows_final was set to all rows, the rest never comes
    uint8_t filtered_rows;   // deblocked (or left unfiltered on purpose) by the row pass
    uint32_t filtered_mbs;   // macroblocks from the first a row pass deblocked, when it stopped short
    int32_t rows_total;
    int32_t rows_final;
    int32_t row_waiters;
    pthread_cond_t rows_ready;
};

// The places in output order a frame holds, one a field: with keys from HRD output delays, the
// fields its pic_struct shows it for (three, or four doubled, six tripled); two otherwise, as frames
// whose repeats come in place and frames without pic_struct take.
// TimedFramePlaces: as its timing gives them, damaged or not.
inline uint32_t TimedFramePlaces(const AvcuPictureStore* frame) {
    if (!frame->keys_from_delays) return 2;
    switch (frame->pic_struct) {
    case 5:
    case 6:
        return 3;
    case 7:
        return 4;
    case 8:
        return 6;
    default:
        return 2;
    }
}

// A frame whose timing is damaged is shown once, at its count's place.
// What the judging of later pictures' delays needs of a picture once it is written.
struct AvcuWrittenPicture {
    int32_t poc;
    uint32_t poc_epoch;
    uint32_t key;        // display key
    uint8_t places;      // places a frame's timing gives it (TimedFramePlaces)
    uint8_t structure;
    uint8_t forced;      // damaged by its own delays
    uint8_t guessed;     // placed by its count: its key bounds the order of later pictures, no more
    uint8_t set;
};
constexpr uint32_t kAvcuMostWritten = 64;

inline uint32_t FramePlaces(const AvcuPictureStore* frame) { return frame->timing_damaged ? 2 : TimedFramePlaces(frame); }

// Zeroes the store and gives it mb_count macroblock records. 1 on success, 0 on failure.
int InitPictureStore(int32_t mb_count, AvcuPictureStore* store);
// Zeroes the store and its lock; its mb_count records come with EnsureMacroblockRecords. 1 or 0.
int PreparePictureStore(int32_t mb_count, AvcuPictureStore* store);
// Allocates the records of a prepared store on its first use, zero; NumberRecords numbers them
// (before any slice of the store's first picture is parsed). False when the memory is not there.
bool EnsureMacroblockRecords(AvcuPictureStore* store);
void NumberRecords(AvcuPictureStore* store);
// Keeps the records and the lock, zeroes everything else and the records of the last picture.
// A store whose records were never allocated keeps only its wanted count.
int ResetPictureStore(AvcuPictureStore* store);
void FreePictureStore(AvcuPictureStore* store);
// Claims macroblock `mb_addr` for the slice tagged `tag`: true when it was free or is the slice's
// already. Tag 0 (a slice that was never routed) and stores without claims always succeed.
bool ClaimMacroblock(AvcuPictureStore* store, uint32_t mb_addr, uint32_t tag);
// Claims a routed slice's first macroblock, in stream order. Another slice that starts there (a
// repeated slice) was routed before it whatever the workers did since; a macroblock that another
// slice's data reached may or may not have been reached yet, depending on how far the workers got.
enum class SliceStartClaim { kClaimed, kRepeatedStart, kReached };
SliceStartClaim ClaimSliceStart(AvcuPictureStore* store, uint32_t mb_addr, uint32_t tag);
// A new picture in the store: no macroblock claimed, no tag handed out.
void ClearMacroblockClaims(AvcuPictureStore* store);
// Row progress: makes `rows` rows final (all rows and the aborted mark when `aborted`), and waits
// until `rows` rows of a row-mode picture are final (false when it stopped early).
void PublishRows(AvcuPictureStore* store, int32_t rows, bool aborted);
bool AwaitRows(AvcuPictureStore* store, int32_t rows);
// Called by inter prediction before it reads a reference block: while the calling worker
// reconstructs a picture row by row against references still in progress, waits until the rows the
// block reaches (with the interpolation margin) are final. planes: 1 luma, 2 chroma.
struct AvcuInterpolationRequest;
void AwaitReferenceRows(const AvcuInterpolationRequest* request, int planes);
// The rows from the top of a picture of rows_total macroblock rows that such a block reads.
int32_t ReferenceRowsNeeded(const AvcuInterpolationRequest* request, int planes, int32_t rows_total);
// What AwaitReferenceRows waits for on this thread: the references of the slice being reconstructed
// that are still in progress (count 0: none).
struct AvcuRowReferences {
    uint32_t count;
    AvcuPictureStore* stores[64];
};
void SetThreadRowReferences(const AvcuRowReferences* references);

// Makes decoder->picture the store for the next picture: 0, or 9 when none may be reused yet.
int32_t AcquirePictureStore(AvcuDecoder* decoder);

// Frees every parameter set but the list heads and clears the heads.
void ResetParameterSetLists(AvcuSeqParamSet* sps_list, AvcuPicParamSet* pps_list);
// Frees every parameter set, the heads included.
void FreeParameterSetLists(AvcuSeqParamSet* sps_list, AvcuPicParamSet* pps_list);
