// Coefficient scans: the tables against the standard's scans (zig-zag walked here along the
// anti-diagonals, field scans from the AVC decoder), the lists of hand-made blocks, and every
// vector member against a reference that scans the block the way a decoder fills it back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "cabac/residual_tables.h"
#include "cpu/cpu.h"
#include "enc_records.h"
#include "kernels/kernel_builds.h"
#include "kernels/scan_kernels.h"

namespace {

// Zig-zag order of an n x n block as column-major entries n·x + y.
std::vector<int> ZigZag(int n) {
    // Each pass of the outer loop walks one anti-diagonal s = x + y and turns round for the next:
    // even s runs from the left column up to the top row, odd s back down. For n = 4 the order
    // starts 0, 4, 1, 2, 5, 8.
    std::vector<int> order;
    for (int s = 0; s <= 2 * (n - 1); ++s) {
        for (int i = 0; i <= s; ++i) {
            const int x = s % 2 ? s - i : i;
            const int y = s - x;
            if (x < n && y < n) order.push_back(n * x + y);
        }
    }
    return order;
}

TEST(KelvarScans, TablesAreTheStandardScans) {
    const std::vector<int> zz8 = ZigZag(8), zz4 = ZigZag(4);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(SNGL_SCAN8x8_T[i], zz8[i]) << i;
        EXPECT_EQ(FIELD_SCAN8x8_T[i], kAvcuScan8x8Field[i]) << i;  // the decoder keeps 8x8 blocks column-major
    }
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(SNGL_SCAN_T[i], zz4[i]) << i;
        const int raster = kAvcuScan4x4Field[i];  // 4·y + x in the decoder
        // Swaps row and column to get the column-major index: raster 4, which is x 0 and y 1, must
        // appear as 1, and raster 1 as 4.
        EXPECT_EQ(FIELD_SCAN_T[i], 4 * (raster % 4) + raster / 4) << i;
    }
}

// Returns the kernel builds this machine can run. Where none qualifies the list is empty, and the
// loops over it check nothing.
std::vector<const KelvarKernelBuild*> VectorBuilds() {
    int count = 0;
    const KelvarKernelBuild* builds = KelvarKernelBuilds(&count);
    std::vector<const KelvarKernelBuild*> usable;
    // Entry 0 is left out; the plain forms are called by name in ListsGiveTheBlocksBack. A build
    // counts only if the CPU has all of its required feature bits, since calling it otherwise
    // could stop on an illegal instruction.
    for (int i = 1; i < count; ++i)
        if ((builds[i].required & cpu_feature_word()) == builds[i].required) usable.push_back(&builds[i]);
    return usable;
}

// Everything one run of the scans leaves behind. Bit b of the two masks is set when 8x8 block b
// has a level; chroma is 0 with no level, 1 with DC levels only and 2 once an AC list has any.
struct Scanned {
    int32_t lumaMask = 0, cabacMask = 0, chroma = 0;
    // Four lists per 8x8 block: luma[4·b + n] takes scan positions n, n + 4, n + 8 and so on of
    // block b.
    CavlcList luma[16];
    // runs[63] doubles as the count: below 64 levels it holds ~count, with 64 it is the run of the
    // last level, which can only be 0.
    CabacRunLevel8x8 cabac[4];
    CavlcList ac[16];
    CavlcDcList dc[2];
};

