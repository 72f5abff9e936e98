// The AAF view of a MOV or MP4 file: one master clip in a new transient file.
#pragma once

#include <cstdint>

#include "qt_media.h"

class IAAFFile;

namespace lorn::qt {

// The AAF file (one reference) with a master mob, one file source mob and one physical source
// mob, in that order; 0, or the AAF runtime's failure with nothing handed out.
int32_t BuildMasterClip(const Facts& facts, IAAFFile** out);

// The start timecode of a tag "HH:MM:SS:FF" (";" or "." before the frames for drop frame) at the
// rounded picture rate; 00:00:00:00 for an empty or unreadable tag.
struct StartTimecode {
    int64_t frame = 0;
    bool drop = false;
    uint16_t fps = 0;
};
StartTimecode ParseTimecode(const std::string& tag, int32_t rateNumerator, int32_t rateDenominator);

}  // namespace lorn::qt
