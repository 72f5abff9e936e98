// What the thumbnail library's build of the AVC decoder adds to the decoder's API: the version and
// error-code queries, and plain (C-linkage) entries named after some of the decoder's kernels that
// pass straight on to them. The decoder itself is linked in whole, so its API is exported as is.
#include <cstdint>

#include "avcu/avcu_decoder.h"
#include "galdor/avc_decoder_exports.h"
#include "inter/combine_kernels.h"
#include "macroblock/macroblock.h"
#include "macroblock/prediction_context.h"
#include "reconstruction/reconstruction_services.h"

extern "C" uint32_t avcuGetDecVer(uint8_t* version)
{
    if (version == nullptr) {
        return AVCU_ERR_NULL;
    }
    version[0] = 1;
    version[1] = 0;
    version[2] = 0;
    version[3] = 12;
    return AVCU_OK;
}

extern "C" uint32_t avcuGetDecErrCode(const AvcuDecoder* decoder)
{
    return decoder == nullptr ? static_cast<uint32_t>(AVCU_ERR_NULL) : avcuGetErrorCode(decoder);
}

uint32_t ChromaCodeOfLists(bool topL1, bool bottomL1)
{
    // The 16x8 macroblock types whose partitions each use one list: L0/L0, L0/L1, L1/L0, L1/L1.
    return topL1 ? (bottomL1 ? 41u : 37u) : (bottomL1 ? 25u : 21u);
}

// C-linkage names beside the decoder's own (C++) kernels of the same names.
namespace galdor_exports {

extern "C" {

int32_t CombineChromaSamples_LX_16x8_8bit(const int16_t* residual, const uint16_t* pred, int32_t step, uint16_t* dst)
{
    return ::CombineChromaSamples_LX_16x8_8bit(residual, pred, step, dst);
}

int32_t CombineChromaSamples_LX_16x8_10bit(const int16_t* residual, const uint16_t* pred, int32_t step, uint16_t* dst)
{
    return ::CombineChromaSamples_LX_16x8_10bit(residual, pred, step, dst);
}

int32_t CombineChromaSamples_Bi_16x16_8bit(const int16_t* residual, const uint16_t* pred0, const uint16_t* pred1,
                                           int32_t step, uint16_t* dst)
{
    return ::CombineChromaSamples_Bi_16x16_8bit(residual, pred0, pred1, step, dst);
}

int32_t CombineChromaSamples_Bi_16x8_8bit(const int16_t* residual, const uint16_t* pred0, const uint16_t* pred1,
                                          int32_t step, uint16_t* dst)
{
    return ::CombineChromaSamples_Bi_16x8_8bit(residual, pred0, pred1, step, dst);
}

int32_t CombineChromaSamples_Bi_16x16_10bit(const int16_t* residual, const uint16_t* pred0, const uint16_t* pred1,
                                            int32_t step, uint16_t* dst)
{
    return ::CombineChromaSamples_Bi_16x16_10bit(residual, pred0, pred1, step, dst);
}

int32_t CombineChromaSamples_Bi_16x8_10bit(const int16_t* residual, const uint16_t* pred0, const uint16_t* pred1,
                                           int32_t step, uint16_t* dst)
{
    return ::CombineChromaSamples_Bi_16x8_10bit(residual, pred0, pred1, step, dst);
}

void DecodeInterPredictionSamplesChroma_LX_LX_16x8_422_16u(AvcuPredictionContext* context)
{
    // Partition 0 is the top 8x8 quadrant pair (quadrant 0), partition 1 the bottom (quadrant 2).
    const AvcuMacroblock* mb = context->mb;
    switch (ChromaCodeOfLists(mb->pred_flag_l0[0] == 0, mb->pred_flag_l0[2] == 0)) {
    case 21:
        DecodeInterPredictionSamplesChroma_B_L0_L0_16x8_422_16u(context);
        break;
    case 25:
        DecodeInterPredictionSamplesChroma_B_L0_L1_16x8_422_16u(context);
        break;
    case 37:
        DecodeInterPredictionSamplesChroma_B_L1_L0_16x8_422_16u(context);
        break;
    default:
        DecodeInterPredictionSamplesChroma_B_L1_L1_16x8_422_16u(context);
        break;
    }
}

}  // extern "C"

}  // namespace galdor_exports
