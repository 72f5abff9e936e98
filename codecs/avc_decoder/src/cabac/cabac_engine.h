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

// The cursor's tables, one object so that the hot loop addresses them directly. Entry
// (packed state << 2) | qCodIRangeIdx.
struct AvcuCursorTables {
    uint64_t range_lps[512];        // rangeTabLPS at the cursor's scale (bits 63..55)
    uint64_t range_lps_renorm[512]; // the same entry doubled until it is 256 or more
    uint64_t mps_doubles_below[512];  // 256 + rangeTabLPS: an MPS from a range below this doubles
    uint8_t renorm_shift_lps[512];  // the doublings that bring that entry to 256 or more
    uint8_t next_state[256];        // after an MPS (entry 2 x state) or an LPS (2 x state + 1)
    uint32_t range_lps_row[128];    // a state's four rangeTabLPS entries, qCodIRangeIdx 0 in the low byte
};
extern const AvcuCursorTables kAvcuCursorTables;

// Where reading `taken` bits one at a time from `start` leaves the reader, end_of_data included
// (taken by value: a cursor never lets the address of its members out).
AvcuBitReader ReaderAfterBits(AvcuBitReader start, uint32_t taken);

// The next 32 bits of `reader` and the reader after them: a cursor's refill near the end of the
// unit, out of line.
struct AvcuReaderBits {
    AvcuBitReader reader;
    uint32_t bits;
};
AvcuReaderBits ReadWordAhead(AvcuBitReader reader);

// The engine's registers in locals for an element decoder's inner loop, where they stay in machine
// registers: nothing here has its address taken, so the context stores cannot alias them.
// codIRange and codIOffset are held at bits 63..55 of two 64-bit words; the bits below the offset
// are the stream bits that follow it, read ahead several bytes at a time. Renormalising is one shift
// of both words: the bits that enter the offset are already there. The reader is put where reading
// bit by bit would have left it when the cursor is stored back.
class AvcuCabacCursor {
public:
    explicit AvcuCabacCursor(const AvcuCabacEngine* engine)
        : range_(static_cast<uint64_t>(static_cast<uint16_t>(engine->codIRange)) << kScale),
          value_(static_cast<uint64_t>(static_cast<uint16_t>(engine->codIOffset) & 0x1FFu) << kScale),
          next_(engine->reader->next_word),
          skip_(static_cast<uint32_t>(31 - engine->reader->bit_pos)),
          start_(*engine->reader) {
        // Words from next_ up to fast_last_ have at least 16 bytes of the unit from their start on.
        if (start_.bytes_left >= 16 && !start_.end_of_data) {
            fast_last_ = reinterpret_cast<uintptr_t>(start_.next_word + (start_.bytes_left - 16) / 4);
        } else {
            ahead_ = start_;
        }
    }

    void StoreTo(AvcuCabacEngine* engine) const {
        engine->codIRange = static_cast<int16_t>(range_ >> kScale);
        engine->codIOffset = static_cast<int16_t>(value_ >> kScale);
        *engine->reader = ReaderAfterBits(start_, fetched_ - static_cast<uint32_t>(ahead_bits_));
    }

    // StoreTo with the reader worked out in line while the bits taken end well inside the unit:
    // for a cursor kept in registers, whose reader would otherwise be stored piece by piece to the
    // stack and loaded back whole for the call.
    [[gnu::always_inline]] void StoreToInline(AvcuCabacEngine* engine) const {
        engine->codIRange = static_cast<int16_t>(range_ >> kScale);
        engine->codIOffset = static_cast<int16_t>(value_ >> kScale);
        const uint32_t taken = fetched_ - static_cast<uint32_t>(ahead_bits_);
        const uint32_t bits = static_cast<uint32_t>(31 - start_.bit_pos) + taken;
        const uint32_t words = bits / 32;
        if (!start_.end_of_data && start_.bytes_left >= 4 * words + 8) {
            AvcuBitReader* reader = engine->reader;
            reader->word = words != 0 ? start_.next_word[words] : start_.word;
            reader->bit_pos = 31 - static_cast<int32_t>(bits % 32);
            reader->next_word = start_.next_word + words;
            reader->bytes_left = start_.bytes_left - 4 * words;
            reader->end_of_data = 0;
            return;
        }
        *engine->reader = ReaderAfterBits(start_, taken);
    }

    // The decision procedure without branches on the bin. Both outcomes are renormalised before the
    // choice: an MPS range needs one doubling when its top bit is clear, an LPS range the shift the
    // table holds beside it; the bin then selects range, offset and shift. The new range depends
    // on the old one through the table load, a subtraction, a compare and a select.
    [[gnu::always_inline]] uint32_t Decision(uint8_t* context) {
        uint32_t state = *context;
        const uint32_t bin = Decision(state);
        *context = static_cast<uint8_t>(state);
        return bin;
    }

