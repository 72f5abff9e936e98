/* Long-GOP AVC encoder: open an encoder for a format code, feed it one uncompressed 4:2:2 picture
 * per call and receive one coded access unit per call (in coding order, after a delay of M - 1
 * pictures), flush it with null sources, and close it. Every call for one encoder comes from one
 * thread at a time; the picture work runs on the encoder's own worker threads. */
#ifndef AVCU_AVCU_ENCODER_H
#define AVCU_AVCU_ENCODER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AvcuEncoder AvcuEncoder;

/* Format codes. Bit 0x100 selects the long-GOP mode; bits 6 and 7 the class (0x100 class 50,
 * 0x140 class 25, 0x180 class 12, 0x1C0 class 6); bit 4 a 720-line raster; the low four bits the
 * rate (0 59.94i, 1 50i, 8 59.94p, 0xC 50p, 4 50p at 720 lines, 9 29.97p, 0xA 23.98p, 0xD 25p). */
typedef uint32_t AvcuEncType;

/* Open parameters. */
typedef struct AvcuEncInfo {
    int8_t thread_count;  /* workers; 0: one per online processor; negative: one */
    AvcuEncType enc_mode; /* format code */
} AvcuEncInfo;

/* Low byte of AvcuEncInput.source_format. */
#define AVCU_SOURCE_V210 0 /* 10-bit 4:2:2, 16-byte groups of six pixels; rows 5120 (1920) or 3456 (1280) bytes */
#define AVCU_SOURCE_YV16 1 /* 8-bit planar 4:2:2 without row padding: luma, then Cb, then Cr */

/* Input of one encode call. */
typedef struct AvcuEncInput {
    AvcuEncoder* encoder;
    const void* p_source;   /* the picture (16-byte aligned, read during the call only); null: flush */
    uint32_t source_format; /* low byte: AVCU_SOURCE_*; bit 8 is read only by the AVC-Intra mode */
} AvcuEncInput;

/* Output of one encode call. */
typedef struct AvcuEncOutput {
    uint8_t* p_destination;     /* caller's buffer for one access unit: 4 MiB, 16-byte aligned */
    uint32_t stream_size;       /* bytes written; 0: no access unit in this call */
    uint32_t display_order;     /* input number (frames from 0) of the coded picture */
    uint32_t stream_ordern;     /* coding-order number of the coded picture */
    uint32_t first_picture_gop; /* 2 IDR picture, 1 I picture opening a GOP, 0 any other */
} AvcuEncOutput;

/* A timecode as fourteen one-byte fields: flags (0 or 1) and decimal digits (0 to 9). */
typedef struct AvcuTimecode {
    uint8_t color_frame;
    uint8_t drop_frame;
    uint8_t frame_tens;
    uint8_t frame_units;
    uint8_t field_mark;
    uint8_t second_tens;
    uint8_t second_units;
    uint8_t bgf0;
    uint8_t minute_tens;
    uint8_t minute_units;
    uint8_t bgf2;
    uint8_t bgf1;
    uint8_t hour_tens;
    uint8_t hour_units;
} AvcuTimecode;

/* Results. */
enum {
    AVCU_ENC_OK = 0,
    AVCU_ENC_ERR_NULL = 1,          /* encode: null encoder, record or destination, or a picture after the
                                       flush began; nothing coded */
    AVCU_ENC_ERR_RESOURCES = 5,     /* open: memory or threads; nothing is left behind */
    AVCU_ENC_ERR_NULL_ENCODER = 6,  /* set and close functions: null encoder */
    AVCU_ENC_ERR_FORMAT = 10,       /* open: a format code that no mode accepts */
    AVCU_ENC_ERR_SOURCE_FORMAT = 11, /* encode: source layout other than v210 or YV16; nothing converted or counted */
    AVCU_ENC_ERR_TIMEOUT = 12,       /* encode: a work step took more than 5 seconds; it was still completed,
                                       so the call's output is whole (a report, not a failure) */
    AVCU_ENC_ERR_STREAM = 13         /* encode: the access unit could not be made (a slice overflowed its
                                       buffer or met an unsupported kind, or the unit passed 4 MiB);
                                       stream_size is 0 and nothing was copied: end the export */
};

/* Builds an encoder and starts its workers: 0, 1 (null record or out-pointer), 5 or 10. *encoder is
 * null unless the result is 0. Codes without bit 0x100 open the AVC-Intra mode: codes 1-14 (class 50),
 * 33-46 (class 100) and 65-78 (class 200); every frame is then one IDR unit of the format's constant
 * size (512 bytes more in frame 0, which carries the parameter sets), made in the same call. */
int32_t avcuOpenEncoder(AvcuEncInfo* info, AvcuEncoder** encoder);

/* One picture in (or a flush with p_source null), at most one access unit out. Results 1 and 11
 * mean no access unit and no change of state. Once a flush call has come the encoder takes no more
 * pictures (result 1); flush until stream_size is 0. In the AVC-Intra mode a flush gives nothing,
 * bit 8 of source_format marks a source already at the coded width (class 50), and a frame that
 * still overflowed at QP 51 answers 1 or 5 with its unit written (stream_size set; report bit 2 in
 * its encoder-ID pack). */
int32_t avcuEncodeStream(AvcuEncInput* input, AvcuEncOutput* output);

/* Start timecodes of the LTC and VITC counts; each restarts its picture counter. 0 or 6. */
int32_t avcuSetTC(AvcuEncoder* encoder, AvcuTimecode* timecode);
int32_t avcuSetVITC(AvcuEncoder* encoder, AvcuTimecode* timecode);

/* The next picture that opens a GOP becomes an IDR picture. 0 or 6. */
int32_t avcuSetIDR(AvcuEncoder* encoder);

/* Stops and joins the workers and frees the encoder. 0 or 6 (null). */
int32_t avcuCloseEncoder(AvcuEncoder* encoder);

#ifdef __cplusplus
}
#endif

#endif
