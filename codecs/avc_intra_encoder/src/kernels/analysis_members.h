// The analysis members of a vector build, defined for the build that includes this file:
// KELVAR_SET is the name suffix (SSE2, SSSE3), SetOps its operations (kernels/vector_ops.h) and
// SetFilter its luma edge filter. Included once by each build's file after kernels/analysis_body.h.

namespace {
using Members = Analysis<SetOps>;
}  // namespace

// Two levels are needed because an operand of ## is not macro-expanded: the outer macro expands
// KELVAR_SET first, then the inner one pastes its value. With KELVAR_SET as SSE2,
// KELVAR_NAME(chroma4x4hadmard, KELVAR_SET) becomes chroma4x4hadmard_SSE2; a single level would
// end the name in _KELVAR_SET.
#define KELVAR_NAME(prefix, SET) KELVAR_NAME_(prefix, SET)
#define KELVAR_NAME_(prefix, SET) prefix##_##SET

// The members below are plain functions that forward to the static members of Members. They have
// external linkage, so the suffix is what keeps the SSE2 and SSSE3 definitions apart at link time.
// Each signature has to match its pointer type in analysis_kernels.h, or the table at the end no
// longer compiles.
void KELVAR_NAME(luma8x8hadamard_orig, KELVAR_SET)(const uint8_t* source, int32_t* textureLevel, int32_t* spreadLevel,
                                                   int16_t* coefficients) {
    Members::LumaHadamard(source, textureLevel, spreadLevel, coefficients);
}
// The format stays a run-time argument here, whereas the chroma cost and prediction members fix
// their row count (8 or 16) as a template argument.
int32_t KELVAR_NAME(chroma4x4hadmard, KELVAR_SET)(const uint8_t* source, int16_t* coefficients, int32_t is422) {
    return Members::ChromaHadamard(source, coefficients, is422);
}
// SetFilter is passed as a template argument, so the filter is bound at compile time instead of
// through a pointer per call. This is why the including file has to declare it constexpr.
void KELVAR_NAME(pass1_getLumaEdge8bit, KELVAR_SET)(const EncSlice* slice, int32_t block, uint16_t* edge,
                                                    int32_t availability) {
    Members::LumaEdge8bit<SetFilter>(slice, block, edge, availability);
}
// Takes the same SetFilter as the 8-bit member but fills the LumaEdge6bit record, edge bytes plus
// T3 and T2 runs, which is the input of the twelve luma cost members.
void KELVAR_NAME(pass1_getLumaEdge6bit, KELVAR_SET)(const EncSlice* slice, int32_t block, LumaEdge6bit* edge,
                                                    int32_t availability) {
    Members::LumaEdge6<SetFilter>(slice, block, edge, availability);
}

// `mode` only shapes the function name; `slot` picks the LumaCost instantiation and must be a
// constant. Nothing checks that the two agree.
#define KELVAR_LUMA_COST(mode, slot) \
    int32_t KELVAR_NAME(pass1_predict_8x8_##mode##_6bit, KELVAR_SET)(const int16_t* s, const LumaEdge6bit* e) { \
        return Members::LumaCost<slot>(s, e);                                                                     \
    }
// The slot numbers follow the order of pass1_predict_8x8_6bit in the table below, so entry i has
// to be the member built with slot i. For example dc_top is slot 9 and the tenth entry.
// Predict6bit in analysis_shared.h uses the same numbering: 9 averages edge bytes 8..15, 10
// averages bytes 0..7 and 11 is the constant 32. Reordering one list means reordering the others.
KELVAR_LUMA_COST(v, 0)
KELVAR_LUMA_COST(h, 1)
KELVAR_LUMA_COST(dc, 2)
KELVAR_LUMA_COST(ddl, 3)
KELVAR_LUMA_COST(ddr, 4)
KELVAR_LUMA_COST(vr, 5)
KELVAR_LUMA_COST(hd, 6)
KELVAR_LUMA_COST(vl, 7)
KELVAR_LUMA_COST(hu, 8)
KELVAR_LUMA_COST(dc_top, 9)
KELVAR_LUMA_COST(dc_left, 10)
KELVAR_LUMA_COST(dc_512, 11)

