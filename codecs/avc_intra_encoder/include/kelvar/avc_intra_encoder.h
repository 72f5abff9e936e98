/* AVC-Intra encoder: classes 50, 100 and 200 as frames of a fixed byte size, behind nine plain
 * functions over an opaque handle.
 *
 * Contract: open with a type code and a thread count (1 to 10; more is taken as 10); one encode
 * call per frame, frame number 0 first; close last. A handle may be used from any thread, one call
 * at a time. The encode calls answer 0 only for a complete frame of exactly the stream size; 1, 2,
 * 5 or 6 is the last frame-fit result of a frame that did not fit even at QP 51 (the output is then
 * incomplete, with the over-budget flag set in its encoder-ID pack); 8 means the call was refused
 * and nothing was written: a null handle or buffer, an input kind outside 0 to 4, the float input
 * (kind 4) with a class 50 format, an output (or, for kinds 0, 1, 3 and 4, a source) not aligned to
 * 16 bytes, VANC data that does not fit its SEI, or an encoder without its coders. */
#ifndef KELVAR_AVC_INTRA_ENCODER_H
#define KELVAR_AVC_INTRA_ENCODER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AVCIntraEncoder AVCIntraEncoder;

/* The caller's header data for AVCIntraEncodeAFrame_SEI. Five-byte packs (tag and four data
 * bytes): bytes 0-4 timecode, 5-9 user bits, 15-19 second timecode, 20-24 second user bits,
 * 25-29 recording date, 30-34 recording time; bytes 35-178 the 18 UMID packs in pack form.
 * VANC bytes are written with emulation prevention into the VANC SEI (at most 5760 bytes after
 * escaping and one closing 80 byte for 1088-line formats, 2880 for 720-line formats). */
typedef struct EncSeiData {
    uint8_t packs[184];
    int32_t vanc_length;
    uint8_t reserved[4];
    const uint8_t* vanc_data;
} EncSeiData;

/* Input kinds of the encode calls. */
enum {
    AVCINTRA_INPUT_YUY2_10BIT = 0,
    AVCINTRA_INPUT_UYVY_10BIT = 1,
    AVCINTRA_INPUT_V210 = 2,
    AVCINTRA_INPUT_YUY2_8BIT = 3,
    AVCINTRA_INPUT_R4FL = 4
};

/* Result of a refused encode call: nothing was written. */
enum { AVCINTRA_REFUSED = 8 };

AVCIntraEncoder* AVCIntraOpenEncoder(int32_t typeCode, int32_t threadCount);
int32_t AVCIntraEncodeAFrame(AVCIntraEncoder* encoder, const void* source, void* output, uint64_t frameNumber,
                             int32_t inputKind, int32_t fullWidth);
int32_t AVCIntraEncodeAFrame_SEI(AVCIntraEncoder* encoder, const void* source, void* output, uint64_t frameNumber,
                                 int32_t inputKind, int32_t fullWidth, const EncSeiData* sei);
int32_t AVCIntraCloseEncoder(AVCIntraEncoder* encoder);
/* 512 bytes: access unit delimiter at 0, sequence parameter set from 6, picture parameter set from 256. */
int32_t AVCIntraGetParameterSet(AVCIntraEncoder* encoder, uint8_t* buffer);
int32_t AVCIntraGetStreamSize(AVCIntraEncoder* encoder, int32_t* size);
int32_t AVCIntraGetEncoderVersion(AVCIntraEncoder* encoder, int32_t* major, int32_t* minor);
/* At least 9 bytes. */
int32_t AVCIntraGetEncoderLocalVersion(AVCIntraEncoder* encoder, char* text);
int32_t AVCIntraGetEncoderErrorCode(AVCIntraEncoder* encoder);

#ifdef __cplusplus
}
#endif

#endif
