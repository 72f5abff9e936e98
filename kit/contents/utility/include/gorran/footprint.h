// Footprint: the span of frames one clip occupies on a continuous frame count.
#pragma once

#include <hollin/clip_handle.h>

class Footprint {
public:
    // A clip whose duration cannot be read (or is 0) occupies no frames: GetClip answers false
    // and the remaining time is 0.0.
    Footprint(unsigned long start, kivo_middle_clip_manager::CClip& clip, unsigned char tag);

    // Seconds from `position` to the end of the clip, both frames included. `position` must lie
    // in the span. 0.0 when the edit unit cannot be read or is not a known one.
    double GetRestSecond(unsigned long position);
    double GetRestSecond();
    // False before the start; otherwise the offset from the start and a copy of the clip.
    bool GetClip(unsigned long position, kivo_middle_clip_manager::IClip& clip, unsigned long& offset);

private:
    unsigned long mx_start;
    unsigned long mx_end;
    kivo_middle_clip_manager::CClip mx_clip;
    unsigned char mx_tag;
    bool mx_empty = false;
};