// Runs every scan of one build on the slice's levels; lists start filled with 0x55 bytes.
Scanned ScanAll(const KelvarKernelBuild& build, const EncSlice& slice, int field, bool pass2) {
    Scanned s;
    // The fill makes skipped writes visible: a 16-bit field no scan has touched reads 0x5555, far
    // above any real count.
    std::memset(&s.luma, 0x55, sizeof s.luma);
    std::memset(&s.cabac, 0x55, sizeof s.cabac);
    std::memset(&s.ac, 0x55, sizeof s.ac);
    std::memset(&s.dc, 0x55, sizeof s.dc);
    if (pass2) {
        s.lumaMask = build.scans.pass2_scan_luma8x8intra_CAVLC(&slice, s.luma, field);
        s.cabacMask = build.scans.pass2_scan_luma8x8intra_CABAC(&slice, s.cabac, field);
        s.chroma = build.scans.pass2_scan_uv422(&slice, s.ac, s.dc, field);
    } else {
        s.lumaMask = build.scans.pass1_scan_luma8x8intra_CAVLC(&slice, s.luma, field);
        s.cabacMask = build.scans.pass1_scan_luma8x8intra_CABAC(slice.levels.luma_levels, s.cabac, field);
        s.chroma = build.scans.pass1_scan_uv422(&slice, s.ac, s.dc, field);
    }
    return s;
}

// Derives the per-block zero flags from the levels. It has to run after each change to luma_levels
// and before a scan, because a coding-pass scan may go by the flags instead of looking at the
// levels.
void SetZeroFlags(EncSlice* slice) {
    for (int b = 0; b < 4; ++b) {
        bool zero = true;
        for (int i = 0; i < 64; ++i) zero = zero && slice->levels.luma_levels[64 * b + i] == 0;
        slice->levels.zero_block_flags[b] = zero;
    }
}

// Refills a block from a list the way a decoder places the coefficients back.
template <class List>
void Place(const List& list, int length, const int* positions, int16_t* block) {
    // Starting at -1 makes a run of 0 land on position 0: runs 2, 0, 3 give positions 2, 3 and 7.
    // Only listed positions are written, so the block must be zero beforehand.
    int at = -1;
    for (int i = 0; i < list.total_coeff; ++i) {
        at += list.run[i] + 1;
        // Stops a bad run before it indexes past the position table; the assertion leaves only
        // this function, and the caller goes on to its comparisons.
        ASSERT_LT(at, length);
        block[positions[at]] = list.level[i];
    }
}

// Trailing ones counted from the end of the refilled list.
int TrailingOnes(const int16_t* levels, int count) {
    int ones = 0;
    for (int i = count - 1; i >= 0 && (levels[i] == 1 || levels[i] == -1); --i) ++ones;
    return ones;
}

