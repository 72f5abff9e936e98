// The long-GOP encoder's entry points while the bundle has no encoder linked in: opening refuses
// the format, so a long-GOP export fails at its video set-up instead of writing nothing. Weak, so
// that a linked encoder (or a test's stand-in) takes their place.
#include <avcu/avcu_encoder.h>

extern "C" {

__attribute__((weak)) int32_t avcuOpenEncoder(AvcuEncInfo*, AvcuEncoder** encoder) {
    if (encoder != nullptr) *encoder = nullptr;
    return AVCU_ENC_ERR_FORMAT;
}

__attribute__((weak)) int32_t avcuEncodeStream(AvcuEncInput*, AvcuEncOutput* output) {
    if (output != nullptr) output->stream_size = 0;
    return AVCU_ENC_ERR_NULL;
}

__attribute__((weak)) int32_t avcuSetTC(AvcuEncoder*, AvcuTimecode*) { return AVCU_ENC_ERR_NULL_ENCODER; }
__attribute__((weak)) int32_t avcuSetVITC(AvcuEncoder*, AvcuTimecode*) { return AVCU_ENC_ERR_NULL_ENCODER; }
__attribute__((weak)) int32_t avcuSetIDR(AvcuEncoder*) { return AVCU_ENC_ERR_NULL_ENCODER; }
__attribute__((weak)) int32_t avcuCloseEncoder(AvcuEncoder*) { return AVCU_ENC_ERR_NULL_ENCODER; }

}  // extern "C"
