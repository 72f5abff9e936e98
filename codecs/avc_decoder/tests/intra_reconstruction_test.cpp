// Slice reconstruction on hand-built pictures: where the macroblocks of frames, fields and MBAFF
// pairs land, which neighbours they predict from, clipping by each plane's bit depth, the
// constrained-intra rule and the slice fields left for deblocking.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/picture_store.h"
#include "macroblock/macroblock.h"
#include "macroblock/neighbours.h"
#include "reconstruction/intra_prediction.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace {

enum : uint32_t {
    kINxN = 64,
    kI16x16Dc = 67,  // Intra_16x16 mode 2, no coded luma
    kIPcm = 95,
    kPL016x16 = 20,
};

// A frame of width_mbs x height_mbs macroblocks (4:2:0 or 4:2:2) with its records.
class IntraPicture : public ::testing::Test {
protected:
    void Build(uint32_t width_mbs, uint32_t height_mbs, uint32_t chroma_format_idc, uint32_t depth_y, uint32_t depth_c) {
        width_mbs_ = width_mbs;
        chroma_rows_ = chroma_format_idc == 2 ? 16 : 8;
        sps_ = {};
        sps_.PicWidthInMbs = static_cast<int32_t>(width_mbs);
        sps_.FrameHeightInMbs = height_mbs;
        sps_.chroma_format_idc = static_cast<uint8_t>(chroma_format_idc);
        sps_.bit_depth_luma_minus8 = static_cast<uint8_t>(depth_y - 8);
        sps_.bit_depth_chroma_minus8 = static_cast<uint8_t>(depth_c - 8);
        pps_ = {};
        pps_.sps = &sps_;
        width_[0] = 16 * width_mbs;
        height_[0] = 16 * height_mbs;
        width_[1] = width_[2] = 8 * width_mbs;
        height_[1] = height_[2] = chroma_rows_ * height_mbs;
        for (int p = 0; p < 3; ++p) planes_[p].assign(static_cast<size_t>(width_[p]) * height_[p], 0xBEEF);
        records_.assign(width_mbs * height_mbs, AvcuMacroblock{});
        residuals_.assign(records_.size(), AvcuResidual{});
        for (size_t i = 0; i < records_.size(); ++i) {
            records_[i].mb_addr = static_cast<uint16_t>(i);
            records_[i].residual = &residuals_[i];
        }
    }

    // The picture and slice of a frame (structure 2), a field (0, 1) or an MBAFF frame.
    void View(uint32_t structure, bool mbaff = false) {
        picture_ = {};
        picture_.structure = structure;
        picture_.macroblocks = records_.data();
        picture_.allocated_mbs = static_cast<uint32_t>(records_.size());
        picture_.mb_count = structure == kAvcuFrame ? picture_.allocated_mbs : picture_.allocated_mbs / 2;
        for (int p = 0; p < 3; ++p) {
            const bool field = structure != kAvcuFrame;
            picture_.planes[p] = planes_[p].data() + (structure == kAvcuBottomField ? width_[p] : 0);
            picture_.plane_stride[p] = static_cast<int32_t>(field ? 2 * width_[p] : width_[p]);
            picture_.plane_height[p] = field ? height_[p] / 2 : height_[p];
        }
        slice_ = {};
        slice_.pps = &pps_;
        slice_.sps = &sps_;
        slice_.picture = &picture_;
        slice_.MbaffFrameFlag = mbaff ? 1 : 0;
        slice_.field_pic_flag = structure != kAvcuFrame ? 1 : 0;
        slice_.bottom_field_flag = structure == kAvcuBottomField ? 1 : 0;
        slice_.slice_type = 2;
    }

    // A slice of `count` macroblocks from `first`, neighbours derived as the slice loops derive them
    // (MBAFF: field_pairs[pair]).
    void Slice(uint32_t first, uint32_t count, const std::vector<bool>& field_pairs = {}) {
        slice_.first_mb_addr = static_cast<int16_t>(first);
        slice_.first_mb = records_.data() + first;
        slice_.mb_count = static_cast<uint16_t>(count);
        for (uint32_t a = first; a < first + count; ++a) {
            if (slice_.MbaffFrameFlag) {
                SetPairNeighboursWithFieldFlag(&slice_, a, field_pairs[a / 2] ? 1 : 0, &records_[a]);
            } else {
                SetMacroblockNeighbours(&slice_, a, &records_[a]);
            }
        }
    }

