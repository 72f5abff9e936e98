// The 436 context states of a CABAC slice, in the decoder's own slot order (grouped by syntax
// element, the field-coded and frame-coded significance maps as two blocks of the same shape), and
// their initialisation at the start of each slice.
#pragma once

#include <cstdint>

inline constexpr uint32_t kAvcuCabacContextSlots = 436;

// One packed state byte per slot: (pStateIdx << 1) | valMPS.
struct AvcuCabacContexts {
    uint8_t slot[kAvcuCabacContextSlots];
};

// First slot of each group; within a group the slots follow the standard's ctxIdx order.
enum : uint32_t {
    kAvcuCtxMbSkipFlag = 0,             // P: ctxIdx 11-13, B: 24-26
    kAvcuCtxMbFieldDecodingFlag = 3,    // 70-72
    kAvcuCtxMbType = 6,                 // I: 3-10, P: 14-20, B: 27-35
    kAvcuCtxTransformSize8x8Flag = 15,  // 399-401
    kAvcuCtxCbpLuma = 18,               // 73-76
    kAvcuCtxCbpChroma = 22,             // 77-84
    kAvcuCtxMbQpDelta = 30,             // 60-63
    kAvcuCtxPrevIntraPredModeFlag = 34, // 68
    kAvcuCtxRemIntraPredMode = 35,      // 69
    kAvcuCtxIntraChromaPredMode = 36,   // 64-67
    kAvcuCtxSubMbType = 40,             // P: 21-23, B: 36-39
    kAvcuCtxFieldSignificant8x8 = 44,   // 436-450
    kAvcuCtxFieldLast8x8 = 59,          // 451-459
    kAvcuCtxFieldSignificant = 68,      // 277-337
    kAvcuCtxFieldLast = 129,            // 338-398
    kAvcuCtxFrameSignificant8x8 = 190,  // 402-416
    kAvcuCtxFrameLast8x8 = 205,         // 417-425
    kAvcuCtxFrameSignificant = 214,     // 105-165
    kAvcuCtxFrameLast = 275,            // 166-226
    kAvcuCtxCodedBlockFlag = 336,       // 85-104
    kAvcuCtxCoeffAbsLevel8x8 = 356,     // 426-435
    kAvcuCtxCoeffAbsLevel = 366,        // 227-275
    kAvcuCtxRefIdx = 415,               // 54-59
    kAvcuCtxSpare = 421,                // initialised from (0, 0)
    kAvcuCtxMvdX = 422,                 // 40-46
    kAvcuCtxMvdY = 429,                 // 47-53
};

// Initialise the slots a slice of that type uses (I: 3-13, 15-39, 44-414; P: 0-12, 15-42,
// 44-435; B: all) from SliceQPY (its low 8 bits, clipped to 0..51) and cabac_init_idc (values
// above 2 are taken as 2: the slice header refuses them before any slice gets here). The other
// slots keep what they held. Each call picks the build for the processor (see below).
void InitCabacContextsI(int SliceQPY, AvcuCabacContexts* contexts);
void InitCabacContextsP(int SliceQPY, AvcuCabacContexts* contexts, int cabac_init_idc);
void InitCabacContextsB(int SliceQPY, AvcuCabacContexts* contexts, int cabac_init_idc);
// Three slots dest[0..2] from the three (m, n) pairs mn[0..5].
void cabad_initialize_context(int SliceQPY, const int8_t* mn, uint8_t* dest);

// The state byte of one context: preCtxState = Clip3(1, 126, ((m * qp) >> 4) + n).
inline uint8_t CabacContextState(int qp, int m, int n) {
    int pre = ((m * qp) >> 4) + n;
    pre = pre < 1 ? 1 : (pre > 126 ? 126 : pre);
    return static_cast<uint8_t>(pre <= 63 ? 126 - 2 * pre : 2 * pre - 127);
}

// The initialisation builds, one per processor level. Each computes the long runs of slots (the
// coefficient groups) with its own run kernel and the short groups one slot at a time; all give
// the same bytes.
struct AvcuCabacInitKernels {
    const char* name;  // "portable", "ssse3", "avx"
    void (*init_i)(int SliceQPY, AvcuCabacContexts* contexts);
    void (*init_p)(int SliceQPY, AvcuCabacContexts* contexts, int cabac_init_idc);
    void (*init_b)(int SliceQPY, AvcuCabacContexts* contexts, int cabac_init_idc);
};

// The build for a processor-feature word (cpu/cpu.h bits): AVX when the word has it, else SSSE3,
// else the portable build (also where the SIMD builds are not compiled in).
const AvcuCabacInitKernels* CabacInitKernelsFor(unsigned int feature_word);
// Every build compiled in, the portable one first; `count` receives their number.
const AvcuCabacInitKernels* const* CabacInitKernelBuilds(int* count);
