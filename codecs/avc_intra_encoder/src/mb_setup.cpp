// Neighbour rules and macroblock set-up of the coding pass.
#include "mb_setup.h"

#include <cstring>

#include "enc_records.h"

// Decides which neighbours a macroblock may use and gathers what its coding needs from them.
// pass1_2_CheckAvailabilityOfNeighbors records flags, addresses and left rows in the macroblock's
// record, using the table below for the left side. pass2_GetOrigAndNeighbour reads that record to
// fill the slice's source blocks, mode grid and block cache, so the check must have run for the
// same mb_addr. 4:2:0 pictures get the CABAC cache and then the context increments derived from
// it; the others get the CAVLC cache.
const uint8_t lookup_table[8][2][4] = {
    {{0, 1, 2, 3}, {1, 1, 1, 1}},  // field pair, bottom, left field pair
    {{0, 2, 0, 2}, {0, 0, 1, 1}},  // field pair, bottom, left frame pair
    {{0, 1, 2, 3}, {0, 0, 0, 0}},  // field pair, top, left field pair
    {{0, 2, 0, 2}, {0, 0, 1, 1}},  // field pair, top, left frame pair
    {{2, 2, 3, 3}, {0, 0, 0, 0}},  // frame pair, bottom, left field pair
    {{0, 1, 2, 3}, {1, 1, 1, 1}},  // frame pair, bottom, left frame pair
    {{0, 0, 1, 1}, {0, 0, 0, 0}},  // frame pair, top, left field pair
    {{0, 1, 2, 3}, {0, 0, 0, 0}},  // frame pair, top, left frame pair; progressive
};

namespace {

// No range check here: callers pass the current address or one whose neighbour flag or
// availability test has passed.
MacroblockInfo* Info(const EncSlice* slice, int32_t address) {
    return reinterpret_cast<MacroblockInfo*>(slice->mbInfo) + address;
}

}  // namespace

// The picture is cut into ten equal runs of addresses. With 8160 macroblocks a slice has 816, so
// 815 and 816 are in different slices. The range test must come first: -1 / 816 is 0 and would
// pass as slice 0. mbsPerFrame must be at least 10, or the division is by zero.
bool mb_is_available(const EncSlice* slice, int32_t address, int32_t current) {
    if (address < 0 || address >= slice->mbsPerFrame) return false;
    const int32_t perSlice = slice->mbsPerFrame / 10;
    return address / perSlice == current / perSlice;
}

// Progressive addresses run in raster order; interlaced ones number pairs, top 2p and bottom 2p +
// 1. The current macroblock's field choice comes from fieldPair, but the neighbours' comes from
// their records, so their field_flag must already be set.
void pass1_2_CheckAvailabilityOfNeighbors(EncSlice* slice, int32_t fieldPair) {
    const int32_t m = slice->mb_addr, w = slice->mbColumns, x = slice->mb_x;
    MacroblockInfo* mb = Info(slice, m);
    bool top, left, topLeft, topRight;
    int32_t leftTop, topAddress;
    if (!slice->interlaced) {
        leftTop = m - 1;
        topAddress = m - w;
        // The column tests stop addresses wrapping between rows. At x = 0, m - 1 is the last
        // macroblock of the row above, which can lie in the same slice; in the last column, m - w
        // + 1 is the first of the current row.
        left = x != 0 && mb_is_available(slice, leftTop, m);
        top = mb_is_available(slice, topAddress, m);
        topRight = x + 1 != w && mb_is_available(slice, topAddress + 1, m);
        topLeft = x != 0 && mb_is_available(slice, topAddress - 1, m);
    } else {
        // With w = 120 and m = 245, p is 122, the left pair starts at 242 and the pair above at 4.
        const int32_t p = m / 2;
        leftTop = 2 * p - 2;
        const int32_t topPair = 2 * (p - w);
        left = x != 0 && mb_is_available(slice, leftTop, m);
        top = mb_is_available(slice, topPair, m);
        topRight = x + 1 != w && mb_is_available(slice, topPair + 2, m);
        topLeft = x != 0 && mb_is_available(slice, topPair - 2, m);
        const bool bottom = (m & 1) != 0;
        if (bottom && !fieldPair) {
            // Above the bottom frame macroblock lies its own pair's top one, so it is present
            // whatever the slice. The top-right one would belong to the next pair, not yet coded,
            // and the top-left one is in the left pair.
            top = true;
            topRight = false;
            topLeft = left;
            topAddress = m - 1;
        } else if (!bottom && fieldPair && top && Info(slice, topPair)->field_flag) {
            topAddress = topPair;
        } else {
            // The bottom macroblock of the pair above; only a top field macroblock under a field
            // pair takes the top one, which has its own parity.
            topAddress = topPair + 1;
        }
    }
    mb->neighbour_flags = static_cast<uint8_t>((top ? kNeighbourTop : 0) | (left ? kNeighbourLeft : 0) |
                                               (topLeft ? kNeighbourTopLeft : 0) | (topRight ? kNeighbourTopRight : 0));
    // Addresses are written only when available. Otherwise the old value stays, so readers must
    // test the flag first.
    if (top) mb->top_mb = static_cast<int16_t>(topAddress);
    if (left) {
        // Row 7 serves progressive pictures. Example: a bottom frame macroblock beside a field
        // pair gives k = 4 + 0 + 0 = 4, so its line groups border rows 2, 2, 3, 3 of the left
        // pair's top macroblock.
        int k = 7;
        if (slice->interlaced)
            k = 4 * (fieldPair ? 0 : 1) + 2 * ((m & 1) ? 0 : 1) + (Info(slice, leftTop)->field_flag ? 0 : 1);
        for (int g = 0; g < 4; ++g) {
            mb->left_row[g] = lookup_table[k][0][g];
            mb->left_mb[g] = static_cast<int16_t>(leftTop + lookup_table[k][1][g]);
        }
    }
}

