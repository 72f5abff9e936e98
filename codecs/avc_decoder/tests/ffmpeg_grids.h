// ffmpeg's -debug qp+mb_type macroblock grids, and the characters it uses for our type codes.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The cell of macroblock `address` in a grid `columns` wide; MBAFF addresses go by pairs, top then
// bottom macroblock.
size_t GridCellIndex(uint32_t address, uint32_t columns, bool mbaff);

// ffmpeg's character for a type code.
char TypeClass(uint32_t mb_type);

// ffmpeg's character for a partition shape ('\0': not compared, as direct macroblocks show the shape
// their co-located macroblock gave them).
char ShapeClass(uint32_t mb_type);

}  // namespace avc_test
