// Neighbour derivation in frames and field pictures without MBAFF (against the standard's rule of
// availability, every address of many slice starts) and in MBAFF frames (worked pair tables).
#include <gtest/gtest.h>

#include <vector>

#include "macroblock/macroblock.h"
#include "macroblock/neighbours.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace {

struct Picture {
    Picture(uint32_t width, uint32_t mbs, uint32_t first) : records(mbs) {
        sps.PicWidthInMbs = static_cast<int32_t>(width);
        slice.sps = &sps;
        slice.first_mb_addr = static_cast<int16_t>(first);
        slice.first_mb = &records[first];
        for (uint32_t i = 0; i < mbs; ++i) records[i].mb_addr = static_cast<uint16_t>(i);
    }
    int Index(const AvcuMacroblock* mb) const { return mb == nullptr ? -1 : static_cast<int>(mb - records.data()); }
    AvcuSeqParamSet sps{};
    AvcuSliceHeader slice{};
    std::vector<AvcuMacroblock> records;
};

struct Expected {
    int a, b, c, d;
    uint32_t flags;
    uint8_t structure;
};

uint32_t FlagsFor(int a, int b, int c, int d) {
    return (b >= 0 ? 0x01u : 0u) | (a >= 0 ? 0x02u : 0u) | (d >= 0 ? 0x20u : 0u) | (c >= 0 ? 0x40u : 0u);
}

void ExpectNeighbours(const Picture& picture, uint32_t address, const Expected& e) {
    const AvcuMacroblock& mb = picture.records[address];
    EXPECT_EQ(picture.Index(mb.mb_a), e.a) << "A of " << address;
    EXPECT_EQ(picture.Index(mb.mb_b), e.b) << "B of " << address;
    EXPECT_EQ(picture.Index(mb.mb_c), e.c) << "C of " << address;
    EXPECT_EQ(picture.Index(mb.mb_d), e.d) << "D of " << address;
    EXPECT_EQ(mb.neighbour_flags, e.flags) << "flags of " << address;
    EXPECT_EQ(mb.mb_structure, e.structure) << "structure of " << address;
}

// The standard's rule: a neighbour exists when it is inside the picture's columns and was decoded
// earlier in the same slice (address from the slice's first up to the current one).
TEST(Neighbours, FramesMatchTheAvailabilityRuleForEverySliceStart) {
    for (int width : {1, 2, 3, 5}) {
        const int mbs = width * 4;
        for (int first = 0; first < mbs; ++first) {
            Picture picture(static_cast<uint32_t>(width), static_cast<uint32_t>(mbs), static_cast<uint32_t>(first));
            for (int a = first; a < mbs; ++a) {
                SCOPED_TRACE(testing::Message() << "width " << width << " first " << first << " address " << a);
                SetMacroblockNeighbours(&picture.slice, static_cast<uint32_t>(a), &picture.records[a]);
                auto available = [&](int n) { return n >= first && n < a; };
                const int column = a % width;
                const int ea = column != 0 && available(a - 1) ? a - 1 : -1;
                const int eb = available(a - width) ? a - width : -1;
                const int ec = column != width - 1 && available(a - width + 1) ? a - width + 1 : -1;
                const int ed = column != 0 && available(a - width - 1) ? a - width - 1 : -1;
                ExpectNeighbours(picture, static_cast<uint32_t>(a), {ea, eb, ec, ed, FlagsFor(ea, eb, ec, ed), 2});
            }
        }
    }
}

TEST(Neighbours, SliceStartingMidRow) {
    // Four columns, slice from address 5 (row 1, column 1).
    Picture picture(4, 16, 5);
    for (uint32_t a = 5; a < 16; ++a) SetMacroblockNeighbours(&picture.slice, a, &picture.records[a]);
    const struct {
        uint32_t address;
        Expected expected;
    } rows[] = {
        {5, {-1, -1, -1, -1, 0x00, 2}},   // the slice's first macroblock: nothing
        {7, {6, -1, -1, -1, 0x02, 2}},    // right edge: never C
        {8, {-1, -1, 5, -1, 0x40, 2}},    // first + W - 1: C is the slice's first, no B, no D
        {9, {8, 5, 6, -1, 0x43, 2}},      // D would be 4, before the slice
        {10, {9, 6, 7, 5, 0x63, 2}},
        {11, {10, 7, -1, 6, 0x23, 2}},
        {12, {-1, 8, 9, -1, 0x41, 2}},    // first column: never A or D
    };
    for (const auto& row : rows) ExpectNeighbours(picture, row.address, row.expected);
}

