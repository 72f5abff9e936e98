// The AVC-Intra mode behind the long-GOP API: every frame one constant-size AVC-Intra IDR unit,
// coded by the AVC-Intra engine (linked in as a hidden static library) with the mode's own worker,
// frame record, frame fit and encoder-ID report.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "avcu/avcu_encoder.h"
#include "enc_records.h"
#include "longg_records.h"

namespace longg {

constexpr int32_t kAvciHistogramBins = 96;
constexpr int32_t kAvciParameterSetBytes = 512;

// The mode's frame record: the engine's frame, the spare unit a lower-QP retry is coded into, the
// per-slice activity histograms and counters, and the adaptive-quantisation values they give.
struct AvciFrame {
    EncFrame* frame;
    uint8_t* spare;  // frame bytes + 512
    alignas(16) uint16_t histograms[10][kAvciHistogramBins];
    alignas(16) uint16_t activity[10];
    uint8_t aq_base;
    uint8_t aq_span;
    uint8_t aq_factor;
    uint8_t aq_strength;
};

// The frame fit: assembles the ten coded slices into `destination` and answers 0 (fits), 1 (too
// large), 2 (too small), 5 (far too large, fresh analysis advised) or 6 (far too small, likewise).
using AvciFrameFit = int32_t (*)(EncFrame* frame, uint8_t* destination, int32_t qp, int32_t watched,
                                 uint64_t frameNumber);

struct AvciPool {
    void* threads;  // thread_count std::thread
    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable done;
    EncSlice* slices[10];  // one per worker
    uint16_t* picture;
    int32_t next_slot;
    int32_t to_start;
    uint8_t next_item;
    uint8_t stage;  // EncStage
    int8_t qp;
    uint8_t busy[10];
    uint64_t frame_number;
    const uint8_t* source;
    uint8_t full_width;
    uint8_t last_item;
    uint8_t thread_count;
    uint8_t abort;
    EncConvertFn converters[2];  // v210, YV16
    EncConvertFn converter;
    // A worker starts a stage only when this has moved, so a spurious wake-up starts nothing.
    uint64_t generation;
    uint8_t quit;
};

struct AvciMode {
    EncInfo info;
    AvciFrame frame;
    AvciPool pool;
    EncTimecode ltc;
    EncTimecode vitc;
    AvciFrameFit frame_fit;  // pass2_terminate_frame; tests script their own
};

// Open (kind 1): 0, 5 or 10. Encode: one frame in, its unit out: 0, or the frame-fit result when
// the frame still overflowed at QP 51.
int32_t OpenAvciMode(AvcuEncoder* encoder, uint32_t code);
int32_t EncodeAvciFrame(AvcuEncoder* encoder, const AvcuEncInput* in, AvcuEncOutput* out);
void CloseAvciMode(AvcuEncoder* encoder);

// Fills `info` for the 720-line class 100 and 200 codes (40-46, 72-78) named by info->typeCode: 0,
// or 1 for any other code.
int32_t set_enc_info_C100_C200_720_5994p_50p(EncInfo* info);
// Fills `info` for any code of the mode (the type code set): false for a code outside the table.
bool FillAvciInfo(uint32_t code, EncInfo* info);
// Rate code and picture base of the mode's timecodes for a code of the table.
void AvciTimecodeRate(uint32_t code, uint8_t* rateCode, uint8_t* pictureBase);

// The 512 bytes in front of frame 0: delimiter, sequence and picture parameter sets, zero fill.
void set_sps_pps(const EncInfo* info, uint8_t* destination);
// The header area at `unit` with both timecodes (four SMPTE 12M bytes each).
void WriteAvciHeader(EncFrame* frame, uint8_t* unit, uint64_t frameNumber, const uint8_t ltc[4],
                     const uint8_t vitc[4]);
// Raise count and report bits into the encoder-ID pack of the unit at `destination`.
void update_enc_id_pack(uint8_t* destination, int32_t pass1Run, int32_t raises, int32_t copies,
                        int32_t qpAtMaximum, uint64_t frameNumber);
int32_t pass2_terminate_frame(EncFrame* frame, uint8_t* destination, int32_t qp, int32_t watched,
                              uint64_t frameNumber);
void update_aqc_avci(AvciFrame* frame);

// The worker body.
void avci_workers_main_enc(AvciPool* pool);

}  // namespace longg
