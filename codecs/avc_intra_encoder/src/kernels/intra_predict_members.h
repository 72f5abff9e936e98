// The predictor members of a vector build, defined for the build that includes this file:
// KELVAR_SET is the name suffix (SSE2, SSSE3), SetOps its operations (kernels/vector_ops.h).
// Included once by each build's file after kernels/intra_predict_body.h.

namespace {

using Pass2 = LumaVector<SetOps, Rows16>;
using Pass1 = LumaVector<SetOps, Rows8>;

}  // namespace

// Two levels are needed because arguments next to ## are not expanded: the outer macro replaces
// KELVAR_SET by SSE2 or SSSE3 first, where a single level would define functions whose names end
// in KELVAR_SET.
#define KELVAR_DEFINE_LUMA(mode, SET, Method) KELVAR_DEFINE_LUMA_(mode, SET, Method)
// Each use defines the pair of one slot, both forwarding to the same method name, the coding
// pass's over Rows16 and the analysis pass's over Rows8. For v under SSE2 these are
// pass2_predict_8x8_v_SSE2 and pass1_predict_8x8_v_8bit_SSE2. The suffix keeps the external names
// of the two builds apart.
#define KELVAR_DEFINE_LUMA_(mode, SET, Method)                                                                         \
    void pass2_predict_8x8_##mode##_##SET(uint16_t* block, const uint16_t* edge) { Pass2::Method(block, edge); } \
    void pass1_predict_8x8_##mode##_8bit_##SET(uint8_t* block, const uint16_t* edge) { Pass1::Method(block, edge); }
// The first argument must be spelled as in KELVAR_LUMA_PREDICTORS, which declares these functions
// and orders the kernel tables. The order of the lines here does not affect the slots, but a mode
// left out leaves a table entry unresolved at link time.
KELVAR_DEFINE_LUMA(v, KELVAR_SET, V)
KELVAR_DEFINE_LUMA(h, KELVAR_SET, H)
KELVAR_DEFINE_LUMA(dc, KELVAR_SET, Dc)
KELVAR_DEFINE_LUMA(ddl, KELVAR_SET, Ddl)
KELVAR_DEFINE_LUMA(ddr, KELVAR_SET, Ddr)
KELVAR_DEFINE_LUMA(vr, KELVAR_SET, Vr)
KELVAR_DEFINE_LUMA(hd, KELVAR_SET, Hd)
KELVAR_DEFINE_LUMA(vl, KELVAR_SET, Vl)
KELVAR_DEFINE_LUMA(hu, KELVAR_SET, Hu)
KELVAR_DEFINE_LUMA(dc_top, KELVAR_SET, DcTop)
KELVAR_DEFINE_LUMA(dc_left, KELVAR_SET, DcLeft)
KELVAR_DEFINE_LUMA(dc_512, KELVAR_SET, DcMid)

#define KELVAR_DEFINE_CHROMA(format, H, mode, SET, slot) KELVAR_DEFINE_CHROMA_(format, H, mode, SET, slot)
#define KELVAR_DEFINE_CHROMA_(format, H, mode, SET, slot)                                                           \
    void pass2_predict_##format##_##mode##_##SET(uint16_t* destination, const uint16_t* edgeCb, const uint16_t* edgeCr) { \
        ChromaVector<H>::Predict<slot>(destination, edgeCb, edgeCr);                                               \
    }
KELVAR_DEFINE_CHROMA(c420, 8, dc, KELVAR_SET, 0)
KELVAR_DEFINE_CHROMA(c420, 8, h, KELVAR_SET, 1)
KELVAR_DEFINE_CHROMA(c420, 8, v, KELVAR_SET, 2)
KELVAR_DEFINE_CHROMA(c420, 8, p, KELVAR_SET, 3)
KELVAR_DEFINE_CHROMA(c420, 8, dc_top, KELVAR_SET, 4)
KELVAR_DEFINE_CHROMA(c420, 8, dc_left, KELVAR_SET, 5)
KELVAR_DEFINE_CHROMA(c420, 8, dc_512, KELVAR_SET, 6)
KELVAR_DEFINE_CHROMA(c422, 16, dc, KELVAR_SET, 0)
KELVAR_DEFINE_CHROMA(c422, 16, h, KELVAR_SET, 1)
KELVAR_DEFINE_CHROMA(c422, 16, v, KELVAR_SET, 2)
KELVAR_DEFINE_CHROMA(c422, 16, p, KELVAR_SET, 3)
KELVAR_DEFINE_CHROMA(c422, 16, dc_top, KELVAR_SET, 4)
KELVAR_DEFINE_CHROMA(c422, 16, dc_left, KELVAR_SET, 5)
KELVAR_DEFINE_CHROMA(c422, 16, dc_512, KELVAR_SET, 6)

#undef KELVAR_DEFINE_LUMA
#undef KELVAR_DEFINE_LUMA_
#undef KELVAR_DEFINE_CHROMA
#undef KELVAR_DEFINE_CHROMA_
