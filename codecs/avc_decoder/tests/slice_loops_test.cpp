// The four slice loops with macroblock decoders of the test's own: each test decoder reads a small
// payload per macroblock (CABAC: one decision and four bypass bins; CAVLC: one ue(v)), records what
// the loop handed it and may move the running QP. The slice data is written bin by bin with the
// test encoder, mirroring the skip and field flags the loops decode themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/decoder_context.h"
#include "api/picture_store.h"
#include "avc_test_writer.h"
#include "cabac/cabac_contexts.h"
#include "cabac/residual_tables.h"
#include "cabac_test_encoder.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "macroblock/slice_loops.h"

namespace {

using avc_test::BitWriter;

constexpr uint32_t kPayloadContext = kAvcuCtxCbpLuma;

struct Call {
    uint32_t address;
    int8_t qp_prime_y;        // as handed in
    int8_t last_mb_qp_delta;  // as handed in
    uint32_t value;           // the payload read
    int ref_idx_l0_present;
    int ref_idx_l1_present;
    const uint8_t* scan4x4;
    const uint8_t* sig_ctx4x4;
    const uint8_t* context_slots;
    uint8_t structure;
    uint32_t flags;
};

std::vector<Call> g_calls;
int g_fail_at = -1;  // the decoder refuses the macroblock at this address with code 13
int g_inter_at = -1;  // the decoder makes this macroblock P_L0_16x16 with reference index 1

// A payload's first bin (decision) asks for a QP step: QP'Y + 1 and a delta of 1; without it the
// delta is 0 and the QP stays.
int32_t DecodePayloadCabac(AvcuSliceContext* context, int8_t* qp_prime_y, int8_t* last_mb_qp_delta, int l0, int l1,
                           AvcuMacroblock* mb) {
    if (static_cast<int>(mb->mb_addr) == g_fail_at) return kAvcuCodeUnsupported;
    Call call{mb->mb_addr, *qp_prime_y, *last_mb_qp_delta, 0, l0, l1, context->tables->scan4x4,
              context->tables->sig_ctx4x4, context->engine.contexts.slot, mb->mb_structure, mb->neighbour_flags};
    AvcuCabacEngine* engine = &context->engine;
    const uint32_t step = DecodeDecisionInline(engine, &engine->contexts.slot[kPayloadContext], engine->reader);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 1) | DecodeBypassCabac(engine, engine->reader);
    call.value = (step << 4) | value;
    g_calls.push_back(call);
    *last_mb_qp_delta = static_cast<int8_t>(step);
    *qp_prime_y = static_cast<int8_t>(*qp_prime_y + step);
    mb->mb_type = 64;
    if (static_cast<int>(mb->mb_addr) == g_inter_at) {
        mb->mb_type = 20;
        for (int8_t& ref : mb->ref_idx_l0) ref = 1;
    }
    mb->QPY = static_cast<int8_t>(*qp_prime_y - context->params->QpBdOffsetY);
    return 0;
}

int32_t DecodeICabac(AvcuSliceContext* context, int8_t* qp, int8_t* delta, AvcuMacroblock* mb) {
    return DecodePayloadCabac(context, qp, delta, -1, -1, mb);
}
int32_t DecodePCabac(AvcuSliceContext* context, int8_t* qp, int8_t* delta, int l0, AvcuMacroblock* mb) {
    return DecodePayloadCabac(context, qp, delta, l0, -1, mb);
}
int32_t DecodeBCabac(AvcuSliceContext* context, int8_t* qp, int8_t* delta, int l0, int l1, AvcuMacroblock* mb) {
    return DecodePayloadCabac(context, qp, delta, l0, l1, mb);
}
int32_t DecodeCavlc(AvcuCavlcContext* context, int8_t* qp, int8_t* delta, AvcuMacroblock* mb) {
    if (static_cast<int>(mb->mb_addr) == g_fail_at) return kAvcuCodeUnsupported;
    const uint32_t value = ReadUnsignedExpGolomb(context->bits);
    g_calls.push_back({mb->mb_addr, *qp, *delta, value, -1, -1, context->tables->scan4x4, nullptr, nullptr,
                       mb->mb_structure, mb->neighbour_flags});
    mb->mb_type = 64;
    return 0;
}

