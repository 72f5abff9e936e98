// The AVC-Intra mode's frame fit on crafted slices, its retry flow under scripted frame-fit answers
// (lower-QP copies in the spare unit, fall-backs, raises up to QP 51, fresh analyses), and the
// adaptive-quantisation update on crafted histograms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "avci_mode/avci_mode.h"
#include "avci_mode_test_support.h"
#include "coding_pass_bench.h"
#include "picture_test_support.h"
#include "vesk_test/support.h"

namespace {

using avci_test::ModeSession;

// A frame record of a code with ten crafted slices of `total` bytes, each slice's bytes its number + 1.
struct CraftedFrame {
    explicit CraftedFrame(uint32_t code) {
        longg::FillAvciInfo(code, &info);
        frame = AllocateAFrame(&info);
    }
    ~CraftedFrame() { kelvar::Release(frame); }
    void Slices(int64_t total, int64_t rbspTotal) {
        for (int k = 0; k < 10; ++k) {
            SliceOutput& s = frame->sliceOutputs[k];
            s = SliceOutput{};
            s.nal_ready = 1;
            s.nal_offset = 0;
            s.nal_length = static_cast<int32_t>(total / 10 + (k < total % 10 ? 1 : 0));
            s.rbsp_length = static_cast<int32_t>(rbspTotal / 10 + (k < rbspTotal % 10 ? 1 : 0));
            std::memset(frame->bitstream + static_cast<size_t>(info.frameSize) * k, k + 1, static_cast<size_t>(s.nal_length));
        }
    }
    EncInfo info{};
    EncFrame* frame = nullptr;
};

TEST(AvciModeFrameFit, AnswersAndLayoutByFill) {
    // Class 100 at 720 lines: no zero words, budget 230818 behind a 5120-byte header area.
    CraftedFrame f(40);
    const int64_t budget = f.info.pictureBudget;
    ASSERT_EQ(budget, 230818);
    struct Case {
        const char* name;
        int64_t bytes, rbsp;
        int32_t qp, watched;
        uint64_t frameNumber;
        int32_t expected;
    };
    const int64_t at90 = (budget * 90 + 99) / 100, at70 = (budget * 70 + 99) / 100;
    const Case cases[] = {
        {"past 110 % before writing", budget / 2, budget * 111 / 100 + 1, 20, 0, 1, 5},
        {"110 % coded, past the budget written", budget + 1, budget * 110 / 100, 20, 1, 1, 1},
        {"exactly the budget", budget, budget, 20, 1, 1, 0},
        {"90 % watched", at90, at90, 20, 1, 1, 0},
        {"just under 90 % watched", at90 - 1, at90 - 1, 20, 1, 1, 2},
        {"70 % watched", at70, at70, 20, 1, 1, 2},
        {"just under 70 % watched", at70 - 1, at70 - 1, 20, 1, 1, 6},
        {"under 70 % unwatched", budget / 3, budget / 3, 20, 0, 1, 0},
        {"under 70 % at QP 3", budget / 3, budget / 3, 3, 1, 1, 0},
        {"frame 0 behind the parameter sets", at70, at70, 20, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.Slices(c.bytes, c.rbsp);
        const size_t lead = c.frameNumber == 0 ? 512 : 0, unit = lead + static_cast<size_t>(f.info.frameSize);
        std::vector<uint8_t> out(unit + 64, 0xEE);
        EXPECT_EQ(longg::pass2_terminate_frame(f.frame, out.data(), c.qp, c.watched, c.frameNumber), c.expected);
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(unit), out.end(), [](uint8_t b) { return b == 0xEE; }));
        if (c.expected & 1) continue;
        // The header area untouched, the slices in order, zeros up to the frame's end.
        uint8_t* slices = out.data() + lead + 5120;
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(lead + 5120), [](uint8_t b) { return b == 0xEE; }));
        size_t at = 0;
        for (int k = 0; k < 10; ++k) {
            const int32_t n = f.frame->sliceOutputs[k].nal_length;
            EXPECT_TRUE(std::all_of(slices + at, slices + at + n, [k](uint8_t b) { return b == k + 1; })) << k;
            at += static_cast<size_t>(n);
        }
        EXPECT_TRUE(std::all_of(slices + at, out.data() + unit, [](uint8_t b) { return b == 0; }));
    }
}

