// The builds of the decoder's kernel table, filled as a ladder: the plain forms, then each level
// replacing what it has.
#include "macroblock/decoder_kernels.h"

#include <iterator>

#include "api/output_formats.h"
#include "cabac/inverse_transforms.h"
#include "cpu/cpu.h"

namespace {

// Positional initialiser: the entries must stay in the member order of AvcuDecoderKernels. Several
// neighbouring members share one function type, such as the six edge filters, so two swapped
// entries would still compile and only the results would differ.
constexpr AvcuDecoderKernels kPlain = {"plain",
                                   CPU_FEATURE_GENERIC,
                                   InverseTransform4x4,
                                   InverseTransform4x4Quad,
                                   InverseTransform8x8,
                                   ippiInterpolateLumaBlock_H264_16u_P1R,
                                   ippiInterpolateChromaBlock_H264_16u_P2R,
                                   CombineLumaSamplesMax,
                                   CombineChromaSamplesMax,
                                   ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR,
                                   ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR,
                                   ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR,
                                   ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR,
                                   ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR,
                                   ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR,
                                   PredictIntra8x8FromEdge,
                                   PredictIntraChromaFromEdge,
                                   PackSamples8,
                                   AddIntraResidual};

#if defined(AVCU_X86_SIMD)
// Each level starts from the one below and replaces the members it has.
constexpr AvcuDecoderKernels Sse2Build() {
    // Copying the lower table first means a member left unassigned keeps the form from below. This
    // level assigns every function member, so no plain form is left from here up.
    AvcuDecoderKernels k = kPlain;
    k.name = "sse2";
    // The bits are OR-ed onto those of the table below, so a level's requirement includes that of
    // each level under it. DecoderKernelsFor relies on this.
    k.required |= CPU_FEATURE_SSE2;
    k.inverse_4x4 = InverseTransform4x4Sse2;
    k.inverse_4x4_quad = InverseTransform4x4QuadSse2;
    k.inverse_8x8 = InverseTransform8x8Sse2;
    k.interpolate_luma = ippiInterpolateLumaBlock_H264_16u_P1R_Sse2;
    k.interpolate_chroma = ippiInterpolateChromaBlock_H264_16u_P2R_Sse2;
    k.combine_luma = CombineLumaSamplesMaxSse2;
    k.combine_chroma = CombineChromaSamplesMaxSse2;
    k.deblock_luma_vertical = ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR_Sse2;
    k.deblock_luma_horizontal = ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR_Sse2;
    k.deblock_chroma_vertical = ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR_Sse2;
    k.deblock_chroma_horizontal = ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR_Sse2;
    k.deblock_chroma422_vertical = ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR_Sse2;
    k.deblock_chroma422_horizontal = ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR_Sse2;
    k.predict_intra_8x8 = PredictIntra8x8FromEdgeSse2;
    k.predict_intra_chroma = PredictIntraChromaFromEdgeSse2;
    k.pack_samples_8 = PackSamples8Sse2;
    k.add_intra_residual = AddIntraResidualSse2;
    return k;
}
constexpr AvcuDecoderKernels kSse2 = Sse2Build();

// SSSE3 (and SSE3 below it).
constexpr AvcuDecoderKernels Ssse3Build() {
    AvcuDecoderKernels k = kSse2;
    k.name = "ssse3";
    k.required |= CPU_FEATURE_SSE3 | CPU_FEATURE_SSSE3;
    // The sole function replaced here. Avx2Build does not assign it, so this form also serves the
    // sse41 and avx2 tables.
    k.predict_intra_8x8 = PredictIntra8x8FromEdgeSsse3;
    return k;
}
constexpr AvcuDecoderKernels kSsse3 = Ssse3Build();

// No function is replaced at this level: the table differs from ssse3 in name and required bits
// alone, and passes its SSE4.1 requirement on to avx2.
constexpr AvcuDecoderKernels Sse41Build() {
    AvcuDecoderKernels k = kSsse3;
    k.name = "sse41";
    k.required |= CPU_FEATURE_SSE41;
    return k;
}
constexpr AvcuDecoderKernels kSse41 = Sse41Build();

// AVX2 (SSE4.2 and AVX below it).
constexpr AvcuDecoderKernels Avx2Build() {
    // inverse_4x4, predict_intra_chroma and add_intra_residual are not assigned here and stay the
    // SSE2 forms.
    AvcuDecoderKernels k = kSse41;
    k.name = "avx2";
    k.required |= CPU_FEATURE_SSE42 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2;
    k.inverse_4x4_quad = InverseTransform4x4QuadAvx2;
    k.inverse_8x8 = InverseTransform8x8Avx2;
    k.pack_samples_8 = PackSamples8Avx2;
    k.combine_luma = CombineLumaSamplesMaxAvx2;
    k.combine_chroma = CombineChromaSamplesMaxAvx2;
    k.interpolate_luma = ippiInterpolateLumaBlock_H264_16u_P1R_Avx2;
    k.interpolate_chroma = ippiInterpolateChromaBlock_H264_16u_P2R_Avx2;
    k.deblock_luma_vertical = ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR_Avx2;
    k.deblock_luma_horizontal = ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR_Avx2;
    k.deblock_chroma_vertical = ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR_Avx2;
    k.deblock_chroma_horizontal = ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR_Avx2;
    k.deblock_chroma422_vertical = ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR_Avx2;
    k.deblock_chroma422_horizontal = ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR_Avx2;
    return k;
}
constexpr AvcuDecoderKernels kAvx2 = Avx2Build();

// Ascending order is a rule here, as the selection loop keeps the last match.
const AvcuDecoderKernels* const kBuilds[] = {&kPlain, &kSse2, &kSsse3, &kSse41, &kAvx2};
#else
const AvcuDecoderKernels* const kBuilds[] = {&kPlain};
#endif

}  // namespace

const AvcuDecoderKernels* DecoderKernelsFor(unsigned int feature_word) {
    // Plain is the result even when no entry matches, so the return value is never null.
    const AvcuDecoderKernels* chosen = &kPlain;
    for (const AvcuDecoderKernels* build : kBuilds) {
        // The scan has no early exit, so the highest matching level wins. A word with the SSE2,
        // SSE3 and SSSE3 bits, plus those of the plain build, passes the first three entries,
        // fails sse41 and avx2, and yields ssse3.
        if ((build->required & feature_word) == build->required) chosen = build;
    }
    return chosen;
}

// The same object as the first entry of kBuilds, so the two addresses compare equal.
const AvcuDecoderKernels* PlainDecoderKernels() { return &kPlain; }

const AvcuDecoderKernels* const* DecoderKernelBuilds(int* count) {
    *count = static_cast<int>(std::size(kBuilds));
    // The array and its tables have static storage, so the caller frees nothing. `count` must
    // point to an int; it becomes 5 with AVCU_X86_SIMD and 1 without.
    return kBuilds;
}
