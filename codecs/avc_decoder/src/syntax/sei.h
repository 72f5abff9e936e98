// SEI messages: picture timing keys, buffering period restarts and the camera's user data.
#pragma once

#include <cstdint>

struct AvcuDecoder;
struct AvcuNalUnit;

// The 16-byte UUID of the camera user data, in stream order, and the tag that follows it.
extern const uint8_t kAvcuCameraUserDataUuid[16];
inline constexpr uint32_t kAvcuCameraUserDataTag = 0x554D4944;  // "UMID"

// Reads the messages of one SEI unit into the picture being assembled (decoder->picture).
// 0, or 20 (camera user data malformed, or a message running past the unit). Message types the
// decoder has no use for are skipped.
int32_t ParseSeiMessages(const AvcuNalUnit* nal, AvcuDecoder* decoder);