    // An I_PCM record whose every sample is `value` (chroma: value + 1 and value + 2).
    void Pcm(uint32_t address, int16_t value) {
        AvcuMacroblock& mb = records_[address];
        mb.mb_type = kIPcm;
        for (int16_t& s : mb.residual->luma) s = value;
        for (int i = 0; i < 128; ++i) {
            mb.residual->Chroma(0)[i] = static_cast<int16_t>(value + 1);
            mb.residual->Chroma(1)[i] = static_cast<int16_t>(value + 2);
        }
    }

    // Intra_16x16 DC with chroma DC and a constant residual everywhere.
    void Dc(uint32_t address, int16_t residual) {
        AvcuMacroblock& mb = records_[address];
        mb.mb_type = kI16x16Dc;
        mb.intra_chroma_pred_mode = 0;
        for (int16_t& s : mb.residual->luma) s = residual;
        for (int16_t& s : mb.residual->chroma_values) s = residual;
    }

    uint16_t Y(uint32_t x, uint32_t y) const { return planes_[0][static_cast<size_t>(y) * width_[0] + x]; }
    uint16_t C(int p, uint32_t x, uint32_t y) const { return planes_[p][static_cast<size_t>(y) * width_[p] + x]; }

    uint32_t width_mbs_ = 0;
    uint32_t chroma_rows_ = 8;
    uint32_t width_[3] = {};
    uint32_t height_[3] = {};
    std::vector<uint16_t> planes_[3];
    std::vector<AvcuMacroblock> records_;
    std::vector<AvcuResidual> residuals_;
    AvcuSeqParamSet sps_{};
    AvcuPicParamSet pps_{};
    AvcuPictureStore picture_{};
    AvcuSliceHeader slice_{};
};

TEST_F(IntraPicture, FieldsFillTheirOwnRowsAndPredictFromThem) {
    Build(2, 2, 1, 8, 8);
    // Top field: PCM 40 then a DC macroblock; bottom field: PCM 200 then a DC macroblock.
    View(kAvcuTopField);
    Slice(0, 2);
    Pcm(0, 40);
    Dc(1, 0);
    EXPECT_EQ(ReconstructIntraSlice(&picture_, &slice_), 3);
    View(kAvcuBottomField);
    Slice(0, 2);
    Pcm(0, 200);
    Dc(1, 0);
    EXPECT_EQ(ReconstructIntraSlice(&picture_, &slice_), 3);
    for (uint32_t y = 0; y < 32; ++y) {
        const uint16_t expected = y % 2 == 0 ? 40 : 200;
        ASSERT_EQ(Y(0, y), expected) << y;
        ASSERT_EQ(Y(31, y), expected) << "DC from the left macroblock of the same field, row " << y;
    }
    for (uint32_t y = 0; y < 16; ++y) {
        ASSERT_EQ(C(1, 15, y), y % 2 == 0 ? 41 : 201) << y;
        ASSERT_EQ(C(2, 15, y), y % 2 == 0 ? 42 : 202) << y;
    }
}

TEST_F(IntraPicture, MbaffPairsPlaceFrameAndFieldMacroblocks) {
    Build(2, 2, 2, 10, 10);
    View(kAvcuFrame, true);
    // Pair 0 a frame pair (top 100, bottom 300), pair 1 a field pair (top 500, bottom 700).
    Slice(0, 4, {false, true});
    Pcm(0, 100);
    Pcm(1, 300);
    Pcm(2, 500);
    Pcm(3, 700);
    EXPECT_EQ(ReconstructIntraSliceMbaff(&picture_, &slice_), 3);
    for (uint32_t y = 0; y < 32; ++y) {
        ASSERT_EQ(Y(5, y), y < 16 ? 100 : 300) << y;
        ASSERT_EQ(Y(20, y), y % 2 == 0 ? 500 : 700) << y;
        // 4:2:2: 16 chroma rows per macroblock.
        ASSERT_EQ(C(1, 3, y), y < 16 ? 101 : 301) << y;
        ASSERT_EQ(C(2, 12, y), y % 2 == 0 ? 502 : 702) << y;
    }
}

TEST_F(IntraPicture, MbaffFieldMacroblockBesideFramePairPredictsFromRowsOfItsParity) {
    Build(2, 2, 1, 8, 8);
    View(kAvcuFrame, true);
    // Left frame pair of PCM 60 (top) and 180 (bottom); right field pair of DC macroblocks.
    Slice(0, 4, {false, true});
    Pcm(0, 60);
    Pcm(1, 180);
    Dc(2, 0);
    Dc(3, 0);
    ReconstructIntraSliceMbaff(&picture_, &slice_);
    // Each field macroblock sees the left pair's rows of its own parity: 8 rows of 60, 8 of 180.
    EXPECT_EQ(Y(16, 0), (8 * 60 + 8 * 180 + 8) >> 4);
    EXPECT_EQ(Y(16, 1), (8 * 60 + 8 * 180 + 8) >> 4);
}