const AvcuMacroblockDecoders kTestDecoders = {
    {{DecodeCavlc, DecodeCavlc}, {DecodeCavlc, DecodeCavlc}},
    {{DecodeICabac, DecodeICabac}, {DecodeICabac, DecodeICabac}},
    {DecodePCabac, DecodePCabac},
    {DecodeBCabac, DecodeBCabac},
};

enum class Kind { kCavlc, kI, kP, kB };

// One macroblock of the slice data: skipped (P, B) or the payload value; in MBAFF frames the pair's
// field flag rides on the top macroblock.
struct Mb {
    bool skip = false;
    uint32_t value = 0;
    uint8_t field = 0;
};

class SliceLoops : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_fail_at = -1;
        g_inter_at = -1;
    }
    void TearDown() override { FreePictureStore(&store_); }

    // A picture of width x height macroblocks (pairs: height counts macroblock rows of the frame).
    void MakePicture(uint32_t width, uint32_t height, bool mbaff = false) {
        sps_ = avc_test::BasicSps(width, height);
        sps_.frame_mbs_only_flag = mbaff ? 0 : 1;
        sps_.mb_adaptive_frame_field_flag = mbaff ? 1 : 0;
        pps_ = avc_test::BasicPps(sps_);
        FreePictureStore(&store_);
        ASSERT_EQ(InitPictureStore(static_cast<int32_t>(width * height), &store_), 1);
        store_.mb_count = width * height;
        width_ = width;
        mbaff_ = mbaff;
    }

    void StartSlice(Kind kind, uint32_t first_mb_addr, int slice_qp = 28, uint32_t tag = 0) {
        slice_ = AvcuSliceHeader{};
        slice_.pps = &pps_;
        slice_.sps = &sps_;
        slice_.picture = &store_;
        slice_.first_mb_addr = static_cast<int16_t>(first_mb_addr);
        slice_.first_mb = store_.macroblocks + first_mb_addr;
        slice_.SliceQPY = static_cast<int8_t>(slice_qp);
        slice_.QpBdOffsetY = static_cast<uint8_t>(6 * sps_.bit_depth_luma_minus8);
        slice_.QpBdOffsetC = static_cast<uint8_t>(6 * sps_.bit_depth_chroma_minus8);
        slice_.MbaffFrameFlag = mbaff_ ? 1 : 0;
        slice_.slice_type = kind == Kind::kP ? 0 : (kind == Kind::kB ? 1 : 2);
        slice_.cabac_init_idc = 1;
        slice_.claim_tag = tag;
        kind_ = kind;
    }

    // Writes the slice data after five header bits that leave the reader off a byte boundary;
    // `end_flags[i]` is the end_of_slice_flag written after macroblock i where one is due.
    void WriteSlice(const std::vector<Mb>& mbs, const std::vector<bool>& end_flags) {
        BitWriter bits;
        bits.U(0x16, 5);
        if (kind_ == Kind::kCavlc) {
            WriteCavlc(bits, mbs);
        } else {
            WriteCabac(bits, mbs, end_flags);
        }
        bytes_ = bits.bytes();
        words_ = avc_test::PayloadWords(bytes_);
        InitBitReader(words_.data(), static_cast<uint32_t>(bytes_.size()), &slice_.bits);
        ReadBits(&slice_.bits, 5);
    }

    int32_t Run() {
        switch (kind_) {
        case Kind::kCavlc:
            return DecodeSliceDataCavlcWith(&kTestDecoders, &slice_.bits, &slice_, &store_);
        case Kind::kI:
            return DecodeISliceDataCabacWith(&kTestDecoders, &slice_.bits, &slice_, &store_);
        case Kind::kP:
            return DecodePSliceDataCabacWith(&kTestDecoders, &slice_.bits, &slice_, &store_);
        case Kind::kB:
            return DecodeBSliceDataCabacWith(&kTestDecoders, &slice_.bits, &slice_, &store_);
        }
        return -1;
    }

    AvcuMacroblock& Record(uint32_t address) { return store_.macroblocks[address]; }

    // Bytes after the written slice data (trailing bits included), the reader set up again.
    void AppendToSlice(const avc_test::Bytes& extra) {
        bytes_.insert(bytes_.end(), extra.begin(), extra.end());
        words_ = avc_test::PayloadWords(bytes_);
        InitBitReader(words_.data(), static_cast<uint32_t>(bytes_.size()), &slice_.bits);
        ReadBits(&slice_.bits, 5);
    }

    AvcuSeqParamSet sps_{};
    AvcuPicParamSet pps_{};
    AvcuPictureStore store_{};
    AvcuSliceHeader slice_{};

