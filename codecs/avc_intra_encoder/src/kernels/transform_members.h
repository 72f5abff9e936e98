// The transform members that both vector builds have, defined for the build that includes this
// file: KELVAR_SET is the name suffix (SSE2, SSSE3), SetOps its operations (kernels/vector_ops.h).
// Included once by each build's file after kernels/transform_body.h.
#define KELVAR_JOIN2(a, b) a##_##b
// The extra macro level lets KELVAR_SET expand before ## pastes: with KELVAR_SET defined as SSE2,
// KELVAR_NAME(pass1_quant_8x8, KELVAR_SET) gives pass1_quant_8x8_SSE2. Pasting in one step would
// leave the literal suffix KELVAR_SET in both builds, and their names would collide.
#define KELVAR_NAME(a, b) KELVAR_JOIN2(a, b)

void KELVAR_NAME(pass1_sub8x8_dct, KELVAR_SET)(int16_t* levels, const uint8_t* source, const uint8_t* prediction) {
    Pass1SubDct8x8(levels, source, prediction);
}
void KELVAR_NAME(pass1_quant_8x8, KELVAR_SET)(int16_t* levels, int32_t per, const int32_t* factors, const int32_t* offsets) {
    // SetOps is declared only after transform_body.h has been included, so a kernel there gets the
    // build's operations as a template argument. The sizes are those of four 8x8 blocks, 256
    // levels, and of one, 64.
    Pass1Quant<SetOps>(levels, 4 * 64, 64, per + 14, factors, offsets);
}
void KELVAR_NAME(pass1_sub4x4_dct_and_quant, KELVAR_SET)(int16_t* levels, const uint8_t* source, const uint8_t* prediction,
                                                       int16_t* dc, int32_t per, const int32_t* factors,
                                                       const int32_t* offsets, int32_t is422) {
    Pass1SubDctQuant4x4<SetOps>(levels, source, prediction, dc, per, factors, offsets, is422);
}
// dc is the only writable argument, so the results replace the input terms in place.
void KELVAR_NAME(pass1_DCTransAndQuant420, KELVAR_SET)(int16_t* dc, int32_t per, int32_t factor, int32_t offset) {
    Pass1Dc420<SetOps>(dc, per, factor, offset);
}
void KELVAR_NAME(pass1_DCTransAndQuant422, KELVAR_SET)(int16_t* dc, int32_t per, int32_t factor, int32_t offset) {
    Pass1Dc422<SetOps>(dc, per, factor, offset);
}

void KELVAR_NAME(pass2_add8x8_idct, KELVAR_SET)(uint16_t* block, const int32_t* coefficients) {
    AddIdct8x8(block, coefficients);
}
void KELVAR_NAME(pass2_sub4x4_dct, KELVAR_SET)(int32_t* coefficients, const uint16_t* source, const uint16_t* prediction,
                                             int32_t* dc, int32_t is422) {
    Pass2SubDct4x4(coefficients, source, prediction, dc, is422);
}
void KELVAR_NAME(pass2_quant_and_dequant_4x4, KELVAR_SET)(int32_t* coefficients, int16_t* levels, int32_t per,
                                                        const int32_t* matrix, const int32_t* offsets, int32_t is422) {
    // Covers both chroma components: 2 x 8 x 16 = 256 coefficients in 4:2:2, 2 x 8 x 8 = 128 in
    // 4:2:0. matrix holds two tables back to back, the second starting at entry 16.
    QuantDequant<SetOps>(coefficients, levels, is422 ? 256 : 128, 16, per, per + 15, 4, matrix, matrix + 16, offsets);
}
void KELVAR_NAME(pass2_DCTransAndQuant420, KELVAR_SET)(int32_t* dc, int16_t* levels, int32_t per, int32_t factor,
                                                     int32_t dequant, int32_t offset) {
    Pass2Dc420<SetOps>(dc, levels, per, factor, dequant, offset);
}
void KELVAR_NAME(pass2_DCTransAndQuant422, KELVAR_SET)(int32_t* dc, int16_t* levels, int32_t per, int32_t factor,
                                                     int32_t dequant, int32_t offset) {
    Pass2Dc422<SetOps>(dc, levels, per, factor, dequant, offset);
}
// The DC terms arrive already dequantised in their own array, separate from coefficients.
void KELVAR_NAME(pass2_add4x4_idct, KELVAR_SET)(uint16_t* area, const int32_t* coefficients, const int32_t* dcDequantised,
                                              int32_t is422) {
    Pass2AddIdct4x4(area, coefficients, dcDequantised, is422);
}

#undef KELVAR_NAME
#undef KELVAR_JOIN2
