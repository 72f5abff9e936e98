// Intra sample prediction: the predictor tables (4x4, 8x8, 16x16 luma and 4:2:0 / 4:2:2 chroma) and
// the per-macroblock reconstruction steps that intra macroblocks of every slice kind share.
//
// Every predictor first gathers its reference samples into an AvcuIntraEdge, reading the picture
// only where the availability bits allow; samples it may not read stand at 1 << (bit depth - 1).
// A conforming stream never predicts from such samples, so its result is the standard's; a stream
// that signals a mode at a picture or slice edge gets a flat prediction instead of a read outside
// the plane.
#pragma once

#include <cstdint>

#include "reconstruction/reconstruction_services.h"

struct AvcuDecoderKernels;
struct AvcuMacroblock;
struct AvcuPictureStore;
struct AvcuSliceHeader;

// Reference samples of one block.
struct AvcuIntraEdge {
    uint32_t availability;  // kAvcuNeighbour* bits of the block
    uint16_t corner;        // p[-1, -1]
    uint16_t top[16];       // p[0 .. 15, -1]: the row above, then the samples above-right
    uint16_t left[16];      // p[-1, 0 .. 15]
};

// Fills `edge` for a block `width` samples wide at `block` (row step `row_step`): `top_count`
// samples above (beyond `width` the above-right part; when that is missing it repeats the last
// sample above), `left_count` to the left, and p[-1, -1]. In an MBAFF frame every neighbour sample
// of a macroblock, at the pair's row step, is the one the neighbour derivation names.
void GatherIntraEdge(uint32_t bit_depth, uint32_t availability, const uint16_t* block, int32_t row_step,
                     int width, int top_count, int left_count, AvcuIntraEdge* edge);
// The same for the shapes the predictors take (4x4: 8 above, 4 left; 8x8: 16 and 8; 16x16: 16 and
// 16; chroma: 8 above and 8 or 16 left), with straight-line copies.
void GatherIntraEdge4x4(uint32_t bit_depth, uint32_t availability, const uint16_t* block, int32_t row_step,
                        AvcuIntraEdge* edge);
void GatherIntraEdge8x8(uint32_t bit_depth, uint32_t availability, const uint16_t* block, int32_t row_step,
                        AvcuIntraEdge* edge);
void GatherIntraEdge16x16(uint32_t bit_depth, uint32_t availability, const uint16_t* block, int32_t row_step,
                          AvcuIntraEdge* edge);
void GatherIntraEdgeChroma(bool chroma422, uint32_t bit_depth, uint32_t availability, const uint16_t* block,
                           int32_t row_step, AvcuIntraEdge* edge);

// Predictions from gathered edges, by mode number.
void PredictIntra4x4FromEdge(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& edge, uint16_t* dst,
                             int32_t row_step);
void PredictIntra8x8FromEdge(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& edge, uint16_t* dst,
                             int32_t row_step);
void PredictIntra16x16FromEdge(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& edge, uint16_t* dst,
                               int32_t row_step);
// 8 x 8 (4:2:0) or 8 x 16 (4:2:2) chroma block.
void PredictIntraChromaFromEdge(uint32_t mode, bool chroma422, uint32_t bit_depth, const AvcuIntraEdge& edge,
                                uint16_t* dst, int32_t row_step);

// Parts of the predictions that the vector forms share with the plain ones: the Intra_8x8
// reference-sample filter, the DC of an n x n luma block (n = 1 << log2n) from the edges its bits
// allow, the DCs of the chroma 4x4 sub-blocks (dc[2 * (y / 4) + x / 4], 4 or 8 of them), and the
// chroma plane ramp,
// pred[x, y] = clip((a + b (x - 3) + c (y - y_centre) + 16) >> 5).
AvcuIntraEdge FilterIntraEdge8x8(const AvcuIntraEdge& edge);
uint16_t IntraDcValue(const AvcuIntraEdge& edge, int n, int log2n, uint32_t bit_depth);
void IntraChromaDcValues(const AvcuIntraEdge& edge, bool chroma422, uint32_t bit_depth, uint16_t dc[8]);
struct IntraChromaPlane {
    int a, b, c, y_centre;
};
IntraChromaPlane IntraChromaPlaneOf(const AvcuIntraEdge& edge, bool chroma422);

// SSE2 forms of the 8x8 luma and the chroma predictions from gathered edges (x86-64 builds).
void PredictIntra8x8FromEdgeSse2(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& edge, uint16_t* dst,
                                 int32_t row_step);
void PredictIntraChromaFromEdgeSse2(uint32_t mode, bool chroma422, uint32_t bit_depth, const AvcuIntraEdge& edge,
                                    uint16_t* dst, int32_t row_step);