private:
    void WriteCavlc(BitWriter& bits, const std::vector<Mb>& mbs) {
        const uint32_t first = static_cast<uint32_t>(slice_.first_mb_addr);
        for (size_t i = 0; i < mbs.size(); ++i) {
            if (mbaff_ && ((first + i) & 1) == 0) bits.Flag(mbs[i].field != 0);
            bits.Ue(mbs[i].value);
        }
        bits.TrailingBits();
    }

    void WriteCabac(BitWriter& bits, const std::vector<Mb>& mbs, const std::vector<bool>& end_flags) {
        AvcuCabacContexts contexts;
        if (kind_ == Kind::kI) InitCabacContextsI(slice_.SliceQPY, &contexts);
        if (kind_ == Kind::kP) InitCabacContextsP(slice_.SliceQPY, &contexts, slice_.cabac_init_idc);
        if (kind_ == Kind::kB) InitCabacContextsB(slice_.SliceQPY, &contexts, slice_.cabac_init_idc);
        avc_test::CabacSliceWriter writer(&bits, contexts.slot, kAvcuCabacContextSlots);
        avc_test::CabacEncoder& encoder = writer.encoder();
        const uint32_t first = static_cast<uint32_t>(slice_.first_mb_addr);
        for (size_t i = 0; i < mbs.size(); ++i) {
            const uint32_t a = first + static_cast<uint32_t>(i);
            if (kind_ == Kind::kP || kind_ == Kind::kB) {
                encoder.EncodeDecision(kAvcuCtxMbSkipFlag + SkipIncrement(mbs, a), mbs[i].skip ? 1 : 0);
            }
            if (mbaff_ && (a & 1) == 0) {
                encoder.EncodeDecision(kAvcuCtxMbFieldDecodingFlag + FieldIncrement(mbs, a), mbs[i].field);
            }
            if (!mbs[i].skip) {
                encoder.EncodeDecision(kPayloadContext, mbs[i].value >> 4);
                for (int b = 3; b >= 0; --b) encoder.EncodeBypass((mbs[i].value >> b) & 1);
            }
            if (!mbaff_ || (a & 1)) {
                const bool last = i + 1 == mbs.size();
                const bool end = i < end_flags.size() ? end_flags[i] : last;
                if (last && end) {
                    writer.Finish();
                    return;
                }
                writer.EndOfSlice(end);
            }
        }
        writer.Finish();
    }

    // The standard's conditions on the neighbours of address a, from the test's own layout.
    uint32_t SkipIncrement(const std::vector<Mb>& mbs, uint32_t a) const {
        const uint32_t first = static_cast<uint32_t>(slice_.first_mb_addr);
        uint32_t increment = 0;
        if (a % width_ != 0 && a != first && !mbs[a - 1 - first].skip) ++increment;
        if (a >= first + width_ && !mbs[a - width_ - first].skip) ++increment;
        return increment;
    }
    uint32_t FieldIncrement(const std::vector<Mb>& mbs, uint32_t a) const {
        const uint32_t first = static_cast<uint32_t>(slice_.first_mb_addr);
        const uint32_t pair = a / 2;
        uint32_t increment = 0;
        if (pair % width_ != 0 && pair != first / 2 && mbs[a - 2 - first].field) ++increment;
        if (a >= first + 2 * width_ && mbs[a - 2 * width_ - first].field) ++increment;
        return increment;
    }

    Kind kind_ = Kind::kI;
    uint32_t width_ = 0;
    bool mbaff_ = false;
    avc_test::Bytes bytes_;
    std::vector<uint32_t> words_;
};

