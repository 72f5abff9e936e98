#include "timeline/mt_media.h"

#include <algorithm>

#include "mxf/mx_values.h"

namespace Timeline {

bool MTTrack::HasMedia() const {
    for (const MTClip& c : clips_)
        if (c.media) return true;
    return false;
}

MTMedia* MTTrack::GetMedia() const {
    for (const MTClip& c : clips_)
        if (c.media && c.media->GetCoding() != 13 && c.media->GetRunCount() > 0) return c.media;
    return nullptr;
}

int64_t MTTrack::Cut(int64_t start, int64_t length) {
    const int64_t end = start + length;
    int64_t p = 0, result = 0;
    for (MTClip& clip : clips_) {
        if (p >= end) {
            clip.media = nullptr;
        } else if (clip.media) {
            // A clip that starts inside its media (a trimmed clip) plays the media from its start:
            // the media must reach that far past it.
            clip.media->LimitDuration(std::max<int64_t>(clip.start, 0) + length - p);
            if (clip.media->IsIndexed()) {
                int64_t m = clip.media->GetDuration();
                if (m < clip.start + clip.duration || clip.duration <= 0) clip.duration = m - clip.start;
                if (p < start) throw MXF::MXError("MT_T_cT", "Wrong MediaStart");
                if (p + clip.duration > end) clip.duration = end - p;
                if (p == start) result = clip.media->GetOrigin();
            }
        }
        p += clip.duration;
    }
    return result;
}

}  // namespace Timeline
