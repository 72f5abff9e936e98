// Inter reconstruction of P and B slices: the slice routines, and the per-macroblock steps behind
// the named prediction routines (reconstruction/reconstruction_services.h) for tests and the slice
// routines.
//
// The slice routines refuse a slice (kAvcuCodeNoReference) before touching a sample when any of its
// macroblocks selects an empty or out-of-range list entry, a reference of another size or layout,
// or (direct prediction) a co-located picture without a record at the macroblock's address.
// Luma clips to the luma bit depth and chroma to the chroma bit depth.
#pragma once

#include <cstdint>

struct AvcuPictureStore;
struct AvcuPredictionContext;
struct AvcuSliceHeader;

// 3 when the slice's samples are in the picture, else an internal code: 13 (unsupported) for an
// MBAFF frame, a 4:4:4 stream, weighted prediction, direct prediction other than spatial with 8x8
// inference or from a co-located picture of another structure, and macroblock types without a
// prediction routine (8x8 partitions); 17 for a reference the slice selects that is missing.
int32_t ReconstructPSlice(AvcuPictureStore* picture, AvcuSliceHeader* slice);
int32_t ReconstructBSlice(AvcuPictureStore* picture, AvcuSliceHeader* slice);

namespace avcu_inter {

struct Plan;

// Luma of one macroblock; `max` is the clip value.
void PredictLumaPartitions(AvcuPredictionContext* ctx, uint32_t code, int max);
void PredictLumaPSkip(AvcuPredictionContext* ctx, int max);
void PredictLumaDirect(AvcuPredictionContext* ctx, int max);
void PredictLumaPlan(AvcuPredictionContext* ctx, const Plan& plan, int max);

// Chroma of one macroblock after its luma pass: partition types by code, direct macroblocks by the
// split the luma pass stored.
void PredictChromaPartitions(AvcuPredictionContext* ctx, uint32_t code, bool chroma422, int max);
void PredictChromaDirect(AvcuPredictionContext* ctx, bool chroma422, int max);

}  // namespace avcu_inter
