// Reference state: the decoding-order and output-order chains of picture stores, the initial
// reference lists walked out of them, list modification and reference marking.
#pragma once

#include <cstdint>

struct AvcuBitReader;
struct AvcuPictureStore;
struct AvcuSliceHeader;

// True when `picture` is a reference for the picture decoded `current_decode_index`th: marked as
// reference, or marked unused by a picture that is not decoded before it. Decoding order is counted,
// not taken from timing, which damage can send backwards.
bool CountsAsReference(const AvcuPictureStore* picture, uint32_t current_decode_index);

// Links the picture into the output-order chain (first slice of a picture).
void InsertInOutputOrder(AvcuPictureStore* picture, bool idr);
// Links a picture that is in no chain into the output-order chain by its output key, walking from
// `anchor` (a picture in the chain); with `at_end`, after the last picture reachable from it.
void LinkInOutputOrder(AvcuPictureStore* picture, AvcuPictureStore* anchor, bool at_end);
// After an IDR picture's header: unlinks it from both chains, so that nothing before it can be
// reached by list construction or marking.
void CutIdrPicture(AvcuPictureStore* picture);

// Initial lists of a P or B slice (slice->picture is the current picture), from the pictures that
// count as references: P lists in decoding order, B lists in display order around the current
// picture; fields alternate parities. Returns the number of entries of list 0 (P) or of the shorter
// list (B), or -1 when a candidate is coded as a frame for a field or the other way round.
int BuildInitialReferenceLists(AvcuSliceHeader* slice);
// Both initial lists of a B field; returns the shorter list's length or -1.
int ConstructReferencePictureListForBFields(AvcuPictureStore* picture, AvcuSliceHeader* slice);

// ref_pic_list_modification() for list 0 or 1: reads the operations and, when `apply`, carries them
// out on the slice's list. 0, 13 (long-term modification), 16 (a value out of range) or 17 (no such
// picture). Entries from num_ref_idx_lX_active_minus1 + 1 on are cleared.
int32_t ModifyRefPicList(AvcuBitReader* bits, int list, AvcuSliceHeader* slice, AvcuPictureStore* picture, bool apply);

// dec_ref_pic_marking() of a slice with nal_ref_idc != 0: reads it into the slice and, when `apply`,
// marks the pictures it makes unused. 0, 13 (long-term references or MMCO 5) or 16.
int32_t DecRefPicMarking(AvcuBitReader* bits, bool idr, AvcuSliceHeader* slice, bool apply);
