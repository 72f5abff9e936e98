// Tovrin: the clip-writer library the Kivo bundle loads at run time ("Tovrin.dylib"). One handle
// is one export session: the setters describe the clip, TvrOpen starts it on a card root (or a
// plain folder), the writes feed the kit's clip writer, TvrNextClip continues the clip's shot on
// the next root, TvrClose registers the clip and TvrCancel gives it up.
//
// Every function answers 0 (TvrGetNewHandle: a handle) on success and a negative status on
// failure; a refused call writes nothing. Sessions are independent; one thread at a time per
// session.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TvrHandleTag TvrHandleTag;

// 0-3 consumer DV and DV 25/50/100; 4-7 AVC-Intra 50 720/1080, 100 720/1080; 15 and 17 AVC
// long-GOP 25 and 50.
typedef int32_t TvrCompression;
// 0 59.94 fields, 1 50 fields, 2 720p/59.94, 3 720p/50, 4 29.97, 5 25, 6 23.98 frames.
typedef int32_t TvrFrameRate;
// 0 drop frame, anything else non-drop.
typedef int32_t TvrDrop;
// 16 or 24.
typedef int32_t TvrBitsPerSample;

#define TVR_API __attribute__((visibility("default")))

// Negative statuses.
enum {
    TVR_ERR_ARGUMENT = -1,  // a bad code, size, track, path or null pointer
    TVR_ERR_HANDLE = -2,    // null, unknown or ended handle
    TVR_ERR_STATE = -3,     // a call out of order (before TvrOpen, after it for a setter)
    TVR_ERR_KIT = -4,       // the kit failed; its record is in the log
};

TVR_API int32_t TvrSetIdentification(const char* company, const char* product, const char* version,
                                     const uint8_t* productUid16);
TVR_API TvrHandleTag* TvrGetNewHandle(void);
TVR_API int32_t TvrSetFormat(TvrHandleTag* handle, TvrFrameRate rate, TvrDrop drop, TvrCompression compression);
TVR_API int32_t TvrSetChannel(TvrHandleTag* handle, uint32_t channels);
TVR_API int32_t TvrSetBitsPerSample(TvrHandleTag* handle, TvrBitsPerSample bits);
TVR_API int32_t TvrSetShotMark(TvrHandleTag* handle, int32_t mark);
TVR_API int32_t TvrSetPerson(TvrHandleTag* handle, const char* person);
TVR_API int32_t TvrSetUserClipName(TvrHandleTag* handle, const char* name);
TVR_API int32_t TvrSetReporter(TvrHandleTag* handle, const char* reporter);
TVR_API int32_t TvrSetPurpose(TvrHandleTag* handle, const char* purpose);
TVR_API int32_t TvrSetObject(TvrHandleTag* handle, const char* object);
TVR_API int32_t TvrSetProgramName(TvrHandleTag* handle, const char* name);
TVR_API int32_t TvrSetSceneNo(TvrHandleTag* handle, uint32_t scene);
TVR_API int32_t TvrSetTakeNo(TvrHandleTag* handle, uint32_t take);
TVR_API int32_t TvrSetManufacturer(TvrHandleTag* handle, const char* manufacturer);
TVR_API int32_t TvrSetSerialNo(TvrHandleTag* handle, const char* serial);
TVR_API int32_t TvrSetModelName(TvrHandleTag* handle, const char* model);
TVR_API int32_t TvrSetTextMemo(TvrHandleTag* handle, const char* text);
// Four BCD bytes: frames, seconds, minutes, hours.
TVR_API int32_t TvrSetStartTimecode(TvrHandleTag* handle, const uint8_t* bcd4);
// `secondPath` non-empty: a card root with that serial; empty: a hard-disk root.
TVR_API int32_t TvrOpen(TvrHandleTag* handle, const char* path, const char* secondPath);
// One DV or AVC-Intra frame of the format's size; it gets the running start timecode.
TVR_API int32_t TvrWriteVideo(TvrHandleTag* handle, const uint8_t* data, uint32_t size);
TVR_API int32_t TvrWriteAudio(TvrHandleTag* handle, uint32_t track, const uint8_t* data, uint32_t size);
// Long-GOP units in stored order and their sound, queued until the one-file writer takes them;
// TvrClose writes the rest, the sound padded with silence to the video's duration.
TVR_API int32_t TvrWriteVideo1b(TvrHandleTag* handle, const uint8_t* data, uint32_t size, int8_t temporalOffset,
                                int8_t keyFrameOffset, uint8_t frameType);
TVR_API int32_t TvrWriteAudio1b(TvrHandleTag* handle, uint32_t track, const uint8_t* data, uint32_t size);
// The frame of the current span the clip's thumbnail shows; a frame not yet written is refused,
// and so is any but the first for long-GOP clips.
TVR_API int32_t TvrSetThumbnailOffset(TvrHandleTag* handle, uint32_t frame);
TVR_API int32_t TvrNextClip(TvrHandleTag* handle, const char* path, const char* secondPath);
TVR_API int32_t TvrClose(TvrHandleTag* handle);
TVR_API int32_t TvrCancel(TvrHandleTag* handle);
TVR_API int32_t TvrSetLogDirectory(const char* folder);

#ifdef __cplusplus
}
#endif
