// The slice loops inside the whole decoder: real loops with the test's macroblock decoders behind
// the task handlers, duplicated slices, and slices that run off their picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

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

// The P slice of the picture with decode index 1 fails, but only once a later picture's
// reconstruction is waiting for it: the order in which a worker defers a slice and another fails
// its reference.
std::atomic<AvcuDecoder*> g_watched{nullptr};
AvcuSliceDataDecoder g_counted_p = nullptr;

int32_t FailAfterOthersWait(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    if (picture->decode_index != 1) return g_counted_p(bits, slice, picture);
    for (int waited = 0; waited < 5000; ++waited) {
        AvcuDecoder* decoder = g_watched.load();
        if (decoder != nullptr) {
            LockDecoder(decoder);
            const bool deferred = decoder->task_queue->deferred_heap.count != 0;
            UnlockDecoder(decoder);
            if (deferred) break;
        }
        usleep(1000);
    }
    return kAvcuCodeSliceRanOn;
}

// The P slice of the picture with decode index 1 fails, after the first picture's call has returned.
int32_t FailSlowly(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    if (picture->decode_index != 1) return g_counted_p(bits, slice, picture);
    usleep(50000);
    return kAvcuCodeSliceRanOn;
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
    // An IDR (first == true) or reference picture, displayed in decoding order unless delayed.
    Bytes Picture(uint32_t index, const std::vector<Bytes>& slices, uint32_t output_delay = 0) const {
        std::vector<Bytes> units = {kAud};
        std::vector<Bytes> messages;
        if (index == 0) messages.push_back(avc_test::SeiMessage(0, avc_test::BufferingPeriodPayload(sps_, 900)));
        messages.push_back(avc_test::SeiMessage(1, avc_test::PicTimingPayload(sps_, 2 * index, output_delay)));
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

    // A picture of one counted slice of four macroblocks: I for the IDR, P after it.
    Bytes CountedPicture(uint32_t index, uint32_t output_delay = 0) const {
        SliceSpec spec = Spec(index, 0);
        if (index != 0) spec.slice_type = 5;
        return Picture(index, {avc_test::CountedSlice(spec, sps_, pps_, 4)}, output_delay);
    }
    // The stand-in stages with P slices through `loop`, which may hand slices on to g_counted_p.
    static AvcuDecoderServices WithPLoop(AvcuSliceDataDecoder loop) {
        AvcuDecoderServices services = avc_test::StageServices({});
        g_counted_p = services.decode_p_slice_cabac;
        services.decode_p_slice_cabac = loop;
        return services;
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

// A slice deferred while its reference was still being decoded must fail when the reference does,
// not wait for it for ever: the stream still ends.
TEST_F(SliceTasks, SliceWaitingForAFailedReferenceFailsToo) {
    AvcuStreamInfo info = Info();
    info.thread_count = 2;
    info.timeout_ms = 2000;
    avc_test::DecodeSession session(info, WithPLoop(FailAfterOthersWait));
    g_watched = session.decoder();
    // Picture 2 is shown before picture 1, so the output cannot move past the failed picture first.
    const Bytes stream = avc_test::Join({Sets(), CountedPicture(0), CountedPicture(1, 4), CountedPicture(2)});
    const avc_test::SessionResult result = session.Run(stream);
    g_watched = nullptr;
    EXPECT_TRUE(result.ended);
    EXPECT_FALSE(result.errors.empty());
    for (uint32_t code : result.errors) EXPECT_EQ(code, static_cast<uint32_t>(AVCU_ERR_STREAM));
    EXPECT_EQ(result.pictures, (std::vector<int>{10}));
}

// The last picture fails and the stream ends while no call is inside: the call that finds the end
// of the stream reported still reports the failure.
TEST_F(SliceTasks, FailureBetweenCallsIsReportedWithTheEndOfStream) {
    AvcuStreamInfo info = Info();
    info.thread_count = 2;
    avc_test::DecodeSession session(info, WithPLoop(FailSlowly));
    const Bytes stream = avc_test::Join({Sets(), CountedPicture(0), CountedPicture(1)});
    const avc_test::SessionResult result = session.Run(stream, 0, 200);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.errors, (std::vector<uint32_t>{15}));
    EXPECT_EQ(result.pictures, (std::vector<int>{10}));
}

}  // namespace
