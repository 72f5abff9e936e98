/*
 * Turns the macroblock tables ffmpeg prints while decoding into cells that tests can compare with
 * the decoder's own macroblock types. FfmpegGrids parses the log text, GridCellIndex finds a
 * macroblock's cell in a grid, and TypeClass and ShapeClass give the characters expected there.
 */
#include "ffmpeg_grids.h"

#include <cctype>
#include <cstdint>
#include <sstream>

#include "vesk_test/support.h"

namespace avc_test {

// The grids, one per frame in decoding order.
std::vector<std::vector<GridCell>> FfmpegGrids(const std::string& path, int columns) {
    const vesk_test::CommandResult run =
        vesk_test::Run("ffmpeg -nostdin -threads 1 -debug qp+mb_type -i " + vesk_test::ShellQuote(path) + " -f null - 2>&1");
    std::vector<std::vector<GridCell>> grids;
    std::istringstream lines(run.output);
    std::string line;
    bool in_grid = false;
    while (std::getline(lines, line)) {
        const size_t bracket = line.find("] ");
        // Drops the log prefix, so that cell columns count from the start of the text.
        const std::string text = bracket == std::string::npos ? line : line.substr(bracket + 2);
        if (text.rfind("New frame", 0) == 0) {
            grids.emplace_back();
            in_grid = true;
            continue;
        }
        if (!in_grid) continue;
        std::vector<GridCell> row;
        // The last cell may lack its fifth character: 4 columns need 19 characters, not 20.
        for (int column = 0; column < columns && text.size() >= 5u * static_cast<size_t>(column) + 4; ++column) {
            const std::string cell = text.substr(5u * static_cast<size_t>(column), 5);
            if (!std::isdigit(static_cast<unsigned char>(cell[1])) || !(cell[0] == ' ' || std::isdigit(static_cast<unsigned char>(cell[0])))) break;
            row.push_back({std::stoi(cell.substr(0, 2)), cell[2], cell.size() > 3 ? cell[3] : ' '});
        }
        // The first line that is not a full row ends the grid; later lines are ignored until the
        // next "New frame".
        if (static_cast<int>(row.size()) != columns) {
            in_grid = false;
            continue;
        }
        grids.back().insert(grids.back().end(), row.begin(), row.end());
    }
    return grids;
}

// ffmpeg's character for a type code, and for a partition shape ('\0': not compared, as direct
// macroblocks show the shape their co-located macroblock gave them).
size_t GridCellIndex(uint32_t address, uint32_t columns, bool mbaff) {
    if (!mbaff) return address;
    // With 4 columns, address 5 is the bottom macroblock of pair 2: 0 + 4 + 2 = cell 6, second
    // row, third column.
    const uint32_t pair = address / 2;
    return 2 * (pair / columns) * columns + columns * (address & 1) + pair % columns;
}

char TypeClass(uint32_t mb_type) {
    // Exact codes go first, as the list masks below would misread them: 147 has bit 0x10 and would
    // give '>'.
    if (mb_type == 64) return 'i';
    if (mb_type >= 65 && mb_type <= 88) return 'I';
    if (mb_type == 95) return 'P';  // I_PCM
    if (mb_type == 147) return 'S';
    if (mb_type == 227) return 'd';
    if (mb_type == 107) return 'D';
    const bool list0 = (mb_type & 0x14u) != 0;
    const bool list1 = (mb_type & 0x28u) != 0;
    if (list0 && list1) return 'X';
    if (list0) return '>';
    return list1 ? '<' : '?';
}

char ShapeClass(uint32_t mb_type) {
    if (mb_type == 227 || mb_type == 107) return '\0';
    if ((mb_type & 0x60u) == 0x40u || mb_type == 147) return ' ';
    // The low two bits pick the character: 0 ' ', 1 '-', 2 '|', 3 '+'.
    return " -|+"[mb_type & 3u];
}

}  // namespace avc_test
