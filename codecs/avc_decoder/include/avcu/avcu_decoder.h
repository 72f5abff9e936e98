/* AVC decoder: open a decoder for a stream's facts, feed Annex B access units, collect decoded
 * pictures in output order, seek, reset and close. Every call for one decoder comes from one thread
 * at a time; the decoding itself runs on the decoder's own worker threads. */
#ifndef AVCU_AVCU_DECODER_H
#define AVCU_AVCU_DECODER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AvcuDecoder AvcuDecoder;

/* Camera user data of one picture (80 bytes); byte 0 is nonzero when the picture carried it. */
typedef struct AvcuUserData {
    uint8_t bytes[80];
} AvcuUserData;

/* Input of avcuDecodeStream (avcuGetStreamInfo reads only data and size). */
typedef struct AvcuStreamBuffer {
    AvcuDecoder* decoder;
    const uint8_t* data;   /* Annex B byte stream */
    uint32_t size;         /* 0: no new data in this call */
    uint8_t end_of_stream; /* nonzero: nothing follows; every remaining picture is flushed */
    uint64_t user_value;   /* handed back with every picture started while this buffer is read */
} AvcuStreamBuffer;

/* Output of avcuDecodeStream. */
typedef struct AvcuPicture {
    uint8_t* data;           /* destination of the next picture, in the format chosen at open */
    AvcuUserData* user_data; /* receives the picture's user data; null: no user data wanted */
    uint64_t user_value;     /* out: user value of the buffer the written picture started in */
} AvcuPicture;

/* Stream facts (from avcuGetStreamInfo) and open parameters (the first six fields). */
typedef struct AvcuStreamInfo {
    uint8_t thread_count;   /* 0: one worker per online processor */
    uint16_t width;         /* luma width of the output picture */
    uint16_t height;        /* luma height of the output picture */
    uint32_t output_fourcc; /* 0, AVCU_FOURCC_YV12, AVCU_FOURCC_V210 or AVCU_FOURCC_UYVY */
    uint32_t flags;         /* AVCU_FLAG_* */
    uint32_t timeout_ms;    /* bound of every wait; 0: 0xFFFFFFFF */
    uint16_t level_idc;
    uint16_t profile_idc;
    uint8_t chroma_format_idc;
    uint32_t pic_width_in_mbs_minus1;
    uint32_t pic_height_in_map_units_minus1;
    uint8_t frame_mbs_only_flag;
    uint8_t mb_adaptive_frame_field_flag;
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint32_t num_units_in_tick;
    uint32_t time_scale;
    uint8_t fixed_frame_rate_flag;
    uint32_t frame_crop_left_offset;
    uint32_t frame_crop_right_offset;
    uint32_t frame_crop_top_offset;
    uint32_t frame_crop_bottom_offset;
} AvcuStreamInfo;

/* Output formats as little-endian four-character codes; 0 selects the decoder's planar forms. */
#define AVCU_FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
     ((uint32_t)(uint8_t)(d) << 24))
#define AVCU_FOURCC_YV12 AVCU_FOURCC('y', 'v', '1', '2')
#define AVCU_FOURCC_V210 AVCU_FOURCC('v', '2', '1', '0')
#define AVCU_FOURCC_UYVY AVCU_FOURCC('u', 'y', 'v', 'y')

/* Open flags. */
#define AVCU_FLAG_WHOLE_NAL_UNITS 0x00000001u     /* every buffer ends at the end of a NAL unit */
#define AVCU_FLAG_DECODE_ORDER_OUTPUT 0x00000002u /* output in decoding order */
#define AVCU_FLAG_FIELD_OUTPUT 0x00000004u        /* fields of field-coded frames as two pictures */
#define AVCU_FLAG_SKIP_B_SLICES 0x40000000u       /* B pictures are neither decoded nor output */
#define AVCU_FLAG_NO_DEBLOCKING 0x80000000u

/* Bits of the result word of avcuDecodeStream. */
enum {
    avcuMsgPictureReady = 0x0001,
    avcuMsgEmptyStreamBuffer = 0x0002,
    avcuMsgBufferRefused = 0x0004,
    avcuMsgEndOfStream = 0x0008,
    avcuMsgLockFailed = 0x1000,
    avcuMsgMoreReoutput = 0x2000,
    avcuMsgError = 0x8000
};

/* Result codes of the other functions and values of avcuGetErrorCode. */
enum {
    AVCU_OK = 0,
    AVCU_SEEK_REQUEUED = 1,
    AVCU_SEEK_NOT_STORED = 2,
    AVCU_ERR_OUTPUT_FORMAT = 3,
    AVCU_ERR_RESOURCES = 5,
    AVCU_ERR_NULL = 6,
    AVCU_ERR_NULL_DATA = 7,
    AVCU_ERR_NO_SPS = 8,
    AVCU_ERR_NO_PPS = 9,
    AVCU_ERR_SKIPPING_B = 10,
    AVCU_ERR_TIMEOUT = 12,
    AVCU_ERR_SEI = 13,
    AVCU_ERR_STREAM = 15
};

