// The encoder's records: the format block, the frame and slice records, the worker pool and the
// handle, with the kernel table every slice record carries. Every record lives in one 16-byte
// aligned block of the size its format asks for; the struct is the head of that block.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "bitstream/bitstream.h"
#include "kernels/analysis_kernels.h"
#include "kernels/intra_predict_kernels.h"
#include "kernels/scan_kernels.h"
#include "kelvar/avc_intra_encoder.h"

#if defined(__GNUC__)
#define KELVAR_EXPORT __attribute__((visibility("default")))
#else
#define KELVAR_EXPORT
#endif

struct EncSlice;
struct EncFrame;

// Kernels reached through a slice record. Conversion kernels take (slice, band, band count[, full width]).
using EncConvertFn = void (*)(EncSlice* slice, int32_t band, int32_t bands, int32_t fullWidth);
using EncScaleFn = void (*)(EncSlice* slice, int32_t band, int32_t bands);
// Slice coders take the slice number 0..9; the pass-2 coder answers nonzero when the slice misses its share.
using EncSliceDetectFn = void (*)(EncSlice* slice, int32_t sliceNumber);
using EncPass1SliceFn = void (*)(EncSlice* slice, int32_t sliceNumber);
using EncPass2SliceFn = int32_t (*)(EncSlice* slice, int32_t sliceNumber);
// Frame-level steps of the coders: the initial picture QP after a pass-1 stage, and the assembly
// and measurement of the coded frame (the frame-fit result).
using EncInitialQpFn = int32_t (*)(EncFrame* frame);
using EncTerminateFrameFn = int32_t (*)(EncFrame* frame, uint8_t* output, int32_t allowUnderfull);
// Per-macroblock kernels of the passes: the coding pass's prediction, transform and reconstruction
// at a QP, and the analysis pass's fetch of 8-bit samples and candidate modes.
using EncMacroblockFn = void (*)(EncSlice* slice, int32_t qp);
using EncFetchFn = void (*)(EncSlice* slice);
// Hands each coded macroblock (its reconstruction in recon_y and recon_c, its position fields set)
// to a watcher; null in production.
using EncMacroblockObserver = void (*)(void* data, const EncSlice* slice);

// The kernel table of a slice record: one build (SSE2 or SSSE3) throughout. The macroblock-level
// kernels of the slice coders join it with the coders.
struct EncKernels {
    const char* build;  // "sse2" or "ssse3"
    EncSliceDetectFn detect;
    EncPass1SliceFn pass1Slice;
    EncPass2SliceFn pass2Slice;
    EncConvertFn converter;  // set for each encode call
    EncScaleFn hfilterY;     // 4:2:0 only
    EncScaleFn hfilterC;
    EncConvertFn dub420;
    EncConvertFn pic420;
    // Intra predictors in slot order: luma at 8-bit precision and at 10 bits, chroma of the format.
    LumaPredict8bitFn pass1_predict_8x8_8bit[12];
    LumaPredictFn pass2_predict_8x8[12];
    ChromaPredictFn pass2_predict_c[7];
    ScanKernels scans;
    EncMacroblockFn pass2_encode_one_macroblock;
    EncFetchFn pass1_GetOrigAndNeighbour;
    // The analysis pass: source transforms, reference lines, mode costs, 8-bit chroma predictors
    // of the format, and its transform and quantisation of a macroblock at a QP.
    LumaHadamardFn luma8x8hadamard_orig;
    ChromaHadamardFn chroma4x4hadmard;
    LumaEdge8bitFn pass1_getLumaEdge8bit;
    LumaEdge6bitFn pass1_getLumaEdge6bit;
    LumaCost6bitFn pass1_predict_8x8_6bit[12];
    ChromaCostFn pass1_hadamard_c[7];
    ChromaPredict8bitFn pass1_pred_c[7];
    EncMacroblockFn pass1_encode_one_macroblock;
};

// The format block.
struct EncInfo {
    int32_t width;
    int32_t height;
    int32_t mbColumns;
    int32_t mbsPerFrame;
    int32_t typeCode;
    uint8_t formatByte;
    uint8_t interlaced;
    uint8_t is420;
    uint8_t encId1;
    uint8_t encId2;
    uint8_t encId0;
    uint8_t pad[2];
    int32_t frameSize;
    int32_t pictureBudget;
    int32_t chromaQuant[6][2][16];  // per QP remainder: forward, then inverse, raster order
    int32_t lumaQuant[6][2][64];
};


