/* Stand-in for the AVC-Intra decoder library Pruvin: decodes one coded AVC-Intra frame of the kit's
 * formats (classes 50, 100 and 200; 1080 and 720 lines) into 8-bit UYVY.
 *
 * A frame is either an access unit that starts with its parameter sets (the 512-byte block of
 * access-unit delimiter, sequence and picture parameter sets, as the kit's files hold it in front
 * of their first frame) or the kit's frame without them, whose user data carries the source pack.
 * The caller passes no size: the frame extent follows from the format, so the buffer must hold the
 * whole frame of its format (and the 512-byte block when it starts with one). Calls for one
 * decoder come from one thread at a time. */
#ifndef PRUVIN_AVC_INTRA_DECODER_H
#define PRUVIN_AVC_INTRA_DECODER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AVCIntraDecoder AVCIntraDecoder;

/* Results; 0 is success. */
enum {
    AVCINTRA_OK = 0,
    AVCINTRA_ERR_NULL = 1,       /* a null argument */
    AVCINTRA_ERR_FORMAT = 2,     /* neither the parameter sets nor the source pack name a format */
    AVCINTRA_ERR_ARGUMENT = 3,   /* an unknown stream type, output format or depth */
    AVCINTRA_ERR_MISMATCH = 4,   /* the frame is of another format than the decoder was opened for */
    AVCINTRA_ERR_DECODE = 5,     /* the frame did not decode into a picture */
    AVCINTRA_ERR_RESOURCES = 6   /* memory or worker threads */
};

/* The only values the decoder accepts for its constant arguments. */
#define AVCINTRA_OPEN_FRAMES 1  /* AVCIntraOpenDecoder: whole frames, one picture each */
#define AVCINTRA_OUTPUT_UYVY 1  /* AVCIntraDecodeAFrame: 8-bit U, Y, V, Y */
#define AVCINTRA_OUTPUT_DEPTH 8

/* The stream type of a frame: from its sequence parameter set when it starts with one (its source
 * pack settles class 100 against 200 where the two share one set), else from its source pack.
 * Bits 0-15 hold the compression code (0xC900 ... 0xD200), bits 16-23 the video-standard index. */
int32_t AVCIntraGetStype(const uint8_t* frame, uint32_t* stype);

/* A decoder for frames of one stream type; null for an unknown type, another mode or no memory. */
AVCIntraDecoder* AVCIntraOpenDecoder(uint32_t stype, int32_t mode);

/* Decodes one frame into `out`: rows of 2 x width bytes without gaps, at most 1920 x 1080 pixels
 * (4147200 bytes). Chroma of 4:2:0 classes is repeated over the luma rows of its field. */
int32_t AVCIntraDecodeAFrame(AVCIntraDecoder* decoder, const uint8_t* frame, uint8_t* out, int32_t format,
                             int32_t depth);

/* Picture size of the decoder's stream type. */
int32_t AVCIntraGetPictureWidth(const AVCIntraDecoder* decoder, int32_t* width);
int32_t AVCIntraGetPictureHeight(const AVCIntraDecoder* decoder, int32_t* height);

/* Stops the decoder's workers and frees it; the handle is gone afterwards. */
int32_t AVCIntraCloseDecoder(AVCIntraDecoder* decoder);

#ifdef __cplusplus
}
#endif

#endif
