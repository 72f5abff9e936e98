// Class 50 scaling and 4:2:0 chroma: the filters' examples, restoration of interpolated chroma and
// its failure in one band, the vector builds against the plain forms, and the stage order of a
// full-width 1080-line frame through the pool against the plain forms run in that order.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "cpu/cpu.h"
#include "enc_records.h"
#include "kernels/bands.h"
#include "kernels/chroma420_kernels.h"
#include "kernels/conversion_stages.h"
#include "kernels/scale_kernels.h"
#include "picture_test_support.h"
#include "scripted_coders.h"

namespace {

using kelvar_test::Aligned;
using kelvar_test::SliceBench;

// Tests horizontal 4:3 scaling and the 4:2:2 to 4:2:0 chroma step, first on hand-computed samples,
// then vector builds against plain ones, then a whole frame. Chroma has two routes: the Dub
// kernels try to recover 4:2:0 rows that had been interpolated and report success per band in
// bandFlags, while the Pic kernels filter. Interpolate makes the input that restoration should
// accept, and the scaling tests share ScaleRow and ScaleBuilds. Most kernels run through
// SliceBench on fixed sample offsets, with the coded planes first and the full-width or 4:2:2
// staging planes behind them. SSSE3 builds run only where the processor reports the feature.
bool HaveSsse3() { return (cpu_feature_word() & CPU_FEATURE_SSSE3) != 0; }

std::vector<uint16_t> ScaleRow(kelvar::ScaleRowFn fn, const std::vector<uint16_t>& in) {
    // Four input samples give three outputs, 1920 to 1440. The fill lies above 1023, so an output
    // the row function leaves out shows up.
    std::vector<uint16_t> out(in.size() * 3 / 4, 0xEEEE);
    fn(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
    return out;
}

// The plain row is in the list too, so the fixed examples also hold the reference to its numbers.
std::vector<kelvar::ScaleRowFn> ScaleBuilds() {
    std::vector<kelvar::ScaleRowFn> builds = {kelvar::ScaleRowC, kelvar::ScaleRowSse2};
    if (HaveSsse3()) builds.push_back(kelvar::ScaleRowSsse3);
    return builds;
}

TEST(KelvarScaling, RowExamples) {
    for (kelvar::ScaleRowFn fn : ScaleBuilds()) {
        const std::vector<uint16_t> flat(1920, 700);
        for (uint16_t v : ScaleRow(fn, flat)) ASSERT_EQ(v, 700);
        std::vector<uint16_t> impulse(1920, 512);
        // Input 600 maps exactly to output 600 * 3 / 4 = 450, where the peak is expected.
        impulse[600] += 400;
        std::vector<uint16_t> out = ScaleRow(fn, impulse);
        EXPECT_EQ(out[450], 512 + 274);
        // The added term is (49200 + 1024) / 2048 = 24 in whole numbers, so the sample is 536.
        EXPECT_EQ(out[449], 512 + (400 * 123 + 1024) / 2048);  // phase 2 of m = 149 reads input 600 with tap 11
        for (int j = 443; j <= 457; ++j) {
            if (j != 450) {
                // The distance is taken as an absolute value because a filter lobe may pull a
                // sample below 512.
                EXPECT_LT(std::abs(out[j] - 512), 274) << j;
            }
        }
        // Output 400 is centred near input 533, too far from the impulse to change at all.
        EXPECT_EQ(out[400], 512);
        impulse[600] = 512;
        // Input 601 maps to 450.75, so the impulse is shared by outputs 450 and 451, with the
        // larger part at 451.
        impulse[601] += 400;
        out = ScaleRow(fn, impulse);
        EXPECT_EQ(out[451], 512 + 250);
        EXPECT_EQ(out[450], 512 + 103);
        std::vector<uint16_t> alternating(1920);
        for (int i = 0; i < 1920; ++i) alternating[i] = i % 2 ? 1019 : 4;
        out = ScaleRow(fn, alternating);
        // The mean of 4 and 1019 is 511.5, so either rounding is accepted. The outer 20 outputs
        // are left out, as the row's ends disturb the alternation there.
        for (int j = 20; j < 1420; ++j) ASSERT_TRUE(out[j] == 511 || out[j] == 512) << j << " " << out[j];
        std::vector<uint16_t> step(1920, 4);
        for (int i = 960; i < 1920; ++i) step[i] = 1019;
        out = ScaleRow(fn, step);
        // The input stays within 4..1019, so reaching 0 and 1023 shows that the filter overshoots
        // on both sides of the step and that the result is clamped to 10 bits.
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1023);
    }
}

TEST(KelvarScaling, VectorBuildsEqualThePlainRow) {
    const uint32_t seed = 4242;
    std::mt19937 rng(seed);
    for (int width : {1920, 1280, 960, 640}) {
        for (int round = 0; round < 50; ++round) {
            std::vector<uint16_t> in(width);
            // One round in five uses just 0 and 1023, which pushes the sums to their extremes and
            // exercises the clamping.
            for (auto& v : in) v = round % 5 == 0 ? (rng() % 2 ? 1023 : 0) : static_cast<uint16_t>(rng() % 1024);
            const std::vector<uint16_t> plain = ScaleRow(kelvar::ScaleRowC, in);
            for (kelvar::ScaleRowFn fn : ScaleBuilds()) ASSERT_EQ(ScaleRow(fn, in), plain) << "seed " << seed << " width " << width;
        }
    }
}

// Full-width luma of a 1088-line class 50 picture: scaled into the coded plane, padding rows copied.
TEST(KelvarScaling, PlanesAndPadding) {
    for (EncScaleFn luma : {HFilterY_SSE2, HFilterY_SSSE3}) {
        if (luma == HFilterY_SSSE3 && !HaveSsse3()) continue;
        SliceBench bench(1);
        uint16_t* p = bench.Picture();
        for (int row = 0; row < 1080; ++row) {
            // Sample 2350080 is where staging begins: 1440 * 1088 luma plus 2 * 720 * 544 chroma
            // samples come first. The factor 7 makes neighbouring rows differ, so a row scaled
            // into the wrong place is noticed.
            for (int x = 0; x < 1920; ++x) p[2350080 + row * 1920 + x] = static_cast<uint16_t>(4 + (row * 7 + x) % 1000);
        }
        bench.Bands(luma, 7);
        for (int row : {0, 517, 1079}) {
            std::vector<uint16_t> in(p + 2350080 + row * 1920, p + 2350080 + (row + 1) * 1920);
            const std::vector<uint16_t> expected = ScaleRow(kelvar::ScaleRowC, in);
            EXPECT_EQ(std::memcmp(p + row * 1440, expected.data(), 2 * 1440), 0) << row;
        }
        // The source has 1080 rows and the coded plane 1088; the last eight must repeat row 1079.
        for (int row = 1080; row < 1088; ++row) EXPECT_EQ(std::memcmp(p + row * 1440, p + 1079 * 1440, 2 * 1440), 0);
    }
    SliceBench bench(2);
    uint16_t* p = bench.Picture();
    // The staged chroma is two planes of 960 x 540, Cr directly after Cb, already at 4:2:0 height.
    for (size_t i = 0; i < 2 * 960 * 540; ++i) p[2350080 + i] = static_cast<uint16_t>(100 + i % 800);
    bench.Bands(HFilterC_SSE2, 4);
    for (int row = 540; row < 544; ++row) {
        // Coded Cb starts after the luma at 1440 * 1088 = 1566720, and Cr 720 * 544 samples later
        // at 1958400. The length is in bytes, 720 samples of two bytes.
        EXPECT_EQ(std::memcmp(p + 1566720 + row * 720, p + 1566720 + 539 * 720, 1440), 0);
        EXPECT_EQ(std::memcmp(p + 1958400 + row * 720, p + 1958400 + 539 * 720, 1440), 0);
    }
    // A row of the second plane shows that Cr is read from and written to its own offsets.
    std::vector<uint16_t> crRow(p + 2350080 + 960 * 540 + 960 * 3, p + 2350080 + 960 * 540 + 960 * 4);
    EXPECT_EQ(std::memcmp(p + 1958400 + 3 * 720, ScaleRow(kelvar::ScaleRowC, crRow).data(), 1440), 0);
}

// 4:2:2 chroma made from 4:2:0 chroma by the linear interpolation the restoration undoes.
struct Interpolated {
    std::vector<int> c;    // 4:2:0 rows of one chain
    std::vector<int> y;    // 4:2:2 rows
};

// Doubles the rows of one column. The first and last output rows copy the end samples, and each
// neighbouring pair a, b in between yields two rows, so 2 * c.size() rows come out. c must not be
// empty.
Interpolated Interpolate(const std::vector<int>& c, kelvar::ChainKind kind) {
    const int n = static_cast<int>(c.size()) * 2;
    Interpolated r{c, std::vector<int>(n)};
    auto round = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
    r.y[0] = c[0];
    for (int k = 1; k < n / 2; ++k) {
        const double a = c[k - 1], b = c[k];
        switch (kind) {
        // With a = 100 and b = 200, rows 2k - 1 and 2k become 125 and 175 for P, 138 and 188 for
        // T, and 113 and 163 for B. T and B differ because the two fields' lines sit at different
        // heights relative to the 4:2:0 rows.
        case kelvar::ChainKind::P: r.y[2 * k] = round((a + 3 * b) / 4), r.y[2 * k - 1] = round((3 * a + b) / 4); break;
        case kelvar::ChainKind::T: r.y[2 * k] = round((a + 7 * b) / 8), r.y[2 * k - 1] = round((5 * a + 3 * b) / 8); break;
        case kelvar::ChainKind::B: r.y[2 * k] = round((3 * a + 5 * b) / 8), r.y[2 * k - 1] = round((7 * a + b) / 8); break;
        }
    }
    r.y[n - 1] = c[n / 2 - 1];
    return r;
}

// One picture format. tall means interlaced, with two field chains in each column; otherwise a
// column is one progressive chain.
struct Chroma420Case {
    int32_t type;
    bool tall;
    int width;           // 4:2:2 chroma width of the staging planes (source coded width / 2)
    // Offsets in samples to the Cb plane; Cr follows directly after it, both in the staging area
    // and in the output.
    size_t source, output;
    // Includes padding: 544 rows where 540 come from the source.
    int outputRows;
    EncConvertFn dub, pic;
};

// For 720 lines the luma takes 960 * 720 = 691200 samples, and two chroma planes of 480 x 360
// bring the staging area to 1036800.
const Chroma420Case kChromaCases[] = {
    {3, true, 720, 2350080, 1566720, 544, Dub1080i_422To420_SSE2, Pic1080i_422To420_SSE2},
    {8, false, 480, 1036800, 691200, 360, Dub720p_422To420_SSE2, Pic720p_422To420_SSE2},
};

// Fills both staging chroma planes with interpolated chroma; answers the 4:2:0 planes it came from.
std::vector<std::vector<int>> FillInterpolated(uint16_t* picture, const Chroma420Case& c, std::mt19937& rng) {
    const int rows = c.tall ? 1080 : 720;
    std::vector<std::vector<int>> originals(2, std::vector<int>(static_cast<size_t>(c.width) * rows / 2));
    for (int plane = 0; plane < 2; ++plane) {
        uint16_t* src = picture + c.source + static_cast<size_t>(plane) * c.width * rows;
        for (int x = 0; x < c.width; ++x) {
            for (int field = 0; field < (c.tall ? 2 : 1); ++field) {
                // Length of one chain in 4:2:2 rows: one field of 1080 lines, or all 720.
                const int n = c.tall ? 540 : 720;
                std::vector<int> c420(n / 2);
                // 40..979 keeps the interpolated rows, which lie between their two neighbours,
                // well inside the video range.
                for (int& v : c420) v = 40 + static_cast<int>(rng() % 940);
                const kelvar::ChainKind kind = !c.tall ? kelvar::ChainKind::P : field ? kelvar::ChainKind::B : kelvar::ChainKind::T;
                const Interpolated ip = Interpolate(c420, kind);
                for (int i = 0; i < n; ++i) {
                    // Field chains interleave in the frame: i = 3 of the bottom field is row 7.
                    const int row = c.tall ? 2 * i + field : i;
                    src[static_cast<size_t>(row) * c.width + x] = static_cast<uint16_t>(ip.y[i]);
                }
                for (int k = 0; k < n / 2; ++k) {
                    // The 4:2:0 rows interleave by field in the same way, matching the layout of
                    // the kernel's output.
                    const int row = c.tall ? 2 * k + field : k;
                    originals[plane][static_cast<size_t>(row) * c.width + x] = c420[k];
                }
            }
        }
    }
    return originals;
}

TEST(KelvarChroma420, InterpolatedChromaIsRestoredAndABumpFailsOneBand) {
    const uint32_t seed = 77;
    std::mt19937 rng(seed);
    for (const Chroma420Case& c : kChromaCases) {
        SCOPED_TRACE(c.type);
        SliceBench bench(c.type);
        uint16_t* p = bench.Picture();
        const auto originals = FillInterpolated(p, c, rng);
        bench.Bands(c.dub, 5, 0);
        for (int band = 0; band < 5; ++band) EXPECT_EQ(bench.slice->bandFlags[band], 1) << band;
        // Counts the rows that have an original; the padding rows are checked separately below.
        const int outRows = c.tall ? 540 : 360;
        int worst[2] = {0, 0};
        for (int plane = 0; plane < 2; ++plane) {
            const uint16_t* out = p + c.output + static_cast<size_t>(plane) * c.width * c.outputRows;
            for (int row = 0; row < outRows; ++row) {
                const int kindIndex = c.tall && row % 2 ? 1 : 0;  // bottom field rows are looser
                for (int x = 0; x < c.width; ++x) {
                    // Interpolate rounds each row to an integer, so restoration can only come near
                    // the original samples, and the test tracks the largest distance.
                    const int d = std::abs(out[row * c.width + x] - originals[plane][static_cast<size_t>(row) * c.width + x]);
                    worst[kindIndex] = std::max(worst[kindIndex], d);
                }
            }
            // The first row of each chain is the first 4:2:2 row as it was.
            const uint16_t* src = p + c.source + static_cast<size_t>(plane) * c.width * (c.tall ? 1080 : 720);
            // Interpolate copies the first sample of a chain, so this row must come through
            // exactly. With fields, row 1 starts the bottom chain and is checked as well.
            EXPECT_EQ(std::memcmp(out, src, 2 * c.width), 0);
            if (c.tall) {
                EXPECT_EQ(std::memcmp(out + c.width, src + c.width, 2 * c.width), 0);
                for (int row = 540; row < 544; ++row) EXPECT_EQ(std::memcmp(out + row * c.width, out + 539 * c.width, 2 * c.width), 0);
            }
        }
        EXPECT_LE(worst[0], 1);  // progressive and top-field chains
        EXPECT_LE(worst[1], 2);  // bottom-field chains
        // An odd row raised by 5 in band 3's columns makes band 3 fail, only it.
        const int blocks = c.width / (c.tall ? 16 : 32);
        // Bands split the columns in blocks of 16 or 32: 720 / 16 = 45 and 480 / 32 = 15 blocks,
        // both divisible by five bands. The column is the second one of band 3's first block.
        const int column = kelvar::BandOf(blocks, 3, 5).first * (c.tall ? 16 : 32) + 1;
        // Row 14 of the frame is row 7 of the top field, so the bump hits an odd row of its chain
        // in both formats.
        uint16_t& sample = p[c.source + static_cast<size_t>(c.tall ? 2 * 7 : 7) * c.width + column];
        sample = static_cast<uint16_t>(sample + 5 <= 1019 ? sample + 5 : sample - 5);
        bench.Bands(c.dub, 5, 0);
        // The flags still hold 1 from the first run, so the 0 for band 3 must have been written by
        // this one.
        for (int band = 0; band < 5; ++band) EXPECT_EQ(bench.slice->bandFlags[band], band == 3 ? 0 : 1) << band;
    }
}

TEST(KelvarChroma420, ConstantChromaPassesUnchanged) {
    for (const Chroma420Case& c : kChromaCases) {
        SliceBench bench(c.type);
        uint16_t* p = bench.Picture();
        std::fill(p + c.source, p + c.source + 2 * static_cast<size_t>(c.width) * (c.tall ? 1080 : 720), 333);
        bench.Bands(c.dub, 3, 0);
        for (int band = 0; band < 3; ++band) EXPECT_EQ(bench.slice->bandFlags[band], 1);
        // The range runs over both planes and includes the padding rows.
        for (size_t i = 0; i < static_cast<size_t>(c.width) * c.outputRows * 2; ++i) ASSERT_EQ(p[c.output + i], 333) << i;
    }
}

TEST(KelvarChroma420, FilteringExamples) {
    // 720 lines: +64 in row 2k adds 24 to output k and 8 to k - 1; in row 0 it adds 32 to output 0.
    {
        const Chroma420Case& c = kChromaCases[1];
        SliceBench bench(c.type);
        uint16_t* p = bench.Picture();
        std::fill(p + c.source, p + c.source + 2 * 480 * 720, 512);
        // Row 10 is 2k with k = 5. The two impulses sit in different columns, so their effects
        // cannot mix.
        p[c.source + 10 * 480 + 5] += 64;
        p[c.source + 0 * 480 + 9] += 64;
        bench.Bands(c.pic, 2, 0);
        // The weights show in the numbers: 24 is 3/8 of 64 and 8 is 1/8. At the top edge 32 is one
        // half.
        EXPECT_EQ(p[c.output + 5 * 480 + 5], 512 + 24);
        EXPECT_EQ(p[c.output + 4 * 480 + 5], 512 + 8);
        EXPECT_EQ(p[c.output + 6 * 480 + 5], 512);
        EXPECT_EQ(p[c.output + 0 * 480 + 9], 512 + 32);
    }
    // 1088 lines: source row 0 -> output 0 +40; row 4 -> outputs 2, 0 +28, +4; row 5 -> outputs 3, 1 +20, +12.
    {
        const Chroma420Case& c = kChromaCases[0];
        SliceBench bench(c.type);
        uint16_t* p = bench.Picture();
        std::fill(p + c.source, p + c.source + 2 * 720 * 1080, 512);
        // Rows 0 and 4 belong to the top field and row 5 to the bottom field, so the first two may
        // reach only even output rows and the last only odd ones.
        p[c.source + 0 * 720 + 3] += 64;
        p[c.source + 4 * 720 + 30] += 64;
        p[c.source + 5 * 720 + 60] += 64;
        bench.Bands(c.pic, 3, 0);
        auto out = [&](int row, int x) { return p[c.output + row * 720 + x] - 512; };
        // As parts of 64: 40 is 5/8 at the top edge, 28 and 4 are 7/16 and 1/16 for the top field,
        // and 20 and 12 are 5/16 and 3/16 for the bottom field.
        EXPECT_EQ(out(0, 3), 40);
        EXPECT_EQ(out(2, 30), 28);
        EXPECT_EQ(out(0, 30), 4);
        EXPECT_EQ(out(3, 60), 20);
        EXPECT_EQ(out(1, 60), 12);
        for (int row = 540; row < 544; ++row) EXPECT_EQ(std::memcmp(&p[c.output + row * 720], &p[c.output + 539 * 720], 1440), 0);
    }
}

// Each chain build against the plain chains: random chroma (restoration fails early), interpolated
// chroma (it passes), extremes; outputs compared where both passed, always after filtering.
TEST(KelvarChroma420, VectorChainsEqualThePlainChains) {
    struct Build {
        const char* name;
        kelvar::RestoreChainsFn restore;
        kelvar::FilterChainsFn filter;
    };
    std::vector<Build> builds = {{"sse2", kelvar::RestoreChainsSse2, kelvar::FilterChainsSse2}};
    if (HaveSsse3()) builds.push_back({"ssse3", kelvar::RestoreChainsSsse3, kelvar::FilterChainsSsse3});
    const uint32_t seed = 5150;
    std::mt19937 rng(seed);
    for (const Build& b : builds) {
        for (kelvar::ChainKind kind : {kelvar::ChainKind::P, kelvar::ChainKind::T, kelvar::ChainKind::B}) {
            for (int pattern = 0; pattern < 3; ++pattern) {
                SCOPED_TRACE(std::string(b.name) + " kind " + std::to_string(static_cast<int>(kind)) + " pattern " +
                             std::to_string(pattern) + " seed " + std::to_string(seed));
                const int n = kind == kelvar::ChainKind::P ? 720 : 540, columns = 32;
                std::vector<uint16_t> src(static_cast<size_t>(n) * columns);
                for (int x = 0; x < columns; ++x) {
                    std::vector<int> c420(n / 2);
                    // Pattern 0 ignores these values and draws each row on its own below, pattern
                    // 1 interpolates random samples, and pattern 2 interpolates samples that are
                    // either 4 or 1019.
                    for (int& v : c420) v = pattern == 2 ? (rng() % 2 ? 1019 : 4) : static_cast<int>(4 + rng() % 1016);
                    const Interpolated ip = Interpolate(c420, kind);
                    for (int i = 0; i < n; ++i) {
                        src[static_cast<size_t>(i) * columns + x] =
                            static_cast<uint16_t>(pattern == 0 ? 4 + rng() % 1016 : std::clamp(ip.y[i], 4, 1019));
                    }
                }
                // Both outputs start from the same fill, so a sample that just one build writes
                // makes them differ.
                std::vector<uint16_t> plain(static_cast<size_t>(n / 2) * columns, 0xEEEE), vec(plain);
                const bool plainOk = kelvar::RestoreChainsC(src.data(), columns, n, plain.data(), columns, columns, kind);
                const bool vecOk = b.restore(src.data(), columns, n, vec.data(), columns, columns, kind);
                EXPECT_EQ(plainOk, vecOk);
                // After a failed restoration the two outputs may hold different leftovers, so just
                // the verdicts must agree.
                if (plainOk) {
                    EXPECT_EQ(plain, vec);
                }
                kelvar::FilterChainsC(src.data(), columns, n, plain.data(), columns, columns, kind);
                b.filter(src.data(), columns, n, vec.data(), columns, columns, kind);
                // This also holds after a failed restoration, which requires the filter to write
                // each output sample and not keep what the restoration left.
                EXPECT_EQ(plain, vec);
            }
        }
    }
}

// A full-width class 50 frame through the pool with six workers: stages 0, 1, 3, 4, 2 against the
// plain forms run in that order on one thread.
TEST(KelvarChroma420, FullWidthFrameThroughThePoolMatchesThePlainPipeline) {
    const kelvar_test::Planes planes = kelvar_test::RandomPlanes(1920, 1080, 11);
    const std::vector<uint8_t> v210 = kelvar_test::PackV210(planes);
    AVCIntraEncoder* encoder = AVCIntraOpenEncoderLib(1, 6);
    kelvar_test::CoderScript script;
    // The coders are replaced before the frame is submitted, as the comparison concerns just the
    // converted planes.
    kelvar_test::InstallScriptedCoders(encoder, &script);
    Aligned output(232448, 0);
    ASSERT_EQ(AVCIntraEncodeAFrameLib(encoder, v210.data(), output.data, 0, AVCINTRA_INPUT_V210, 1), 0);

    SliceBench bench(1, 0);
    const Aligned source(v210);
    bench.slice->source = source.data;
    // One band covers the whole picture. The order matters: unpacking fills the staging planes,
    // the chroma step reads them at full width, and HFilterC_C comes last because it scales the
    // chroma that step has already halved in height.
    bench.Bands(kelvar::UYVY_V210ToYUV_C, 1, 1);
    bench.Bands(kelvar::HFilterY_C, 1);
    bench.Bands(kelvar::Dub1080i_422To420_C, 1, 1);
    EXPECT_EQ(bench.slice->bandFlags[0], 0);  // random chroma is no interpolation
    // Restoration has just failed, so the filter supplies the 4:2:0 rows here, and the pool has to
    // reach the same decision from its own bands.
    bench.Bands(kelvar::Pic1080i_422To420_C, 1, 1);
    bench.Bands(kelvar::HFilterC_C, 1);
    // The coded planes: luma 1440 x 1088, chroma 720 x 544 twice.
    const uint16_t* pooled = encoder->frame->picture;
    // The size is in bytes and covers the 2350080 samples of the coded planes; the staging area
    // behind them is not compared.
    EXPECT_EQ(std::memcmp(pooled, bench.Picture(), 2 * (1440 * 1088 + 2 * 720 * 544)), 0);
    // pooled points into the encoder's frame, so the encoder is closed only after the comparison.
    AVCIntraCloseEncoderLib(encoder);
}

}  // namespace
