#include "gorran/footprint.h"

#include <cassert>

using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::IClip;

Footprint::Footprint(unsigned long start, CClip& clip, unsigned char tag)
    : mx_start(start), mx_end(start), mx_clip(clip), mx_tag(tag)
{
    // Without a duration there is no last frame: keep the span empty instead of one frame
    // before the start.
    unsigned long duration = 0;
    if (mx_clip.GetDuration(duration) != 0 || duration == 0) {
        mx_empty = true;
        return;
    }
    mx_end = mx_start + duration - 1;
}

double Footprint::GetRestSecond(unsigned long position)
{
    if (mx_empty) {
        return 0.0;
    }
    assert(position >= mx_start && "pos >= mx_start");
    assert(position <= mx_end && "pos <= mx_end");
    const double frames = static_cast<double>(mx_end - position + 1);
    unsigned long editUnit = 0;
    if (mx_clip.GetEditUnit(editUnit) != 0) {
        return 0.0;
    }
    switch (editUnit) {
    case 0: return frames * 1001 / 30000;
    case 1: return frames / 25;
    case 2: return frames * 1001 / 24000;
    case 3: return frames / 50;
    case 4: return frames * 1001 / 60000;
    case 5: return frames / 48000;  // audio-only clips count samples
    default: return 0.0;
    }
}

double Footprint::GetRestSecond()
{
    return GetRestSecond(mx_start);
}

bool Footprint::GetClip(unsigned long position, IClip& clip, unsigned long& offset)
{
    if (mx_empty || position < mx_start) {
        return false;
    }
    offset = position - mx_start;
    // A copy that could not be made is no clip to hand out.
    return mx_clip.Clone(clip) == 0;
}
