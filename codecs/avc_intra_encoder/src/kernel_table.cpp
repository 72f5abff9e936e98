// The kernel table of a slice record: one build for the whole table, SSSE3 when the processor has
// it, else SSE2; the slice coders of the picture structure and entropy coder; the chroma
// predictors and chroma mode costs of the format; the 4:2:0 conversion kernels by raster, left
// empty for 4:2:2 formats, which never run them.
#include <algorithm>

#include "analysis_pass.h"
#include "cpu/cpu.h"
#include "enc_records.h"
#include "kernels/conversion_stages.h"
#include "kernels/fetch_kernels.h"
#include "kernels/kernel_builds.h"
#include "slice_coder.h"

namespace kelvar {

// The slice's height and interlaced flag are read here, so both have to be set before the call; a
// later change of either needs another fill, since the chosen pointers do not follow it.
void FillKernelTable(EncSlice* slice, int32_t is420, unsigned int featureWord) {
    const bool ssse3 = (featureWord & CPU_FEATURE_SSSE3) != 0;
    const bool tall = slice->height == 1088;
    EncKernels& k = slice->kernels;
    // Starting from a fresh record keeps a refilled slice from holding on to pointers of its
    // previous format: the conversion slots at the end are assigned only when is420 is nonzero.
    k = EncKernels{};
    k.build = ssse3 ? "ssse3" : "sse2";
    if (slice->interlaced) {
        k.detect = pass1_detect_one_slice_MBAFF;
        k.pass1Slice = is420 ? pass1_encode_one_slice_MBAFF_CABAC : pass1_encode_one_slice_MBAFF_CAVLC;
        k.pass2Slice = is420 ? pass2_encode_one_slice_MBAFF_CABAC : pass2_encode_one_slice_MBAFF_CAVLC;
    } else {
        k.detect = pass1_detect_one_slice_NOMBAFF;
        k.pass1Slice = is420 ? pass1_encode_one_slice_NOMBAFF_CABAC : pass1_encode_one_slice_NOMBAFF_CAVLC;
        k.pass2Slice = is420 ? pass2_encode_one_slice_CABAC : pass2_encode_one_slice_CAVLC;
    }
    k.pass1_encode_one_macroblock = ssse3 ? pass1_encode_one_macroblock_SSSE3 : pass1_encode_one_macroblock_SSE2;
    k.pass2_encode_one_macroblock = ssse3 ? pass2_encode_one_macroblock_SSSE3 : pass2_encode_one_macroblock_SSE2;
    k.pass1_GetOrigAndNeighbour = ssse3 ? pass1_GetOrigAndNeighbour_SSSE3 : pass1_GetOrigAndNeighbour_SSE2;
    // The same feature word drives this lookup and the choices above. A different word here could
    // pair the macroblock coders of one instruction set with the predictors of another.
    const KelvarKernelBuild& build = KelvarKernelBuildFor(featureWord);
    for (int slot = 0; slot < 12; ++slot) {
        k.pass1_predict_8x8_8bit[slot] = build.pass1_predict_8x8_8bit[slot];
        k.pass2_predict_8x8[slot] = build.pass2_predict_8x8[slot];
    }
    for (int slot = 0; slot < 7; ++slot)
        k.pass2_predict_c[slot] = is420 == 1 ? build.pass2_predict_c420[slot] : build.pass2_predict_c422[slot];
    k.scans = build.scans;
    // The pointer is followed without a check, so a build has to carry an analysis table.
    const AnalysisKernels& a = *build.analysis;
    k.luma8x8hadamard_orig = a.luma8x8hadamard_orig;
    k.chroma4x4hadmard = a.chroma4x4hadmard;
    k.pass1_getLumaEdge8bit = a.pass1_getLumaEdge8bit;
    k.pass1_getLumaEdge6bit = a.pass1_getLumaEdge6bit;
    // Slot numbers carry over unchanged: entry s of the slice's table is entry s of the build's
    // table.
    std::copy(a.pass1_predict_8x8_6bit, a.pass1_predict_8x8_6bit + 12, k.pass1_predict_8x8_6bit);
    const bool format420 = is420 == 1;
    std::copy_n(format420 ? a.pass1_hadamard_c420 : a.pass1_hadamard_c422, 7, k.pass1_hadamard_c);
    std::copy_n(format420 ? a.pass1_pred_c420 : a.pass1_pred_c422, 7, k.pass1_pred_c);
    if (is420) {
        k.hfilterY = ssse3 ? HFilterY_SSSE3 : HFilterY_SSE2;
        k.hfilterC = ssse3 ? HFilterC_SSSE3 : HFilterC_SSE2;
        // Height alone picks the raster, so a progressive slice of 1088 lines gets the 1080i
        // kernels too.
        if (tall) {
            k.dub420 = ssse3 ? Dub1080i_422To420_SSSE3 : Dub1080i_422To420_SSE2;
            k.pic420 = ssse3 ? Pic1080i_422To420_SSSE3 : Pic1080i_422To420_SSE2;
        } else {
            k.dub420 = ssse3 ? Dub720p_422To420_SSSE3 : Dub720p_422To420_SSE2;
            k.pic420 = ssse3 ? Pic720p_422To420_SSSE3 : Pic720p_422To420_SSE2;
        }
    }
}

}  // namespace kelvar

// Looks up the processor's features for the caller; a fill for a chosen feature word has to go
// through FillKernelTable.
extern "C" void init_fun_slice(EncSlice* slice, int32_t is420) { kelvar::FillKernelTable(slice, is420, cpu_feature_word()); }
