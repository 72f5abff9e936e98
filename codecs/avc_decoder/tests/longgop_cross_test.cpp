// Long-GOP streams against ffmpeg, bit for bit, over a pairwise cover of the encoder settings:
// every pair of B-frame count (0..3) and reference count (1..4) appears once, and the six on/off
// settings (B pyramid, 10-bit 4:2:2, fake interlacing, four slices, constrained intra, deblocking)
// are chosen so that every two of them, and each with every B-frame and reference count, meet in
// all their combinations.
#include <gtest/gtest.h>

#include <string>

#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

struct CrossRow {
    int bframes;    // 0..3
    int refs;       // 1..4
    bool pyramid;   // --b-pyramid normal (else none)
    bool high422;   // 10-bit 4:2:2 (else 8-bit 4:2:0)
    bool fake_interlaced;
    bool slices4;
    bool constrained_intra;
    bool deblock;   // compare with the loop filter on (else --no-deblock)
};

// Row i: b = i >> 2, r = i & 3; the on/off settings are distinct parities of the four bits of
// (b, r), each involving bits of both, which gives the pairwise cover.
CrossRow MakeRow(int i) {
    const int b0 = (i >> 2) & 1;
    const int b1 = (i >> 3) & 1;
    const int r0 = i & 1;
    const int r1 = (i >> 1) & 1;
    CrossRow row{};
    row.bframes = i >> 2;
    row.refs = (i & 3) + 1;
    row.pyramid = (b0 ^ r0) != 0;
    row.high422 = (b1 ^ r1) != 0;
    row.fake_interlaced = (b0 ^ r1) != 0;
    row.slices4 = (b1 ^ r0) != 0;
    row.constrained_intra = (b0 ^ b1 ^ r0 ^ r1) != 0;
    row.deblock = (b0 ^ r0 ^ r1) == 0;
    return row;
}

std::string Options(const CrossRow& row, int i) {
    std::string options =
        "--aud --nal-hrd vbr --pic-struct --weightp 0 --no-weightb --direct spatial --partitions i4x4,i8x8 "
        "--keyint 30 ";
    // VBV settings vary a little so that the HRD SEI carries different values.
    options += i % 2 == 0 ? "--vbv-maxrate 4000 --vbv-bufsize 4000 " : "--vbv-maxrate 1500 --vbv-bufsize 3000 ";
    options += "--bframes " + std::to_string(row.bframes) + " --ref " + std::to_string(row.refs);
    options += row.pyramid ? " --b-pyramid normal" : " --b-pyramid none";
    if (row.high422) {
        options += " --profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10";
    }
    if (row.fake_interlaced) options += " --fake-interlaced";
    if (row.slices4) options += " --slices 4";
    if (row.constrained_intra) options += " --constrained-intra";
    if (!row.deblock) options += " --no-deblock";
    return options;
}

class LongGopCross : public ::testing::TestWithParam<int> {};

TEST_P(LongGopCross, MatchesFfmpeg) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const int i = GetParam();
    const CrossRow row = MakeRow(i);
    const std::string options = Options(row, i);
    const std::string dir = vesk_test::ScratchDir();
    std::string log;
    // Sources alternate so that motion, flat areas and detail all occur.
    const char* const sources[] = {"testsrc2", "mandelbrot", "life=seed=7:mold=10", "testsrc"};
    const std::string path = avc_e2e::MakeStream(
        dir, {"cross" + std::to_string(i), row.slices4 ? "128x96" : "96x64", 9,
              row.high422 ? "yuv422p10le" : "yuv420p", sources[i % 4], options},
        &log);
    ASSERT_FALSE(path.empty()) << log;
    avc_e2e::DecodeOptions decode;
    decode.threads = 1u + static_cast<uint32_t>(i % 3);  // 1, 2 and 3 workers
    EXPECT_TRUE(avc_e2e::MatchesFfmpeg(path, decode)) << options;
}

INSTANTIATE_TEST_SUITE_P(Pairwise, LongGopCross, ::testing::Range(0, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             const CrossRow row = MakeRow(info.param);
                             return "b" + std::to_string(row.bframes) + "_ref" + std::to_string(row.refs) +
                                    (row.pyramid ? "_pyr" : "") + (row.high422 ? "_422p10" : "_420p8") +
                                    (row.fake_interlaced ? "_fakeint" : "") + (row.slices4 ? "_slices4" : "") +
                                    (row.constrained_intra ? "_ci" : "") + (row.deblock ? "_dbk" : "_nodbk");
                         });

}  // namespace