struct EncFrame {
    int32_t height;
    int32_t mbsPerFrame;
    uint8_t formatByte;
    uint8_t is420;
    int8_t frameQp;
    uint8_t encId[3];  // variants 0, 1, 2
    int32_t frameSize;
    int32_t pictureBudget;
    uint16_t* picture;
    uint8_t* bitstream;
    int32_t binCounts[10];  // CABAC bins of each slice
    uint8_t* mbInfo;
    SliceOutput sliceOutputs[10];
    uint8_t sliceOrder[10];
    uint8_t bandFlags[10];
    alignas(16) uint8_t workArea[560];
    alignas(16) uint8_t cabacWorkArea[560];
    int32_t errorCode;
};

struct EncSlice {
    int32_t width;
    int32_t height;
    int32_t mbColumns;
    int32_t mbsPerFrame;
    uint8_t interlaced;
    uint8_t is420;
    int32_t frameSize;
    int32_t pictureBudget;
    const int32_t* chromaQuant;
    const int32_t* lumaQuant;
    const int32_t* chromaLevelOffset;
    const int32_t* lumaLevelOffset;
    const uint8_t* qpPer;
    const uint8_t* qpRem;
    uint16_t* lineBuffers;
    EncFrame* frame;
    uint8_t* mbInfo;
    uint8_t* bitstream;
    SliceOutput* sliceOutputs;
    uint8_t* workArea;
    int32_t* binCounts;
    uint8_t* bandFlags;
    // Per call.
    uint64_t frameNumber;
    const uint8_t* source;
    uint16_t* picture;
    int32_t qp;
    EncKernels kernels;
    // The current macroblock's quantised levels.
    MacroblockLevels levels;
    // The coding pass's writer, and the coefficient counts (CAVLC) or coded flags (CABAC) of the
    // current macroblock and its neighbours: ten rows of eight, left neighbour one byte before,
    // top neighbour eight before; -1 marks an unavailable neighbour.
    BitBuffer* writer;
    int8_t block_cache[80];
    BinCoder* engine;  // CABAC pictures
    // The current macroblock: its address, column (the pair column in MBAFF pictures), luma column
    // and first frame rows of its luma and chroma (its field's first row in a field macroblock).
    int32_t mb_addr;
    int32_t mb_x;
    int32_t luma_x;
    int32_t luma_y;
    int32_t chroma_y;
    // Intra 8x8 modes, 3 x 3 row-major: row 0 the blocks above, column 0 the blocks to the left,
    // the inner four the current blocks; -1 unavailable.
    int8_t mode_grid[9];
    uint8_t chroma_pred_slot;
    // mb_qp_delta of the current macroblock and the QP of the previous one in the slice.
    int32_t mb_qp_delta;
    int32_t prev_qp;
    // Reconstruction work areas: luma in rows of 32 samples with the neighbours in row -1 (columns
    // -1..23) and column -1; chroma Cb rows then Cr rows of 8; the chroma edges (entry -1 the
    // top-left, 0..7 the row above, then the left column).
    uint16_t* recon_y;
    uint16_t* edge_cb;
    uint16_t* edge_cr;
    // The passes never run at once: their per-macroblock work areas share storage.
    union {
        struct {
            alignas(16) uint16_t source_y[256];
            alignas(16) uint16_t source_c[2 * 16 * 8];  // Cb rows then Cr rows, 8 samples each
            alignas(16) uint16_t recon_c[2 * 16 * 8];
            alignas(16) uint16_t recon_area[17 * 32 + 8];
            uint16_t edge_area[2][1 + 8 + 16];
        };
        struct {
            // 8-bit copies (sample >> 2). Luma: the top-left neighbour in byte 15, then 17 rows of 32
            // bytes from byte 16: row 0 the 16 samples above and 8 above-right, rows 1..16 the
            // macroblock, byte 31 of rows 0..15 the left neighbour of the next row.
            alignas(16) uint8_t pass1_luma_area[16 + 17 * 32];
            alignas(16) uint8_t pass1_src_chroma[2 * 16 * 8];  // Cb rows then Cr rows (8 or 16 each)
            // Per component 32 bytes: entry k at byte 8 + k (-1 the top-left, 0..7 above, 8.. left).
            alignas(16) uint8_t pass1_chroma_edge[2][32];
            // Candidate slots per 8x8 luma block and for chroma, in the order they are tried.
            uint8_t luma_mode_count[4];
            uint8_t luma_mode_list[4][9];
            uint8_t chroma_mode_count;
            uint8_t chroma_mode_list[4];
            // The estimation's 8-bit predictions of the detected modes: luma in rows of 16, chroma
            // Cb rows then Cr rows of 8.
            alignas(16) uint8_t pass1_pred_luma[16 * 16];
            alignas(16) uint8_t pass1_pred_chroma[2 * 16 * 8];
        };
    };
    // Neighbour samples kept by the slice (in its line-buffer block): the line(s) of the row above,
    // each with its top-left slot at entry -1, and the left column(s).
    uint16_t* top_line_y;
    uint16_t* top_line_cb;
    uint16_t* top_line_cr;
    uint16_t* left_col_y;
    uint16_t* left_col_cb;
    uint16_t* left_col_cr;
    // The coding pass's slice state: the rest of the QP prediction, the CABAC cost carried between
    // macroblocks, this slice's output record and bin counter, and the writers.
    int32_t prev_qp_delta;
    int32_t cost_remainder;
    SliceOutput* slice_output;
    int32_t* bin_counter;
    EncMacroblockObserver observer;
    void* observer_data;
    BitBuffer bit_buffer;
};

