/*
 * Turns the header's mode list into one constant for each picture format and a table of rows that
 * copy them. A picture description is matched against that table to find its mode, while the frame
 * size is worked out from rate code and bit rate alone, without the table.
 */
#include "brenn_encoder_mode.h"

#include <vector>

#include "trelkit/klv/util.h"

namespace orvane_halden_brenncodec {

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be private to this file.
#define BRENN_MODE_CONSTANT(name, mode, width, height, progressive, rgb444, rate, bitRate, depth) \
    const mp4metadata name = {width, height, progressive, rgb444, rate, bitRate, depth};
BRENN_ENCODER_MODES(BRENN_MODE_CONSTANT)
#undef BRENN_MODE_CONSTANT

std::pair<const BrennEncoderMode*, const BrennEncoderMode*> BrennEncoderMode::getModeTable() {
    // Built on first use, after every row constant exists.
    static const std::vector<BrennEncoderMode> table = {
#define BRENN_MODE_ROW(name, mode, width, height, progressive, rgb444, rate, bitRate, depth) {mode, name},
        BRENN_ENCODER_MODES(BRENN_MODE_ROW)
#undef BRENN_MODE_ROW
    };
    return {table.data(), table.data() + table.size()};
}

// Scans in list order and compares only bit 0 of the two flags, so a progressive value of 3
// matches a row holding 1.
const BrennEncoderMode& BrennEncoderMode::getMode(const mp4metadata& wanted) {
    const auto [first, last] = getModeTable();
    for (const BrennEncoderMode* row = first; row != last; ++row) {
        const mp4metadata& m = row->metadata;
        if (m.width == wanted.width && m.height == wanted.height && m.frame_rate == wanted.frame_rate &&
            m.bit_rate == wanted.bit_rate && m.bit_depth == wanted.bit_depth &&
            (m.progressive & 1) == (wanted.progressive & 1) && (m.rgb444 & 1) == (wanted.rgb444 & 1)) {
            return *row;
        }
    }
    // Reached, for example, by 1920x1080 4:2:2 at rate code 8, which the list holds only as 4:4:4.
    throw util::assertion_failure("supported format");
}

// Bits per second divided by eight and by frames per second: 360000000 / 192 gives 1875000 bytes.
uint32_t getCompressedFrameSize(uint8_t frame_rate, uint32_t bit_rate) {
    // Eight times the nominal frame rate: 23.976 counts as 24.
    switch (frame_rate) {
        case 1: case 2: return bit_rate / 192;
        case 3: return bit_rate / 200;
        case 4: case 5: return bit_rate / 240;
        case 6: return bit_rate / 400;
        case 7: case 8: return bit_rate / 480;
        default:
            util::assertion_check(false, "valid frame_rate");
            return 0;
    }
}

}  // namespace orvane_halden_brenncodec
