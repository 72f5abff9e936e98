// Separation members: each is a fixed layout of rows, single-list or averaged, over the SSE2 row.
#include <algorithm>

#include "inter_prediction.h"

namespace longg {
namespace {

// The residual must be taken before the block is overwritten, because the block supplies the
// source samples and then receives the prediction. The average rounds halves up: a = 500 and b =
// 503 give p = 502, so a source sample of 510 leaves residual 8 and block 502.
void RowC(int16_t* residual, const uint16_t* a, const uint16_t* b, uint16_t* block, int32_t n) {
    for (int i = 0; i < n; ++i) {
        const uint16_t p = b ? static_cast<uint16_t>((a[i] + b[i] + 1) >> 1) : a[i];
        residual[i] = static_cast<int16_t>(block[i] - p);
        block[i] = p;
    }
}

// Rows [first, last) of an area `width` wide: columns [0, split) from `a` alone (or averaged with
// `b` when `b_left`), columns [split, width) the other way. `b` rows are b_step apart and start at
// the bi-predicted part's first sample of row `first`.
struct Area {
    // A split equal to width gives the whole row to the left part, and b_right is then never
    // looked at.
    int width, first, last, split;
    bool b_left, b_right;
    int b_step;
};

// Residual and `a` are packed at area.width and indexed by the absolute row y, while the block
// uses its own stride. Both parts of a row go through separate calls, so each part's width has to
// be a multiple of 4.
void Separate(const Area& area, int16_t* residual, const uint16_t* a, const uint16_t* b, int32_t stride, uint16_t* block) {
    const auto row = kSeparationRowSse2.row;
    for (int y = area.first; y < area.last; ++y) {
        int16_t* r = residual + y * area.width;
        const uint16_t* p = a + y * area.width;
        uint16_t* d = block + y * stride;
        // Counted from area.first: in a lower half starting at row 8, `a` is read from sample 128
        // but `b` from sample 0.
        const uint16_t* q = b ? b + (y - area.first) * area.b_step : nullptr;
        if (area.split > 0) row(r, p, area.b_left ? q : nullptr, d, area.split);
        if (area.split < area.width) {
            // `b` holds only the averaged columns, so its right part starts at q itself unless the
            // left part is averaged as well.
            row(r + area.split, p + area.split, area.b_right ? q + (area.b_left ? area.split : 0) : nullptr,
                d + area.split, area.width - area.split);
        }
    }
}

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this file.
const SeparationRow kSeparationRowC = {"plain", RowC};

}  // namespace longg

using longg::Area;
using longg::Separate;

void SeparateLumaSamples_LX_16x16_10bit(int16_t* r, const uint16_t* a, int32_t s, uint16_t* d) {
    Separate({16, 0, 16, 16, false, false, 0}, r, a, nullptr, s, d);
}
void SeparateLumaSamples_Bi_16x16_10bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({16, 0, 16, 16, true, false, 16}, r, a, b, s, d);
}
// Two areas are needed because the choice changes between rows, not within one. Row 9 averages `a`
// from sample 144 with `b` from sample 16.
void SeparateLumaSamples_LX_Bi_16x8_10bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({16, 0, 8, 16, false, false, 0}, r, a, nullptr, s, d);
    Separate({16, 8, 16, 16, true, false, 16}, r, a, b, s, d);
}
void SeparateLumaSamples_Bi_LX_16x8_10bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({16, 0, 8, 16, true, false, 16}, r, a, b, s, d);
    Separate({16, 8, 16, 16, false, false, 0}, r, a, nullptr, s, d);
}
// `b` is a packed 8-wide block: row 1 averages a[24..31] with b[8..15] for columns 8 to 15.
void SeparateLumaSamples_LX_Bi_8x16_10bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({16, 0, 16, 8, false, true, 8}, r, a, b, s, d);
}
void SeparateLumaSamples_Bi_LX_8x16_10bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({16, 0, 16, 8, true, false, 8}, r, a, b, s, d);
}
void SeparateChromaSamples_LX_8x8_8bit(int16_t* r, const uint16_t* a, int32_t s, uint16_t* d) {
    Separate({8, 0, 8, 8, false, false, 0}, r, a, nullptr, s, d);
}
// Touches four rows only, 32 residual samples counted from the pointers passed in.
void SeparateChromaSamples_LX_8x4_8bit(int16_t* r, const uint16_t* a, int32_t s, uint16_t* d) {
    Separate({8, 0, 4, 8, false, false, 0}, r, a, nullptr, s, d);
}
void SeparateChromaSamples_Bi_8x8_8bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({8, 0, 8, 8, true, false, 8}, r, a, b, s, d);
}
void SeparateChromaSamples_Bi_8x4_8bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({8, 0, 4, 8, true, false, 8}, r, a, b, s, d);
}
// Each half is 4 samples wide, the shortest length a separation row accepts.
void SeparateChromaSamples_LX_Bi_8x8_8bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({8, 0, 8, 4, false, true, 4}, r, a, b, s, d);
}
void SeparateChromaSamples_Bi_LX_8x8_8bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({8, 0, 8, 4, true, false, 4}, r, a, b, s, d);
}
// Sample depth plays no part in the arithmetic, so the 8-row layout is shared with the 8-bit
// member.
void SeparateChromaSamples_LX_8x8_10bit(int16_t* r, const uint16_t* a, int32_t s, uint16_t* d) {
    SeparateChromaSamples_LX_8x8_8bit(r, a, s, d);
}
void SeparateChromaSamples_Bi_8x16_10bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({8, 0, 16, 8, true, false, 8}, r, a, b, s, d);
}
void SeparateChromaSamples_Bi_8x8_10bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    SeparateChromaSamples_Bi_8x8_8bit(r, a, b, s, d);
}
// Sixteen rows for 4:2:2 chroma; `b` is 4 wide, 64 samples in all.
void SeparateChromaSamples_LX_Bi_8x16_10bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({8, 0, 16, 4, false, true, 4}, r, a, b, s, d);
}
void SeparateChromaSamples_Bi_LX_8x16_10bit(int16_t* r, const uint16_t* a, const uint16_t* b, int32_t s, uint16_t* d) {
    Separate({8, 0, 16, 4, true, false, 4}, r, a, b, s, d);
}