TEST(KelvarScans, HandMadeBlocks) {
    auto slice = std::make_unique<EncSlice>();
    MacroblockLevels& l = slice->levels;
    for (const KelvarKernelBuild* build : VectorBuilds()) {
        SCOPED_TRACE(build->name);
        for (int pass2 = 0; pass2 < 2; ++pass2) {
            // All zero; an AC block whose only level is its DC entry counts as empty.
            l = MacroblockLevels{};
            // Index 80 is element 0 of AC block 5. The AC scan begins after that element, so the
            // level must not show up in any list or in the chroma result.
            l.chroma_ac_levels[16 * 5] = 7;
            SetZeroFlags(slice.get());
            Scanned s = ScanAll(*build, *slice, 0, pass2);
            EXPECT_EQ(s.lumaMask, 0);
            EXPECT_EQ(s.cabacMask, 0);
            EXPECT_EQ(s.chroma, 0);
            EXPECT_EQ(s.luma[0].total_coeff, 0x5555) << "an empty block's lists stay untouched";
            // ~0 is -1, the count of an empty block; the CABAC record gets it even though the
            // CAVLC lists of the same block are left alone.
            for (int b = 0; b < 4; ++b) EXPECT_EQ(s.cabac[b].runs[63], -1);
            for (const CavlcDcList& d : s.dc) EXPECT_TRUE(d.total_coeff == 0 && d.trailing_ones == 0 && d.total_zeros == 0);
            for (const CavlcList& a : s.ac) EXPECT_TRUE(a.total_coeff == 0 && a.trailing_ones == 0);

            // Only scan position 63 of block 2: list 3, run 15; CABAC run 63 and count 1.
            l = MacroblockLevels{};
            // Block 2 begins at element 128. Position 63 is 4·15 + 3, so it is entry 15 of list 3,
            // found at luma[4·2 + 3], and both masks become 1 << 2.
            l.luma_levels[128 + SNGL_SCAN8x8_T[63]] = -9;
            SetZeroFlags(slice.get());
            s = ScanAll(*build, *slice, 0, pass2);
            EXPECT_EQ(s.lumaMask, 4);
            EXPECT_EQ(s.cabacMask, 4);
            for (int n = 0; n < 3; ++n) EXPECT_EQ(s.luma[8 + n].total_coeff, 0);
            EXPECT_EQ(s.luma[11].total_coeff, 1);
            EXPECT_EQ(s.luma[11].level[0], -9);
            EXPECT_EQ(s.luma[11].run[0], 15);
            EXPECT_EQ(s.luma[11].total_zeros, 15);
            EXPECT_EQ(s.cabac[2].levels[0], -9);
            EXPECT_EQ(s.cabac[2].runs[0], 63);
            EXPECT_EQ(s.cabac[2].runs[63], -2);

            // All 64 nonzero: 16 per list, no zeros; the CABAC count is implied by a last run of 0.
            l = MacroblockLevels{};
            for (int i = 0; i < 64; ++i) l.luma_levels[i] = static_cast<int16_t>(i % 2 ? -1 - i : 1 + i);
            SetZeroFlags(slice.get());
            s = ScanAll(*build, *slice, 0, pass2);
            for (int n = 0; n < 4; ++n) EXPECT_TRUE(s.luma[n].total_coeff == 16 && s.luma[n].total_zeros == 0);
            EXPECT_EQ(s.cabac[0].runs[63], 0);
            EXPECT_EQ(s.cabac[0].levels[63], l.luma_levels[63]);

            // Levels 5, 1, -1, 1, -1 (list 0 of block 0): 4 trailing ones uncapped, 3 capped; 1, 1, 2 give 0.
            l = MacroblockLevels{};
            const int16_t ones[] = {5, 1, -1, 1, -1};
            for (int k = 0; k < 5; ++k) l.luma_levels[SNGL_SCAN8x8_T[4 * k]] = ones[k];
            const int16_t dcLevels[] = {1, 1, 2};
            for (int k = 0; k < 3; ++k) l.chroma_dc_levels[8 + k] = dcLevels[k];  // Cr elements 0..2 = c0, c2, c1
            SetZeroFlags(slice.get());
            s = ScanAll(*build, *slice, 0, pass2);
            // Pass 1 stores the count limited to the 3 trailing ones CAVLC can signal, pass 2 the
            // full count.
            EXPECT_EQ(s.luma[0].trailing_ones, pass2 ? 4 : 3);
            EXPECT_EQ(s.chroma, 1);
            EXPECT_EQ(s.dc[1].trailing_ones, 1) << "c0 1, c1 2, c2 1 in coding order";
            EXPECT_EQ(s.dc[1].level[1], 2);

            // Field macroblock: elements 0, 1, 2 lead.
            l = MacroblockLevels{};
            l.luma_levels[0] = 3;
            l.luma_levels[1] = 4;
            l.luma_levels[2] = 5;
            SetZeroFlags(slice.get());
            s = ScanAll(*build, *slice, 1, pass2);
            // ~3 is -4: three levels at scan positions 0 to 2. In the CAVLC split those go to
            // lists 0, 1 and 2, one each.
            EXPECT_EQ(s.cabac[0].runs[63], -4);
            EXPECT_TRUE(s.cabac[0].levels[0] == 3 && s.cabac[0].levels[1] == 4 && s.cabac[0].levels[2] == 5);
            EXPECT_TRUE(s.luma[0].level[0] == 3 && s.luma[1].level[0] == 4 && s.luma[2].level[0] == 5);

            // Cb DC values 1..8 row by row are coded as 1, 3, 2, 5, 7, 4, 6, 8.
            l = MacroblockLevels{};
            for (int i = 0; i < 8; ++i) l.chroma_dc_levels[i] = static_cast<int16_t>(i + 1);
            SetZeroFlags(slice.get());
            s = ScanAll(*build, *slice, 0, pass2);
            const int16_t order[] = {1, 3, 2, 5, 7, 4, 6, 8};
            for (int i = 0; i < 8; ++i) EXPECT_EQ(s.dc[0].level[i], order[i]) << i;
        }
    }
}

