// The builds of the decoder's kernel table, filled as a ladder: the plain forms, then each level
// replacing what it has.
#include "macroblock/decoder_kernels.h"

#include <iterator>

#include "api/output_formats.h"
#include "cabac/inverse_transforms.h"
#include "cpu/cpu.h"

namespace {

const AvcuDecoderKernels kPlain = {"plain",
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
                                   PackSamples8};

#if defined(AVCU_X86_SIMD)
const AvcuDecoderKernels kSse2 = {"sse2",
                                  CPU_FEATURE_GENERIC | CPU_FEATURE_SSE2,
                                  InverseTransform4x4Sse2,
                                  InverseTransform4x4QuadSse2,
                                  InverseTransform8x8Sse2,
                                  ippiInterpolateLumaBlock_H264_16u_P1R_Sse2,
                                  ippiInterpolateChromaBlock_H264_16u_P2R_Sse2,
                                  CombineLumaSamplesMaxSse2,
                                  CombineChromaSamplesMaxSse2,
                                  ippiFilterDeblockingLumaVerEdge_H264_16u_C1IR_Sse2,
                                  ippiFilterDeblockingLumaHorEdge_H264_16u_C1IR_Sse2,
                                  ippiFilterDeblockingChromaVerEdge_H264_16u_C1IR_Sse2,
                                  ippiFilterDeblockingChromaHorEdge_H264_16u_C1IR_Sse2,
                                  ippiFilterDeblockingChroma422VerEdge_H264_16u_C1IR_Sse2,
                                  ippiFilterDeblockingChroma422HorEdge_H264_16u_C1IR_Sse2,
                                  PredictIntra8x8FromEdgeSse2,
                                  PredictIntraChromaFromEdgeSse2,
                                  PackSamples8Sse2};
const AvcuDecoderKernels* const kBuilds[] = {&kPlain, &kSse2};
#else
const AvcuDecoderKernels* const kBuilds[] = {&kPlain};
#endif

}  // namespace

const AvcuDecoderKernels* DecoderKernelsFor(unsigned int feature_word) {
    const AvcuDecoderKernels* chosen = &kPlain;
    for (const AvcuDecoderKernels* build : kBuilds) {
        if ((build->required & feature_word) == build->required) chosen = build;
    }
    return chosen;
}

const AvcuDecoderKernels* PlainDecoderKernels() { return &kPlain; }

const AvcuDecoderKernels* const* DecoderKernelBuilds(int* count) {
    *count = static_cast<int>(std::size(kBuilds));
    return kBuilds;
}
