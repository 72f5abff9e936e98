// Context initialisation: the three routines per build and the choice of build by the
// processor-feature word, made at every call (once per slice) so that a changed feature mask takes
// effect at once.
#include "cabac/cabac_contexts.h"

#include "cabac/cabac_init_kernels.h"
#include "cabac/cabac_init_tables.h"
#include "cpu/cpu.h"

namespace {

using RunKernel = void (*)(int32_t qp, const int8_t* mn, uint32_t count, uint8_t* dest);

// The coefficient groups and, for P and B, the reference and motion groups after them are one run
// of consecutive slots.
constexpr uint32_t kRunFirst = kAvcuCtxFieldSignificant8x8;
constexpr uint32_t kRunEndI = kAvcuCtxRefIdx;
constexpr uint32_t kRunEndPB = kAvcuCabacContextSlots;

// The low 8 bits read as signed, clipped to 0..51.
int32_t ClipSliceQp(int SliceQPY) {
    // The cast comes before the clip, so only the low byte counts: 60 gives 51, 200 reads as -56
    // and gives 0, and 300 wraps to 44.
    const int32_t qp = static_cast<int8_t>(static_cast<uint8_t>(SliceQPY & 0xFF));
    return qp < 0 ? 0 : (qp > 51 ? 51 : qp);
}

int ClampInitIdc(int cabac_init_idc) { return cabac_init_idc < 0 ? 0 : (cabac_init_idc > 2 ? 2 : cabac_init_idc); }

// Fills slots first to end - 1; `end` itself is not written. The same slot number indexes the (m,
// n) table and the contexts.
void InitOneByOne(int32_t qp, int column, uint32_t first, uint32_t end, AvcuCabacContexts* contexts) {
    const int8_t (*mn)[2] = kAvcuCabacSlotMn.mn[column];
    for (uint32_t s = first; s < end; ++s) contexts->slot[s] = CabacContextState(qp, mn[s][0], mn[s][1]);
}

void InitRun(RunKernel run, int32_t qp, int column, uint32_t end, AvcuCabacContexts* contexts) {
    // The kernel gets a pointer to the first pair and walks on through the column, reading two
    // bytes for each slot it writes. Both arrays must therefore stay in the same slot order.
    run(qp, kAvcuCabacSlotMn.mn[column][kRunFirst], end - kRunFirst, &contexts->slot[kRunFirst]);
}

template <RunKernel Run>
void InitI(int SliceQPY, AvcuCabacContexts* contexts) {
    const int32_t qp = ClipSliceQp(SliceQPY);
    InitOneByOne(qp, kAvcuMnColumnI, kAvcuCtxMbFieldDecodingFlag, kAvcuCtxMbType + 8, contexts);
    InitOneByOne(qp, kAvcuMnColumnI, kAvcuCtxTransformSize8x8Flag, kAvcuCtxSubMbType, contexts);
    InitRun(Run, qp, kAvcuMnColumnI, kRunEndI, contexts);
}

template <RunKernel Run>
void InitP(int SliceQPY, AvcuCabacContexts* contexts, int cabac_init_idc) {
    const int32_t qp = ClipSliceQp(SliceQPY);
    // The P columns for cabac_init_idc 0, 1 and 2 follow one another from kAvcuMnColumnP. The
    // clamp keeps the index within those three for any input.
    const int column = kAvcuMnColumnP + ClampInitIdc(cabac_init_idc);
    // Takes the raw SliceQPY because the callee clips it itself. Clipping is repeatable, so both
    // paths work with the same qp.
    cabad_initialize_context(SliceQPY, kAvcuCabacSlotMn.mn[column][kAvcuCtxMbSkipFlag], &contexts->slot[kAvcuCtxMbSkipFlag]);
    InitOneByOne(qp, column, kAvcuCtxMbFieldDecodingFlag, kAvcuCtxMbType + 7, contexts);
    InitOneByOne(qp, column, kAvcuCtxTransformSize8x8Flag, kAvcuCtxSubMbType + 3, contexts);
    InitRun(Run, qp, column, kRunEndPB, contexts);
}

template <RunKernel Run>
void InitB(int SliceQPY, AvcuCabacContexts* contexts, int cabac_init_idc) {
    const int32_t qp = ClipSliceQp(SliceQPY);
    const int column = kAvcuMnColumnB + ClampInitIdc(cabac_init_idc);
    cabad_initialize_context(SliceQPY, kAvcuCabacSlotMn.mn[column][kAvcuCtxMbSkipFlag], &contexts->slot[kAvcuCtxMbSkipFlag]);
    // B needs this whole stretch, so one call runs up to kRunFirst and the kernel continues from
    // that slot without a gap.
    InitOneByOne(qp, column, kAvcuCtxMbFieldDecodingFlag, kRunFirst, contexts);
    InitRun(Run, qp, column, kRunEndPB, contexts);
}

const AvcuCabacInitKernels kPortable = {"portable", InitI<CabacInitRunPortable>, InitP<CabacInitRunPortable>,
                                        InitB<CabacInitRunPortable>};
#if defined(AVCU_X86_SIMD)
const AvcuCabacInitKernels kSsse3 = {"ssse3", InitI<CabacInitRunSsse3>, InitP<CabacInitRunSsse3>, InitB<CabacInitRunSsse3>};
const AvcuCabacInitKernels kAvx = {"avx", InitI<CabacInitRunAvx>, InitP<CabacInitRunAvx>, InitB<CabacInitRunAvx>};
// The portable build is present in either configuration, and CabacInitKernelBuilds exposes this
// list; the choice for a slice is made in CabacInitKernelsFor.
const AvcuCabacInitKernels* const kBuilds[] = {&kPortable, &kSsse3, &kAvx};
#else
const AvcuCabacInitKernels* const kBuilds[] = {&kPortable};
#endif

const AvcuCabacInitKernels* CurrentBuild() { return CabacInitKernelsFor(cpu_feature_word()); }

}  // namespace

