// The scan members of a vector build: KELVAR_SET is the name suffix, SetEmpty its emptiness test,
// KELVAR_PASS2_ZERO_FLAGS whether its coding-pass CAVLC luma scan reads the quantiser's flags.
// Included once by each build's file after kernels/scan_body.h.
#define KELVAR_JOIN2(a, b) a##_##b
#define KELVAR_NAME(a, b) KELVAR_JOIN2(a, b)

int32_t KELVAR_NAME(pass1_scan_luma8x8intra_CAVLC, KELVAR_SET)(const EncSlice* slice, CavlcList* lists, int32_t field) {
    return ScanLumaCavlcBody<SetEmpty>(&slice->levels, lists, field, true);
}
int32_t KELVAR_NAME(pass2_scan_luma8x8intra_CAVLC, KELVAR_SET)(const EncSlice* slice, CavlcList* lists, int32_t field) {
    return ScanLumaCavlcBody<SetEmpty, KELVAR_PASS2_ZERO_FLAGS>(&slice->levels, lists, field, false);
}
int32_t KELVAR_NAME(pass1_scan_luma8x8intra_CABAC, KELVAR_SET)(const int16_t* lumaLevels, CabacRunLevel8x8* blocks,
                                                              int32_t field) {
    return ScanLumaCabacBody<SetEmpty>(lumaLevels, blocks, field);
}
int32_t KELVAR_NAME(pass2_scan_luma8x8intra_CABAC, KELVAR_SET)(const EncSlice* slice, CabacRunLevel8x8* blocks,
                                                              int32_t field) {
    return ScanLumaCabacBody<SetEmpty>(slice->levels.luma_levels, blocks, field);
}
int32_t KELVAR_NAME(pass1_scan_uv422, KELVAR_SET)(const EncSlice* slice, CavlcList* ac, CavlcDcList* dc, int32_t field) {
    return ScanUv422Body<SetEmpty>(&slice->levels, ac, dc, field, true);
}
int32_t KELVAR_NAME(pass2_scan_uv422, KELVAR_SET)(const EncSlice* slice, CavlcList* ac, CavlcDcList* dc, int32_t field) {
    return ScanUv422Body<SetEmpty>(&slice->levels, ac, dc, field, false);
}

#undef KELVAR_NAME
#undef KELVAR_JOIN2