std::vector<Mb> Payloads(std::initializer_list<uint32_t> values) {
    std::vector<Mb> mbs;
    for (uint32_t v : values) {
        Mb mb;
        mb.value = v;
        mbs.push_back(mb);
    }
    return mbs;
}

std::vector<uint32_t> Values() {
    std::vector<uint32_t> values;
    for (const Call& c : g_calls) values.push_back(c.value);
    return values;
}

TEST_F(SliceLoops, CabacSlicesEndOnEndOfSliceFlagOrRunOffThePicture) {
    const struct {
        uint32_t first;
        std::vector<uint32_t> values;
        bool last_flag;
        int32_t result;
        uint16_t mb_count;
    } cases[] = {
        {0, {1, 2, 3, 4, 5, 6}, true, kAvcuResultNextStep, 6},  // ends on the picture's last macroblock
        {0, {1, 2, 3, 4, 5, 6}, false, kAvcuCodeSliceRanOn, 6},  // flag 0 there: ran off the picture
        {2, {31, 0, 17}, true, kAvcuResultNextStep, 3},          // ends inside the picture
        {4, {9, 9}, false, kAvcuCodeSliceRanOn, 2},
        {5, {21}, true, kAvcuResultNextStep, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " flag " << c.last_flag);
        MakePicture(3, 2);
        g_calls.clear();
        StartSlice(Kind::kI, c.first);
        std::vector<bool> flags(c.values.size(), false);
        flags.back() = c.last_flag;
        std::vector<Mb> mbs;
        for (uint32_t v : c.values) mbs.push_back({false, v, 0});
        WriteSlice(mbs, flags);
        EXPECT_EQ(Run(), c.result);
        EXPECT_EQ(slice_.mb_count, c.mb_count);
        EXPECT_EQ(Values(), c.values);
    }
}

TEST_F(SliceLoops, SliceStartingOutsideThePictureTouchesNothing) {
    MakePicture(3, 2);
    for (uint32_t a = 0; a < 6; ++a) Record(a).mb_type = 999;
    for (Kind kind : {Kind::kCavlc, Kind::kI, Kind::kP, Kind::kB}) {
        StartSlice(kind, 6);
        WriteSlice(Payloads({1}), {true});
        slice_.mb_count = 77;
        EXPECT_EQ(Run(), kAvcuCodeSliceRanOn);
        EXPECT_EQ(slice_.mb_count, 0);
    }
    EXPECT_TRUE(g_calls.empty());
    for (uint32_t a = 0; a < 6; ++a) EXPECT_EQ(Record(a).mb_type, 999u);
}

