// The slice data loops: one per entropy mode and slice type. Each sets up the slice's decoding
// state, then visits the macroblocks in address order: prepares the record, derives the neighbours,
// decodes the skip flag (P, B), calls the macroblock decoder chosen for the slice and tests for the
// end of the slice. Called by the slice tasks with the decoder lock released.
#pragma once

#include <cstdint>

struct AvcuBitReader;
struct AvcuMacroblockDecoders;
struct AvcuPictureStore;
struct AvcuSliceHeader;

// Results besides 3 (the slice ended inside the picture, slice->mb_count set):
// 11 the picture's last macroblock was parsed without the slice ending (mb_count = those parsed),
//    or a CABAC slice ended with data left beyond its trailing bits (a damaged end_of_slice_flag);
// kAvcuCodeNoReference a P or B macroblock's reference index names an empty list entry (the slice
//    ends before that macroblock);
// kAvcuCodeSliceOverlap the next macroblock belongs to another slice of the picture: the loop
//    stopped before it (mb_count = those parsed, all of them this slice's own);
// kAvcuCodeNoMacroblockDecoder no decoder is built for such slices: nothing was touched;
// kAvcuCodeSliceHeaderValue a slice value the loop cannot take (cabac_init_idc above 2);
// kAvcuCodeUnsupported a P or B slice of an MBAFF frame;
// kAvcuCodeAllocation no residual block could be had for the next macroblock;
// any other non-zero result of a macroblock decoder, which ends the slice before that macroblock.
int32_t DecodeSliceDataCavlc(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture);
int32_t DecodeISliceDataCabac(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture);
int32_t DecodePSliceDataCabac(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture);
int32_t DecodeBSliceDataCabac(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture);

// The same loops over a given set of macroblock decoders (the ones above use the decoders as built).
int32_t DecodeSliceDataCavlcWith(const AvcuMacroblockDecoders* decoders, AvcuBitReader* bits, AvcuSliceHeader* slice,
                                 AvcuPictureStore* picture);
int32_t DecodeISliceDataCabacWith(const AvcuMacroblockDecoders* decoders, AvcuBitReader* bits, AvcuSliceHeader* slice,
                                  AvcuPictureStore* picture);
int32_t DecodePSliceDataCabacWith(const AvcuMacroblockDecoders* decoders, AvcuBitReader* bits, AvcuSliceHeader* slice,
                                  AvcuPictureStore* picture);
int32_t DecodeBSliceDataCabacWith(const AvcuMacroblockDecoders* decoders, AvcuBitReader* bits, AvcuSliceHeader* slice,
                                  AvcuPictureStore* picture);