    // The same on a packed state held by the caller: a run of bins on one context then keeps its
    // state in a register instead of storing and reloading it between bins.
    [[gnu::always_inline]] uint32_t Decision(uint32_t& state_in_out) {
        if (ahead_bits_ < kMinAhead) Fill();
        const uint32_t state = state_in_out;
        // range >> 61 is 4 + qCodIRangeIdx.
        const uint64_t index = (state << 2) + (range_ >> 61) - 4;
        const uint64_t range_lps = kAvcuCursorTables.range_lps[index];
        const uint64_t lps_range = kAvcuCursorTables.range_lps_renorm[index];
        const uint32_t lps_shift = kAvcuCursorTables.renorm_shift_lps[index];
        const uint64_t range_mps = range_ - range_lps;
        const uint32_t mps_shift = range_ < kAvcuCursorTables.mps_doubles_below[index] ? 1u : 0u;
        // Masks rather than conditions, so that the compiler keeps the choice free of branches.
        const uint64_t lps = 0 - static_cast<uint64_t>(value_ >= range_mps);
        const uint64_t offset = value_ - (range_mps & lps);
        const uint32_t shift = mps_shift ^ ((mps_shift ^ lps_shift) & static_cast<uint32_t>(lps));
        const uint64_t mps_range = range_mps << mps_shift;
        range_ = mps_range ^ ((mps_range ^ lps_range) & lps);
        value_ = offset << shift;
        ahead_bits_ -= static_cast<int32_t>(shift);
        state_in_out = kAvcuCursorTables.next_state[2 * state + static_cast<uint32_t>(lps & 1u)];
        return (state ^ static_cast<uint32_t>(lps)) & 1u;
    }

    // Holds at least `bits` stream bits below the offset (up to 16): a run of bins that reads no
    // more than that can then skip the refill check of each bin (kChecked false). A decision
    // reads at most 7 bits, a bypass bin 1.
    [[gnu::always_inline]] void Reserve(int32_t bits) {
        if (ahead_bits_ < bits) Fill();
    }

    // The decision procedure with a branch on the outcome: for bins whose value the caller branches
    // on anyway, so that a predicted MPS starts the next bin without waiting for the compare. The
    // range picks rLPS out of the state's row and the renormalisation follows from rLPS alone: the
    // chain from one bin's range to the next holds no table load.
    template <bool kChecked = true>
    [[gnu::always_inline]] uint32_t DecisionBranching(uint8_t* context) {
        uint32_t state = *context;
        const uint32_t bin = DecisionBranching<kChecked>(state);
        *context = static_cast<uint8_t>(state);
        return bin;
    }

    // DecisionBranching on a packed state held by the caller, for a run of bins on one context
    // (a unary suffix): the state stays in a register instead of going through memory from bin to bin.
    template <bool kChecked = true>
    [[gnu::always_inline]] uint32_t DecisionBranching(uint32_t& state_in_out) {
        if (kChecked && ahead_bits_ < kMinAhead) Fill();
        const uint32_t state = state_in_out;
        const Lps lps = LpsOf(state);
        const uint64_t range_mps = range_ - lps.range;
        if (__builtin_expect(value_ < range_mps, 1)) {
            const uint32_t shift = lps.mps_shift;
            range_ = range_mps << shift;
            value_ <<= shift;
            ahead_bits_ -= static_cast<int32_t>(shift);
            state_in_out = kAvcuCursorTables.next_state[2 * state];
            return state & 1u;
        }
        // rLPS doubled until it reaches 256: as many doublings as it has leading zeros above bit 8.
        const uint32_t shift = static_cast<uint32_t>(__builtin_clz(lps.value)) - 23u;
        range_ = lps.range << shift;
        value_ = (value_ - range_mps) << shift;
        ahead_bits_ -= static_cast<int32_t>(shift);
        state_in_out = kAvcuCursorTables.next_state[2 * state + 1];
        return (state & 1u) ^ 1u;
    }

    // codIOffset doubled plus the next bit reaches codIRange exactly when the offset word reaches
    // half the range word: the compare is made before the shift, which keeps the word from overflowing.
    template <bool kChecked = true>
    [[gnu::always_inline]] uint32_t Bypass() {
        if (kChecked && ahead_bits_ < kMinAhead) Fill();
        const uint64_t half = range_ >> 1;
        const uint64_t one = 0 - static_cast<uint64_t>(value_ >= half);
        value_ = (value_ - (half & one)) << 1;
        ahead_bits_ -= 1;
        return static_cast<uint32_t>(one & 1u);
    }