// Stage codes of the pool.
enum EncStage : uint8_t {
    kStageConvert = 0,
    kStageScaleLuma = 1,
    kStageScaleChroma = 2,
    kStageRestore420 = 3,
    kStageFilter420 = 4,
    kStagePass1Again = 5,
    kStagePass1 = 6,
    kStageWatchedPass2 = 7,
    kStagePass2 = 8,
};

struct EncPool {
    void* threads;  // thread-count entries of 16 bytes
    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable done;
    EncSlice* slices[10];
    uint16_t* picture;
    int32_t nextSlot;
    uint8_t remaining;
    uint8_t nextItem;
    uint8_t stage;
    int32_t qp;
    uint8_t quit;
    uint64_t frameNumber;
    const uint8_t* source;
    uint8_t fullWidth;
    uint8_t lastItem;
    uint8_t threadCount;
    uint8_t* sliceOrder;
    uint8_t abort;
    EncConvertFn converters[5];
    EncConvertFn converter;
    // Stage generation: workers start a stage when it moves, so a spurious wake-up starts nothing.
    uint64_t generation;
    int32_t startedWorkers;
    // Frame-level steps of the coders.
    EncInitialQpFn initialQp;
    EncTerminateFrameFn terminateFrame;
};

struct AVCIntraEncoder {
    EncInfo info;
    EncPool pool;
    int32_t versionMajor;
    int32_t versionMinor;
    int32_t threadCount;
    int32_t lastError;
    EncFrame* frame;
};

