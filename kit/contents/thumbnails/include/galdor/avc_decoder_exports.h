/* The thumbnail library's additions to the AVC decoder's API (avcu/avcu_decoder.h). */
#ifndef GALDOR_AVC_DECODER_EXPORTS_H
#define GALDOR_AVC_DECODER_EXPORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AvcuDecoder;

/* Writes the version bytes 1, 0, 0, 12; 0, or 6 for a null pointer. */
uint32_t avcuGetDecVer(uint8_t* version);
/* The error code of the decoder's last avcuDecodeStream call (avcuGetErrorCode); 6 for null. */
uint32_t avcuGetDecErrCode(const struct AvcuDecoder* decoder);

#ifdef __cplusplus
}

/* Macroblock-type code of a 16x8 macroblock whose two partitions each use one list. */
uint32_t ChromaCodeOfLists(bool topL1, bool bottomL1);
#endif

#endif