TEST_F(SliceLoops, RecordsArePreparedBeforeTheirDecoder) {
    for (Kind kind : {Kind::kI, Kind::kP, Kind::kCavlc}) {
        SCOPED_TRACE(static_cast<int>(kind));
        MakePicture(4, 2);
        std::memset(static_cast<void*>(store_.macroblocks), 0x5A, sizeof(AvcuMacroblock) * 8);
        for (uint32_t a = 0; a < 8; ++a) Record(a).mb_addr = static_cast<uint16_t>(a);
        StartSlice(kind, 5);
        WriteSlice(Payloads({3, 4, 5}), {});
        ASSERT_EQ(Run(), kAvcuResultNextStep);
        for (uint32_t a = 5; a < 8; ++a) {
            const AvcuMacroblock& mb = Record(a);
            EXPECT_EQ(mb.slice_first, 0);
            const bool cabac = kind != Kind::kCavlc;
            const bool inter = kind == Kind::kP;
            EXPECT_EQ(mb.transform_size_8x8_flag == 0, cabac);
            EXPECT_EQ(mb.coded_mask_luma == 0 && mb.coded_flags_dc == 0 && mb.coded_mask_chroma_ac == 0, cabac);
            // Every macroblock gets a zeroed residual block from the loop, whatever the entropy mode.
            ASSERT_NE(mb.residual, nullptr);
            bool residual_zero = true;
            for (int16_t v : mb.residual->luma) residual_zero &= v == 0;
            // Only the values of the block's own chroma format: a 4:2:0 block ends after Cr's 64.
            for (int c = 0; c < 2; ++c) {
                for (uint32_t i = 0; i < mb.residual->chroma_step; ++i) residual_zero &= mb.residual->Chroma(c)[i] == 0;
            }
            EXPECT_TRUE(residual_zero);
            bool motion_zero = mb.pred_flag_l0[3] == 0 && mb.pred_flag_l1[0] == 0 && mb.mv_l0[15][1] == 0 && mb.mv_l1[0][0] == 0;
            EXPECT_EQ(motion_zero, inter);
            EXPECT_EQ(mb.intra_pred_mode[0], 0x5A) << "not the loop's to clear";
            EXPECT_EQ(mb.mb_structure, 2);
        }
        // Slice from 5 in four columns: 5 has nothing, 7 is C-less at the right edge, ...
        EXPECT_EQ(Record(5).neighbour_flags, 0u);
        EXPECT_EQ(Record(6).mb_a, &Record(5));
        EXPECT_EQ(Record(7).mb_c, nullptr);
        EXPECT_EQ(Record(4).mb_type, 0x5A5A5A5Au) << "records before the slice stay";
    }
}

TEST_F(SliceLoops, CavlcSlicesEndWithTheRbspData) {
    const struct {
        uint32_t first;
        std::vector<uint32_t> values;
        int32_t result;
        uint16_t mb_count;
    } cases[] = {
        {0, {5}, kAvcuResultNextStep, 1},  // one macroblock, nothing after it
        {1, {0, 1, 2, 300}, kAvcuResultNextStep, 4},
        {0, {1, 2, 3, 4, 5, 6}, kAvcuResultNextStep, 6},
        {3, {1, 2, 3, 4}, kAvcuCodeSliceRanOn, 3},  // data left when the picture ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.values.size());
        MakePicture(3, 2);
        g_calls.clear();
        StartSlice(Kind::kCavlc, c.first);
        std::vector<Mb> mbs;
        for (uint32_t v : c.values) mbs.push_back({false, v, 0});
        WriteSlice(mbs, {});
        EXPECT_EQ(Run(), c.result);
        EXPECT_EQ(slice_.mb_count, c.mb_count);
        std::vector<uint32_t> expected = c.values;
        expected.resize(c.mb_count);
        EXPECT_EQ(Values(), expected);
        EXPECT_EQ(g_calls[0].scan4x4, kAvcuScan4x4ZigZag);
    }
}

TEST_F(SliceLoops, MbaffPairsReadTheirFieldFlagOnceAndSwitchTheTables) {
    // Two pairs per row, two pair rows; the slice ends after pair 2's top macroblock (CAVLC) or
    // after its bottom one (CABAC, where no end_of_slice_flag follows a top macroblock).
    for (Kind kind : {Kind::kCavlc, Kind::kI}) {
        SCOPED_TRACE(kind == Kind::kCavlc ? "CAVLC" : "CABAC");
        MakePicture(2, 4, true);
        g_calls.clear();
        StartSlice(kind, 0);
        std::vector<Mb> mbs = {{false, 1, 1}, {false, 2, 1}, {false, 3, 0}, {false, 4, 0}, {false, 5, 1}};
        if (kind == Kind::kI) mbs.push_back({false, 6, 1});
        WriteSlice(mbs, {});
        ASSERT_EQ(Run(), kAvcuResultNextStep);
        EXPECT_EQ(slice_.mb_count, mbs.size());
        ASSERT_EQ(g_calls.size(), mbs.size());
        const uint8_t structures[] = {0, 1, 2, 2, 0, 1};
        for (size_t i = 0; i < g_calls.size(); ++i) {
            EXPECT_EQ(g_calls[i].value, mbs[i].value) << i;
            EXPECT_EQ(g_calls[i].structure, structures[i]) << i;
            EXPECT_EQ(g_calls[i].scan4x4, mbs[i].field ? kAvcuScan4x4Field : kAvcuScan4x4ZigZag) << i;
            if (kind == Kind::kI) {
                const uint32_t run = mbs[i].field ? kAvcuCtxFieldSignificant : kAvcuCtxFrameSignificant;
                EXPECT_EQ(g_calls[i].sig_ctx4x4, g_calls[i].context_slots + run) << i;
            }
        }
        // The frame pair's bottom macroblock has its top as B and no C.
        EXPECT_EQ(Record(3).mb_b, &Record(2));
        EXPECT_EQ(Record(3).mb_c, nullptr);
    }
}

