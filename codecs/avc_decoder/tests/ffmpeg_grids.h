// ffmpeg's -debug qp+mb_type macroblock grids, and the characters it uses for our type codes.
#pragma once

#include <string>
#include <vector>

namespace avc_test {

// One macroblock of the grid: five columns, "%2d" QP then the type, partition and interlace characters.
struct GridCell {
    int qp;
    char type;
    char shape;
};

// The grids of a stream decoded by ffmpeg with one thread, one per frame in decoding order.
std::vector<std::vector<GridCell>> FfmpegGrids(const std::string& path, int columns);

// ffmpeg's character for a type code.
char TypeClass(uint32_t mb_type);

// ffmpeg's character for a partition shape ('\0': not compared, as direct macroblocks show the shape
// their co-located macroblock gave them).
char ShapeClass(uint32_t mb_type);

}  // namespace avc_test