#define KELVAR_CHROMA(format, rows, mode, slot)                                                                  \
    uint32_t KELVAR_NAME(pass1_hadamard_##format##_##mode, KELVAR_SET)(const int16_t* c, const uint8_t* cb,     \
                                                                       const uint8_t* cr) {                     \
        return Members::ChromaCost<rows, slot>(c, cb, cr);                                                      \
    }                                                                                                           \
    void KELVAR_NAME(pass1_pred_##format##_##mode, KELVAR_SET)(uint8_t* p, const uint8_t* cb, const uint8_t* cr) { \
        Members::ChromaPredict<rows, slot>(p, cb, cr);                                                          \
    }
#define KELVAR_CHROMA_FORMAT(format, rows)                                                                        \
    KELVAR_CHROMA(format, rows, dc, 0)                                                                            \
    KELVAR_CHROMA(format, rows, h, 1)                                                                             \
    KELVAR_CHROMA(format, rows, v, 2)                                                                             \
    KELVAR_CHROMA(format, rows, p, 3)                                                                             \
    KELVAR_CHROMA(format, rows, dc_top, 4) KELVAR_CHROMA(format, rows, dc_left, 5) KELVAR_CHROMA(format, rows, dc_512, 6)
KELVAR_CHROMA_FORMAT(c420, 8)
KELVAR_CHROMA_FORMAT(c422, 16)

#define KELVAR_SLOTS(prefix, suffix)                                                                            \
    {KELVAR_NAME(prefix##_dc##suffix, KELVAR_SET), KELVAR_NAME(prefix##_h##suffix, KELVAR_SET),                  \
     KELVAR_NAME(prefix##_v##suffix, KELVAR_SET), KELVAR_NAME(prefix##_p##suffix, KELVAR_SET),                   \
     KELVAR_NAME(prefix##_dc_top##suffix, KELVAR_SET), KELVAR_NAME(prefix##_dc_left##suffix, KELVAR_SET),        \
     KELVAR_NAME(prefix##_dc_512##suffix, KELVAR_SET)}

const AnalysisKernels KELVAR_NAME(kAnalysisKernels, KELVAR_SET) = {
    KELVAR_NAME(luma8x8hadamard_orig, KELVAR_SET),
    KELVAR_NAME(chroma4x4hadmard, KELVAR_SET),
    KELVAR_NAME(pass1_getLumaEdge8bit, KELVAR_SET),
    KELVAR_NAME(pass1_getLumaEdge6bit, KELVAR_SET),
    {KELVAR_NAME(pass1_predict_8x8_v_6bit, KELVAR_SET), KELVAR_NAME(pass1_predict_8x8_h_6bit, KELVAR_SET),
     KELVAR_NAME(pass1_predict_8x8_dc_6bit, KELVAR_SET), KELVAR_NAME(pass1_predict_8x8_ddl_6bit, KELVAR_SET),
     KELVAR_NAME(pass1_predict_8x8_ddr_6bit, KELVAR_SET), KELVAR_NAME(pass1_predict_8x8_vr_6bit, KELVAR_SET),
     KELVAR_NAME(pass1_predict_8x8_hd_6bit, KELVAR_SET), KELVAR_NAME(pass1_predict_8x8_vl_6bit, KELVAR_SET),
     KELVAR_NAME(pass1_predict_8x8_hu_6bit, KELVAR_SET), KELVAR_NAME(pass1_predict_8x8_dc_top_6bit, KELVAR_SET),
     KELVAR_NAME(pass1_predict_8x8_dc_left_6bit, KELVAR_SET), KELVAR_NAME(pass1_predict_8x8_dc_512_6bit, KELVAR_SET)},
    KELVAR_SLOTS(pass1_hadamard_c420, ),
    KELVAR_SLOTS(pass1_hadamard_c422, ),
    KELVAR_SLOTS(pass1_pred_c420, ),
    KELVAR_SLOTS(pass1_pred_c422, ),
};

#undef KELVAR_NAME
#undef KELVAR_NAME_
#undef KELVAR_LUMA_COST
#undef KELVAR_CHROMA
#undef KELVAR_CHROMA_FORMAT
#undef KELVAR_SLOTS
