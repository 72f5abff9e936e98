// The writers of the coding pass: the bit writer (slice header, CAVLC syntax, I_PCM samples), the
// arithmetic coder of CABAC slice data, the slice header, NAL wrapping and the picture assembly.
#pragma once

#include <cstdint>

struct EncFrame;

// Bits gathered in a 32-bit register, stored one big-endian word at a time.
struct BitBuffer {
    int32_t byte_count;  // bytes stored in `buffer`; a multiple of 4 until flushBuffer
    int32_t bit_count;   // pending bits, 0..31
    uint32_t bits;       // pending bits, left-aligned (the oldest is bit 31)
    uint8_t* buffer;
};

// Context increments set per macroblock from the neighbours and read by the syntax-element coders.
// Each holds its element's increment from the neighbours: condTermFlagA + condTermFlagB for the
// chroma prediction mode, mb_type, the field flag and the transform flag; condTermFlagA + 2 x
// condTermFlagB for the chroma CBP bins (without the second bin's offset of 4). The two luma CBP
// entries differ: bit 0 of kIncCbpLeft is condTermFlagA
// of 8x8 block 0, bit 1 that of block 2; bit 0 of kIncCbpTop is condTermFlagB of block 0, bit 1
// that of block 1 (the other terms come from the macroblock's own earlier bits).
enum BinCoderIncrement : int {
    kIncChromaCbpBin0 = 0,
    kIncChromaCbpBin1 = 1,
    kIncChromaPredMode = 2,
    kIncMbType = 3,
    kIncMbField = 4,
    kIncTransform8x8 = 5,
    kIncCbpLeft = 6,
    kIncCbpTop = 7,
};

// ctxIdx of the first context of each element the intra syntax uses (contexts are indexed by ctxIdx).
enum : int {
    kCtxMbType = 3,
    kCtxMbQpDelta = 60,
    kCtxChromaPredMode = 64,
    kCtxPrevIntraPredMode = 68,
    kCtxRemIntraPredMode = 69,
    kCtxMbField = 70,
    kCtxCbpLuma = 73,
    kCtxCbpChroma = 77,
    kCtxCodedBlockFlag = 85,
    kCtxSignificant = 105,
    kCtxLast = 166,
    kCtxAbsLevel = 227,
    kCtxFieldSignificant = 277,
    kCtxFieldLast = 338,
    kCtxTransform8x8 = 399,
    kCtxSignificant8x8 = 402,
    kCtxLast8x8 = 417,
    kCtxAbsLevel8x8 = 426,
    kCtxFieldSignificant8x8 = 436,
    kCtxFieldLast8x8 = 451,
};

// ctxBlockCat of the blocks an intra macroblock codes.
enum : int {
    kCatChromaDc = 3,
    kCatChromaAc = 4,
    kCatLuma8x8 = 5,
};

// The arithmetic coder of one CABAC slice; writes into the same buffer as the slice's BitBuffer.
struct BinCoder {
    uint32_t low;          // codILow, 10 significant bits
    uint32_t range;        // codIRange, 256..510 between symbols
    uint32_t word;         // output bits; a new bit enters at the least significant end
    int32_t free_bits;     // bits still free in `word`; 32 = empty
    int32_t outstanding;   // bitsOutstanding
    uint32_t shadow_range; // second range renormalised by the bit-counting symbol coder
    uint8_t* buffer;
    int32_t byte_count;
    uint8_t first_bit;     // 1 until the first output bit has been suppressed
    uint8_t increments[8];
    uint8_t contexts[1024][2];  // state index, MPS
};

// One slice's finished data, in its slice buffer.
struct SliceOutput {
    int32_t nal_offset;   // where the NAL unit starts in the slice buffer
    int32_t rbsp_length;  // slice data bytes before escaping
    int32_t nal_length;   // NAL unit bytes, start code included
    uint8_t nal_ready;    // 1: the NAL unit is built; 0: the assembly escapes the raw data
    uint8_t overflow;     // set by a slice coder that ran out of room: its data is not usable
    uint8_t pad[2];
};

// rangeTabLPS [state][(range >> 6) & 3] and transIdxLPS.
extern const uint8_t rLPS_table_64x4[64][4];
extern const uint8_t AC_next_state_LPS_64[64];

// Bit writer.
void writeUVLC2buffer(int32_t length, uint32_t value, BitBuffer* writer);
void writeLevel2buffer(int32_t length, uint32_t value, BitBuffer* writer);
void flushBuffer(BitBuffer* writer);
void alignBuffer(BitBuffer* writer, int32_t fill);

// Arithmetic coder.
void InitCABACBitstream(BinCoder* engine, const BitBuffer* writer);
void InitEngine(BinCoder* engine);
void put_one_bit(uint32_t bit, BinCoder* engine);
void put_one_bit_plus_outstanding(uint32_t bit, BinCoder* engine);
void put_one_bit_0_plus_outstanding(BinCoder* engine);
void put_one_bit_1_plus_outstanding(BinCoder* engine);
void renorm(BinCoder* engine, uint32_t low, uint32_t range);
void pass2_biari_encode_symbol_final0(BinCoder* engine);
void pass2_biari_encode_symbol_final1(BinCoder* engine);
void align(BinCoder* engine);
void flush(BinCoder* engine);
// Decision bin on a context (state index, MPS) and equiprobable bin.
void biari_encode_symbol(BinCoder* engine, uint32_t bin, uint8_t* context);
void biari_encode_symbol_eq_prob(BinCoder* engine, uint32_t bin);
// After end_of_slice_flag 1: the last two bits of low, the stop bit and alignment (then flush).
void pass2_arienco_done_encoding(BinCoder* engine);