namespace {

// 16 luma rows and 8 or 16 rows of each chroma component, a field macroblock's rows two apart.
void LoadSource(EncSlice* slice, const MacroblockInfo& mb) {
    const int32_t w = slice->width, step = mb.field_flag ? 2 : 1;
    const uint16_t* luma = slice->picture + static_cast<size_t>(slice->luma_y) * w + slice->luma_x;
    for (int r = 0; r < 16; ++r) std::memcpy(slice->source_y + 16 * r, luma + static_cast<size_t>(r * step) * w, 32);
    const int32_t rows = slice->is420 ? 8 : 16, chromaHeight = slice->is420 ? slice->height / 2 : slice->height;
    const int32_t cw = w / 2;
    for (int c = 0; c < 2; ++c) {
        // The planes follow each other unpadded: in 1920x1088 4:2:0, Cr starts at 1920 x 1088 +
        // 960 x 544 = 2611200 samples.
        const uint16_t* plane = slice->picture + static_cast<size_t>(w) * slice->height +
                                static_cast<size_t>(c) * cw * chromaHeight;
        const uint16_t* at = plane + static_cast<size_t>(slice->chroma_y) * cw + slice->luma_x / 2;
        for (int r = 0; r < rows; ++r)
            std::memcpy(slice->source_c + 8 * (c * rows + r), at + static_cast<size_t>(r * step) * cw, 16);
    }
}

// A 3x3 grid with the macroblock's own four modes at 4, 5, 7 and 8, the row above in 1 and 2 and
// the left column in 3 and 6. Absent neighbours stay -1, as does the corner, cell 0.
void FillModeGrid(EncSlice* slice, const MacroblockInfo& mb) {
    int8_t* g = slice->mode_grid;
    std::memset(g, -1, 9);
    g[4] = mb.pass2_modes[0];
    g[5] = mb.pass2_modes[1];
    g[7] = mb.pass2_modes[2];
    g[8] = mb.pass2_modes[3];
    if (mb.neighbour_flags & kNeighbourTop) {
        const MacroblockInfo* top = Info(slice, mb.top_mb);
        g[1] = top->pass2_modes[2];
        g[2] = top->pass2_modes[3];
    }
    if (mb.neighbour_flags & kNeighbourLeft) {
        // Halving the 4x4 row gives the 8x8 row, and + 1 picks the right-hand block: left_row 2
        // gives mode 2 x 1 + 1 = 3.
        for (int r = 0; r < 2; ++r)
            g[3 + 3 * r] = Info(slice, mb.left_mb[2 * r])->pass2_modes[2 * (mb.left_row[2 * r] / 2) + 1];
    }
}

// Rows are eight cells wide, so a block's upper neighbour is at cell - 8 and its left one at cell
// - 1. The left border of column 0 is therefore the last cell of the previous row: luma cell 8
// looks at 0 and 7. Absent neighbours read -1, the macroblock's own blocks start at 0.
void FillCavlcCache(EncSlice* slice, const MacroblockInfo& mb) {
    int8_t* c = slice->block_cache;
    std::memset(c, -1, 80);
    if (mb.neighbour_flags & kNeighbourTop) {
        const int8_t* t = Info(slice, mb.top_mb)->block_counts;
        for (int x = 0; x < 4; ++x) c[x] = t[12 + x];
        for (int x = 0; x < 2; ++x) {
            c[40 + x] = t[16 + 6 + x];
            c[44 + x] = t[24 + 6 + x];
        }
    }
    if (mb.neighbour_flags & kNeighbourLeft) {
        for (int g = 0; g < 4; ++g) {
            const int8_t* l = Info(slice, mb.left_mb[g])->block_counts;
            const int row = mb.left_row[g];
            c[8 * (1 + g) - 1] = l[4 * row + 3];
            c[8 * (6 + g) - 1] = l[16 + 2 * row + 1];
            c[8 * (6 + g) + 3] = l[24 + 2 * row + 1];
        }
    }
    for (int y = 0; y < 4; ++y) {
        std::memset(c + 8 * (1 + y), 0, 4);
        std::memset(c + 8 * (6 + y), 0, 2);
        std::memset(c + 8 * (6 + y) + 4, 0, 2);
    }
}

// The same cell - 8 and cell - 1 rule holds here, also for the chroma DC flags: Cb DC in 19 looks
// at 11 and 18, Cr DC in 21 at 13 and 20. Absent neighbours read 1, not -1.
void FillCabacCache(EncSlice* slice, const MacroblockInfo& mb) {
    int8_t* c = slice->block_cache;
    std::memset(c, 1, 64);
    if (mb.neighbour_flags & kNeighbourTop) {
        const int8_t* t = Info(slice, mb.top_mb)->block_counts;
        c[0] = t[2];
        c[1] = t[3];
        c[24] = t[4 + 2];
        c[25] = t[4 + 3];
        c[28] = t[8 + 2];
        c[29] = t[8 + 3];
        c[11] = t[12];
        c[13] = t[13];
    }
    if (mb.neighbour_flags & kNeighbourLeft) {
        for (int r = 0; r < 2; ++r) {
            const int8_t* l = Info(slice, mb.left_mb[2 * r])->block_counts;
            const int row = mb.left_row[2 * r] / 2;
            c[8 * (1 + r) - 1] = l[2 * row + 1];
            c[8 * (4 + r) - 1] = l[4 + 2 * row + 1];
            c[8 * (4 + r) + 3] = l[8 + 2 * row + 1];
        }
        const int8_t* l0 = Info(slice, mb.left_mb[0])->block_counts;
        c[18] = l0[12];
        c[20] = l0[13];
    }
    for (int cell : {8, 9, 16, 17, 19, 21, 32, 33, 40, 41, 36, 37, 44, 45}) c[cell] = 0;
}

}  // namespace

