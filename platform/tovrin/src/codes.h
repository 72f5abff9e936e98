// The session's codes as the clip model knows them: compression, rate and drop argument to a
// codec and a frame-rate code, each refused unless the kit records the pair.
#pragma once

#include <mostel/codec.h>

#include <cstdint>

namespace tovrin {

struct Format {
    CCodec codec;
    unsigned long frameRate = 0;  // the clip model's frame-rate code, timecode mark included
    unsigned long frameSize = 0;  // bytes of one frame; 0 for long-GOP units of any size
};

// False for codes outside the tables, a drop-frame argument at a rate without drop frame, and
// pairs the kit has no MXF coding or frame size for.
bool MapFormat(int32_t rate, int32_t drop, int32_t compression, Format& format);

// True for the channel counts a clip may have: 0, 1, 2, 4, 8.
bool IsChannelCount(uint32_t channels);

}  // namespace tovrin