/* Reads the facts of the stream whose first NAL unit (followed by another start code) is its SPS.
 * 0, 6 (null pointer) or 8 (no SPS first). */
uint32_t avcuGetStreamInfo(const AvcuStreamBuffer* buffer, AvcuStreamInfo* info);

/* Builds a decoder and starts its workers. 0, 3 (format cannot be written for this stream),
 * 5 (memory or threads) or 12; *decoder is null unless the result is 0. */
uint32_t avcuOpenDecoder(const AvcuStreamInfo* params, AvcuDecoder** decoder);

/* Hands over a buffer (or none, size 0) and waits, at most the open time-out, until the workers
 * report; returns the result word (avcuMsg* bits). A picture is written to picture->data only while
 * the caller is inside this call. A null picture record or null picture->data is refused with
 * avcuMsgError and error code 6. */
uint32_t avcuDecodeStream(AvcuStreamBuffer* buffer, AvcuPicture* picture);

/* Moves the output position by count pictures. 0, 1 (pictures queued again), 2, 6, 10 or 12. */
uint32_t avcuSeekStream(AvcuDecoder* decoder, int32_t count);

/* Forgets the stream; keeps memory and threads. 0, 6 or 12. */
uint32_t avcuResetDecoder(AvcuDecoder* decoder);

/* Stops and joins the workers and frees the decoder. 0, 6 or 12 (the workers did not settle in
 * time; the decoder is released all the same and the handle is invalid after every result but 6). */
uint32_t avcuCloseDecoder(AvcuDecoder* decoder);

/* Code of the error that the last avcuDecodeStream call reported with avcuMsgError (0: none). */
uint32_t avcuGetErrorCode(const AvcuDecoder* decoder);

/* Coding tools outside the decoder's set, as avcuGetRefusedTools reports them. */
#define AVCU_TOOL_WEIGHTED_PREDICTION 0x0001u   /* explicit or implicit weights */
#define AVCU_TOOL_INTER_8X8 0x0002u             /* P_8x8 and B_8x8 macroblocks (8x8 inter partitions) */
#define AVCU_TOOL_MBAFF_INTER 0x0004u           /* P or B slices of MBAFF frames */
#define AVCU_TOOL_CAVLC_INTER 0x0008u           /* P or B slices coded with CAVLC */
#define AVCU_TOOL_B_WITHOUT_TIMING 0x0010u      /* B pictures without output delays or a picture order
                                                  * count (type 0, frames, within the range the decoder
                                                  * follows) to order them */
#define AVCU_TOOL_TEMPORAL_DIRECT 0x0020u       /* temporal direct prediction */
#define AVCU_TOOL_LOSSLESS 0x0040u              /* lossless coding (qpprime_y_zero_transform_bypass_flag) */
#define AVCU_TOOL_B_WITHOUT_DELAYS 0x0080u      /* B pictures whose picture timing SEI has no output delays
                                                  * (no HRD parameters) in a sequence that allows fields */

/* The AVCU_TOOL_* bits of every slice refused for its coding tools since open or the last reset;
 * 0 for a null decoder. Pictures of such slices are reported as AVCU_ERR_STREAM. */
uint32_t avcuGetRefusedTools(const AvcuDecoder* decoder);

/* The rows of the picture that the last avcuDecodeStream call wrote (with avcuMsgPictureReady): 0 a
 * whole frame, 1 the top field, 2 the bottom field (field output of field-coded frames). A field is
 * written as a picture of half the output height: every plane has half the rows. 0 for a null
 * decoder. */
uint32_t avcuGetOutputField(const AvcuDecoder* decoder);

/* Pictures of the stream left out since open or the last reset: pictures that failed or were
 * refused, and pictures after a lost reference up to the next IDR picture or recovery point. Places
 * in output order that no picture of the stream holds (pictures removed or cut off) are not counted.
 * 0 for a null decoder. */
uint32_t avcuGetLostPictures(const AvcuDecoder* decoder);

/* Of those, the leading pictures of an I picture that is not IDR where decoding began (at open or
 * after the last reset): shown before it, they predict from pictures before it and are not written.
 * 0 for a null decoder. */
uint32_t avcuGetLeadingPicturesLost(const AvcuDecoder* decoder);

/* Pictures since open or the last reset whose picture timing disagreed with their picture order
 * counts (or was missing in a stream timed by it): each was shown at its count's place, once, without
 * the repeats its timing asked for. Not a loss. 0 for a null decoder. */
uint32_t avcuGetDamagedTimingPictures(const AvcuDecoder* decoder);

/* NAL units refused since open or the last reset as longer than the decoder's payload buffer
 * (4687500 bytes); *last_bytes, when not null, gets the size of the last of them in the stream, from
 * its header byte. 0 for a null decoder. */
uint32_t avcuGetOversizedUnits(const AvcuDecoder* decoder, uint64_t* last_bytes);

/* Number of online processors. */
uint32_t GetOnlineProcessorCount(void);

#ifdef __cplusplus
}
#endif

#endif