TEST_F(SliceLoops, FieldPicturesUseTheFieldTables) {
    MakePicture(2, 2);
    for (Kind kind : {Kind::kCavlc, Kind::kI}) {
        g_calls.clear();
        StartSlice(kind, 0);
        slice_.field_pic_flag = 1;
        slice_.bottom_field_flag = 1;
        WriteSlice(Payloads({7, 8}), {});
        ASSERT_EQ(Run(), kAvcuResultNextStep);
        EXPECT_EQ(g_calls[1].scan4x4, kAvcuScan4x4Field);
        EXPECT_EQ(g_calls[1].structure, 1);
    }
}

TEST_F(SliceLoops, SkippedMacroblocksKeepTheQpOfTheirPredecessor) {
    for (int bit_depth_minus8 : {0, 2}) {
        SCOPED_TRACE(bit_depth_minus8);
        for (Kind kind : {Kind::kP, Kind::kB}) {
            MakePicture(3, 2);
            sps_.bit_depth_luma_minus8 = sps_.bit_depth_chroma_minus8 = static_cast<uint8_t>(bit_depth_minus8);
            pps_.chroma_qp_index_offset = -4;
            pps_.second_chroma_qp_index_offset = 3;
            g_calls.clear();
            StartSlice(kind, 0, 40);
            slice_.num_ref_idx_l0_active_minus1 = 1;
            const int offset = 6 * bit_depth_minus8;
            // skip, QP step, skip, skip, plain, skip
            std::vector<Mb> mbs = {{true, 0, 0}, {false, 0x13, 0}, {true, 0, 0}, {true, 0, 0}, {false, 0x02, 0}, {true, 0, 0}};
            WriteSlice(mbs, {});
            ASSERT_EQ(Run(), kAvcuResultNextStep);
            ASSERT_EQ(slice_.mb_count, 6);
            ASSERT_EQ(g_calls.size(), 2u);
            EXPECT_EQ(g_calls[0].qp_prime_y, 40 + offset) << "QP'Y starts from SliceQPY";
            EXPECT_EQ(g_calls[0].last_mb_qp_delta, 0) << "a skipped predecessor has no delta";
            EXPECT_EQ(g_calls[1].qp_prime_y, 41 + offset) << "skips leave the running QP alone";
            EXPECT_EQ(g_calls[1].last_mb_qp_delta, 0);
            EXPECT_EQ(g_calls[0].ref_idx_l0_present, 1);
            EXPECT_EQ(g_calls[0].ref_idx_l1_present, kind == Kind::kB ? 0 : -1);
            const int expected_qp[] = {40, 41, 41, 41, 41, 41};
            for (uint32_t a : {0u, 2u, 3u, 5u}) {
                const AvcuMacroblock& mb = Record(a);
                EXPECT_EQ(mb.mb_type, kind == Kind::kP ? 147u : 227u) << a;
                for (int q = 0; q < 4; ++q) {
                    EXPECT_EQ(mb.ref_idx_l0[q], 0) << a;
                    if (kind == Kind::kB) {
                        EXPECT_EQ(mb.ref_idx_l1[q], 0) << a;
                    }
                }
                EXPECT_EQ(mb.CodedBlockPatternLuma, 0);
                EXPECT_EQ(mb.CodedBlockPatternChroma, 0);
                EXPECT_EQ(mb.QPY, expected_qp[a]) << a;
                // Table 8-15: qPI 36 and 37 give 34, 43 and 44 give 37.
                EXPECT_EQ(mb.QPc_cb, 34) << a;
                EXPECT_EQ(mb.QPc_cr, 37) << a;
            }
        }
    }
}