TEST(AvciModeFrameFit, Class50AppendsZeroWordsForItsBins) {
    CraftedFrame f(8);
    const int64_t budget = f.info.pictureBudget;
    f.Slices(budget / 2, budget / 2);
    std::vector<uint8_t> out(static_cast<size_t>(f.info.frameSize), 0xEE);
    // Few bins: no zero words.
    for (int32_t& bins : f.frame->binCounts) bins = 1000;
    ASSERT_EQ(longg::pass2_terminate_frame(f.frame, out.data(), 30, 0, 1), 0);
    EXPECT_EQ(out[5120 + budget / 2], 0);
    EXPECT_EQ(out[5120 + budget / 2 + 2], 0);
    // More bins than the slices' bytes may carry: cabac_zero_words (00 00 03) follow them.
    for (int32_t& bins : f.frame->binCounts) bins = 117744;
    ASSERT_EQ(longg::pass2_terminate_frame(f.frame, out.data(), 30, 0, 1), 0);
    uint8_t* tail = out.data() + 5120 + budget / 2;
    int words = 0;
    while (tail[3 * words] == 0 && tail[3 * words + 1] == 0 && tail[3 * words + 2] == 3) ++words;
    EXPECT_GT(words, 1000);
    EXPECT_TRUE(std::all_of(tail + 3 * words, out.data() + f.info.frameSize, [](uint8_t b) { return b == 0; }));
    // Bins no zero fill can cover: too large.
    for (int32_t& bins : f.frame->binCounts) bins = static_cast<int32_t>(budget * 2);
    EXPECT_EQ(longg::pass2_terminate_frame(f.frame, out.data(), 30, 0, 1), 1);
}

struct RetryCase {
    const char* name;
    std::vector<int32_t> script;    // frame-fit answers
    std::vector<int> qpSteps;       // each call's QP relative to the first call's (99: a fresh analysis's)
    std::vector<int> watched;
    std::vector<int> intoSpare;
    int keptCall;                   // whose unit the caller ends with
    int finalQpStep;
    uint8_t report;                 // bits OR-ed into the report byte
    int raises;
    bool lastPassKept;              // the reconstruction is the kept unit's
};

// One encoder, one frame per case (frame 0 first); the whole stream decodes strictly at the end.
TEST(AvciModeRetries, ScriptedFrameFitDrivesTheRetryFlow) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const auto sources = avci_test::Sources("testsrc2=rate=60:size=SIZE", 1280, 720, 2, AVCU_SOURCE_V210);
    ASSERT_EQ(sources.size(), 2u);
    const RetryCase cases[] = {
        {"frame 0 overflows once", {1, 0}, {0, 1}, {0, 0}, {0, 0}, 1, 1, 4, 1, true},
        {"underflow, the lower QP fits in the spare unit", {2, 0}, {0, -1}, {1, 0}, {0, 1}, 1, -1, 8, 0, true},
        {"underflow, the lower QP overflows: the first unit stays", {2, 1}, {0, -1}, {1, 0}, {0, 1}, 0, 0, 8, 0, false},
        {"two overflows, then it fits", {1, 1, 0}, {0, 1, 2}, {1, 0, 0}, {0, 0, 0}, 2, 2, 0, 2, true},
        {"overflow, then underflow: kept", {1, 2}, {0, 1}, {1, 0}, {0, 0}, 1, 1, 0, 1, true},
        {"far too small: a fresh analysis", {6, 0}, {0, 99}, {1, 0}, {0, 0}, 1, 99, 4, 0, true},
        {"far too large twice: analysis, then a raise", {5, 5, 0}, {0, 99, 100}, {1, 0, 0}, {0, 0, 0}, 2, 100, 4, 1, true},
    };
    ModeSession s(8, 2);
    ASSERT_NE(s.encoder, nullptr);
    const uint8_t* spare = s.encoder->avci->frame.spare;
    std::vector<bool> lastPassKept;
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = s.units.size();
        AvcuEncOutput out{};
        s.script = c.script;
        ASSERT_EQ(s.Encode(sources[n % 2], AVCU_SOURCE_V210, &out), AVCU_ENC_OK);
        lastPassKept.push_back(c.lastPassKept);
        ASSERT_EQ(s.calls.size(), c.script.size());
        // The QP a fresh analysis starts from is the analysis's own: read it from that call.
        int analysed = -1;
        for (size_t k = 0; k < s.calls.size(); ++k) {
            SCOPED_TRACE(k);
            if (c.qpSteps[k] == 99) analysed = s.calls[k].qp;
            const int expectedQp = c.qpSteps[k] >= 99 ? analysed + c.qpSteps[k] - 99 : s.calls[0].qp + c.qpSteps[k];
            EXPECT_EQ(s.calls[k].qp, expectedQp);
            EXPECT_EQ(s.calls[k].watched, c.watched[k]);
            EXPECT_EQ(s.calls[k].target == spare, c.intoSpare[k] != 0);
        }
        const int finalQp = c.finalQpStep >= 99 ? analysed + c.finalQpStep - 99 : s.calls[0].qp + c.finalQpStep;
        EXPECT_EQ(s.qps.back(), finalQp);
        // The caller's unit is the kept call's, but for the encoder-ID pack's raise count and report.
        std::vector<uint8_t> kept = s.calls[static_cast<size_t>(c.keptCall)].unit;
        const std::vector<uint8_t>& unit = s.units.back();
        ASSERT_EQ(unit.size(), kept.size());
        const size_t id = (n == 0 ? 512 : 0) + 498;
        EXPECT_EQ(unit[id + 2], static_cast<uint8_t>(c.raises << 4 | 4));
        EXPECT_EQ(unit[id + 6], static_cast<uint8_t>((n == 0 ? 8 : 0) | c.report));
        kept[id + 2] = unit[id + 2];
        kept[id + 6] = unit[id + 6];
        EXPECT_TRUE(kept == unit);
    }
    // Every unit decodes; where the last coded pass is the kept unit, to its reconstruction.
    const std::string path = vesk_test::ScratchDir() + "/avci_retries.264";
    vesk_test::WriteFileBytes(path, s.stream);
    avc_e2e::RawVideo decoded;
    std::string log;
    ASSERT_TRUE(kelvar_test::DecodeStrictlyWithFfmpeg(path, s.expected, &decoded, &log)) << log;
    ASSERT_EQ(decoded.Frames(), s.units.size());
    const size_t frameBytes = decoded.FrameBytes();
    for (size_t n = 0; n < s.units.size(); ++n) {
        if (!lastPassKept[n]) continue;
        EXPECT_TRUE(std::equal(decoded.bytes.begin() + static_cast<std::ptrdiff_t>(n * frameBytes),
                               decoded.bytes.begin() + static_cast<std::ptrdiff_t>((n + 1) * frameBytes),
                               s.expected.bytes.begin() + static_cast<std::ptrdiff_t>(n * frameBytes)))
            << cases[n].name;
    }

    // Overflow up to QP 51: the frame-fit result, report 2 and every raise counted.
    const int first = s.qps.back();
    s.script.assign(64, 1);
    AvcuEncOutput out{};
    EXPECT_EQ(s.Encode(sources[0], AVCU_SOURCE_V210, &out), 1);
    EXPECT_EQ(out.stream_size, static_cast<uint32_t>(s.info.frameSize));
    ASSERT_EQ(static_cast<int>(s.calls.size()), 51 - first + 1);
    EXPECT_EQ(s.calls.back().qp, 51);
    EXPECT_EQ(s.qps.back(), 51);
    EXPECT_EQ(s.units.back()[500], static_cast<uint8_t>((51 - first) << 4 | 4));
    EXPECT_EQ(s.units.back()[504], 2);
}