    // The terminate procedure: codIRange - 2 against the offset. A 1 takes nothing beyond the bin,
    // so that the reader stored back stands where the engine's own procedure leaves it.
    [[gnu::always_inline]] uint32_t Terminate() {
        if (ahead_bits_ < kMinAhead) Fill();
        range_ -= uint64_t{2} << kScale;
        if (value_ >= range_) return 1;
        const uint32_t shift = range_ < (uint64_t{256} << kScale) ? 1u : 0u;
        range_ <<= shift;
        value_ <<= shift;
        ahead_bits_ -= static_cast<int32_t>(shift);
        return 0;
    }

    // `count` bypass bins (1 to 16), the first in the highest bit of the result: one refill check
    // for every run of up to 8.
    [[gnu::always_inline]] uint32_t BypassBits(uint32_t count) {
        const uint64_t half = range_ >> 1;
        uint32_t bits = 0;
        while (count != 0) {
            if (ahead_bits_ < kMinAhead) Fill();
            const uint32_t run = count < 8 ? count : 8;
            for (uint32_t i = 0; i < run; ++i) {
                const uint64_t one = 0 - static_cast<uint64_t>(value_ >= half);
                value_ = (value_ - (half & one)) << 1;
                bits = 2 * bits + static_cast<uint32_t>(one & 1u);
            }
            ahead_bits_ -= static_cast<int32_t>(run);
            count -= run;
        }
        return bits;
    }

private:
    static constexpr int kScale = 55;

    // rangeTabLPS for a state at the current range, and whether the MPS range then doubles. The
    // state's row of four entries is loaded as soon as the state is known; the range only selects
    // a byte of it, which keeps the load off the chain from one bin's range to the next. The MPS
    // range codIRange - rLPS falls below 256 exactly when codIRange - 256 (its low 8 bits) is below
    // rLPS, which is known before the subtraction.
    struct Lps {
        uint64_t range;      // rLPS at the cursor's scale
        uint32_t value;      // rLPS
        uint32_t mps_shift;  // 1 when the MPS range needs its doubling
    };
    [[gnu::always_inline]] Lps LpsOf(uint32_t state) const {
        const uint32_t row = kAvcuCursorTables.range_lps_row[state];
        const uint32_t range9 = static_cast<uint32_t>(range_ >> kScale);
        // qCodIRangeIdx = (codIRange >> 6) & 3; eight times it is (codIRange >> 3) & 24.
        const uint32_t value = (row >> ((range9 >> 3) & 24u)) & 0xFFu;
        return {static_cast<uint64_t>(value) << kScale, value, (range9 & 0xFFu) < value ? 1u : 0u};
    }
    // A decision reads at most 7 bits (6 from a context's state), a bypass bin 1.
    static constexpr int32_t kMinAhead = 8;

    // Appends the next stream bits below those held (fewer than 17): inside the unit as many as
    // there is room for below the offset (39 to 55), so that refills (and their hard-to-predict
    // branch) come seldom. Inside the unit the read position is only a word pointer and a bit
    // count, few registers for the element decoders' loops to keep; near its end 32 bits come
    // through a reader.
    [[gnu::always_inline]] void Fill() {
        if (reinterpret_cast<uintptr_t>(next_) <= fast_last_) {
            // The current and the next two words lie inside the unit with more after them.
            const uint64_t pair = (static_cast<uint64_t>(next_[0]) << 32) | next_[1];
            const uint64_t window = (pair << skip_) | ((static_cast<uint64_t>(next_[2]) << skip_) >> 32);
            const uint32_t take = static_cast<uint32_t>(kScale - ahead_bits_);
            value_ |= window >> (64 - take);
            const uint32_t end = skip_ + take;
            next_ += end / 32;
            skip_ = end % 32;
            ahead_bits_ = kScale;
            fetched_ += take;
            return;
        }
        FillNearEnd();
    }

    [[gnu::always_inline]] void FillNearEnd() {
        if (fast_last_ != 0) {
            // Leaving the words read above: the reader takes over where they stopped.
            ahead_ = start_;
            ahead_.next_word = next_;
            ahead_.word = *next_;
            ahead_.bit_pos = 31 - static_cast<int32_t>(skip_);
            ahead_.bytes_left = start_.bytes_left - 4 * static_cast<uint32_t>(next_ - start_.next_word);
            fast_last_ = 0;
        }
        const AvcuReaderBits read = ReadWordAhead(ahead_);
        ahead_ = read.reader;
        value_ |= static_cast<uint64_t>(read.bits) << (kScale - 32 - ahead_bits_);
        ahead_bits_ += 32;
        fetched_ += 32;
    }

    uint64_t range_;
    uint64_t value_;
    int32_t ahead_bits_ = 0;  // stream bits held below the offset
    uint32_t fetched_ = 0;
    const uint32_t* next_;   // the word holding the next stream bit not yet held
    uint32_t skip_;          // its bits already held
    uintptr_t fast_last_ = 0;  // address of the last such word; 0 once the reader below has taken over
    AvcuBitReader start_;
    AvcuBitReader ahead_{};  // near the end of the unit only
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
