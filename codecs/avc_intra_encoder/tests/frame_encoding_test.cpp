// Frame encoding through the worker pool with scripted coders: the stages each frame runs, the QP
// retry loop, the over-budget flag, refused calls that write nothing, and a handle used from threads
// other than its opener.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "cpu/cpu.h"
#include "enc_records.h"
#include "scripted_coders.h"

namespace {

using kelvar_test::CoderScript;

struct AlignedBuffer {
    explicit AlignedBuffer(size_t n, uint8_t fill = 0) : size(n), data(static_cast<uint8_t*>(cpu_aligned_alloc(n + 16, 16))) {
        std::memset(data, fill, n + 16);
    }
    ~AlignedBuffer() { cpu_aligned_free(data); }
    size_t size;
    uint8_t* data;
};

// A v210 picture of mid grey, big enough for every raster.
const AlignedBuffer& GreyV210() {
    static AlignedBuffer picture(5120 * 1080);
    static bool filled = false;
    if (!filled) {
        const uint32_t word = 512u | (512u << 10) | (512u << 20);
        for (size_t i = 0; i < picture.size / 4; ++i) std::memcpy(picture.data + 4 * i, &word, 4);
        filled = true;
    }
    return picture;
}

struct Session {
    Session(int32_t type, int32_t threads) : encoder(AVCIntraOpenEncoderLib(type, threads)) {
        kelvar_test::InstallScriptedCoders(encoder, &script);
        AVCIntraGetStreamSizeLib(encoder, &frameSize);
        output = std::make_unique<AlignedBuffer>(static_cast<size_t>(frameSize));
    }
    ~Session() { AVCIntraCloseEncoderLib(encoder); }
    int32_t Encode(uint64_t frame) {
        script.Clear();
        return AVCIntraEncodeAFrameLib(encoder, GreyV210().data, output->data, frame, AVCINTRA_INPUT_V210, 0);
    }
    CoderScript script;
    AVCIntraEncoder* encoder;
    int32_t frameSize = 0;
    std::unique_ptr<AlignedBuffer> output;
};

TEST(KelvarFrames, FirstFrameAnalysesThenCodesAndNeverStepsDown) {
    Session s(35, 4);
    s.script.initialQp = 27;
    s.script.results = {1, 0};
    ASSERT_EQ(s.Encode(0), 0);
    EXPECT_EQ(s.script.Stages(), (std::vector<int>{kStagePass1, kStagePass2}));
    ASSERT_EQ(s.script.fits.size(), 2u);
    EXPECT_EQ(s.script.fits[0].qp, 27);
    EXPECT_EQ(s.script.fits[0].allowUnderfull, 0);
    EXPECT_EQ(s.script.fits[1].qp, 28);
    EXPECT_EQ(s.script.fits[1].allowUnderfull, 0);
    EXPECT_EQ(s.encoder->frame->frameQp, 28);
    // Every slice detected and estimated once in stage 6, coded once per stage 8 run.
    int detections = 0, pass1 = 0, pass2 = 0;
    for (const auto& c : s.script.calls) {
        detections += c.what == 'd';
        pass1 += c.what == '1';
        pass2 += c.what == '2';
        if (c.what == '2') {
            EXPECT_TRUE(c.qp == 27 || c.qp == 28);
        }
    }
    EXPECT_EQ(detections, 10);
    EXPECT_EQ(pass1, 10);
    EXPECT_EQ(pass2, 20);
    EXPECT_EQ(s.output->data[4], 0x0C);
}

TEST(KelvarFrames, RetryLoopCases) {
    struct Case {
        const char* name;
        int startQp;
        std::deque<int32_t> results;  // of frame 1
        int32_t answer;
        std::vector<int> stages;
        std::vector<int> qps;  // frame QP at each frame-fit
        std::vector<int> allows;
        bool overBudget;
    };
    const Case cases[] = {
        {"fits at the inherited QP", 30, {0}, 0, {kStageWatchedPass2}, {30}, {1}, false},
        {"underfull steps down once, then accepted", 30, {2, 0}, 0, {kStageWatchedPass2, kStagePass2}, {30, 29}, {1, 0}, false},
        {"overflow steps up until it fits", 30, {1, 1, 0}, 0, {7, 8}, {30, 31, 32}, {1, 0, 0}, false},
        {"overflow after a step down forbids another", 30, {2, 1, 0}, 0, {7, 8}, {30, 29, 30}, {1, 0, 0}, false},
        {"far overflow re-analyses once", 30, {5, 5, 0}, 0, {7, 5, 8}, {30, 40, 41}, {1, 0, 0}, false},
        {"far underfull re-analyses", 30, {6, 0}, 0, {7, 5, 8}, {30, 40}, {1, 0}, false},
        {"overflow at 51 ends with 1 and the flag", 51, {1}, 1, {kStageWatchedPass2}, {51}, {1}, true},
        {"far overflow at 51 ends with 5 and the flag", 50, {1, 5}, 5, {7, 8}, {50, 51}, {1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(1, 3);
        s.script.initialQp = c.startQp;
        ASSERT_EQ(s.Encode(0), 0);
        s.script.initialQp = 40;
        s.script.results = c.results;
        EXPECT_EQ(s.Encode(1), c.answer);
        std::vector<int> stages = s.script.Stages();
        EXPECT_EQ(stages, c.stages);
        std::vector<int> qps, allows;
        for (const auto& f : s.script.fits) qps.push_back(f.qp), allows.push_back(f.allowUnderfull);
        EXPECT_EQ(qps, c.qps);
        EXPECT_EQ(allows, c.allows);
        EXPECT_EQ((s.output->data[504] & 2) != 0, c.overBudget);
        EXPECT_EQ(s.output->data[504] & ~2, 2 * 16 + 12);
        EXPECT_EQ(AVCIntraGetEncoderErrorCodeLib(s.encoder), 0);
    }
}

TEST(KelvarFrames, AbortInTheWatchedStageReanalyses) {
    Session s(35, 4);
    s.script.initialQp = 30;
    ASSERT_EQ(s.Encode(0), 0);
    s.script.failingPass2Slice = 3;
    s.script.initialQp = 33;
    ASSERT_EQ(s.Encode(1), 0);
    EXPECT_EQ(s.script.Stages(), (std::vector<int>{kStageWatchedPass2, kStagePass1Again, kStagePass2}));
    EXPECT_EQ(s.script.initialQpCalls, 1);
    EXPECT_EQ(s.encoder->frame->frameQp, 33);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.encoder->frame->sliceOrder[i], i);
}

TEST(KelvarFrames, OneThreadRunsEverySliceInSliceOrder) {
    Session s(40, 1);
    ASSERT_EQ(s.Encode(0), 0);
    const uint8_t order[10] = {4, 2, 9, 0, 1, 3, 5, 6, 7, 8};
    std::memcpy(s.encoder->frame->sliceOrder, order, 10);
    ASSERT_EQ(s.Encode(1), 0);
    std::vector<int> coded;
    for (const auto& c : s.script.calls) {
        if (c.what == '2') coded.push_back(c.slice);
    }
    EXPECT_EQ(coded, (std::vector<int>(order, order + 10)));
}

TEST(KelvarFrames, RefusedCallsWriteNothing) {
    Session s(3, 2);
    AlignedBuffer source(5120 * 1080 * 16 / 5, 0);  // room for every kind at 1440 wide
    const uint8_t guard = 0xEE;
    AlignedBuffer out(static_cast<size_t>(s.frameSize) + 16, guard);
    auto untouched = [&](uint8_t* from) {
        for (size_t i = 0; i < static_cast<size_t>(s.frameSize); ++i) {
            if (from[i] != guard) return false;
        }
        return true;
    };
    EncSeiData sei{};
    std::vector<uint8_t> vanc(5760, 0x42);
    struct Case {
        const char* name;
        AVCIntraEncoder* encoder;
        const void* source;
        uint8_t* output;
        int32_t kind;
        int32_t vancLength;
    };
    const Case cases[] = {
        {"null handle", nullptr, source.data, out.data, 2, -1},
        {"null source", s.encoder, nullptr, out.data, 2, -1},
        {"null output", s.encoder, source.data, nullptr, 2, -1},
        {"input kind 5", s.encoder, source.data, out.data, 5, -1},
        {"input kind -1", s.encoder, source.data, out.data, -1, -1},
        {"r4fl with class 50", s.encoder, source.data, out.data, 4, -1},
        {"misaligned output", s.encoder, source.data, out.data + 8, 2, -1},
        {"misaligned 10-bit YUY2 source", s.encoder, source.data + 2, out.data, 0, -1},
        {"misaligned 8-bit YUY2 source", s.encoder, source.data + 1, out.data, 3, -1},
        {"VANC past its room", s.encoder, source.data, out.data, 2, 5760},
        {"negative VANC length", s.encoder, source.data, out.data, 2, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t result;
        if (c.vancLength == -1) {
            result = AVCIntraEncodeAFrameLib(c.encoder, c.source, c.output, 1, c.kind, 0);
        } else {
            sei.vanc_data = vanc.data();
            sei.vanc_length = c.vancLength;
            result = AVCIntraEncodeAFrame_SEILib(c.encoder, c.source, c.output, 1, c.kind, 0, &sei);
        }
        EXPECT_EQ(result, AVCINTRA_REFUSED);
        EXPECT_TRUE(untouched(out.data)) << c.name;
        EXPECT_TRUE(untouched(out.data + 8)) << c.name;
    }
    // Largest VANC that fits, and v210 from any address.
    sei.vanc_length = 5759;
    EXPECT_EQ(AVCIntraEncodeAFrame_SEILib(s.encoder, source.data, out.data, 1, 2, 0, &sei), 0);
    EXPECT_EQ(AVCIntraEncodeAFrameLib(s.encoder, source.data + 3, out.data, 1, 2, 0), 0);

    // With its own coders (no scripted ones) an encoder codes the frame: its kernel table is complete.
    AVCIntraEncoder* bare = AVCIntraOpenEncoderLib(35, 2);
    AlignedBuffer bareOut(472064, guard);
    EXPECT_EQ(AVCIntraEncodeAFrameLib(bare, source.data, bareOut.data, 0, 2, 0), 0);
    EXPECT_EQ(bareOut.data[0], 0);
    EXPECT_EQ(bareOut.data[3], 1);
    AVCIntraCloseEncoderLib(bare);
}

// The handle is not bound to its opener: open on one thread, encode and close on others.
TEST(KelvarFrames, OpenEncodeAndCloseOnDifferentThreads) {
    AVCIntraEncoder* encoder = nullptr;
    CoderScript script;
    std::thread([&] {
        encoder = AVCIntraOpenEncoderLib(1, 6);
        kelvar_test::InstallScriptedCoders(encoder, &script);
    }).join();
    ASSERT_NE(encoder, nullptr);
    AlignedBuffer out(232448);
    for (uint64_t frame = 0; frame < 4; ++frame) {
        int32_t result = -1;
        std::thread([&] { result = AVCIntraEncodeAFrameLib(encoder, GreyV210().data, out.data, frame, 2, 1); }).join();
        EXPECT_EQ(result, 0);
        script.results = {2, 0};
    }
    // Queries from yet another thread while nothing runs.
    std::thread([&] {
        int32_t size = 0;
        EXPECT_EQ(AVCIntraGetStreamSizeLib(encoder, &size), 0);
        EXPECT_EQ(AVCIntraGetEncoderErrorCodeLib(encoder), 0);
    }).join();
    int32_t closed = -1;
    std::thread([&] { closed = AVCIntraCloseEncoderLib(encoder); }).join();
    EXPECT_EQ(closed, 0);
}

}  // namespace