// SSSE3 form of the 8x8 luma prediction (intra_predictors_ssse3.cpp), for samples of up to 14 bits.
// Chroma has none: its rows are plain fills and a ramp, which palignr does not shorten.
void PredictIntra8x8FromEdgeSsse3(uint32_t mode, uint32_t bit_depth, const AvcuIntraEdge& edge, uint16_t* dst,
                                  int32_t row_step);

// The residual of an intra block added to its prediction in place, each sum clipped to 0 .. max.
enum class AvcuIntraResidualShape : uint8_t {
    k4x4,         // one 4x4 block, 16 values in raster order
    k8x8,         // one 8x8 block whose rows are 16 values apart (the macroblock's raster residual)
    k16x16,       // the macroblock's sixteen 4x4 blocks in luma4x4BlkIdx order
    kChroma8x8,   // four 4x4 blocks, two across, in raster order
    kChroma8x16,  // eight 4x4 blocks, two across, in raster order
};
void AddIntraResidual(AvcuIntraResidualShape shape, const int16_t* residual, int max, uint16_t* dst,
                      int32_t row_step);
// SSE2 form (intra_residual_sse2.cpp): the same results while the destination samples (the
// prediction) and max are at most 32767, as they are at every bit depth the decoder takes.
void AddIntraResidualSse2(AvcuIntraResidualShape shape, const int16_t* residual, int max, uint16_t* dst,
                          int32_t row_step);

// The predictor tables: modes 0 to 8 (slots 9 to 11 empty) and chroma modes 0 to 3.
extern const AvcuIntraPredictor IntraPredictorTable4x4[12];
extern const AvcuIntraPredictor IntraPredictorTable8x8[12];
extern const AvcuIntraPredictor IntraPredictorTable16x16[4];
extern const AvcuChromaPredictor IntraChromaPredictorTable420[4];
extern const AvcuChromaPredictor IntraChromaPredictorTable422[4];

void PredictIntra4x4Vertical(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra4x4Horizontal(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra4x4Dc(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra4x4DiagonalDownLeft(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra4x4DiagonalDownRight(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra4x4VerticalRight(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra4x4HorizontalDown(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra4x4VerticalLeft(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra4x4HorizontalUp(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra8x8Vertical(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra8x8Horizontal(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra16x16Vertical(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra16x16Horizontal(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra16x16Dc(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
void PredictIntra16x16Plane(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);

// Availability bits of 4x4 block `index` (luma4x4BlkIdx) and 8x8 block `index` from the
// macroblock's bits.
uint32_t IntraBlockAvailability4x4(uint32_t mb_bits, int index);
uint32_t IntraBlockAvailability8x8(uint32_t mb_bits, int index);

// The macroblock's availability bits for intra sample prediction: its neighbour_flags, less the
// neighbours that are inter coded when constrained_intra_pred_flag is set (in an MBAFF frame every
// macroblock that supplies left samples counts).
uint32_t IntraMacroblockAvailability(const AvcuMacroblock* mb, bool constrained_intra_pred, bool mbaff);

// Where one intra macroblock is reconstructed.
struct AvcuIntraTarget {
    uint32_t bit_depth;
    uint32_t availability;  // the macroblock's bits (IntraMacroblockAvailability)
    uint16_t* dst;          // the macroblock's first sample
    int32_t row_step;
    const AvcuDecoderKernels* kernels;  // the 8x8 luma and chroma predictors; null: the plain forms
};

// Luma of one intra macroblock (I_PCM, Intra_4x4, Intra_8x8, Intra_16x16) with its residual.
void ReconstructIntraLuma(const AvcuMacroblock* mb, const AvcuIntraTarget& target);
// One chroma component of an intra macroblock with its residual (I_PCM: the stored samples).
void ReconstructIntraChroma(const AvcuMacroblock* mb, int component, bool chroma422, const AvcuIntraTarget& target);

// Luma of one intra macroblock predicted from its own neighbour_flags as they stand. Slice routines
// that honour constrained_intra_pred_flag (every slice kind's) pass IntraMacroblockAvailability to
// ReconstructIntraLuma and ReconstructIntraChroma instead.
void ReconstructIntraLumaMacroblock(uint32_t bit_depth, AvcuMacroblock* mb, uint16_t* dst, int32_t row_step);

// Marks the slice's first macroblock record with what the loop filter needs of its slice (every
// slice reconstruction starts with it).
void MarkSliceStart(AvcuSliceHeader* slice);

// Slice reconstruction (task kinds 11 and 12): 3, the slice's samples are in the picture.
int32_t ReconstructIntraSlice(AvcuPictureStore* picture, AvcuSliceHeader* slice);
int32_t ReconstructIntraSliceMbaff(AvcuPictureStore* picture, AvcuSliceHeader* slice);