// Slice header into `writer`: first macroblock (the pair index in MBAFF pictures), picture number.
void WriteSliceHeader(BitBuffer* writer, int32_t firstMb, int32_t mbaff, uint64_t pictureNumber, int32_t sliceQp);

// Wraps the rbsp_length bytes at the start of `slice` into a NAL unit further up in the same buffer.
void pass2_terminate_slice(uint8_t* slice, SliceOutput* output);
// qsort comparator on 32-bit values, descending.
int compare_codel_int(const void* left, const void* right);
// Assembles the ten slices into `output`, pads to the picture size; 0, 1, 2, 5 or 6.
int32_t pass2_terminate_frame(EncFrame* frame, uint8_t* output, int32_t smallPictureCheck);

// Cost of coded or estimated bins: whole bits, a fraction in 1/512 bit, and the bin count.
struct BinCost {
    int32_t whole;
    int32_t fraction;
    int32_t bins;
};

// 512 x log2(510 / r) rounded, for r = 256..510 (index r - 256), then seven zeros.
extern const uint16_t (&mTbl)[262];
// One bin from range 510, indexed by bin x 63 + valMPS x 126 + pStateIdx: shifts, mTbl of the final
// range, next pStateIdx, next valMPS.
extern const uint16_t (&table3_encode_symbols)[252][4];
// Runs of k + 1 one-bins (k = 0..12) from range 510 through one context, entry [pStateIdx x 13 + k]:
// valMPS 1: final range and total shifts; valMPS 0: also the final pStateIdx and valMPS.
extern const uint16_t (&table_encode_symbols)[63 * 13][2];
extern const uint16_t (&table2_encode_symbols)[63 * 13][4];

// Context initialisation from the standard's (m, n) at a slice QP (clipped to 0..51).
void pass2_biari_init_context(uint8_t* context, int32_t m, int32_t n, int32_t qp);

// Coding with and without cost accounting; `context` is a (pStateIdx, valMPS) pair.
void pass2_biari_encode_symbol_no_cdl(BinCoder* coder, uint32_t bin, uint8_t* context);
void pass2_biari_encode_symbol_fast(BinCoder* coder, uint8_t* context);
void pass2_biari_encode_symbol(BinCoder* coder, uint8_t* context, BinCost* cost);
void pass2_biari_encode_symbol_with_estimation(BinCoder* coder, uint32_t bin, uint8_t* context, BinCost* cost);
void pass2_biari_encode_symbol_eq_prob(BinCoder* coder, uint32_t bin);
void pass2_exp_golomb_encode_eq_prob(BinCoder* coder, uint32_t value, BinCost* cost);
// Bins of coeff_abs_level_minus1 after the first, for value = coeff_abs_level_minus1 - 1.
void pass2_unary_exp_golomb_level_encode(BinCoder* coder, uint32_t value, uint8_t* context, BinCost* cost);

// Estimation only (pass 1): the estimator's shadow_range is the estimation range.
void pass1_biari_encode_symbol_with_estimation(uint32_t bin, uint8_t* context, BinCost* cost);
void pass1_biari_encode_symbol(BinCoder* estimator, uint8_t* context, BinCost* cost);
void pass1_unary_exp_golomb_level_encode(BinCoder* estimator, uint32_t value, uint8_t* context, BinCost* cost);

// Context initialisation: the (m, n) pairs of I slices by element ...
extern const int8_t INIT_MB_TYPE[3][2];
extern const int8_t INIT_TRANSFORM_SIZE[3][2];
extern const int8_t INIT_DELTA_QP[4][2];
extern const int8_t INIT_MB_AFF[3][2];
extern const int8_t INIT_IPR[2][2];
extern const int8_t INIT_CIPR[4][2];
extern const int8_t INIT_CBP[12][2];
extern const int8_t INIT_BCBP[8][2];
extern const int8_t INIT_MAP[32][2];
extern const int8_t INIT_LAST[26][2];
extern const int8_t INIT_ONE[15][2];
extern const int8_t INIT_ABS[14][2];
extern const int8_t INIT_FLD_MAP[32][2];
extern const int8_t INIT_FLD_LAST[26][2];
// ... and the states they give at QP 26, packed in the order of the tables above as the context
// store takes them (mb_type, mb_qp_delta, chroma mode, luma modes, field flag, CBP, coded_block_flag,
// then the residual contexts).
constexpr int kPass1States = 184;
extern const uint8_t (&INIT_pass1)[kPass1States][2];
// Every context the intra syntax uses, from the slice QP (clipped to 0..51).
void pass2_init_contexts(BinCoder* coder, int32_t qp);
// The same contexts from INIT_pass1, whatever the QP; `states` is a store indexed by ctxIdx.
void pass1_init_contexts(uint8_t (*states)[2]);

