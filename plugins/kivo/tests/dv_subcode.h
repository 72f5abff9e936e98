// The timecode a DV picture file's first frame carries in its subcode, read by a plain reader of the
// DIF blocks (an outside check of what the writers keep, not the kit's frame parser).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vesk_test/support.h"

namespace kivo_test {

// The timecode pack (0x13) of the first frame's subcode as "HH:MM:SS:FF" (";" before the frames
// when the drop flag is set), read from the picture stream ffmpeg copies out of `file` into the
// folder `work`. A DIF block of 80 bytes whose section type (bits 7-5 of byte 0) is 1 holds six
// 8-byte sync blocks from byte 3, each three id bytes and a 5-byte pack: id, frames, seconds,
// minutes, hours in BCD.
inline std::string SubcodeTimecode(const std::string& file, const std::string& work) {
    const std::string dv = work + "/first.dv";
    const auto run = vesk_test::Run("ffmpeg -y -v error -i " + vesk_test::ShellQuote(file) +
                                    " -map 0:v -c copy -frames:v 1 -f rawvideo " + vesk_test::ShellQuote(dv));
    if (run.exitCode != 0) return "(ffmpeg: " + run.output + ")";
    const std::vector<uint8_t> frame = vesk_test::ReadFileBytes(dv);
    for (size_t block = 0; block + 80 <= frame.size(); block += 80) {
        if (frame[block] >> 5 != 1) continue;
        for (size_t sync = 0; sync < 6; ++sync) {
            const uint8_t* pack = &frame[block + 3 + 8 * sync + 3];
            if (pack[0] != 0x13) continue;
            char text[16];
            std::snprintf(text, sizeof text, "%d%d:%d%d:%d%d%c%d%d", pack[4] >> 4 & 3, pack[4] & 15, pack[3] >> 4 & 7,
                          pack[3] & 15, pack[2] >> 4 & 7, pack[2] & 15, (pack[1] & 0x40) != 0 ? ';' : ':',
                          pack[1] >> 4 & 3, pack[1] & 15);
            return text;
        }
    }
    return "(no timecode pack)";
}

}  // namespace kivo_test