TEST_F(SliceLoops, ChromaQpBelowZeroInDeeperStreams) {
    // QPY 3 with chroma_qp_index_offset -12: 8-bit clips qPI to 0, 10-bit keeps -9.
    EXPECT_EQ(ChromaQp(3, -12, 0), 0);
    EXPECT_EQ(ChromaQp(3, -12, 12), -9);
    EXPECT_EQ(ChromaQp(51, 12, 0), 39);
    EXPECT_EQ(ChromaQp(29, 1, 0), 29);
}

TEST_F(SliceLoops, EachSliceStartsAfresh) {
    // Two slices of one picture: the second's contexts and QP start from its own header, whatever
    // the first left (the data of each is written with fresh contexts).
    MakePicture(3, 2);
    StartSlice(Kind::kI, 0, 30);
    WriteSlice(Payloads({0x1F, 0x1F, 0x1F}), {});
    ASSERT_EQ(Run(), kAvcuResultNextStep);
    StartSlice(Kind::kI, 3, 22);
    WriteSlice(Payloads({0x10, 0x05, 0x1A}), {});
    ASSERT_EQ(Run(), kAvcuResultNextStep);
    ASSERT_EQ(g_calls.size(), 6u);
    EXPECT_EQ(g_calls[2].qp_prime_y, 32);
    EXPECT_EQ(g_calls[3].qp_prime_y, 22);
    EXPECT_EQ(g_calls[3].last_mb_qp_delta, 0);
    EXPECT_EQ(Values(), (std::vector<uint32_t>{0x1F, 0x1F, 0x1F, 0x10, 0x05, 0x1A}));
    EXPECT_EQ(Record(3).mb_b, nullptr) << "neighbours come from the own slice only";
    EXPECT_EQ(Record(3).neighbour_flags, 0u);
    EXPECT_EQ(Record(4).mb_a, &Record(3));
}

TEST_F(SliceLoops, SlicesNeverRunIntoAnotherSlicesMacroblocks) {
    for (Kind kind : {Kind::kCavlc, Kind::kI, Kind::kP}) {
        SCOPED_TRACE(static_cast<int>(kind));
        MakePicture(3, 2);
        g_calls.clear();
        // A later slice has claimed address 3 (its start); this one, from 0, does not end before it.
        ASSERT_TRUE(ClaimMacroblock(&store_, 3, 2));
        Record(3).mb_type = 999;
        StartSlice(kind, 0, 28, 1);
        WriteSlice(Payloads({1, 2, 3, 4, 5, 6}), std::vector<bool>(6, false));
        EXPECT_EQ(Run(), kAvcuCodeSliceOverlap);
        EXPECT_EQ(slice_.mb_count, 3);
        EXPECT_EQ(g_calls.size(), 3u);
        EXPECT_EQ(Record(3).mb_type, 999u);
        // A duplicate of the first slice stops before its first macroblock.
        g_calls.clear();
        StartSlice(kind, 0, 28, 3);
        WriteSlice(Payloads({1, 2}), {});
        EXPECT_EQ(Run(), kAvcuCodeSliceOverlap);
        EXPECT_EQ(slice_.mb_count, 0);
        EXPECT_TRUE(g_calls.empty());
        // Its own claims do not stop a slice.
        StartSlice(kind, 0, 28, 1);
        WriteSlice(Payloads({1, 2, 3}), {});
        EXPECT_EQ(Run(), kAvcuResultNextStep);
    }
}