// Random sparse macroblocks: every list, refilled as a decoder does, gives the block back, and the
// summaries match; vector members equal the plain forms.
TEST(KelvarScans, ListsGiveTheBlocksBack) {
    auto slice = std::make_unique<EncSlice>();
    MacroblockLevels& l = slice->levels;
    std::mt19937 rng(23104);
    const int16_t extremes[] = {1, -1, 2, -2, 32767, -32768, -32767};
    for (int round = 0; round < 400; ++round) {
        const int density = static_cast<int>(rng() % 101);
        auto value = [&]() -> int16_t {
            if (static_cast<int>(rng() % 100) >= density) return 0;
            // Three in four draws that get here come from the extremes: 1 and -1 feed the
            // trailing-ones count, and the 16-bit limits would expose a saturating or narrowing
            // step. The rest lie in -1000 to 1000, zero included.
            return rng() % 4 ? extremes[rng() % 7] : static_cast<int16_t>(static_cast<int>(rng() % 2001) - 1000);
        };
        l = MacroblockLevels{};
        for (int16_t& v : l.luma_levels) v = rng() % 3 ? value() : 0;
        for (int b = 0; b < 4; ++b)
            if (rng() % 4 == 0) std::memset(l.luma_levels + 64 * b, 0, 128);
        for (int16_t& v : l.chroma_ac_levels) v = rng() % 2 ? value() : 0;
        for (int16_t& v : l.chroma_dc_levels) v = value();
        SetZeroFlags(slice.get());
        const int field = static_cast<int>(rng() % 2);
        const uint8_t* scan8 = field ? FIELD_SCAN8x8_T : SNGL_SCAN8x8_T;
        const uint8_t* scan4 = field ? FIELD_SCAN_T : SNGL_SCAN_T;
        for (const KelvarKernelBuild* build : VectorBuilds()) {
            for (int pass2 = 0; pass2 < 2; ++pass2) {
                SCOPED_TRACE(testing::Message() << build->name << " pass " << pass2 + 1 << " round " << round);
                const Scanned s = ScanAll(*build, *slice, field, pass2);
                // Luma, CAVLC and CABAC.
                MacroblockLevels back{};
                int mask = 0;
                for (int b = 0; b < 4; ++b) {
                    for (int i = 0; i < 64; ++i) mask |= (l.luma_levels[64 * b + i] != 0) << b;
                    // An empty block's lists still hold the fill pattern and can't be read. Its
                    // part of back stays zero and is compared with the source further down.
                    if (!(s.lumaMask >> b & 1)) continue;
                    for (int n = 0; n < 4; ++n) {
                        int positions[16];
                        for (int k = 0; k < 16; ++k) positions[k] = scan8[4 * k + n];
                        const CavlcList& list = s.luma[4 * b + n];
                        Place(list, 16, positions, back.luma_levels + 64 * b);
                        int zeros = 0;
                        for (int i = 0; i < list.total_coeff; ++i) zeros += list.run[i];
                        EXPECT_EQ(list.total_zeros, zeros);
                        const int t1 = TrailingOnes(list.level, list.total_coeff);
                        EXPECT_EQ(list.trailing_ones, pass2 ? t1 : std::min(t1, 3));
                    }
                    const CabacRunLevel8x8& c = s.cabac[b];
                    const int count = c.runs[63] < 0 ? ~c.runs[63] : 64;
                    int at = -1;
                    int16_t cabacBack[64] = {};
                    for (int i = 0; i < count; ++i) {
                        at += (i == 63 && count == 64 ? c.runs[63] : c.runs[i]) + 1;
                        ASSERT_LT(at, 64);
                        cabacBack[scan8[at]] = c.levels[i];
                    }
                    EXPECT_EQ(std::memcmp(cabacBack, l.luma_levels + 64 * b, 128), 0) << "CABAC block " << b;
                }
                EXPECT_EQ(s.lumaMask, mask);
                EXPECT_EQ(s.cabacMask, mask);
                EXPECT_EQ(std::memcmp(back.luma_levels, l.luma_levels, sizeof back.luma_levels), 0);
                // Chroma.
                int chroma = 0;
                const int dcPositions[8] = {0, 2, 1, 4, 6, 3, 5, 7};
                for (int c = 0; c < 2; ++c) {
                    Place(s.dc[c], 8, dcPositions, back.chroma_dc_levels + 8 * c);
                    const int t1 = TrailingOnes(s.dc[c].level, s.dc[c].total_coeff);
                    EXPECT_EQ(s.dc[c].trailing_ones, pass2 ? t1 : std::min(t1, 3));
                    if (s.dc[c].total_coeff) chroma = 1;
                }
                int acPositions[15];
                // The AC list starts at scan position 1, hence the shift by one and only 15
                // entries.
                for (int k = 0; k < 15; ++k) acPositions[k] = scan4[k + 1];
                for (int b = 0; b < 16; ++b) {
                    Place(s.ac[b], 15, acPositions, back.chroma_ac_levels + 16 * b);
                    // The AC lists don't carry element 0, so it is copied over; otherwise the
                    // whole-array comparison below would fail on it.
                    back.chroma_ac_levels[16 * b] = l.chroma_ac_levels[16 * b];
                    if (s.ac[b].total_coeff) chroma = 2;
                }
                EXPECT_EQ(std::memcmp(back.chroma_dc_levels, l.chroma_dc_levels, sizeof back.chroma_dc_levels), 0);
                EXPECT_EQ(std::memcmp(back.chroma_ac_levels, l.chroma_ac_levels, sizeof back.chroma_ac_levels), 0);
                EXPECT_EQ(s.chroma, chroma);
                // The plain forms.
                Scanned p;
                // The plain forms write over a copy of the vector result, so bytes that neither
                // touches, such as the lists of empty blocks, agree and memcmp can cover the whole
                // struct.
                std::memcpy(&p, &s, sizeof p);
                // The last argument asks for the cap of 3 on trailing ones and is set for pass 1;
                // the CABAC form has no such count and no such argument.
                EXPECT_EQ(ScanLumaCavlc_C(&l, p.luma, field, !pass2), s.lumaMask);
                EXPECT_EQ(ScanLumaCabac_C(l.luma_levels, p.cabac, field), s.cabacMask);
                EXPECT_EQ(ScanUv422_C(&l, p.ac, p.dc, field, !pass2), s.chroma);
                EXPECT_EQ(std::memcmp(&p, &s, sizeof p), 0);
            }
        }
    }
}

// The SSSE3 coding-pass CAVLC scan takes emptiness from the quantiser's flags.
TEST(KelvarScans, Ssse3CodingScanReadsTheZeroFlags) {
    if (!(cpu_feature_word() & CPU_FEATURE_SSSE3)) GTEST_SKIP() << "no SSSE3";
    auto slice = std::make_unique<EncSlice>();
    // Element 64 is the first of block 1. The flags set next contradict it on purpose, so the
    // results tell which source each form reads: 0 from the flags, 1 << 1 from the levels.
    slice->levels.luma_levels[64] = 5;
    for (uint8_t& flag : slice->levels.zero_block_flags) flag = 1;  // block 1 too, though it holds a level
    CavlcList lists[16];
    EXPECT_EQ(pass2_scan_luma8x8intra_CAVLC_SSSE3(slice.get(), lists, 0), 0);
    EXPECT_EQ(pass2_scan_luma8x8intra_CAVLC_SSE2(slice.get(), lists, 0), 2);
}

}  // namespace
