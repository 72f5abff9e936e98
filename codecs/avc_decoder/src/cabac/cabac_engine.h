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

// The decision procedure on the engine's registers, wherever they are held. The MPS path
// renormalises at most once: in every row of rangeTabLPS, codIRange - rLPS is at least 128 for the
// ranges that select that column. The LPS path doubles rLPS until it reaches 256 in one step: the
// shift is the number of leading zeros above bit 8, the bits read the same as one at a time.
[[gnu::always_inline]] inline uint32_t DecideBin(int32_t& range, int32_t& offset, AvcuBitReader* reader, uint8_t* context) {
    const uint32_t state = *context;
    const int32_t range_lps = RangeTabLps[((state >> 1) << 2) | ((static_cast<uint32_t>(range) >> 6) & 3u)];
    range -= range_lps;
    if (offset < range) {
        *context = NextStateMps[state];
        if (range < 256) {
            range *= 2;
            offset = offset * 2 + static_cast<int32_t>(ReadBit(reader));
        }
        return state & 1u;
    }
    offset -= range;
    const uint32_t shift = static_cast<uint32_t>(__builtin_clz(static_cast<uint32_t>(range_lps))) - 23u;
    range = range_lps << shift;
    offset = (offset << shift) | static_cast<int32_t>(ReadFewBits(reader, shift));
    *context = NextStateLps[state];
    return (state & 1u) ^ 1u;
}

[[gnu::always_inline]] inline uint32_t BypassBin(int32_t range, int32_t& offset, AvcuBitReader* reader) {
    offset = offset * 2 + static_cast<int32_t>(ReadBit(reader));
    if (offset < range) return 0;
    offset -= range;
    return 1;
}

// State after pStateIdx/valMPS `state` decoded its MPS (entry 2 x state) or its LPS (2 x state + 1).
extern const uint8_t (&NextStatePaired)[256];

// The engine's registers in locals for an element decoder's inner loop, where they stay in machine
// registers (the context stores could otherwise alias them). The bits that follow the engine's
// offset are taken from a 64-bit window filled a word at a time; the reader is put where reading
// bit by bit would have left it when the cursor is stored back.
class AvcuCabacCursor {
public:
    explicit AvcuCabacCursor(const AvcuCabacEngine* engine)
        : range_(engine->codIRange), offset_(engine->codIOffset), start_(*engine->reader), ahead_(start_) {}

    void StoreTo(AvcuCabacEngine* engine) const {
        engine->codIRange = static_cast<int16_t>(range_);
        engine->codIOffset = static_cast<int16_t>(offset_);
        *engine->reader = ReaderAfterTaken();
    }

    // The decision procedure without branches on the bin: the LPS path is a mask, and both paths
    // renormalise by the leading zeros of the new range (0 or 1 bits after an MPS, up to 7 after an
    // LPS), which reads the same bits as doubling one at a time.
    [[gnu::always_inline]] uint32_t Decision(uint8_t* context) {
        const uint32_t state = *context;
        const int32_t range_lps = RangeTabLps[((state >> 1) << 2) | ((static_cast<uint32_t>(range_) >> 6) & 3u)];
        const int32_t range_mps = range_ - range_lps;
        const int32_t lps = (range_mps - offset_ - 1) >> 31;  // all ones when offset >= range_mps
        offset_ -= range_mps & lps;
        range_ = lps != 0 ? range_lps : range_mps;
        *context = NextStatePaired[2 * state + static_cast<uint32_t>(lps & 1)];
        const uint32_t shift = static_cast<uint32_t>(__builtin_clz(static_cast<uint32_t>(range_))) - 23u;
        range_ <<= shift;
        offset_ = (offset_ << shift) | static_cast<int32_t>(Take(shift));
        return (state ^ static_cast<uint32_t>(lps)) & 1u;
    }

    [[gnu::always_inline]] uint32_t Bypass() {
        offset_ = (offset_ << 1) | static_cast<int32_t>(Take(1));
        const int32_t one = ~((offset_ - range_) >> 31);  // all ones when offset >= range
        offset_ -= range_ & one;
        return static_cast<uint32_t>(one & 1);
    }

private:
    // The next n bits (0 to 8).
    [[gnu::always_inline]] uint32_t Take(uint32_t n) {
        if (cached_ < 8) Fill();
        const uint32_t bits = static_cast<uint32_t>((window_ >> (63 - n)) >> 1);
        window_ <<= n;
        cached_ -= static_cast<int32_t>(n);
        taken_ += n;
        return bits;
    }

    void Fill() {
        window_ |= static_cast<uint64_t>(ReadBits(&ahead_, 32)) << (32 - cached_);
        cached_ += 32;
    }

    AvcuBitReader ReaderAfterTaken() const;

    int32_t range_;
    int32_t offset_;
    uint64_t window_ = 0;  // the next bits, first at bit 63
    int32_t cached_ = 0;
    uint32_t taken_ = 0;
    AvcuBitReader start_;
    AvcuBitReader ahead_;
};

// The decision procedure for the element decoders.
[[gnu::always_inline]] inline uint32_t DecodeDecisionInline(AvcuCabacEngine* engine, uint8_t* context, AvcuBitReader* reader) {
    int32_t range = engine->codIRange;
    int32_t offset = engine->codIOffset;
    const uint32_t bin = DecideBin(range, offset, reader, context);
    engine->codIRange = static_cast<int16_t>(range);
    engine->codIOffset = static_cast<int16_t>(offset);
    return bin;
}