namespace kelvar {

constexpr size_t kContextBytes = 4288;
constexpr size_t kFrameHeadBytes = 1424;
constexpr size_t kSliceFixedBytes = 4944;
static_assert(sizeof(AVCIntraEncoder) <= kContextBytes, "the handle fits its block");
static_assert(sizeof(EncFrame) <= kFrameHeadBytes, "the frame record fits its head");
static_assert(sizeof(EncSlice) <= kSliceFixedBytes, "the slice record fits its fixed part");
static_assert(offsetof(EncSeiData, vanc_length) == 184 && offsetof(EncSeiData, vanc_data) == 192,
              "the caller's SEI record keeps its layout");

// Header area in front of the slices.
inline int32_t HeaderAreaBytes(int32_t codedHeight) { return codedHeight == 1088 ? 9216 : 5120; }

// QP / 6 and QP mod 6 for QP 0..63.
extern const uint8_t kQpPer[64];
extern const uint8_t kQpRem[64];

// Block sizes of the records of a format.
size_t EncSliceBytes(const EncInfo& info);
size_t PictureAreaBytes(const EncInfo& info);
size_t EncFrameBytes(const EncInfo& info);

// True when the type code is a row of the format table; fills `info` (type code set first) as open does.
bool FillEncInfo(int32_t typeCode, EncInfo* info);

// Frees a slice record and the arithmetic coder it owns.
void ReleaseASlice(EncSlice* slice);

// Fills a slice record's kernel table for the given processor-feature word (tests pass their own).
void FillKernelTable(EncSlice* slice, int32_t is420, unsigned int featureWord);

// The 512-byte parameter-set buffer of a type code (cleared only, for a code outside the table).
void WriteParameterSets(int32_t typeCode, uint8_t* buffer);

// Room of the VANC SEI payload for the caller's data and its closing 80 byte (unescaped bytes;
// the escaped form always fits the header area).
inline int32_t VancRoom(int32_t codedHeight) { return codedHeight == 1088 ? 5760 : 2880; }
// Bytes the VANC data takes after emulation prevention.
int32_t EscapedLength(const uint8_t* data, int32_t length);

// Allocation through one place, so tests can make the n-th allocation (counted from the call) fail.
void* Allocate(size_t bytes);
void Release(void* block);
void FailAllocationAfter(int count);     // -1: never
void FailThreadStartAfter(int count);    // -1: never

}  // namespace kelvar

extern "C" {
KELVAR_EXPORT int32_t set_enc_info_C50_1080_5994I_50I(EncInfo* info);
KELVAR_EXPORT int32_t set_enc_info_C50_1080_2997P_25P(EncInfo* info);
KELVAR_EXPORT int32_t set_enc_info_C50_720_5994P_50P(EncInfo* info);
KELVAR_EXPORT int32_t set_enc_info_C100_C200_1080_5994I_50I(EncInfo* info);
KELVAR_EXPORT int32_t set_enc_info_C100_C200_1080_2997P_25P(EncInfo* info);
KELVAR_EXPORT int32_t set_enc_info_C100_C200_720_5994P_50P(EncInfo* info);
KELVAR_EXPORT EncFrame* AllocateAFrame(const EncInfo* info);
KELVAR_EXPORT EncSlice* AllocateASlice(EncFrame* frame, const EncInfo* info);
KELVAR_EXPORT void SetFrameParameter(EncFrame* frame, const EncInfo* info);
KELVAR_EXPORT void SetSliceParameter(EncSlice* slice, const EncInfo* info);
KELVAR_EXPORT void init_fun_slice(EncSlice* slice, int32_t is420);

KELVAR_EXPORT void output_aud_and_sei(EncFrame* frame, uint8_t* output, int32_t inputKind, uint64_t frameNumber);
KELVAR_EXPORT void output_aud_and_sei_specified(EncFrame* frame, uint8_t* output, int32_t inputKind,
                                                uint64_t frameNumber, const EncSeiData* sei);
KELVAR_EXPORT void update_enc_id_pack(uint8_t* output);
KELVAR_EXPORT int32_t SEIdata_NotWatchStreamSize(uint8_t* destination, const uint8_t* source, int32_t length);

AVCIntraEncoder* AVCIntraOpenEncoderLib(int32_t typeCode, int32_t threadCount);
int32_t AVCIntraEncodeAFrameLib(AVCIntraEncoder* encoder, const void* source, void* output, uint64_t frameNumber,
                                int32_t inputKind, int32_t fullWidth);
int32_t AVCIntraEncodeAFrame_SEILib(AVCIntraEncoder* encoder, const void* source, void* output, uint64_t frameNumber,
                                    int32_t inputKind, int32_t fullWidth, const EncSeiData* sei);
int32_t AVCIntraCloseEncoderLib(AVCIntraEncoder* encoder);
int32_t AVCIntraGetParameterSetLib(AVCIntraEncoder* encoder, uint8_t* buffer);
int32_t AVCIntraGetStreamSizeLib(AVCIntraEncoder* encoder, int32_t* size);
int32_t AVCIntraGetEncoderVersionLib(AVCIntraEncoder* encoder, int32_t* major, int32_t* minor);
int32_t AVCIntraGetEncoderLocalVersionLib(AVCIntraEncoder* encoder, char* text);
int32_t AVCIntraGetEncoderErrorCodeLib(AVCIntraEncoder* encoder);
}
