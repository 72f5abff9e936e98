// The studio-profile encoder's picture description, the table of the modes it is set up with, and
// the constant size of one compressed frame.
#pragma once

#include <cstdint>
#include <utility>

namespace orvane_halden_brenncodec {

// One picture format, used both as a table row's content and as the search key for
// BrennEncoderMode::getMode. The search compares all seven fields, so a caller must fill every
// one: {1920, 1080, 1, 0, 1, 360000000, 10} finds mode 100, while a default object finds nothing.
// The mode constants are initialised by position, so changing the order of the fields means
// changing the initialiser in the source file too.
struct mp4metadata {
    uint16_t width = 0;
    // Lines of the whole frame: interlaced rows hold 1080 as well, not the 540 of a single field.
    uint16_t height = 0;
    // Set for progressive pictures and clear for interlaced ones. Some rows differ from another in
    // this flag alone, such as 102 (25p) and 105 (50i).
    uint8_t progressive = 0;  // bit 0
    uint8_t rgb444 = 0;       // bit 0: 4:4:4 RGB, else 4:2:2 YCbCr
    // Counts frames, not fields: the 50i rows carry code 3, for 25 frames a second, while the 50p
    // rows carry code 6.
    uint8_t frame_rate = 0;   // 1 23.976, 2 24, 3 25, 4 29.97, 5 30, 6 50, 7 59.94, 8 60
    // Bits per second at this frame rate, which is often below the figure in the constant's name:
    // the 450M row for 23.976 holds 360000000, and the one for 29.97 holds 450000000. Both come to
    // 1875000 bytes a frame, through 360000000 / 192 and 450000000 / 240. The search needs the
    // exact number, so 450000000 with rate code 1 matches no row.
    uint32_t bit_rate = 0;
    // Either 10 or 12 in the list. It can be the only difference between two modes: rows 500 and
    // 1000 agree in everything else.
    uint8_t bit_depth = 0;
};

// name, mode, width, height, progressive, rgb444, frame_rate, bit_rate, bit_depth
#define BRENN_ENCODER_MODES(X)                                                                       \
    X(mp4metadata_SStP_10bit_450M_422_1920x1080_23p98, 100, 1920, 1080, 1, 0, 1, 360000000u, 10)    \
    X(mp4metadata_SStP_10bit_450M_422_1920x1080_24p, 101, 1920, 1080, 1, 0, 2, 360000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_422_1920x1080_25p, 102, 1920, 1080, 1, 0, 3, 375000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_422_1920x1080_29p97, 103, 1920, 1080, 1, 0, 4, 450000000u, 10)    \
    X(mp4metadata_SStP_10bit_450M_422_1920x1080_30p, 104, 1920, 1080, 1, 0, 5, 450000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_422_1920x1080_50i, 105, 1920, 1080, 0, 0, 3, 375000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_422_1920x1080_59i94, 106, 1920, 1080, 0, 0, 4, 450000000u, 10)    \
    X(mp4metadata_SStP_10bit_450M_422_1920x1080_60i, 107, 1920, 1080, 0, 0, 5, 450000000u, 10)      \
    X(mp4metadata_SStP_10bit_900M_422_1920x1080_50p, 400, 1920, 1080, 1, 0, 6, 750000000u, 10)      \
    X(mp4metadata_SStP_10bit_900M_422_1920x1080_59p94, 401, 1920, 1080, 1, 0, 7, 900000000u, 10)    \
    X(mp4metadata_SStP_10bit_225M_422_1920x1080_23p98, 200, 1920, 1080, 1, 0, 1, 180000000u, 10)    \
    X(mp4metadata_SStP_10bit_225M_422_1920x1080_24p, 201, 1920, 1080, 1, 0, 2, 180000000u, 10)      \
    X(mp4metadata_SStP_10bit_225M_422_1920x1080_25p, 202, 1920, 1080, 1, 0, 3, 187500000u, 10)      \
    X(mp4metadata_SStP_10bit_225M_422_1920x1080_29p97, 203, 1920, 1080, 1, 0, 4, 225000000u, 10)    \
    X(mp4metadata_SStP_10bit_225M_422_1920x1080_30p, 204, 1920, 1080, 1, 0, 5, 225000000u, 10)      \
    X(mp4metadata_SStP_10bit_225M_422_1920x1080_50i, 205, 1920, 1080, 0, 0, 3, 187500000u, 10)      \
    X(mp4metadata_SStP_10bit_225M_422_1920x1080_59i94, 206, 1920, 1080, 0, 0, 4, 225000000u, 10)    \
    X(mp4metadata_SStP_10bit_225M_422_1920x1080_60i, 207, 1920, 1080, 0, 0, 5, 225000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_422_1920x1080_50p, 111, 1920, 1080, 1, 0, 6, 375000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_422_1920x1080_59p94, 112, 1920, 1080, 1, 0, 7, 450000000u, 10)    \
    X(mp4metadata_SStP_10bit_450M_422_1280x720_50p, 108, 1280, 720, 1, 0, 6, 375000000u, 10)        \
    X(mp4metadata_SStP_10bit_450M_422_1280x720_59p94, 109, 1280, 720, 1, 0, 7, 450000000u, 10)      \
    X(mp4metadata_SStP_10bit_225M_422_1280x720_50p, 208, 1280, 720, 1, 0, 6, 187500000u, 10)        \
    X(mp4metadata_SStP_10bit_225M_422_1280x720_59p94, 209, 1280, 720, 1, 0, 7, 225000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_444_1920x1080_23p98, 300, 1920, 1080, 1, 1, 1, 360000000u, 10)    \
    X(mp4metadata_SStP_10bit_450M_444_1920x1080_24p, 301, 1920, 1080, 1, 1, 2, 360000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_444_1920x1080_25p, 302, 1920, 1080, 1, 1, 3, 375000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_444_1920x1080_29p97, 303, 1920, 1080, 1, 1, 4, 450000000u, 10)    \
    X(mp4metadata_SStP_10bit_450M_444_1920x1080_30p, 304, 1920, 1080, 1, 1, 5, 450000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_444_1920x1080_50i, 305, 1920, 1080, 0, 1, 3, 375000000u, 10)      \
    X(mp4metadata_SStP_10bit_450M_444_1920x1080_59i94, 306, 1920, 1080, 0, 1, 4, 450000000u, 10)    \
    X(mp4metadata_SStP_10bit_450M_444_1920x1080_60i, 307, 1920, 1080, 0, 1, 5, 450000000u, 10)      \
    X(mp4metadata_SStP_10bit_900M_444_1920x1080_50p, 508, 1920, 1080, 1, 1, 6, 750000000u, 10)      \
    X(mp4metadata_SStP_10bit_900M_444_1920x1080_59p94, 509, 1920, 1080, 1, 1, 7, 900000000u, 10)    \
    X(mp4metadata_SStP_10bit_900M_444_1920x1080_23p98, 500, 1920, 1080, 1, 1, 1, 720000000u, 10)    \
    X(mp4metadata_SStP_10bit_900M_444_1920x1080_24p, 501, 1920, 1080, 1, 1, 2, 720000000u, 10)      \
    X(mp4metadata_SStP_10bit_900M_444_1920x1080_25p, 502, 1920, 1080, 1, 1, 3, 750000000u, 10)      \
    X(mp4metadata_SStP_10bit_900M_444_1920x1080_29p97, 503, 1920, 1080, 1, 1, 4, 900000000u, 10)    \
    X(mp4metadata_SStP_10bit_900M_444_1920x1080_30p, 504, 1920, 1080, 1, 1, 5, 900000000u, 10)      \
    X(mp4metadata_SStP_10bit_900M_444_1920x1080_50i, 505, 1920, 1080, 0, 1, 3, 750000000u, 10)      \
    X(mp4metadata_SStP_10bit_900M_444_1920x1080_59i94, 506, 1920, 1080, 0, 1, 4, 900000000u, 10)    \
    X(mp4metadata_SStP_10bit_900M_444_1920x1080_60i, 507, 1920, 1080, 0, 1, 5, 900000000u, 10)      \
    X(mp4metadata_SStP_10bit_1800M_444_1920x1080_50p, 611, 1920, 1080, 1, 1, 6, 1500000000u, 10)    \
    X(mp4metadata_SStP_10bit_1800M_444_1920x1080_59p94, 612, 1920, 1080, 1, 1, 7, 1800000000u, 10)  \
    X(mp4metadata_SStP_10bit_1800M_444_1920x1080_60p, 613, 1920, 1080, 1, 1, 8, 1800000000u, 10)    \
    X(mp4metadata_SStP_12bit_900M_444_1920x1080_23p98, 1000, 1920, 1080, 1, 1, 1, 720000000u, 12)   \
    X(mp4metadata_SStP_12bit_900M_444_1920x1080_24p, 1001, 1920, 1080, 1, 1, 2, 720000000u, 12)     \
    X(mp4metadata_SStP_12bit_900M_444_1920x1080_25p, 1002, 1920, 1080, 1, 1, 3, 750000000u, 12)     \
    X(mp4metadata_SStP_12bit_900M_444_1920x1080_29p97, 1003, 1920, 1080, 1, 1, 4, 900000000u, 12)   \
    X(mp4metadata_SStP_12bit_900M_444_1920x1080_30p, 1004, 1920, 1080, 1, 1, 5, 900000000u, 12)     \
    X(mp4metadata_SStP_12bit_900M_444_1920x1080_50i, 1005, 1920, 1080, 0, 1, 3, 750000000u, 12)     \
    X(mp4metadata_SStP_12bit_900M_444_1920x1080_59i94, 1006, 1920, 1080, 0, 1, 4, 900000000u, 12)   \
    X(mp4metadata_SStP_12bit_900M_444_1920x1080_60i, 1007, 1920, 1080, 0, 1, 5, 900000000u, 12)     \
    X(mp4metadata_SStP_12bit_1800M_444_1920x1080_50p, 1111, 1920, 1080, 1, 1, 6, 1500000000u, 12)   \
    X(mp4metadata_SStP_12bit_1800M_444_1920x1080_59p94, 1112, 1920, 1080, 1, 1, 7, 1800000000u, 12) \
    X(mp4metadata_SStP_12bit_1800M_444_1920x1080_60p, 1113, 1920, 1080, 1, 1, 8, 1800000000u, 12)   \
    X(mp4metadata_SStP_12bit_450M_444_2048x1080_23p98, 1200, 2048, 1080, 1, 1, 1, 360000000u, 12)   \
    X(mp4metadata_SStP_12bit_450M_444_2048x1080_24p, 1201, 2048, 1080, 1, 1, 2, 360000000u, 12)     \
    X(mp4metadata_SStP_12bit_450M_444_2048x1080_25p, 1202, 2048, 1080, 1, 1, 3, 375000000u, 12)

// The list passes nine arguments to whatever macro it is given, so this one must accept all nine
// although it uses only the name. The definition is dropped again after use, which lets the source
// file define the same macro name with another body. A mode added to the list gets its
// declaration, its constant and its table row from that one entry.
#define BRENN_MODE_CONSTANT(name, mode, width, height, progressive, rgb444, rate, bitRate, depth) \
    extern const mp4metadata name;
// The macro body supplies the semicolon after each declaration, so none follows here.
BRENN_ENCODER_MODES(BRENN_MODE_CONSTANT)
#undef BRENN_MODE_CONSTANT

struct BrennEncoderMode {
    // The number from the list, carried along as the result of a search. Rows are not sorted by it
    // (111 comes after 207), so code walking the table must not rely on ascending numbers.
    int32_t mode = 0;
    // A copy of the named constant, not a reference to it. The rows sit in a static table that is
    // not changed once built, so pointers and references to them stay valid for as long as that
    // table lives.
    mp4metadata metadata;

    // The table's rows: the first and one past the last.
    static std::pair<const BrennEncoderMode*, const BrennEncoderMode*> getModeTable();
    // The first row of the picture; throws util::assertion_failure "supported format" when none.
    static const BrennEncoderMode& getMode(const mp4metadata& metadata);
};

// Bytes of one compressed frame; throws util::assertion_failure "valid frame_rate" for a code
// outside 1..8.
uint32_t getCompressedFrameSize(uint8_t frame_rate, uint32_t bit_rate);

}  // namespace orvane_halden_brenncodec