void CabacInitRunPortable(int32_t qp, const int8_t* mn, uint32_t count, uint8_t* dest) {
    // Pairs are interleaved, m first. The AVX kernel's tail loop spells out the arithmetic: with m
    // 20, n -15 and qp 26, 520 >> 4 is 32, less 15 is 17, and 126 - 34 gives the packed state 92.
    for (uint32_t i = 0; i < count; ++i) dest[i] = CabacContextState(qp, mn[2 * i], mn[2 * i + 1]);
}

const AvcuCabacInitKernels* CabacInitKernelsFor(unsigned int feature_word) {
#if defined(AVCU_X86_SIMD)
    // Tested from the widest set down, so a word with both bits gets AVX. With neither bit set the
    // portable build is returned, so the result is never null.
    if (feature_word & CPU_FEATURE_AVX) return &kAvx;
    if (feature_word & CPU_FEATURE_SSSE3) return &kSsse3;
#else
    (void)feature_word;
#endif
    return &kPortable;
}

// The array and the builds in it have static storage: the caller frees nothing. The count follows
// the array's size, 3 with AVCU_X86_SIMD and 1 without.
const AvcuCabacInitKernels* const* CabacInitKernelBuilds(int* count) {
    *count = static_cast<int>(sizeof(kBuilds) / sizeof(kBuilds[0]));
    return kBuilds;
}

void cabad_initialize_context(int SliceQPY, const int8_t* mn, uint8_t* dest) {
    const int32_t qp = ClipSliceQp(SliceQPY);
    // Reads six bytes from `mn` and writes three slots, the number of mb_skip_flag contexts a P or
    // B slice has.
    for (int i = 0; i < 3; ++i) dest[i] = CabacContextState(qp, mn[2 * i], mn[2 * i + 1]);
}

void InitCabacContextsI(int SliceQPY, AvcuCabacContexts* contexts) { CurrentBuild()->init_i(SliceQPY, contexts); }

void InitCabacContextsP(int SliceQPY, AvcuCabacContexts* contexts, int cabac_init_idc) {
    CurrentBuild()->init_p(SliceQPY, contexts, cabac_init_idc);
}

void InitCabacContextsB(int SliceQPY, AvcuCabacContexts* contexts, int cabac_init_idc) {
    CurrentBuild()->init_b(SliceQPY, contexts, cabac_init_idc);
}