TEST(Neighbours, FieldPicturesMarkTheirParity) {
    for (uint8_t bottom : {0, 1}) {
        Picture picture(2, 4, 0);
        picture.slice.field_pic_flag = 1;
        picture.slice.bottom_field_flag = bottom;
        for (uint32_t a = 0; a < 4; ++a) {
            SetMacroblockNeighbours(&picture.slice, a, &picture.records[a]);
            EXPECT_EQ(picture.records[a].mb_structure, bottom);
        }
    }
}

// MBAFF: three pairs per row; pairs 0-8 at addresses 2p (top) and 2p + 1 (bottom).
void DecodePairs(Picture& picture, const std::vector<uint8_t>& field_pairs, bool cavlc) {
    const uint32_t first = static_cast<uint32_t>(picture.slice.first_mb_addr);
    for (uint32_t a = first; a < picture.records.size(); ++a) {
        const uint8_t field = field_pairs[a / 2];
        if (cavlc) {
            SetPairNeighboursWithFieldFlag(&picture.slice, a, field, &picture.records[a]);
        } else {
            SetPairNeighbours(&picture.slice, a, &picture.records[a]);
            AdjustPairNeighbours(a, field, &picture.records[a]);
        }
    }
}

TEST(Neighbours, MbaffPairsTopAndBottom) {
    // Slice from pair 1 (mid-row). Field pairs: 1, 4, 6, 8; frame pairs: 2, 3, 5, 7.
    const std::vector<uint8_t> field_pairs = {0, 1, 0, 0, 1, 0, 1, 0, 1};
    const struct {
        uint32_t address;
        Expected expected;
    } rows[] = {
        {2, {-1, -1, -1, -1, 0x00, 0}},
        {3, {-1, -1, -1, -1, 0x00, 1}},
        {4, {2, -1, -1, -1, 0x02, 2}},
        // Frame bottom beside a field pair: A its top record, B the own top, no C, D the field
        // pair's bottom record (the odd rows).
        {5, {2, 4, -1, 3, 0x23, 2}},
        // Below-left of the slice start: C is the first pair, bottom record for a frame top.
        {6, {-1, -1, 3, -1, 0x40, 2}},
        {7, {-1, 6, -1, -1, 0x01, 2}},
        // Field top below a field pair takes its top record, above-right frame pair's bottom.
        {8, {6, 2, 5, -1, 0x43, 0}},
        // Field bottom beside a frame pair: A its top record; B, C the bottom records.
        {9, {6, 3, 5, -1, 0x43, 1}},
        // Frame top: bottom records above.
        {10, {8, 5, -1, 3, 0x23, 2}},
        {11, {8, 10, -1, 9, 0x23, 2}},
        // Field top below a frame pair takes its bottom record; above-right field pair its top.
        {12, {-1, 7, 8, -1, 0x41, 0}},
        {13, {-1, 7, 9, -1, 0x41, 1}},
        // Frame top below a field pair takes that pair's bottom record.
        {14, {12, 9, 11, 7, 0x63, 2}},
        {15, {12, 14, -1, 13, 0x23, 2}},
        {16, {14, 11, -1, 8, 0x23, 0}},
        {17, {14, 11, -1, 9, 0x23, 1}},
    };
    for (bool cavlc : {false, true}) {
        SCOPED_TRACE(cavlc ? "CAVLC form" : "CABAC form");
        Picture picture(3, 18, 2);
        DecodePairs(picture, field_pairs, cavlc);
        for (const auto& row : rows) ExpectNeighbours(picture, row.address, row.expected);
    }
}

TEST(Neighbours, MbaffBelowLeftOfTheStartAndFrameNeighbours) {
    // Pair 3 a field pair: both its macroblocks see the first pair as C, the bottom one its bottom
    // record; beside it, a field pair 4 takes A from pair 3's bottom record.
    {
        Picture picture(3, 18, 2);
        DecodePairs(picture, {0, 1, 0, 1, 1, 0, 1, 0, 1}, false);
        ExpectNeighbours(picture, 6, {-1, -1, 2, -1, 0x40, 0});
        ExpectNeighbours(picture, 7, {-1, -1, 3, -1, 0x40, 1});
        ExpectNeighbours(picture, 9, {7, 3, 5, -1, 0x43, 1});
        ExpectNeighbours(picture, 12, {-1, 6, 8, -1, 0x41, 0});
    }
    // All frame pairs from address 0: the bottom macroblock's A is the left bottom record, its D
    // the left top record, whose last row lies above-left.
    {
        Picture picture(2, 8, 0);
        DecodePairs(picture, {0, 0, 0, 0}, false);
        ExpectNeighbours(picture, 3, {1, 2, -1, 0, 0x23, 2});
        ExpectNeighbours(picture, 6, {4, 3, -1, 1, 0x23, 2});
        ExpectNeighbours(picture, 7, {5, 6, -1, 4, 0x23, 2});
    }
}

}  // namespace
