// The decoder's intra predictor tables for other users of its reconstruction (the long-GOP
// encoder predicts its intra blocks with them). Every predictor takes (bit depth, availability
// bits, the block's first sample in a 16-bit plane, row step in samples) and writes the prediction
// in place. Availability: bit 0 above, bit 1 left, bit 5 above-left, bit 6 above-right; samples
// that are not available are not read.
#pragma once

#include <cstdint>

using AvcuIntraPredictor = void (*)(uint32_t bit_depth, uint32_t availability, uint16_t* block, int32_t row_step);
using AvcuChromaPredictor = void (*)(uint32_t bit_depth_c, uint32_t neighbour_flags, uint16_t* dst,
                                     int32_t row_step);

// Luma by Intra4x4PredMode / Intra8x8PredMode 0 to 8 (slots 9 to 11 empty).
extern const AvcuIntraPredictor IntraPredictorTable4x4[12];
extern const AvcuIntraPredictor IntraPredictorTable8x8[12];
// Chroma by intra_chroma_pred_mode (0 DC, 1 horizontal, 2 vertical, 3 plane): the 8x8 block of a
// 4:2:0 macroblock, the 8x16 block of a 4:2:2 one.
extern const AvcuChromaPredictor IntraChromaPredictorTable420[4];
extern const AvcuChromaPredictor IntraChromaPredictorTable422[4];
