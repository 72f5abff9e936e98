// 4:2:2 to 4:2:0 chroma along chains of rows: a whole column of a progressive picture (kind P) or
// one field of an interlaced one (kinds T and B). Restoration undoes a linear vertical
// interpolation of 4:2:0 chroma and answers false at the first sample that is no such
// interpolation (what it wrote so far stays); filtering is the plain vertical decimation.
//
// Chains of n rows (even) are read at `source` + i x `sourceStride` and written at `output` +
// k x `outputStride` for k = 0 .. n/2 - 1, for `columns` columns (a multiple of 8 for the vector
// forms, which load and store unaligned). Samples are 10-bit; centred values and every sum of the
// rules stay within int16 (|8 x even - 3 x prev| <= 5632), only |J| x M needs 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvar {

enum class ChainKind { P, T, B };

using RestoreChainsFn = bool (*)(const uint16_t* source, size_t sourceStride, int n, uint16_t* output,
                                 size_t outputStride, int columns, ChainKind kind);
using FilterChainsFn = void (*)(const uint16_t* source, size_t sourceStride, int n, uint16_t* output,
                                size_t outputStride, int columns, ChainKind kind);

bool RestoreChainsC(const uint16_t* source, size_t sourceStride, int n, uint16_t* output, size_t outputStride,
                    int columns, ChainKind kind);
void FilterChainsC(const uint16_t* source, size_t sourceStride, int n, uint16_t* output, size_t outputStride,
                   int columns, ChainKind kind);
bool RestoreChainsSse2(const uint16_t* source, size_t sourceStride, int n, uint16_t* output, size_t outputStride,
                       int columns, ChainKind kind);
void FilterChainsSse2(const uint16_t* source, size_t sourceStride, int n, uint16_t* output, size_t outputStride,
                      int columns, ChainKind kind);
bool RestoreChainsSsse3(const uint16_t* source, size_t sourceStride, int n, uint16_t* output, size_t outputStride,
                        int columns, ChainKind kind);
void FilterChainsSsse3(const uint16_t* source, size_t sourceStride, int n, uint16_t* output, size_t outputStride,
                       int columns, ChainKind kind);

// Weights of one chain kind: restoration divisor multiplier (819, 682, 585 for 5, 6, 7), the
// prediction (a x prev + b x even) and restoration (8 x even - c x prev) weights, and the four
// filter taps over rows 2k-1 .. 2k+2.
struct ChainWeights {
    int32_t multiplier;
    int32_t predictPrev;
    int32_t predictEven;
    int32_t restorePrev;
    int32_t taps[4];
};

inline ChainWeights WeightsOf(ChainKind kind) {
    switch (kind) {
    case ChainKind::P: return {682, 4, 2, 2, {2, 6, 6, 2}};
    case ChainKind::T: return {585, 4, 3, 1, {3, 7, 5, 1}};
    case ChainKind::B: return {819, 4, 1, 3, {1, 5, 7, 3}};
    }
    return {682, 4, 2, 2, {2, 6, 6, 2}};
}

}  // namespace kelvar
