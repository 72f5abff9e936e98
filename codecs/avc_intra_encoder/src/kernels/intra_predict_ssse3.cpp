// SSSE3 members of the intra predictors: vectors of the reference line joined by palignr, lanes
// reversed by pshufb. Results equal the SSE2 members'.
#include "kernels/intra_predict_body.h"
#include "kernels/vector_ops.h"

namespace {

using Pass2 = LumaVector<Ssse3Ops, Rows16>;
using Pass1 = LumaVector<Ssse3Ops, Rows8>;

}  // namespace

#define KELVAR_DEFINE_LUMA(mode, SET, Method)                                                                         \
    void pass2_predict_8x8_##mode##_##SET(uint16_t* block, const uint16_t* edge) { Pass2::Method(block, edge); } \
    void pass1_predict_8x8_##mode##_8bit_##SET(uint8_t* block, const uint16_t* edge) { Pass1::Method(block, edge); }
KELVAR_DEFINE_LUMA(v, SSSE3, V)
KELVAR_DEFINE_LUMA(h, SSSE3, H)
KELVAR_DEFINE_LUMA(dc, SSSE3, Dc)
KELVAR_DEFINE_LUMA(ddl, SSSE3, Ddl)
KELVAR_DEFINE_LUMA(ddr, SSSE3, Ddr)
KELVAR_DEFINE_LUMA(vr, SSSE3, Vr)
KELVAR_DEFINE_LUMA(hd, SSSE3, Hd)
KELVAR_DEFINE_LUMA(vl, SSSE3, Vl)
KELVAR_DEFINE_LUMA(hu, SSSE3, Hu)
KELVAR_DEFINE_LUMA(dc_top, SSSE3, DcTop)
KELVAR_DEFINE_LUMA(dc_left, SSSE3, DcLeft)
KELVAR_DEFINE_LUMA(dc_512, SSSE3, DcMid)

#define KELVAR_DEFINE_CHROMA(format, H, mode, SET, slot)                                                           \
    void pass2_predict_##format##_##mode##_##SET(uint16_t* destination, const uint16_t* edgeCb, const uint16_t* edgeCr) { \
        ChromaVector<H>::Predict<slot>(destination, edgeCb, edgeCr);                                               \
    }
KELVAR_DEFINE_CHROMA(c420, 8, dc, SSSE3, 0)
KELVAR_DEFINE_CHROMA(c420, 8, h, SSSE3, 1)
KELVAR_DEFINE_CHROMA(c420, 8, v, SSSE3, 2)
KELVAR_DEFINE_CHROMA(c420, 8, p, SSSE3, 3)
KELVAR_DEFINE_CHROMA(c420, 8, dc_top, SSSE3, 4)
KELVAR_DEFINE_CHROMA(c420, 8, dc_left, SSSE3, 5)
KELVAR_DEFINE_CHROMA(c420, 8, dc_512, SSSE3, 6)
KELVAR_DEFINE_CHROMA(c422, 16, dc, SSSE3, 0)
KELVAR_DEFINE_CHROMA(c422, 16, h, SSSE3, 1)
KELVAR_DEFINE_CHROMA(c422, 16, v, SSSE3, 2)
KELVAR_DEFINE_CHROMA(c422, 16, p, SSSE3, 3)
KELVAR_DEFINE_CHROMA(c422, 16, dc_top, SSSE3, 4)
KELVAR_DEFINE_CHROMA(c422, 16, dc_left, SSSE3, 5)
KELVAR_DEFINE_CHROMA(c422, 16, dc_512, SSSE3, 6)

void FilterLumaEdge8x8_SSSE3(const uint16_t* block, int32_t flags, uint16_t* edge) {
    FilterLumaEdgeVector<Ssse3Ops>(block, flags, edge);
}
