// The arithmetic decoding engine of CABAC slices: initialisation and the decision, bypass and
// terminate procedures, bin for bin as the standard's flowcharts. The decision procedure is also
// given inline for the element decoders, which run it in their inner loops.
#pragma once

#include <cstdint>

#include "cabac/cabac_contexts.h"
#include "syntax/bit_reader.h"

struct AvcuCabacEngine {
    int16_t codIRange;   // 256..510 between two bins
    int16_t codIOffset;  // compared as a signed 16-bit value
    AvcuBitReader* reader;
    AvcuCabacContexts contexts;
};

// rangeTabLPS, entry (pStateIdx << 2) | qCodIRangeIdx.
extern const uint8_t (&RangeTabLps)[256];
// Next packed state after an MPS or an LPS; the LPS table flips valMPS out of pStateIdx 0.
extern const uint8_t (&NextStateMps)[128];
extern const uint8_t (&NextStateLps)[128];

// codIRange = 510, codIOffset = the next 9 bits. Also points the engine at `reader`.
void InitCabacDecodingEngine(AvcuBitReader* reader, AvcuCabacEngine* engine);
uint32_t DecodeDecisionCabac(AvcuCabacEngine* engine, uint8_t* context, AvcuBitReader* reader);
uint32_t DecodeBypassCabac(AvcuCabacEngine* engine, AvcuBitReader* reader);
// After a 1 nothing has been read beyond the bin: the reader stands at the rbsp_stop_one_bit's
// successor, or at the pcm_alignment_zero_bit bits of an I_PCM macroblock.
uint32_t DecodeTerminateCabac(AvcuCabacEngine* engine, AvcuBitReader* reader);

// The decision procedure for the element decoders. The MPS path renormalises at most once: in every
// row of rangeTabLPS, codIRange - rLPS is at least 128 for the ranges that select that column.
inline uint32_t DecodeDecisionInline(AvcuCabacEngine* engine, uint8_t* context, AvcuBitReader* reader) {
    const uint32_t state = *context;
    int32_t range = engine->codIRange;
    int32_t offset = engine->codIOffset;
    const int32_t range_lps = RangeTabLps[((state >> 1) << 2) | ((static_cast<uint32_t>(range) >> 6) & 3u)];
    range -= range_lps;
    uint32_t bin;
    if (offset < range) {
        bin = state & 1u;
        *context = NextStateMps[state];
        if (range < 256) {
            range *= 2;
            offset = offset * 2 + static_cast<int32_t>(ReadBit(reader));
        }
    } else {
        bin = (state & 1u) ^ 1u;
        offset -= range;
        range = range_lps;
        *context = NextStateLps[state];
        do {
            range *= 2;
            offset = offset * 2 + static_cast<int32_t>(ReadBit(reader));
        } while (range < 256);
    }
    engine->codIRange = static_cast<int16_t>(range);
    engine->codIOffset = static_cast<int16_t>(offset);
    return bin;
}
