// What the reconstruction side provides to the parsing side: deblocking, inter prediction of every
// macroblock type the decoder reconstructs, the Intra_8x8 predictors of modes 2 to 8 and the chroma
// intra predictors. Declarations only: the routines live with the reconstruction sources.
#pragma once

#include <cstdint>

#include "macroblock/prediction_context.h"

struct AvcuPictureStore;
struct AvcuSliceHeader;

// Deblocks the picture's mb_count macroblocks in address order, in place. Returns 0.
uint32_t DeblockMacroblockRun(AvcuPictureStore* picture, AvcuSliceHeader* slice);

// P luma prediction (code: name stem); one routine per bit depth: <stem>_8bit, <stem>_10bit.
#define AVCU_P_LUMA_ROUTINES(X) \
    X(20, P_L0_16x16)           \
    X(21, P_L0_L0_16x8)         \
    X(22, P_L0_L0_8x16)         \
    X(147, P_Skip)

// P chroma prediction; one routine per chroma format: <stem>_420_16u, <stem>_422_16u. Code 147
// uses the 16x16 routine.
#define AVCU_P_CHROMA_ROUTINES(X) \
    X(20, P_L0_16x16)             \
    X(21, P_L0_L0_16x8)           \
    X(22, P_L0_L0_8x16)

// B prediction of the 16x16 and two-partition codes, luma and chroma alike.
#define AVCU_B_PARTITION_ROUTINES(X) \
    X(20, B_L0_16x16)                \
    X(21, B_L0_L0_16x8)              \
    X(22, B_L0_L0_8x16)              \
    X(25, B_L0_L1_16x8)              \
    X(26, B_L0_L1_8x16)              \
    X(29, B_L0_Bi_16x8)              \
    X(30, B_L0_Bi_8x16)              \
    X(37, B_L1_L0_16x8)              \
    X(38, B_L1_L0_8x16)              \
    X(40, B_L1_16x16)                \
    X(41, B_L1_L1_16x8)              \
    X(42, B_L1_L1_8x16)              \
    X(45, B_L1_Bi_16x8)              \
    X(46, B_L1_Bi_8x16)              \
    X(53, B_Bi_L0_16x8)              \
    X(54, B_Bi_L0_8x16)              \
    X(57, B_Bi_L1_16x8)              \
    X(58, B_Bi_L1_8x16)              \
    X(60, B_Bi_16x16)                \
    X(61, B_Bi_Bi_16x8)              \
    X(62, B_Bi_Bi_8x16)

// B direct and skip: 227 (B_Skip) and, forwarding to it, 107 (B_Direct_16x16).
#define AVCU_B_DIRECT_ROUTINES(X) \
    X(227, B_SubMb)               \
    X(107, B_8x8)

#define AVCU_DECLARE_LUMA(code, stem)                                       \
    void DecodeInterPredictionSamples_##stem##_8bit(AvcuPredictionContext* context); \
    void DecodeInterPredictionSamples_##stem##_10bit(AvcuPredictionContext* context);
#define AVCU_DECLARE_CHROMA(code, stem)                                            \
    void DecodeInterPredictionSamplesChroma_##stem##_420_16u(AvcuPredictionContext* context); \
    void DecodeInterPredictionSamplesChroma_##stem##_422_16u(AvcuPredictionContext* context);

AVCU_P_LUMA_ROUTINES(AVCU_DECLARE_LUMA)
AVCU_P_CHROMA_ROUTINES(AVCU_DECLARE_CHROMA)
AVCU_B_PARTITION_ROUTINES(AVCU_DECLARE_LUMA)
AVCU_B_PARTITION_ROUTINES(AVCU_DECLARE_CHROMA)
AVCU_B_DIRECT_ROUTINES(AVCU_DECLARE_LUMA)
AVCU_B_DIRECT_ROUTINES(AVCU_DECLARE_CHROMA)

#undef AVCU_DECLARE_LUMA
#undef AVCU_DECLARE_CHROMA

// Intra_8x8 predictors of Intra8x8PredMode 2 to 8: (bit depth, availability bits, top-left sample of
// the block in the 16-bit plane, row step in samples).
using AvcuIntraPredictor = void (*)(uint32_t bit_depth, uint32_t availability, uint16_t* block,
                                    int32_t row_step);
void PredictIntra8x8Dc(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra8x8DiagonalDownLeft(uint32_t bit_depth, uint32_t availability, uint16_t* block,
                                     int32_t row_step);
void PredictIntra8x8DiagonalDownRight(uint32_t bit_depth, uint32_t availability, uint16_t* block,
                                      int32_t row_step);
void PredictIntra8x8VerticalRight(uint32_t bit_depth, uint32_t availability, uint16_t* block,
                                  int32_t row_step);
void PredictIntra8x8HorizontalDown(uint32_t bit_depth, uint32_t availability, uint16_t* block,
                                   int32_t row_step);
void PredictIntra8x8VerticalLeft(uint32_t bit_depth, uint32_t availability, uint16_t* block,
                                 int32_t row_step);
void PredictIntra8x8HorizontalUp(uint32_t bit_depth, uint32_t availability, uint16_t* block,
                                 int32_t row_step);

// Chroma intra predictors by intra_chroma_pred_mode 0 to 3: (BitDepthC, the macroblock's
// neighbour_flags, destination of one chroma component, row step in samples).
using AvcuChromaPredictor = void (*)(uint32_t bit_depth_c, uint32_t neighbour_flags, uint16_t* dst,
                                     int32_t row_step);
void PredictIntraChroma420Dc(uint32_t bit_depth_c, uint32_t neighbour_flags, uint16_t* dst, int32_t row_step);
void PredictIntraChroma420Horizontal(uint32_t bit_depth_c, uint32_t neighbour_flags, uint16_t* dst,
                                     int32_t row_step);
void PredictIntraChroma420Vertical(uint32_t bit_depth_c, uint32_t neighbour_flags, uint16_t* dst,
                                   int32_t row_step);
void PredictIntraChroma420Plane(uint32_t bit_depth_c, uint32_t neighbour_flags, uint16_t* dst, int32_t row_step);
void PredictIntraChroma422Dc(uint32_t bit_depth_c, uint32_t neighbour_flags, uint16_t* dst, int32_t row_step);
void PredictIntraChroma422Horizontal(uint32_t bit_depth_c, uint32_t neighbour_flags, uint16_t* dst,
                                     int32_t row_step);
void PredictIntraChroma422Vertical(uint32_t bit_depth_c, uint32_t neighbour_flags, uint16_t* dst,
                                   int32_t row_step);
void PredictIntraChroma422Plane(uint32_t bit_depth_c, uint32_t neighbour_flags, uint16_t* dst, int32_t row_step);
