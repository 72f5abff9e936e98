// The arithmetic coder of long-GOP slices. The code register sits at bit `bits_to_go` of `low`;
// the 16 bits above bit 10 are settled output apart from a carry, and leave as one chunk once the
// register has moved down to bit 0.
#include "cabac_engine.h"

#include <cstdlib>
#include <cstring>

#include "bitstream/bitstream.h"
#include "cabac/cabac_init_tables.h"

namespace {

// One past the largest `low` without a carry: ten code bits plus sixteen output bits fill bits 0
// to 25, so bit 26 can only be a carry.
constexpr uint32_t kLowLimit = 1u << 26;

// Both tables are indexed by the whole context byte, so the coder never splits state from MPS for
// a lookup. The second index of `range_lps` is the range quarter.
struct CoderTables {
    uint8_t range_lps[128][4];
    uint8_t next[2][128];
};

// Built from the AVC-Intra encoder's rangeTabLPS and transIdxLPS rows; transIdxMPS is s + 1 up to 62.
CoderTables BuildCoderTables() {
    CoderTables t{};
    for (int c = 0; c < 128; ++c) {
        const int s = c & 63;
        const int mps = c >> 6;
        for (int q = 0; q < 4; ++q) t.range_lps[c][q] = rLPS_table_64x4[s][q];
        const int mps_next = s < 62 ? s + 1 : s;
        const int lps_next = AC_next_state_LPS_64[s];
        // Losing at state 0 flips the MPS, as neither value is then the likelier one. Byte 64
        // (state 0, MPS 1) moves to 65 on a 1, while a 0 clears bit 6.
        const int lps_mps = s == 0 ? 1 - mps : mps;
        t.next[mps][c] = static_cast<uint8_t>(mps_next | (mps << 6));
        t.next[1 - mps][c] = static_cast<uint8_t>(lps_next | (lps_mps << 6));
    }
    return t;
}

const CoderTables kTables = BuildCoderTables();

// Writes the low `n` bytes of `value`, highest first, or nothing at all when they don't fit. An
// overflow shows only in the buffer's status, so coding runs on and the caller has to look there;
// `byte_count` covers bytes really written.
void WriteBytes(CabacRegisters* r, uint32_t value, int n) {
    SliceBitBuffer* b = r->bits;
    if (b->capacity < n) {
        b->status = kBitBufferOverflow;
        return;
    }
    for (int i = n - 1; i >= 0; --i) *b->current++ = static_cast<uint8_t>(value >> (8 * i));
    b->capacity -= n;
    r->byte_count += static_cast<uint32_t>(n);
}

// Keeps the newest chunk back and writes the one before it, because a later carry can still add 1
// to the newest. The first chunk after a reset finds nothing waiting and writes nothing.
void EnterChunk(CabacRegisters* r, uint32_t chunk) {
    if (r->bytes_waiting == 0) {
        r->chunk_buffer = (r->chunk_buffer << 16) | chunk;
        r->bytes_waiting = 2;
    } else {
        WriteBytes(r, r->chunk_buffer, 2);
        r->chunk_buffer = chunk;
    }
}

// Has to run after every addition to `low` and before OutputChunk, which expects a value below the
// limit. The carry adds 1 to the delayed chunk and ripples through the held-back 0xFFFF chunks,
// turning each into 0x0000.
inline void ResolveCarry(CabacRegisters* r) {
    if (r->low < kLowLimit) return;
    r->low -= kLowLimit;
    r->chunk_buffer += 1;
    for (; r->outstanding > 0; --r->outstanding) EnterChunk(r, 0x0000);
}

void OutputChunk(CabacRegisters* r) {
    const uint32_t chunk = r->low >> 10;
    // The sixteen bits just taken drop out and the ten below them move up to bits 16 to 25.
    // Callers add 16 to `bits_to_go` to match.
    r->low = (r->low << 16) & (kLowLimit - 1);
    // A chunk of all ones would pass a carry on to the chunk before it, so it is only counted. The
    // next different chunk proves that no carry came and releases the counted ones unchanged.
    if (chunk == 0xFFFF) {
        ++r->outstanding;
        return;
    }
    for (; r->outstanding > 0; --r->outstanding) EnterChunk(r, 0xFFFF);
    EnterChunk(r, chunk);
}

// The standard groups of a 14-category row: ctxIdx base and entries used per category 0 to 5
// (chroma DC levels: five first-bin entries, then four for the later bins).
struct CategoryGroup {
    int16_t base[6];
    int8_t count[6];
};
constexpr CategoryGroup kCodedBlockFlag = {{85, 89, 93, 97, 101, -1}, {4, 4, 4, 4, 4, 0}};
constexpr CategoryGroup kAbsLevel = {{227, 237, 247, 257, 266, 426}, {10, 10, 10, 9, 10, 10}};
constexpr CategoryGroup kSignificant = {{105, 120, 134, 149, 152, 402}, {15, 14, 15, 3, 14, 15}};
constexpr CategoryGroup kSignificantField = {{277, 292, 306, 321, 324, 436}, {15, 14, 15, 3, 14, 15}};
constexpr CategoryGroup kLast = {{166, 181, 195, 210, 213, 417}, {15, 14, 15, 3, 14, 9}};
constexpr CategoryGroup kLastField = {{338, 353, 367, 382, 385, 451}, {15, 14, 15, 3, 14, 9}};

// Splits a group-relative entry into category and offset. With `kSignificant` and width 15, local
// 47 is category 3, offset 2, giving 151; local 48 has offset 3, past that category's three
// entries, and gives -1.
int32_t CategoryEntry(const CategoryGroup& g, int32_t local, int32_t width) {
    const int32_t cat = local / width;
    const int32_t k = local % width;
    if (cat > 5 || k >= g.count[cat] || g.base[cat] < 0) return -1;  // 4:4:4 categories and padding
    return g.base[cat] + k;
}

// The decoder's slot of a standard ctxIdx (its (m, n) columns are laid out by slot).
int32_t DecoderSlot(int32_t ctx) {
    struct Range {
        int16_t first, last, slot;
    };
    // Several ranges share one slot: P and B skip flags, the I, P and B macroblock types, and the
    // two sub-macroblock types. The slot alone is therefore ambiguous, and InitializeContexts has
    // to pick the matching column from the ctxIdx.
    static constexpr Range kRanges[] = {
        {11, 13, kAvcuCtxMbSkipFlag},       {24, 26, kAvcuCtxMbSkipFlag},
        {70, 72, kAvcuCtxMbFieldDecodingFlag}, {3, 10, kAvcuCtxMbType},
        {14, 20, kAvcuCtxMbType},           {27, 35, kAvcuCtxMbType},
        {399, 401, kAvcuCtxTransformSize8x8Flag}, {73, 76, kAvcuCtxCbpLuma},
        {77, 84, kAvcuCtxCbpChroma},        {60, 63, kAvcuCtxMbQpDelta},
        {68, 68, kAvcuCtxPrevIntraPredModeFlag}, {69, 69, kAvcuCtxRemIntraPredMode},
        {64, 67, kAvcuCtxIntraChromaPredMode}, {21, 23, kAvcuCtxSubMbType},
        {36, 39, kAvcuCtxSubMbType},        {436, 450, kAvcuCtxFieldSignificant8x8},
        {451, 459, kAvcuCtxFieldLast8x8},   {277, 337, kAvcuCtxFieldSignificant},
        {338, 398, kAvcuCtxFieldLast},      {402, 416, kAvcuCtxFrameSignificant8x8},
        {417, 425, kAvcuCtxFrameLast8x8},   {105, 165, kAvcuCtxFrameSignificant},
        {166, 226, kAvcuCtxFrameLast},      {85, 104, kAvcuCtxCodedBlockFlag},
        {426, 435, kAvcuCtxCoeffAbsLevel8x8}, {227, 275, kAvcuCtxCoeffAbsLevel},
        {54, 59, kAvcuCtxRefIdx},           {40, 46, kAvcuCtxMvdX},
        {47, 53, kAvcuCtxMvdY},
    };
    for (const Range& r : kRanges)
        if (ctx >= r.first && ctx <= r.last) return r.slot + (ctx - r.first);
    return -1;
}

struct InitPlan {
    int16_t ctx[3][kCabacContexts];  // by slice type
};

// Resolves each store entry once at start-up, so that starting a slice needs only a lookup here.
// The P and B rows come out equal, since StandardContextIndex singles out only type 2.
InitPlan BuildInitPlan() {
    InitPlan p{};
    for (int type = 0; type < 3; ++type)
        for (int e = 0; e < kCabacContexts; ++e) p.ctx[type][e] = static_cast<int16_t>(longg::StandardContextIndex(e, type));
    return p;
}

const InitPlan kInitPlan = BuildInitPlan();

// With m = 0 the QP has no effect: the sum is 64, which gives byte 64, the even-odds state 0 with
// MPS 1.
constexpr int8_t kSpareMn[2] = {0, 64};

}  // namespace

