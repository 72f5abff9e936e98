// The slice's arithmetic coder: one context byte per context (bits 0-5 pStateIdx, bit 6 valMPS),
// a 26-bit low register that gathers 16-bit output chunks, a carry resolved through one delayed
// chunk and a count of held-back 0xFFFF chunks, and the binarisations the element writers share.
#pragma once

#include <cstdint>

// The slice's byte buffer, shared by the slice-header writer and the arithmetic coder.
struct SliceBitBuffer {
    uint8_t* start;
    uint8_t* current;
    int32_t bits_left;  // in the current byte; 8: empty. Bits enter from the right.
    int32_t capacity;   // bytes still free, the current byte included
    uint8_t status;     // 0 ok, 1 unsupported macroblock type met, 2 overflow
};

enum : uint8_t { kBitBufferOk = 0, kBitBufferUnsupported = 1, kBitBufferOverflow = 2 };

struct CabacRegisters {
    uint32_t low;           // 10-bit code register over a 16-bit window of bits not yet output
    uint32_t range;
    uint32_t chunk_buffer;  // the last complete chunk, which a carry may still increment
    int8_t bytes_waiting;   // 0 or 2
    int32_t bits_to_go;
    int32_t outstanding;    // 0xFFFF chunks held back
    SliceBitBuffer* bits;
    uint32_t bin_count;
    uint32_t byte_count;
};

constexpr int kCabacContexts = 1115;

// Context store groups (first index of each).
enum : int {
    kStoreMbTypeI = 0,        // I slices: mb_type 3, 4, 5, -, 6 .. 10
    kStoreMbSkipP = 0,        // P slices: 11, 12, 13
    kStoreMbTypeP = 4,        // 14 .. 20
    kStoreMbTypeB = 11,       // 27, 28, 29, -, 30, 31, 32
    kStoreMbSkipB = 18,       // 24, 25, 26
    kStoreSubMbTypeP = 22,    // 21, 22, 23
    kStoreSubMbTypeB = 26,    // 36 .. 39
    kStoreMvdX = 30,          // 40 .. 46
    kStoreMvdY = 37,          // 47 .. 53
    kStoreRefIdx = 44,        // 54 .. 59
    kStoreTransform8x8 = 50,  // 399 .. 401
    kStorePrevIntraMode = 53,
    kStoreRemIntraMode = 54,
    kStoreChromaPredMode = 55,
    kStoreCbpLuma = 59,
    kStoreCbpChroma = 63,  // first bin 63..66, second bin 67..70
    kStoreCodedBlockFlag = 71,
    kStoreMbQpDelta = 127,
    kStoreAbsLevel = 131,
    kStoreMbField = 271,
    kStoreSignificant = 275,
    kStoreSignificantField = 485,
    kStoreLast = 695,
    kStoreLastField = 905,
};

struct CabacEngine {
    uint8_t contexts[kCabacContexts];
    CabacRegisters regs;
};

struct CabacSavedState {
    uint8_t contexts[kCabacContexts];
    CabacRegisters regs;
    uint8_t* start;
    uint8_t* current;
    int32_t bits_left;
    int32_t capacity;
    uint8_t status;
};

// rangeTabLPS by context byte and (range >> 6) & 3; next context byte by bin and context byte;
// the renormalisation shift after an LPS by rLPS >> 3.
extern const uint8_t (&rangTab)[128][4];
extern const uint8_t (&transTbl)[2][128];
extern const uint8_t renormTAB[32];

// A zero-filled engine, or null when memory is short; CloseCabacEngine frees it.
CabacEngine* OpenCabacEngine();
void CloseCabacEngine(CabacEngine* engine);

// slice_type 0 P, 1 B, 2 I. 0, or 10 for a null engine or a bit buffer whose status is not 0.
int32_t InitializeCabacEngine(CabacEngine* engine, int32_t slice_type, int32_t slice_qp, int32_t cabac_init_idc,
                              SliceBitBuffer* bits);
void ResetBitStream_CABAC(CabacRegisters* regs, SliceBitBuffer* bits);
void InitializeContexts(uint8_t* store, int32_t slice_type, int32_t slice_qp, int32_t cabac_init_idc);
void biari_init_context(int32_t qp, uint8_t* context, const int8_t mn[2]);

void biari_encode_symbol(CabacRegisters* regs, uint32_t bin, uint8_t* context);
void biari_encode_bypass(CabacRegisters* regs, uint32_t bin);
void biari_encode_final_symbol(CabacRegisters* regs, uint32_t bin);
// After a terminating 1: the pending bits, the two last code bits and the stop bit, byte-aligned.
void TerminateBitStream_CABAC(CabacRegisters* regs);

uint32_t GetBinCount_CABAC(const CabacEngine* engine);
uint32_t GetByteNumber_CABAC(const CabacEngine* engine);
void SaveCabacState(const CabacEngine* engine, CabacSavedState* state);
void RestoreCabacState(CabacEngine* engine, const CabacSavedState* state);

void unary_binarization(CabacRegisters* regs, uint32_t value, uint8_t* contexts);
void truncated_unary_binarization(CabacRegisters* regs, uint32_t value, uint8_t* context, uint32_t cmax);
void level_exp_golomb_binarization(CabacRegisters* regs, uint32_t value, uint8_t* context);
void mvd_exp_golomb_binarization(CabacRegisters* regs, uint32_t value, uint8_t* contexts, uint32_t max_increment);
void exp_golomb_bypass(CabacRegisters* regs, uint32_t value, uint32_t order);

namespace longg {
// The standard ctxIdx of a store entry for a slice type (0 P, 1 B, 2 I), -1 for a spare entry.
int32_t StandardContextIndex(int32_t entry, int32_t slice_type);
}  // namespace longg
