// Reconstructed neighbour samples of the coding pass: the slice keeps the line(s) of the macroblock
// row above and the left column(s) of the previous macroblock or pair, loads a macroblock's
// borders from them before it is predicted and stores its own edges after it is coded.
#pragma once

struct EncSlice;

// Points the work areas and the line buffers into the slice's blocks (lineBuffers set).
void SetNeighbourBuffers(EncSlice* slice);

void LoadNeighbour_NoMBAFF(EncSlice* slice);
void LoadNeighbour_MBAFF_TopField(EncSlice* slice);
void LoadNeighbour_MBAFF_BottomField(EncSlice* slice);
void LoadNeighbour_MBAFF_TopFrame(EncSlice* slice);
void LoadNeighbour_MBAFF_BottomFrame(EncSlice* slice);
void StoreCodedPel_NoMBAFF(EncSlice* slice);
void StoreCodedPel_MBAFF_TopField(EncSlice* slice);
void StoreCodedPel_MBAFF_BottomField(EncSlice* slice);
void StoreCodedPel_MBAFF_TopFrame(EncSlice* slice);
void StoreCodedPel_MBAFF_BottomFrame(EncSlice* slice);