const uint8_t (&rangTab)[128][4] = kTables.range_lps;
const uint8_t (&transTbl)[2][128] = kTables.next;
// Left shift that brings an LPS range back to at least 256, indexed by the range divided by 8. A
// range of 6 uses entry 0 and becomes 6 << 6 = 384; 128 uses entry 16 and becomes 256.
const uint8_t renormTAB[32] = {6, 5, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,
                               1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

namespace longg {

// The tests run in ascending order, and each relies on the earlier ones having taken the smaller
// entries. Entry 500 reaches the field significance group as local 15, which is category 1, offset
// 0, so ctxIdx 292.
int32_t StandardContextIndex(int32_t e, int32_t slice_type) {
    static constexpr int16_t kFirstI[11] = {3, 4, 5, -1, 6, 7, 8, 9, 10, -1, -1};
    static constexpr int16_t kFirstP[11] = {11, 12, 13, -1, 14, 15, 16, 17, 18, 19, 20};
    static constexpr int16_t kB[11] = {27, 28, 29, -1, 30, 31, 32, 24, 25, 26, -1};
    if (e < 0 || e >= kCabacContexts) return -1;
    if (e < 11) return slice_type == 2 ? kFirstI[e] : kFirstP[e];
    if (e < 22) return kB[e - 11];
    if (e < 26) return e < 25 ? 21 + (e - 22) : -1;
    if (e < 30) return 36 + (e - 26);
    if (e < 50) return 40 + (e - 30);  // mvd x, mvd y, ref_idx: consecutive
    if (e < 53) return 399 + (e - 50);
    if (e == 53) return 68;
    if (e == 54) return 69;
    if (e < 59) return 64 + (e - 55);
    if (e < 71) return 73 + (e - 59);
    if (e < 127) return CategoryEntry(kCodedBlockFlag, e - 71, 4);
    if (e < 131) return 60 + (e - 127);
    if (e < 271) return CategoryEntry(kAbsLevel, e - 131, 10);
    if (e < 275) return e < 274 ? 70 + (e - 271) : -1;
    if (e < 485) return CategoryEntry(kSignificant, e - 275, 15);
    if (e < 695) return CategoryEntry(kSignificantField, e - 485, 15);
    if (e < 905) return CategoryEntry(kLast, e - 695, 15);
    return CategoryEntry(kLastField, e - 905, 15);
}

}  // namespace longg

CabacEngine* OpenCabacEngine() {
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to 16.
    void* p = std::aligned_alloc(16, (sizeof(CabacEngine) + 15) / 16 * 16);
    if (p != nullptr) std::memset(p, 0, sizeof(CabacEngine));
    return static_cast<CabacEngine*>(p);
}

void CloseCabacEngine(CabacEngine* engine) { std::free(engine); }

// Turns an (m, n) pair into a context byte. The clamp to 1..126 keeps the state within 0..62. With
// m = 20, n = -15 and QP 26 the sum is 32 - 15 = 17, giving state 46 with MPS 0.
void biari_init_context(int32_t qp, uint8_t* context, const int8_t mn[2]) {
    int32_t pre = ((mn[0] * qp) >> 4) + mn[1];
    pre = pre < 1 ? 1 : (pre > 126 ? 126 : pre);
    *context = static_cast<uint8_t>(pre <= 63 ? 63 - pre : (pre - 64) | 64);
}

void InitializeContexts(uint8_t* store, int32_t slice_type, int32_t slice_qp, int32_t cabac_init_idc) {
    const int32_t qp = slice_qp < 0 ? 0 : (slice_qp > 51 ? 51 : slice_qp);
    const int32_t idc = cabac_init_idc < 0 ? 0 : (cabac_init_idc > 2 ? 2 : cabac_init_idc);
    const bool intra = slice_type == 2;
    for (int e = 0; e < kCabacContexts; ++e) {
        if (intra && e >= 11 && e < 50) continue;  // inter-only groups keep what they held
        // Row 0 serves B slices too, as it equals row 1.
        const int32_t ctx = kInitPlan.ctx[intra ? 2 : 0][e];
        const int32_t slot = ctx < 0 ? -1 : DecoderSlot(ctx);
        if (slot < 0) {
            biari_init_context(qp, &store[e], kSpareMn);
            continue;
        }
        // The B-only contexts sit in the B columns; P and B share every other inter context.
        const int column = intra ? kAvcuMnColumnI : ((ctx >= 24 && ctx <= 39) ? kAvcuMnColumnB : kAvcuMnColumnP) + idc;
        biari_init_context(qp, &store[e], kAvcuCabacSlotMn.mn[column][slot]);
    }
}

// Leaves both counters and the contexts alone. Starting at 17 rather than 16 drops the first code
// bit, which the standard does not write; 510 << 17 still stays below the carry limit.
void ResetBitStream_CABAC(CabacRegisters* regs, SliceBitBuffer* bits) {
    regs->low = 0;
    regs->range = 510;
    regs->chunk_buffer = 0;
    regs->bytes_waiting = 0;
    regs->bits_to_go = 17;
    regs->outstanding = 0;
    regs->bits = bits;
}

int32_t InitializeCabacEngine(CabacEngine* engine, int32_t slice_type, int32_t slice_qp, int32_t cabac_init_idc,
                              SliceBitBuffer* bits) {
    if (engine == nullptr || bits == nullptr || bits->status != kBitBufferOk) return 10;
    // Bits enter from the right, so a partly filled byte must first move up before ones fill the
    // gap: 10110 with three bits left becomes 10110111. The coder writes whole bytes and needs
    // this aligned start.
    if (bits->bits_left != 8) {  // cabac_alignment_one_bit
        *bits->current = static_cast<uint8_t>((*bits->current << bits->bits_left) | ((1u << bits->bits_left) - 1));
        ++bits->current;
        bits->bits_left = 8;
        bits->capacity -= 1;
    }
    engine->regs.bin_count = 0;
    engine->regs.byte_count = 0;
    ResetBitStream_CABAC(&engine->regs, bits);
    InitializeContexts(engine->contexts, slice_type, slice_qp, cabac_init_idc);
    return 0;
}

// `bin` must be 0 or 1, as it is compared directly with the MPS bit. The MPS keeps the lower part
// of the interval, so only an LPS adds to `low` and can cause a carry.
void biari_encode_symbol(CabacRegisters* r, uint32_t bin, uint8_t* context) {
    const uint32_t c = *context;
    ++r->bin_count;
    const uint32_t lps = rangTab[c][(r->range >> 6) & 3];
    r->range -= lps;
    if (bin != (c >> 6)) {
        const int32_t shift = renormTAB[lps >> 3];
        r->low += r->range << r->bits_to_go;
        r->bits_to_go -= shift;
        r->range = lps << shift;
        ResolveCarry(r);
    } else if (r->range < 256) {
        // One doubling is enough, because the range left to an MPS is at least 128.
        r->range <<= 1;
        r->bits_to_go -= 1;
    }
    if (r->bits_to_go <= 0) {
        OutputChunk(r);
        r->bits_to_go += 16;
    }
    *context = transTbl[bin & 1][c];
}

void biari_encode_bypass(CabacRegisters* r, uint32_t bin) {
    ++r->bin_count;
    // Moving the register down one bit before the addition stands in for doubling `low`; the range
    // stays as it is. Since the position falls by exactly 1 from at least 1, testing for 0
    // suffices.
    r->bits_to_go -= 1;
    if (bin != 0) {
        r->low += r->range << r->bits_to_go;
        ResolveCarry(r);
    }
    if (r->bits_to_go == 0) {
        OutputChunk(r);
        r->bits_to_go = 16;
    }
}

// The terminating bin has a fixed LPS range of 2 and no context. A 1 scales that range by 7 bits
// to 256, and TerminateBitStream_CABAC must then flush the rest.
void biari_encode_final_symbol(CabacRegisters* r, uint32_t bin) {
    ++r->bin_count;
    r->range -= 2;
    if (bin == 0) {
        if (r->range < 256) {
            r->range <<= 1;
            r->bits_to_go -= 1;
        }
    } else {
        r->low += r->range << r->bits_to_go;
        ResolveCarry(r);
        r->range = 256;
        r->bits_to_go -= 7;
    }
    if (r->bits_to_go <= 0) {
        OutputChunk(r);
        r->bits_to_go += 16;
    }
}

void TerminateBitStream_CABAC(CabacRegisters* r) {
    const int32_t pending = 16 - r->bits_to_go;
    // Pending bits, then bits 9 and 8 of the code register, then the stop bit.
    const int32_t bits = pending + 3;
    // Right after a reset, a terminating 1 leaves `low` at 508 << 17 and `bits_to_go` at 10. That
    // makes 6 pending bits and 9 in all: 254, then the stop bit, gives 509, written left-aligned
    // as 0xFE 0x80.
    const uint32_t value = (((r->low >> (r->bits_to_go + 8)) << 1) | 1u) & ((1u << bits) - 1);
    const int32_t bytes = pending <= 5 ? 1 : (pending <= 13 ? 2 : 3);
    // No more additions follow, so the held-back chunks can no longer change. They must go out
    // before the tail to keep the stream in order.
    for (; r->outstanding > 0; --r->outstanding) EnterChunk(r, 0xFFFF);
    if (r->bytes_waiting != 0) WriteBytes(r, r->chunk_buffer, 2);
    r->bytes_waiting = 0;
    r->chunk_buffer = 0;
    WriteBytes(r, value << (8 * bytes - bits), bytes);
    r->low = 0;
    r->bits_to_go = 8;
}

uint32_t GetBinCount_CABAC(const CabacEngine* engine) { return engine->regs.bin_count; }
// Lags behind the coded data until termination, since the delayed chunk, the held-back chunks and
// the bits in `low` are not counted.
uint32_t GetByteNumber_CABAC(const CabacEngine* engine) { return engine->regs.byte_count; }

// Stores the write position but not the bytes. That is enough for undoing a trial, as the coder
// only appends and a second run overwrites what the first one wrote.
void SaveCabacState(const CabacEngine* engine, CabacSavedState* s) {
    std::memcpy(s->contexts, engine->contexts, sizeof(s->contexts));
    s->regs = engine->regs;
    const SliceBitBuffer* b = engine->regs.bits;
    s->start = b->start;
    s->current = b->current;
    s->bits_left = b->bits_left;
    s->capacity = b->capacity;
    s->status = b->status;
}

void RestoreCabacState(CabacEngine* engine, const CabacSavedState* s) {
    std::memcpy(engine->contexts, s->contexts, sizeof(s->contexts));
    // The registers bring back their buffer pointer, so they must be restored before the buffer is
    // touched: the position returns to the buffer in use at the save. The old status returns too,
    // which cancels an overflow met since.
    engine->regs = s->regs;
    SliceBitBuffer* b = engine->regs.bits;
    b->start = s->start;
    b->current = s->current;
    b->bits_left = s->bits_left;
    b->capacity = s->capacity;
    b->status = s->status;
}

void unary_binarization(CabacRegisters* r, uint32_t value, uint8_t* contexts) {
    if (value == 0) {
        biari_encode_symbol(r, 0, &contexts[0]);
        return;
    }
    biari_encode_symbol(r, 1, &contexts[0]);
    for (uint32_t i = 1; i < value; ++i) biari_encode_symbol(r, 1, &contexts[1]);
    biari_encode_symbol(r, 0, &contexts[1]);
}

// The closing 0 is dropped at `cmax`, where the count of ones already tells the value. With `cmax`
// 3, value 2 gives 110 and value 3 gives 111.
void truncated_unary_binarization(CabacRegisters* r, uint32_t value, uint8_t* context, uint32_t cmax) {
    const uint32_t ones = value < cmax ? value : cmax;
    for (uint32_t i = 0; i < ones; ++i) biari_encode_symbol(r, 1, context);
    if (value < cmax) biari_encode_symbol(r, 0, context);
}

// Each 1 of the prefix takes 2^order off the value and raises the order; after the 0 the remainder
// follows in `order` bits. Value 9 at order 3 gives 1, leaving 1 at order 4, then 0 and 0001.
void exp_golomb_bypass(CabacRegisters* r, uint32_t value, uint32_t order) {
    while (value >= (1u << order)) {
        biari_encode_bypass(r, 1);
        value -= 1u << order;
        ++order;
    }
    biari_encode_bypass(r, 0);
    while (order-- > 0) biari_encode_bypass(r, (value >> order) & 1u);
}

// Up to 12 the value is plain unary on one context; from 13 on, thirteen ones without a closing 0
// lead into the bypass suffix. Value 15 gives thirteen ones, then 2 at order 0, which is 101.
void level_exp_golomb_binarization(CabacRegisters* r, uint32_t value, uint8_t* context) {
    const uint32_t ones = value < 13 ? value : 13;
    for (uint32_t i = 0; i < ones; ++i) biari_encode_symbol(r, 1, context);
    if (value <= 12)
        biari_encode_symbol(r, 0, context);
    else
        exp_golomb_bypass(r, value - 13, 0);
}

// `contexts` must hold `max_increment` + 1 entries, as later bins all stay on the last one. With a
// maximum of 4, value 9 codes its eight ones on contexts 0, 1, 2, 3, 4, 4, 4, 4, then 1 at order 3
// as 0001.
void mvd_exp_golomb_binarization(CabacRegisters* r, uint32_t value, uint8_t* contexts, uint32_t max_increment) {
    const uint32_t ones = value < 8 ? value : 8;
    for (uint32_t k = 1; k <= ones; ++k) biari_encode_symbol(r, 1, &contexts[k - 1 < max_increment ? k - 1 : max_increment]);
    if (value <= 7)
        biari_encode_symbol(r, 0, &contexts[value < max_increment ? value : max_increment]);
    else
        exp_golomb_bypass(r, value - 8, 3);
}