TEST_F(SliceLoops, RefusedSlicesAndMacroblocks) {
    MakePicture(3, 2);
    const AvcuMacroblockDecoders none{};
    for (Kind kind : {Kind::kCavlc, Kind::kI, Kind::kP, Kind::kB}) {
        StartSlice(kind, 0);
        WriteSlice(Payloads({1}), {});
        Record(0).mb_type = 999;
        int32_t result = 0;
        if (kind == Kind::kCavlc) result = DecodeSliceDataCavlcWith(&none, &slice_.bits, &slice_, &store_);
        if (kind == Kind::kI) result = DecodeISliceDataCabacWith(&none, &slice_.bits, &slice_, &store_);
        if (kind == Kind::kP) result = DecodePSliceDataCabacWith(&none, &slice_.bits, &slice_, &store_);
        if (kind == Kind::kB) result = DecodeBSliceDataCabacWith(&none, &slice_.bits, &slice_, &store_);
        EXPECT_EQ(result, kAvcuCodeNoMacroblockDecoder);
        EXPECT_EQ(Record(0).mb_type, 999u) << "refused before any record";
        // The decoder as built has no CAVLC macroblock decoder yet.
        if (kind == Kind::kCavlc) {
            EXPECT_EQ(DecodeSliceDataCavlc(&slice_.bits, &slice_, &store_), kAvcuCodeNoMacroblockDecoder);
        }
    }
    StartSlice(Kind::kP, 0);
    slice_.MbaffFrameFlag = 1;
    EXPECT_EQ(Run(), kAvcuCodeUnsupported);
    StartSlice(Kind::kB, 0);
    slice_.cabac_init_idc = 3;
    EXPECT_EQ(Run(), kAvcuCodeSliceHeaderValue);
    // A macroblock decoder's refusal ends the slice before that macroblock.
    for (Kind kind : {Kind::kCavlc, Kind::kI}) {
        g_fail_at = 2;
        StartSlice(kind, 0);
        WriteSlice(Payloads({1, 2, 3, 4}), {});
        EXPECT_EQ(Run(), kAvcuCodeUnsupported);
        EXPECT_EQ(slice_.mb_count, 2);
    }
}

// After end_of_slice_flag 1 only the flush's last bits, the trailing bits and cabac_zero_words
// may follow; anything more means the flag was a damaged bin and the slice fails.
TEST_F(SliceLoops, CabacSlicesWithDataBeyondTheirEndAreDamaged) {
    const struct {
        const char* name;
        avc_test::Bytes extra;
        int32_t result;
    } cases[] = {
        {"cabac_zero_words", {0, 0, 0, 0, 0, 0}, kAvcuResultNextStep},
        {"two bytes of flush, then zeros", {0x5A, 0x80, 0, 0}, kAvcuResultNextStep},
        {"a third non-zero byte", {0x5A, 0x80, 0x01}, kAvcuCodeSliceRanOn},
        {"the rest of a slice", {0, 0, 0, 0x3C, 0x99, 0x12, 0x80}, kAvcuCodeSliceRanOn},
    };
    for (Kind kind : {Kind::kI, Kind::kP, Kind::kB}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " kind " << static_cast<int>(kind));
            MakePicture(3, 2);
            StartSlice(kind, 0);
            WriteSlice(Payloads({1, 2}), {false, true});
            AppendToSlice(c.extra);
            EXPECT_EQ(Run(), c.result);
            EXPECT_EQ(slice_.mb_count, 2);
        }
    }
}

// A reference index must name a picture the list holds.
TEST_F(SliceLoops, InterMacroblocksNamingAMissingReferenceAreRefused) {
    for (Kind kind : {Kind::kP, Kind::kB}) {
        for (bool present : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " entry 1 present " << present);
            MakePicture(3, 2);
            StartSlice(kind, 0);
            slice_.RefPicList0[0] = slice_.RefPicList1[0] = &store_;
            slice_.RefPicList0[1] = present ? &store_ : nullptr;
            g_inter_at = 1;
            WriteSlice(Payloads({1, 2, 3}), {false, false, true});
            EXPECT_EQ(Run(), present ? int32_t{kAvcuResultNextStep} : int32_t{kAvcuCodeNoReference});
            EXPECT_EQ(slice_.mb_count, present ? 3 : 1);
        }
    }
}

}  // namespace