// Context increments of significant_coeff_flag (8x8 frame-coded, 8x8 field-coded, 4x4 blocks) and
// of last_significant_coeff_flag (8x8) by scan position.
extern const uint8_t pos2ctx_map8x8[64];
extern const uint8_t pos2ctx_map8x8i[64];
extern const uint8_t pos2ctx_map4x4[16];
extern const uint8_t pos2ctx_last8x8[64];

// Truncated unary code of `value`: the first bin through `context`, the others through the context
// `step` pairs further on; no closing 0-bin at `maximum`.
void pass2_unary_bin_max_encode(BinCoder* coder, uint32_t value, uint8_t* context, int32_t step, uint32_t maximum);

// Syntax elements of an intra macroblock. The pass-2 forms code, the pass-1 forms only cost the
// same bins (single-bin table costs) and update the same contexts. Increments come from
// coder->increments, which the slice coder sets per macroblock.
// mb_type bin 0 = 0: I_NxN.
void pass2_writeMB_I8MB_CABAC(BinCoder* coder);
void pass1_writeMB_I8MB_CABAC(BinCoder* estimator, BinCost* cost);
// transform_size_8x8_flag = 1.
void pass2_writeMB_transform_size_CABAC(BinCoder* coder);
void pass1_writeMB_transform_size_CABAC(BinCoder* estimator, BinCost* cost);
void pass2_writeFieldModeInfo_CABAC(BinCoder* coder, int32_t field);
void pass1_writeFieldModeInfo_CABAC(BinCoder* estimator, int32_t field, BinCost* cost);
// mode -1: prev_intra8x8_pred_mode_flag 1; 0..7: the flag 0 and rem_intra8x8_pred_mode = mode.
void pass2_writeIntraPredMode_CABAC(BinCoder* coder, int32_t mode);
void pass1_writeIntraPredMode_CABAC(BinCoder* estimator, int32_t mode, BinCost* cost);
// intra_chroma_pred_mode 0..3; answers the number of bins.
int32_t pass2_writeCIPredMode_CABAC(BinCoder* coder, int32_t mode);
int32_t pass1_writeCIPredMode_CABAC(BinCoder* estimator, int32_t mode, BinCost* cost);
// coded_block_pattern 0..47 (chroma 2 for 32..47).
void pass2_writeCBP_CABAC(BinCoder* coder, int32_t cbp);
void pass1_writeCBP_CABAC(BinCoder* estimator, int32_t cbp, BinCost* cost);
// mb_qp_delta through contexts 60..63; answers the number of bins.
int32_t pass2_writeDquant_CABAC(BinCoder* coder, int32_t delta, int32_t previousNonzero);
int32_t pass1_writeDquant_CABAC(BinCoder* estimator, int32_t delta, int32_t previousNonzero, BinCost* cost);
// coded_block_flag of a chroma DC (kCatChromaDc) or AC (kCatChromaAc) block, with ctxIdxInc
// condTermFlagA + 2 x condTermFlagB.
void pass2_write_coded_block_flag(BinCoder* coder, int32_t blockCat, int32_t increment, uint32_t flag, BinCost* cost);
void pass1_write_coded_block_flag(BinCoder* estimator, int32_t blockCat, int32_t increment, uint32_t flag, BinCost* cost);

// Coefficients of one block in scan order, as the scan kernels leave them: the levels of the
// nonzero coefficients, and before each the number of zero coefficients.
struct LumaCoefficients {
    int16_t levels[64];
    int16_t runs[64];  // runs[63] < 0: ~count of nonzero coefficients; otherwise all 64 are nonzero
};
struct ChromaAcCoefficients {
    int16_t levels[15];
    int16_t count;
    int16_t runs[15];
};
struct ChromaDcCoefficients {
    int16_t levels[4];
    int16_t runs[4];  // runs[3] < 0: ~count; otherwise all 4
};

// Residual of one block (significance map, levels, signs) of ctxBlockCat 5, 4 and 3; `field`
// selects the field-coded significance contexts. Every bin is costed into `cost`.
void pass2_write_significance_map_LumaAC(BinCoder* coder, int32_t field, const LumaCoefficients* block, BinCost* cost);
void pass2_write_significance_map_ChromaAC(BinCoder* coder, int32_t field, const ChromaAcCoefficients* block, BinCost* cost);
void pass2_write_significance_map_ChromaDC(BinCoder* coder, int32_t field, const ChromaDcCoefficients* block, BinCost* cost);
void pass1_write_significance_map_LumaAC(BinCoder* estimator, int32_t field, const LumaCoefficients* block, BinCost* cost);
void pass1_write_significance_map_ChromaAC(BinCoder* estimator, int32_t field, const ChromaAcCoefficients* block,
                                           BinCost* cost);
void pass1_write_significance_map_ChromaDC(BinCoder* estimator, int32_t field, const ChromaDcCoefficients* block,
                                           BinCost* cost);