void pass2_CheckAvailabilityOfNeighborsCABAC(EncSlice* slice) {
    const MacroblockInfo& mb = *Info(slice, slice->mb_addr);
    const MacroblockInfo* n[2] = {
        (mb.neighbour_flags & kNeighbourLeft) ? Info(slice, mb.left_mb[0]) : nullptr,
        (mb.neighbour_flags & kNeighbourTop) ? Info(slice, mb.top_mb) : nullptr,
    };
    int pcm = 0, field = 0, transform = 0, chroma = 0, cbp0 = 0, cbp1 = 0;
    for (int i = 0; i < 2; ++i) {
        if (n[i] == nullptr) continue;
        const bool isPcm = n[i]->mb_type == kMbTypeIPcm;
        pcm += isPcm;
        field += n[i]->field_flag != 0;
        // Any neighbour that is not I_PCM counts as using the 8x8 transform; no flag is read for
        // it.
        transform += !isPcm;
        chroma += !isPcm && n[i]->chroma_mode != 0;
        // The left neighbour weighs 1 and the top one 2, and I_PCM counts as having all chroma
        // coded. A left cbp of 0x2F and a top one of 0x1F give cbp0 = 3 and cbp1 = 1.
        cbp0 += (isPcm || (n[i]->cbp >> 4) != 0) << i;
        cbp1 += (isPcm || (n[i]->cbp >> 4) == 2) << i;
    }
    uint8_t* inc = slice->engine->increments;
    inc[kIncMbType] = static_cast<uint8_t>(pcm);
    inc[kIncMbField] = static_cast<uint8_t>(field);
    inc[kIncTransform8x8] = static_cast<uint8_t>(transform);
    inc[kIncChromaPredMode] = static_cast<uint8_t>(chroma);
    inc[kIncChromaCbpBin0] = static_cast<uint8_t>(cbp0);
    inc[kIncChromaCbpBin1] = static_cast<uint8_t>(cbp1);
    // Luma coded_block_pattern terms from the cache: a neighbour 8x8 block without its bit coded.
    const int8_t* c = slice->block_cache;
    // Needs the cache filled first. Absent neighbours hold 1 and add nothing; c[7] = 1 with c[15]
    // = 0 gives 2.
    inc[kIncCbpLeft] = static_cast<uint8_t>((c[7] == 0) | (c[15] == 0) << 1);
    inc[kIncCbpTop] = static_cast<uint8_t>((c[0] == 0) | (c[1] == 0) << 1);
}

void pass2_GetOrigAndNeighbour(EncSlice* slice) {
    const MacroblockInfo& mb = *Info(slice, slice->mb_addr);
    LoadSource(slice, mb);
    const bool top = mb.neighbour_flags & kNeighbourTop, left = mb.neighbour_flags & kNeighbourLeft;
    // Mode 0 is split by the borders present: slot 0 for both, 4 for top only, 5 for left only, 6
    // for neither. Other modes are their own slot.
    slice->chroma_pred_slot = mb.chroma_mode != 0 ? mb.chroma_mode : top && left ? 0 : top ? 4 : left ? 5 : 6;
    FillModeGrid(slice, mb);
    if (slice->is420) {
        FillCabacCache(slice, mb);
        pass2_CheckAvailabilityOfNeighborsCABAC(slice);
    } else {
        FillCavlcCache(slice, mb);
    }
}