// Prediction plus residual outside the sample range is clipped, luma and chroma each by their own
// bit depth.
TEST_F(IntraPicture, ResidualSumsClipToEachPlanesBitDepth) {
    struct Case {
        uint32_t depth_y, depth_c;
        int16_t residual;
        uint16_t luma, chroma;
    };
    const Case cases[] = {
        {8, 8, 300, 255, 255},     {8, 8, -300, 0, 0},       {10, 10, 900, 1023, 1023},
        {10, 10, -900, 0, 0},      {10, 8, 600, 1023, 255},  {8, 10, 600, 255, 1023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth_y << "/" << c.depth_c << " residual " << c.residual);
        Build(1, 1, 1, c.depth_y, c.depth_c);
        View(kAvcuFrame);
        Slice(0, 1);
        Dc(0, c.residual);
        ReconstructIntraSlice(&picture_, &slice_);
        EXPECT_EQ(Y(0, 0), c.luma);
        EXPECT_EQ(Y(15, 15), c.luma);
        EXPECT_EQ(C(1, 7, 7), c.chroma);
        EXPECT_EQ(C(2, 0, 0), c.chroma);
    }
}

TEST_F(IntraPicture, ConstrainedIntraPredictionIgnoresInterNeighbours) {
    for (bool constrained : {false, true}) {
        Build(2, 2, 1, 8, 8);
        pps_.constrained_intra_pred_flag = constrained ? 1 : 0;
        View(kAvcuFrame);
        Slice(0, 4);
        Pcm(0, 20);
        Pcm(1, 20);
        Pcm(2, 100);
        Dc(3, 0);
        // Macroblock 1 (above) is inter coded in this test; its samples are those of the PCM 20.
        ReconstructIntraSlice(&picture_, &slice_);
        records_[1].mb_type = kPL016x16;
        ReconstructIntraSlice(&picture_, &slice_);
        // DC of macroblock 3: from above (20) and left (100), or from the left alone.
        EXPECT_EQ(Y(16, 16), constrained ? 100 : (16 * 20 + 16 * 100 + 16) >> 5) << constrained;
    }
}

TEST_F(IntraPicture, SliceStartRecordsTheDeblockingParameters) {
    Build(3, 1, 1, 8, 8);
    View(kAvcuFrame);
    Slice(1, 2);
    Pcm(1, 9);
    Pcm(2, 9);
    slice_.disable_deblocking_filter_idc = 2;
    slice_.FilterOffsetA = -4;
    slice_.FilterOffsetB = 6;
    ReconstructIntraSlice(&picture_, &slice_);
    const AvcuMacroblock& first = records_[1];
    EXPECT_EQ(first.slice_first, 1);
    EXPECT_EQ(first.slice_type, 2u);
    EXPECT_EQ(first.seq_params, &sps_);
    EXPECT_EQ(first.disable_deblocking_filter_idc, 2);
    EXPECT_EQ(first.FilterOffsetA, -4);
    EXPECT_EQ(first.FilterOffsetB, 6);
    EXPECT_EQ(records_[2].slice_first, 0);
    // Macroblock 0 belongs to no slice here and is left untouched.
    EXPECT_EQ(Y(0, 0), 0xBEEF);
    EXPECT_EQ(Y(16, 0), 9);
}

// A mode that needs neighbours the macroblock does not have (vertical in the first row, plane at
// the left edge) predicts the flat half-range value instead of reading outside the picture.
TEST_F(IntraPicture, NonConformingModesAtPictureEdgesPredictHalfRange) {
    Build(1, 1, 2, 10, 10);
    View(kAvcuFrame);
    Slice(0, 1);
    AvcuMacroblock& mb = records_[0];
    mb.mb_type = 65 + 3;  // Intra_16x16 plane
    mb.intra_chroma_pred_mode = 3;
    ReconstructIntraSlice(&picture_, &slice_);
    EXPECT_EQ(Y(0, 0), 512);
    EXPECT_EQ(Y(15, 15), 512);
    EXPECT_EQ(C(1, 7, 15), 512);
    mb.mb_type = kINxN;
    std::memset(mb.intra_pred_mode, 0, sizeof(mb.intra_pred_mode));  // vertical everywhere
    mb.intra_chroma_pred_mode = 1;                                    // horizontal
    ReconstructIntraSlice(&picture_, &slice_);
    EXPECT_EQ(Y(3, 3), 512);
    EXPECT_EQ(C(2, 0, 0), 512);
}

}  // namespace
