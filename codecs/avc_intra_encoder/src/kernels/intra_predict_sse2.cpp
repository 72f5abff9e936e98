// SSE2 members of the intra predictors: vectors of the reference line joined by byte shifts and OR,
// lanes reversed by word shuffles.
#include "kernels/intra_predict_body.h"
#include "kernels/vector_ops.h"

namespace {

using Pass2 = LumaVector<Sse2Ops, Rows16>;
using Pass1 = LumaVector<Sse2Ops, Rows8>;

}  // namespace

#define KELVAR_DEFINE_LUMA(mode, SET, Method)                                                                         \
    void pass2_predict_8x8_##mode##_##SET(uint16_t* block, const uint16_t* edge) { Pass2::Method(block, edge); } \
    void pass1_predict_8x8_##mode##_8bit_##SET(uint8_t* block, const uint16_t* edge) { Pass1::Method(block, edge); }
KELVAR_DEFINE_LUMA(v, SSE2, V)
KELVAR_DEFINE_LUMA(h, SSE2, H)
KELVAR_DEFINE_LUMA(dc, SSE2, Dc)
KELVAR_DEFINE_LUMA(ddl, SSE2, Ddl)
KELVAR_DEFINE_LUMA(ddr, SSE2, Ddr)
KELVAR_DEFINE_LUMA(vr, SSE2, Vr)
KELVAR_DEFINE_LUMA(hd, SSE2, Hd)
KELVAR_DEFINE_LUMA(vl, SSE2, Vl)
KELVAR_DEFINE_LUMA(hu, SSE2, Hu)
KELVAR_DEFINE_LUMA(dc_top, SSE2, DcTop)
KELVAR_DEFINE_LUMA(dc_left, SSE2, DcLeft)
KELVAR_DEFINE_LUMA(dc_512, SSE2, DcMid)

#define KELVAR_DEFINE_CHROMA(format, H, mode, SET, slot)                                                           \
    void pass2_predict_##format##_##mode##_##SET(uint16_t* destination, const uint16_t* edgeCb, const uint16_t* edgeCr) { \
        ChromaVector<H>::Predict<slot>(destination, edgeCb, edgeCr);                                               \
    }
KELVAR_DEFINE_CHROMA(c420, 8, dc, SSE2, 0)
KELVAR_DEFINE_CHROMA(c420, 8, h, SSE2, 1)
KELVAR_DEFINE_CHROMA(c420, 8, v, SSE2, 2)
KELVAR_DEFINE_CHROMA(c420, 8, p, SSE2, 3)
KELVAR_DEFINE_CHROMA(c420, 8, dc_top, SSE2, 4)
KELVAR_DEFINE_CHROMA(c420, 8, dc_left, SSE2, 5)
KELVAR_DEFINE_CHROMA(c420, 8, dc_512, SSE2, 6)
KELVAR_DEFINE_CHROMA(c422, 16, dc, SSE2, 0)
KELVAR_DEFINE_CHROMA(c422, 16, h, SSE2, 1)
KELVAR_DEFINE_CHROMA(c422, 16, v, SSE2, 2)
KELVAR_DEFINE_CHROMA(c422, 16, p, SSE2, 3)
KELVAR_DEFINE_CHROMA(c422, 16, dc_top, SSE2, 4)
KELVAR_DEFINE_CHROMA(c422, 16, dc_left, SSE2, 5)
KELVAR_DEFINE_CHROMA(c422, 16, dc_512, SSE2, 6)

void FilterLumaEdge8x8_SSE2(const uint16_t* block, int32_t flags, uint16_t* edge) {
    FilterLumaEdgeVector<Sse2Ops>(block, flags, edge);
}
