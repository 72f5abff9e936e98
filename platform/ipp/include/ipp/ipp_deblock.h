// Deblocking edge filters of the H.264 standard on 16-bit samples (8 to 14 bits of content).
//
// One EdgeFilterRecord describes every edge of one block in one direction: a 16x16 luma macroblock
// (four edges at 4-sample spacing), an 8x8 chroma block of 4:2:0 (two edges) or an 8x16 chroma block
// of 4:2:2 (two vertical, four horizontal edges). Each edge is cut into four segments; a segment with
// bS 0, or whose samples fail the alpha and beta tests, is left as it is. Edges are filtered in order,
// each over its whole length, as the standard's filtering order requires.
//
// Index conventions:
// - bs[4 * e + k]: segment k of luma edge e. The chroma filters read the luma layout: their edge c
//   takes the bS of luma edge 2c, except the 4:2:2 horizontal filter, whose edge c is luma edge c.
// - tc0[4 * c + k]: segment k of edge c of the filter at hand.
// - alpha[0], beta[0]: edge 0 (the macroblock edge); alpha[1], beta[1]: the internal edges.
// A luma segment is 4 lines; a chroma segment is 2 lines of 4:2:0 chroma, 4 lines of a 4:2:2
// vertical edge, 2 samples of a horizontal chroma edge.
#pragma once

#include <cstdint>

struct EdgeFilterRecord {
    uint16_t* samples;   // the block's first sample
    int32_t step;        // row step in samples
    uint16_t alpha[2];
    uint16_t beta[2];
    uint16_t tc0[16];
    uint8_t bs[16];
    uint32_t bit_depth;  // samples are clipped to 0 .. (1 << bit_depth) - 1
};

inline constexpr int kIppDeblockOk = 0;
inline constexpr int kIppDeblockNullPointer = -8;
inline constexpr int kIppDeblockBadBitDepth = -9;  // outside 8 .. 14

int ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR(const EdgeFilterRecord* record);
int ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR(const EdgeFilterRecord* record);
int ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR(const EdgeFilterRecord* record);
int ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR(const EdgeFilterRecord* record);
int ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR(const EdgeFilterRecord* record);
int ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR(const EdgeFilterRecord* record);
// SSE2 forms (x86-64 builds): the same results, eight lines per vector for samples of up to 10
// bits; deeper samples and refused records go to the forms above.
int ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record);
int ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record);
int ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record);
int ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record);
int ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record);
int ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR_Sse2(const EdgeFilterRecord* record);
// AVX2 forms: the same results, a whole luma edge (sixteen lines) or two chroma edges per vector,
// for samples of up to 10 bits; deeper samples and refused records go to the plain forms. A
// vertical chroma record is read and written (unchanged outside p0 and q0) from column -2 to 5, or
// from column 0 to 7 when its edge 0 is not filtered.
//
// No form touches a sample across an edge it does not filter (bS 0 on every segment, or alpha 0):
// above a picture's first row and left of its first column lie other samples (another plane, the
// other field's lines) that another thread may be writing.
int ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record);
int ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record);
int ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record);
int ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record);
int ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record);
int ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR_Avx2(const EdgeFilterRecord* record);

// One line of samples across an edge: q0 at `q0`, q_i at q0 + i * across, p_i at
// q0 - (i + 1) * across. For edges whose segments do not line up with a block (the mixed frame and
// field edges of interlaced frames). bs 0 leaves the line alone; bs 4 is the strong filter.
void FilterDeblockingLumaLine_16u(uint16_t* q0, int32_t across, uint32_t bs, uint32_t alpha, uint32_t beta,
                                  uint32_t tc0, uint32_t bit_depth);
void FilterDeblockingChromaLine_16u(uint16_t* q0, int32_t across, uint32_t bs, uint32_t alpha, uint32_t beta,
                                    uint32_t tc0, uint32_t bit_depth);

// The standard's threshold tables: alpha' and beta' by indexA and indexB (0 .. 51), tC0' by indexA
// and bS (columns 0 .. 4: column 0 is 0, column 4 repeats column 3). The values are those of 8-bit
// content; deeper content scales them by 1 << (bit depth - 8).
extern const uint8_t kIppDeblockAlpha[52];
extern const uint8_t kIppDeblockBeta[52];
extern const uint8_t kIppDeblockTc0[52][5];
