// Kelvar's nine entry points: each calls its twin in the engine.
#include "enc_records.h"

extern "C" {

// Gives the library its exported C names and passes every argument and result through unchanged to
// the function of the same name ending in Lib. Open hands out the encoder pointer, or null on
// failure; the other calls take that pointer, and Close ends its life.
KELVAR_EXPORT AVCIntraEncoder* AVCIntraOpenEncoder(int32_t typeCode, int32_t threadCount) {
    return AVCIntraOpenEncoderLib(typeCode, threadCount);
}

// The output must be 16-byte aligned, and so must the source unless the input kind is V210;
// otherwise the frame is refused before anything is written.
KELVAR_EXPORT int32_t AVCIntraEncodeAFrame(AVCIntraEncoder* encoder, const void* source, void* output,
                                           uint64_t frameNumber, int32_t inputKind, int32_t fullWidth) {
    return AVCIntraEncodeAFrameLib(encoder, source, output, frameNumber, inputKind, fullWidth);
}

KELVAR_EXPORT int32_t AVCIntraEncodeAFrame_SEI(AVCIntraEncoder* encoder, const void* source, void* output,
                                               uint64_t frameNumber, int32_t inputKind, int32_t fullWidth,
                                               const EncSeiData* sei) {
    return AVCIntraEncodeAFrame_SEILib(encoder, source, output, frameNumber, inputKind, fullWidth, sei);
}

KELVAR_EXPORT int32_t AVCIntraCloseEncoder(AVCIntraEncoder* encoder) { return AVCIntraCloseEncoderLib(encoder); }

KELVAR_EXPORT int32_t AVCIntraGetParameterSet(AVCIntraEncoder* encoder, uint8_t* buffer) {
    return AVCIntraGetParameterSetLib(encoder, buffer);
}

KELVAR_EXPORT int32_t AVCIntraGetStreamSize(AVCIntraEncoder* encoder, int32_t* size) {
    return AVCIntraGetStreamSizeLib(encoder, size);
}

KELVAR_EXPORT int32_t AVCIntraGetEncoderVersion(AVCIntraEncoder* encoder, int32_t* major, int32_t* minor) {
    return AVCIntraGetEncoderVersionLib(encoder, major, minor);
}

KELVAR_EXPORT int32_t AVCIntraGetEncoderLocalVersion(AVCIntraEncoder* encoder, char* text) {
    return AVCIntraGetEncoderLocalVersionLib(encoder, text);
}

// Returns a translated code, not the raw value kept in the encoder.
KELVAR_EXPORT int32_t AVCIntraGetEncoderErrorCode(AVCIntraEncoder* encoder) {
    return AVCIntraGetEncoderErrorCodeLib(encoder);
}

}  // extern "C"
