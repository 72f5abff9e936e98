// The slice loops inside the whole decoder: real loops with the test's macroblock decoders behind
// the task handlers, duplicated slices, and slices that run off their picture.
#include <gtest/gtest.h>

#include "avc_test_writer.h"
#include "cabac/cabac_contexts.h"
#include "cabac/cabac_engine.h"
#include "cabac_test_encoder.h"
#include "decode_session.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "macroblock/slice_loops.h"
#include "parse_harness.h"

namespace {

using avc_test::Bytes;
using avc_test::SliceSpec;

const Bytes kAud = {0, 0, 0, 1, 0x09, 0xF0};

// One bypass bin per macroblock.
int32_t DecodeOneBin(AvcuSliceContext* context, int8_t*, int8_t*, AvcuMacroblock* mb) {
    mb->mb_type = 64 + DecodeBypassCabac(&context->engine, context->engine.reader);
    return 0;
}

const AvcuMacroblockDecoders kOneBinDecoders = {
    {{nullptr, nullptr}, {nullptr, nullptr}},
    {{DecodeOneBin, DecodeOneBin}, {DecodeOneBin, DecodeOneBin}},
    {nullptr, nullptr},
    {nullptr, nullptr},
};

int32_t OneBinLoop(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    return DecodeISliceDataCabacWith(&kOneBinDecoders, bits, slice, picture);
}

class SliceTasks : public ::testing::Test {
protected:
    SliceTasks() : sps_(avc_test::BasicSps(2, 2)), pps_(avc_test::BasicPps(sps_)) {}

    AvcuStreamInfo Info() const {
        AvcuStreamInfo info = avc_test::StreamInfoFor(2, 2);
        info.thread_count = 1;  // one worker: it has to survive every failure
        return info;
    }
    Bytes Sets() const {
        return avc_test::Join({avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps_)), avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps_, sps_))});
    }
    // An IDR (first == true) or reference I picture, displayed in decoding order.
    Bytes Picture(uint32_t index, const std::vector<Bytes>& slices) const {
        std::vector<Bytes> units = {kAud};
        std::vector<Bytes> messages;
        if (index == 0) messages.push_back(avc_test::SeiMessage(0, avc_test::BufferingPeriodPayload(sps_, 900)));
        messages.push_back(avc_test::SeiMessage(1, avc_test::PicTimingPayload(sps_, 2 * index, 0)));
        units.push_back(avc_test::NalUnit(6, 0, avc_test::SeiRbsp(messages)));
        for (const Bytes& slice : slices) units.push_back(slice);
        return avc_test::Join(units);
    }
    SliceSpec Spec(uint32_t index, uint32_t first) const {
        SliceSpec spec;
        spec.nal_type = index == 0 ? 5 : 1;
        spec.frame_num = index;
        spec.pic_order_cnt_lsb = 2 * index;
        spec.first_mb_in_slice = first;
        return spec;
    }
    // A CABAC I slice of `count` macroblocks of one bypass bin each; end_of_slice_flag 1 after the
    // last unless `run_on`.
    Bytes CabacSlice(uint32_t index, uint32_t first, uint32_t count, bool run_on = false) const {
        const SliceSpec spec = Spec(index, first);
        avc_test::BitWriter bits;
        avc_test::WriteSliceHeader(bits, spec, sps_, pps_);
        AvcuCabacContexts contexts;
        InitCabacContextsI(26 + pps_.pic_init_qp_minus26 + spec.slice_qp_delta, &contexts);
        avc_test::CabacSliceWriter writer(&bits, contexts.slot, kAvcuCabacContextSlots);
        for (uint32_t i = 0; i < count; ++i) {
            writer.encoder().EncodeBypass(i & 1);
            if (i + 1 < count || run_on) writer.EndOfSlice(false);
        }
        writer.Finish();
        return avc_test::NalUnit(spec.nal_type, 3, bits.bytes());
    }

    AvcuSeqParamSet sps_;
    AvcuPicParamSet pps_;
};

TEST_F(SliceTasks, RealLoopsCarryPicturesToReconstruction) {
    AvcuDecoderServices services = avc_test::StageServices({});
    services.decode_i_slice_cabac = OneBinLoop;
    avc_test::DecodeSession session(Info(), services);
    const Bytes stream = avc_test::Join({Sets(), Picture(0, {CabacSlice(0, 0, 1), CabacSlice(0, 1, 3)}),
                                         Picture(1, {CabacSlice(1, 0, 4)})});
    const avc_test::SessionResult result = session.Run(stream);
    EXPECT_TRUE(result.ended);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.pictures, (std::vector<int>{10, 11}));
}

TEST_F(SliceTasks, SliceRunningOffItsPictureFailsOnlyThatPicture) {
    AvcuDecoderServices services = avc_test::StageServices({});
    services.decode_i_slice_cabac = OneBinLoop;
    avc_test::DecodeSession session(Info(), services);
    const Bytes stream = avc_test::Join({Sets(), Picture(0, {CabacSlice(0, 0, 4)}), Picture(1, {CabacSlice(1, 0, 4, true)}),
                                         Picture(2, {CabacSlice(2, 0, 4)})});
    const avc_test::SessionResult result = session.Run(stream);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.errors, (std::vector<uint32_t>{15}));
    EXPECT_EQ(result.pictures, (std::vector<int>{10, 12})) << "the worker goes on with the next picture";
}

TEST_F(SliceTasks, DuplicateSliceIsRefusedAndItsPictureStillCompletes) {
    for (bool real_loop : {false, true}) {
        SCOPED_TRACE(real_loop ? "real loop" : "stand-in loop");
        AvcuDecoderServices services = avc_test::StageServices({});
        if (real_loop) services.decode_i_slice_cabac = OneBinLoop;
        avc_test::DecodeSession session(Info(), services);
        auto slice = [&](uint32_t index, uint32_t first, uint32_t count) {
            return real_loop ? CabacSlice(index, first, count) : avc_test::CountedSlice(Spec(index, first), sps_, pps_, count);
        };
        const Bytes second = slice(0, 2, 2);
        const Bytes stream = avc_test::Join({Sets(), Picture(0, {slice(0, 0, 2), second, second}), Picture(1, {slice(1, 0, 4)})});
        const avc_test::SessionResult result = session.Run(stream);
        EXPECT_TRUE(result.ended);
        EXPECT_EQ(result.errors, (std::vector<uint32_t>{15}));
        EXPECT_EQ(result.pictures, (std::vector<int>{10, 11}));
    }
}

}  // namespace