TEST(AvciModeAdaptiveQuant, BaseSpanFactorAndStrength) {
    CraftedFrame f(40);  // 80 x 45 = 3600 macroblocks: a tenth is 360
    ASSERT_EQ(f.info.mbsPerFrame, 3600);
    longg::AvciFrame a{};
    a.frame = f.frame;
    struct Case {
        const char* name;
        // (slice, bin, count) entries of the histograms; activity count of every slice
        std::vector<std::array<int, 3>> bins;
        int activity;
        int qp;
        uint8_t base, span, factor, strength;
    };
    const Case cases[] = {
        {"empty: no bin reaches a tenth", {}, 0, 30, 95, 0, 3, 1},
        {"all in one bin", {{0, 20, 3600}}, 0, 30, 20, 0, 3, 1},
        {"tenth at 10, ninety percent at 40, spread over slices", {{0, 10, 360}, {3, 25, 2879}, {9, 40, 361}}, 120, 30, 10, 30, 2, 3},
        {"one short of a tenth in the first bin", {{1, 5, 359}, {2, 6, 1}, {4, 90, 3240}}, 360, 12, 6, 84, 0, 4},
        {"QP 8: no strength", {{0, 0, 360}, {0, 95, 3240}}, 0, 8, 0, 95, 3, 0},
        {"QP 9 scales the strength down", {{0, 0, 360}, {0, 95, 3240}}, 0, 9, 0, 95, 3, 1},
        {"QP 14 gives it whole", {{0, 0, 360}, {0, 95, 3240}}, 0, 14, 0, 95, 3, 6},
        {"QP 15", {{0, 0, 360}, {0, 95, 3240}}, 0, 15, 0, 95, 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(a.histograms, 0, sizeof a.histograms);
        for (const auto& [slice, bin, count] : c.bins) a.histograms[slice][bin] = static_cast<uint16_t>(count);
        for (uint16_t& n : a.activity) n = static_cast<uint16_t>(c.activity);
        f.frame->frameQp = static_cast<int8_t>(c.qp);
        longg::update_aqc_avci(&a);
        EXPECT_EQ(a.aq_base, c.base);
        EXPECT_EQ(a.aq_span, c.span);
        EXPECT_EQ(a.aq_factor, c.factor);
        EXPECT_EQ(a.aq_strength, c.strength);
    }
}

}  // namespace
