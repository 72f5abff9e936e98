// Input conversion: v210 and YV16 pictures from ffmpeg at both rasters and many band counts give
// ffmpeg's planes clipped (10-bit mode) or shifted and clipped (8-bit mode), with padding rows by
// field and nothing else written; the 4:2:0 filters' taps, rounding and bottom rows; the SSE2 runs
// against their plain forms; the AVC-Intra path's planar converter and its destination table;
// the aligned zero fill; and the conversion tasks of a 1080-line encoder with several workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "encoder_test_support.h"
#include "enc_records.h"
#include "kernels/conversion_stages.h"
#include "kernels/input_conversion.h"
#include "vesk_test/support.h"

namespace {

using longg::ConvertRuns;
using longg::kConvertRunsC;
using longg::kConvertRunsSse2;
using longg_test::AlignedBuffer;
using longg_test::FfmpegRaw;

constexpr uint16_t kGuard = 0xEEEE;

struct Fixture {
    int lines;
    int width;
    std::vector<uint8_t> v210;
    std::vector<uint16_t> planes10;  // yuv422p10le: Y, Cb, Cr
    std::vector<uint8_t> yv16;       // yuv422p
};

// testsrc2 with a noise layer, so the codes reach both ends of the range.
const Fixture& FixtureFor(int lines) {
    static Fixture fixtures[2];
    Fixture& f = fixtures[lines == 1080 ? 0 : 1];
    if (f.lines) return f;
    f.lines = lines;
    f.width = lines == 1080 ? 1920 : 1280;
    const std::string input = "-f lavfi -i testsrc2=size=" + std::to_string(f.width) + "x" + std::to_string(lines) +
                              ":rate=1,noise=alls=60:allf=u,eq=contrast=1.4 -frames:v 1";
    f.v210 = FfmpegRaw(input + " -pix_fmt yuv422p10le -c:v v210");
    const std::vector<uint8_t> raw = FfmpegRaw(input + " -pix_fmt yuv422p10le");
    f.planes10.resize(raw.size() / 2);
    std::memcpy(f.planes10.data(), raw.data(), raw.size());
    f.yv16 = FfmpegRaw(input + " -pix_fmt yuv422p");
    return f;
}

uint16_t Clip(int v, int low, int high) { return static_cast<uint16_t>(std::clamp(v, low, high)); }

// The slot and staging contents a conversion must leave: source row r in row r of every plane,
// padding rows 1080..1087 from row 1078 or 1079 (luma always, chroma in the 10-bit mode), the
// 8-bit mode's chroma only in the staging picture, everything else untouched.
struct Expected {
    std::vector<uint16_t> slot;
    std::vector<uint16_t> staging;
};

Expected ExpectedOf(const Fixture& f, bool yv16, bool eightBit) {
    const int slotRows = f.lines == 1080 ? 1088 : 720;
    const size_t w = f.width, c = w / 2, L = f.lines;
    Expected e{std::vector<uint16_t>(w * slotRows * 2, kGuard), std::vector<uint16_t>(w * L, kGuard)};
    auto component = [&](int plane, size_t index) -> int {
        const size_t base = plane == 0 ? 0 : (plane == 1 ? w * L : w * L + c * L);
        return yv16 ? f.yv16[base + index] : f.planes10[base + index];
    };
    auto tenBit = [&](int v) { return Clip(yv16 ? v << 2 : v, 4, 1019); };
    for (size_t r = 0; r < L; ++r) {
        for (size_t x = 0; x < w; ++x) {
            const int y = component(0, r * w + x);
            e.slot[r * w + x] = eightBit ? (yv16 ? Clip(y, 1, 254) : Clip(y >> 2, 1, 254)) : tenBit(y);
        }
        for (size_t x = 0; x < c; ++x) {
            for (int p = 1; p <= 2; ++p) {
                const uint16_t v = tenBit(component(p, r * c + x));
                if (eightBit) {
                    e.staging[(p - 1) * c * L + r * c + x] = v;
                } else {
                    e.slot[w * slotRows + (p - 1) * c * slotRows + r * c + x] = v;
                }
            }
        }
    }
    if (f.lines == 1080) {
        for (int row = 1080; row < 1088; ++row) {
            const int from = row % 2 ? 1079 : 1078;
            std::copy_n(&e.slot[from * w], w, &e.slot[row * w]);
            if (eightBit) continue;
            for (int p = 0; p < 2; ++p) {
                uint16_t* plane = &e.slot[w * slotRows + p * c * slotRows];
                std::copy_n(plane + from * c, c, plane + row * c);
            }
        }
    }
    return e;
}

using Converter = int32_t (*)(const ConvertRuns&, const ConvertSource*, uint16_t*, uint16_t*, int32_t, int32_t);

TEST(LongGConversion, V210AndYv16EqualFfmpegPlanesAtEveryBandCount) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (int lines : {1080, 720}) {
        const Fixture& f = FixtureFor(lines);
        ASSERT_EQ(f.v210.size(), (lines == 1080 ? 5120u : 3456u) * lines);
        for (bool yv16 : {false, true}) {
            for (bool eightBit : {false, true}) {
                const Expected e = ExpectedOf(f, yv16, eightBit);
                for (const ConvertRuns* runs : {&kConvertRunsC, &kConvertRunsSse2}) {
                    // The plain build once; the SSE2 build at one band, an odd split and the 16-worker cap.
                    const std::vector<int> bandCounts = runs == &kConvertRunsC ? std::vector<int>{3} : std::vector<int>{1, 7, 16};
                    for (int bands : bandCounts) {
                        SCOPED_TRACE(testing::Message() << lines << (yv16 ? " yv16 " : " v210 ") << (eightBit ? "8-bit " : "10-bit ")
                                                        << runs->build << " bands " << bands);
                        auto slot = AlignedBuffer<uint16_t>(e.slot.size());
                        auto staging = AlignedBuffer<uint16_t>(e.staging.size());
                        std::fill_n(slot.get(), e.slot.size(), kGuard);
                        std::fill_n(staging.get(), e.staging.size(), kGuard);
                        const ConvertSource source{yv16 ? f.yv16.data() : f.v210.data(), lines};
                        const Converter convert = yv16 ? longg::ConvertYV16 : longg::ConvertV210;
                        // Bands in reverse: the padding rows must wait for nothing but their own band.
                        for (int k = bands - 1; k >= 0; --k) {
                            convert(*runs, &source, slot.get(), eightBit ? staging.get() : nullptr, k, bands);
                        }
                        ASSERT_TRUE(std::equal(e.slot.begin(), e.slot.end(), slot.get()));
                        ASSERT_TRUE(std::equal(e.staging.begin(), e.staging.end(), staging.get()));
                    }
                }
            }
        }
    }
}

TEST(LongGConversion, ComponentEndsAreClipped) {
    // One v210 group of zeros and one of 1023s, in a 1280-pixel row band of one row.
    std::vector<uint8_t> v210(3456 * 720, 0);
    for (int i = 16; i < 32; i += 4) {
        const uint32_t word = 1023u | 1023u << 10 | 1023u << 20;
        std::memcpy(&v210[i], &word, 4);
    }
    std::vector<uint8_t> yv16(1280 * 720 * 2, 0);
    yv16[1] = 255;
    yv16[1280 * 720 + 1] = 255;
    struct Case {
        bool yv16, eightBit;
        uint16_t lumaLow, lumaHigh, chromaLow, chromaHigh;
    };
    for (const Case& c : {Case{false, false, 4, 1019, 4, 1019}, Case{false, true, 1, 254, 4, 1019},
                          Case{true, false, 4, 1019, 4, 1019}, Case{true, true, 1, 254, 4, 1019}}) {
        auto slot = AlignedBuffer<uint16_t>(1280 * 720 * 2);
        auto staging = AlignedBuffer<uint16_t>(1280 * 720);
        const ConvertSource source{c.yv16 ? yv16.data() : v210.data(), 720};
        (c.yv16 ? convertYV16ToYUV : convertV210ToYUV)(&source, slot.get(), c.eightBit ? staging.get() : nullptr, 0, 1);
        const uint16_t* cb = c.eightBit ? staging.get() : slot.get() + 921600;
        const int high = c.yv16 ? 1 : 6;  // first luma sample of the 1023 group / the 255 byte
        EXPECT_EQ(slot[0], c.lumaLow);
        EXPECT_EQ(slot[high], c.lumaHigh);
        EXPECT_EQ(cb[0], c.chromaLow);
        EXPECT_EQ(cb[c.yv16 ? 1 : 3], c.chromaHigh);
    }
}

TEST(LongGConversion, SevenBandsSplitRowsAndTheLastPads) {
    // Rows 155, 155, 154 x 5: a band writes its own rows only; only band 6 writes rows 1080..1087.
    std::vector<uint8_t> yv16(1920 * 1080 * 2, 200);
    const ConvertSource source{yv16.data(), 1080};
    const int firsts[] = {0, 155, 310, 464, 618, 772, 926, 1080};
    for (int band = 0; band < 7; ++band) {
        auto slot = AlignedBuffer<uint16_t>(1920 * 1088 * 2);
        convertYV16ToYUV(&source, slot.get(), nullptr, band, 7);
        for (int row = 0; row < 1088; ++row) {
            const bool mine = (row >= firsts[band] && row < firsts[band + 1]) || (band == 6 && row >= 1080);
            EXPECT_EQ(slot[row * 1920 + 7], mine ? 800 : 0) << band << " " << row;
            EXPECT_EQ(slot[2088960 + row * 960], mine ? 800 : 0) << band << " " << row;
        }
    }
}

// Staging with every sample 512 but one row of the Cb plane; answers the Cb output column 0.
std::vector<uint16_t> Impulse(bool tall, const ConvertRuns& runs, int row, int value) {
    const int w = tall ? 960 : 640, lines = tall ? 1080 : 720, outRows = tall ? 544 : 360;
    auto staging = AlignedBuffer<uint16_t>(static_cast<size_t>(w) * lines * 2);
    std::fill_n(staging.get(), static_cast<size_t>(w) * lines * 2, 512);
    std::fill_n(staging.get() + row * w, w, static_cast<uint16_t>(value));
    auto slot = AlignedBuffer<uint16_t>(static_cast<size_t>(w) * 2 * (tall ? 1088 : 720) * 2);
    uint16_t* planes[3] = {slot.get(), slot.get() + 10, slot.get() + static_cast<size_t>(w) * outRows};
    planes[1] = slot.get();
    for (int band = 0; band < 3; ++band) longg::Convert420(runs, tall, staging.get(), planes, band, 3);
    std::vector<uint16_t> column(outRows);
    for (int r = 0; r < outRows; ++r) column[r] = planes[1][r * w + 5];
    return column;
}

TEST(LongGConversion, ChromaFiltersPlaceTheirTapsByFieldOrFrame) {
    // An impulse of 512 + 128 on one input row: output = (tap x 8 + 512) >> 2 where it lands.
    struct Case {
        bool tall;
        int row;
        std::vector<std::pair<int, int>> taps;  // (output row, weight)
    };
    const Case cases[] = {
        {true, 100, {{48, 1}, {50, 7}}},           // top field line 50
        {true, 101, {{49, 3}, {51, 5}}},           // bottom field line 50
        {true, 102, {{50, 5}, {52, 3}}},           // top field line 51
        {true, 103, {{51, 7}, {53, 1}}},           // bottom field line 51
        {true, 0, {{0, 10}}},                      // T(-1) is T0
        {true, 4, {{0, 1}, {2, 7}}},               // output row 0 reads source rows 0, 2, 4
        {true, 1079, {{539, 10}, {540, 10}, {541, 10}, {542, 10}, {543, 10}}},  // B(540) is B539; 540.. copy 539
        {false, 100, {{49, 2}, {50, 6}}},
        {false, 101, {{50, 6}, {51, 2}}},
        {false, 0, {{0, 8}}},
        {false, 719, {{359, 8}}},
    };
    for (const ConvertRuns* runs : {&kConvertRunsC, &kConvertRunsSse2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << runs->build << " " << c.tall << " row " << c.row);
            const std::vector<uint16_t> column = Impulse(c.tall, *runs, c.row, 640);
            for (size_t r = 0; r < column.size(); ++r) {
                int weight = 0;
                for (auto [row, w] : c.taps) weight += row == static_cast<int>(r) ? w : 0;
                EXPECT_EQ(column[r], (weight * 8 + 512) >> 2) << r;
            }
        }
    }
}

TEST(LongGConversion, ChromaFilterRoundingAndFlatPlanes) {
    // K / 16 with halves towards zero: 8 -> 0, 9 -> 1, -8 -> 0, -9 -> -1 (visible after >> 2).
    EXPECT_EQ(longg::Round420(8), 0);
    EXPECT_EQ(longg::Round420(9), 1);
    EXPECT_EQ(longg::Round420(-8), 0);
    EXPECT_EQ(longg::Round420(-9), -1);
    EXPECT_EQ(longg::Round420(24), 1);
    EXPECT_EQ(longg::Round420(25), 2);
    EXPECT_EQ(longg::Finish420(8), 128);
    EXPECT_EQ(longg::Finish420(-8), 128);
    EXPECT_EQ(longg::Finish420(-9), 127);
    EXPECT_EQ(longg::Finish420(56), 128);
    EXPECT_EQ(longg::Finish420(57), 129);
    EXPECT_EQ(longg::Finish420(16 * 4000), 1023);
    EXPECT_EQ(longg::Finish420(-16 * 4000), 0);
    for (const ConvertRuns* runs : {&kConvertRunsC, &kConvertRunsSse2}) {
        // A weight-1 tap on 504 and 503 (K = -8, -9) through the whole filter: row 100 into row 48.
        EXPECT_EQ(Impulse(true, *runs, 100, 504)[48], 128) << runs->build;
        EXPECT_EQ(Impulse(true, *runs, 100, 503)[48], 127) << runs->build;
        for (bool tall : {true, false}) {
            for (int v : {4, 100, 513, 1019}) {
                const int w = tall ? 960 : 640, lines = tall ? 1080 : 720;
                auto staging = AlignedBuffer<uint16_t>(static_cast<size_t>(w) * lines * 2);
                std::fill_n(staging.get(), static_cast<size_t>(w) * lines * 2, static_cast<uint16_t>(v));
                const size_t plane = static_cast<size_t>(w) * (tall ? 544 : 360);
                auto out = AlignedBuffer<uint16_t>(2 * plane);
                uint16_t* planes[3] = {nullptr, out.get(), out.get() + plane};
                longg::Convert420(*runs, tall, staging.get(), planes, 0, 1);
                EXPECT_TRUE(std::all_of(out.get(), out.get() + 2 * plane, [&](uint16_t s) { return s == v >> 2; }))
                    << runs->build << " " << tall << " " << v;
            }
        }
    }
}

// A destination frame of guard samples around what a run writes.
template <typename Run>
void CompareRuns(const char* name, size_t count, Run run) {
    SCOPED_TRACE(name);
    std::mt19937 random(61);
    for (int trial = 0; trial < 4; ++trial) {
        const size_t n = count - trial * 3;
        std::vector<uint8_t> bytes(n * 8 + 64);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(trial == 1 ? (random() & 1) * 255 : random());
        auto a = AlignedBuffer<uint16_t>(n * 4 + 64);
        auto b = AlignedBuffer<uint16_t>(n * 4 + 64);
        std::fill_n(a.get(), n * 4 + 64, kGuard);
        std::fill_n(b.get(), n * 4 + 64, kGuard);
        run(kConvertRunsC, bytes.data(), a.get(), n);
        run(kConvertRunsSse2, bytes.data(), b.get(), n);
        ASSERT_TRUE(std::equal(a.get(), a.get() + n * 4 + 64, b.get())) << "trial " << trial;
    }
}

TEST(LongGConversion, Sse2RunsEqualTheirPlainForms) {
    CompareRuns("bytes_10bit", 1923, [](const ConvertRuns& r, const uint8_t* s, uint16_t* d, size_t n) { r.bytes_10bit(s, d, n); });
    CompareRuns("bytes_8bit", 1923, [](const ConvertRuns& r, const uint8_t* s, uint16_t* d, size_t n) { r.bytes_8bit(s, d, n); });
    CompareRuns("to_8bit", 1923, [](const ConvertRuns& r, const uint8_t* s, uint16_t* d, size_t n) {
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint16_t>(4 + (s[2 * i] | s[2 * i + 1] << 8) % 1016);
        r.to_8bit(d, n);
    });
    // Whole rows into aligned planes, as the converters call it.
    CompareRuns("v210_row", 1280, [](const ConvertRuns& r, const uint8_t* s, uint16_t* d, size_t) {
        r.v210_row(s, d, d + 2048, d + 3072, 1280);
    });
    // The filters over random 10-bit staging pictures, both rasters, uneven column bands.
    std::mt19937 random(62);
    for (bool tall : {true, false}) {
        const int w = tall ? 960 : 640, lines = tall ? 1080 : 720;
        const size_t plane = static_cast<size_t>(w) * (tall ? 544 : 360);
        auto staging = AlignedBuffer<uint16_t>(static_cast<size_t>(w) * lines * 2);
        for (size_t i = 0; i < static_cast<size_t>(w) * lines * 2; ++i) staging[i] = static_cast<uint16_t>(random() % 1024);
        for (int i = 0; i < w; ++i) staging[i] = i % 2 ? 1023 : 0;  // largest differences on row 0
        auto a = AlignedBuffer<uint16_t>(2 * plane);
        auto b = AlignedBuffer<uint16_t>(2 * plane);
        uint16_t* pa[3] = {nullptr, a.get(), a.get() + plane};
        uint16_t* pb[3] = {nullptr, b.get(), b.get() + plane};
        for (int k = 0; k < 7; ++k) {
            longg::Convert420(kConvertRunsC, tall, staging.get(), pa, k, 7);
            longg::Convert420(kConvertRunsSse2, tall, staging.get(), pb, k, 7);
        }
        EXPECT_TRUE(std::equal(a.get(), a.get() + 2 * plane, b.get())) << tall;
    }
}

TEST(LongGConversion, PlanarConverterOfTheIntraPathFillsItsDestinationTable) {
    struct Case {
        int height, is420, fullWidth, width;
        size_t y, cb, cr;
        bool padLuma, padChroma;
    };
    const Case cases[] = {
        {1088, 0, 0, 1920, 0, 2088960, 3133440, true, true},      {1088, 1, 0, 1440, 0, 2350080, 3127680, true, false},
        {1088, 1, 1, 1920, 2350080, 4423680, 5460480, false, false}, {720, 0, 1, 1280, 0, 921600, 1382400, false, false},
        {720, 1, 0, 960, 0, 1036800, 1382400, false, false},      {720, 1, 1, 1280, 1036800, 1958400, 2419200, false, false},
    };
    const size_t area = 5460480 + 960 * 1088 + 64;
    std::mt19937 random(63);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.is420 << " " << c.fullWidth);
        const int lines = c.height == 1088 ? 1080 : 720;
        const size_t w = c.width, cw = w / 2;
        std::vector<uint8_t> source(w * lines * 2);
        for (uint8_t& b : source) b = static_cast<uint8_t>(random());
        std::vector<uint16_t> expected(area, kGuard);
        auto fill = [&](size_t at, size_t width, size_t from, bool pad) {
            for (int r = 0; r < lines; ++r) {
                for (size_t x = 0; x < width; ++x) expected[at + r * width + x] = Clip(source[from + r * width + x] << 2, 4, 1019);
            }
            for (int r = lines; pad && r < 1088; ++r) std::copy_n(&expected[at + 1079 * width], width, &expected[at + r * width]);
        };
        fill(c.y, w, 0, c.padLuma);
        fill(c.cb, cw, w * lines, c.padChroma);
        fill(c.cr, cw, w * lines + cw * lines, c.padChroma);
        for (auto convert : {YV16ToYUV_SSE2, kelvar::YV16ToYUV_C}) {
            auto picture = AlignedBuffer<uint16_t>(area);
            std::fill_n(picture.get(), area, kGuard);
            EncSlice slice{};
            slice.height = c.height;
            slice.is420 = static_cast<uint8_t>(c.is420);
            slice.source = source.data();
            slice.picture = picture.get();
            for (int band = 0; band < 3; ++band) convert(&slice, band, 3, c.fullWidth);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), picture.get()));
        }
    }
}

TEST(LongGConversion, AlignedZeroFillCoversWholeBlocksThenBytes) {
    for (int count : {0, 15, 16, 20, 33}) {
        auto buffer = AlignedBuffer<uint8_t>(64);
        std::fill_n(buffer.get(), 64, 0xAA);
        FAST_MEMSET0_ALIGN(buffer.get(), count);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer[i], i < count ? 0 : 0xAA) << count << " " << i;
    }
}

// The conversion steps of real encoders with several workers: a 1080-line interlaced 4:2:0 encoder
// from v210 and a 1080-line progressive 4:2:2 one from YV16; the store slot equals the plain
// single-band conversion of the same picture, and its luma equals ffmpeg's planes.
TEST(LongGConversion, EncodersConvertIntoTheirInputSlots) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Fixture& f = FixtureFor(1080);
    struct Case {
        uint32_t code;
        uint32_t format;
        int8_t threads;
    };
    for (const Case& c : {Case{0x180, AVCU_SOURCE_V210, 4}, Case{0x10D, AVCU_SOURCE_YV16, 6}, Case{0x1CC, AVCU_SOURCE_YV16, 3}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        longg_test::RecordingTasks tasks(true);
        auto encoder = longg_test::Open(c.code, c.threads);
        const bool yv16 = c.format == AVCU_SOURCE_YV16;
        auto source = AlignedBuffer<uint8_t>(f.v210.size());
        const std::vector<uint8_t>& bytes = yv16 ? f.yv16 : f.v210;
        std::copy(bytes.begin(), bytes.end(), source.get());
        auto destination = AlignedBuffer<uint8_t>(16);
        AvcuEncInput in{encoder.get(), source.get(), c.format};
        AvcuEncOutput out{destination.get(), 0, 0, 0, 0};
        ASSERT_TRUE(longg_test::CodedWhole(avcuEncodeStream(&in, &out)));
        const LongGEncInfo* info = encoder->longg;
        const uint16_t* slot = longg::SlotSamples(info, info->input_slot);
        const bool c420 = longg::Is420(info);
        const Expected e = ExpectedOf(f, yv16, c420);
        const size_t luma = 1920 * 1088;
        EXPECT_TRUE(std::equal(e.slot.begin(), e.slot.begin() + luma, slot));
        // Chroma: the plain single-band conversion (and 4:2:0 filter) of the same picture.
        auto plainSlot = AlignedBuffer<uint16_t>(luma * 2);
        auto plainStaging = AlignedBuffer<uint16_t>(1920 * 1080);
        const ConvertSource s{source.get(), 1080};
        (yv16 ? longg::ConvertYV16 : longg::ConvertV210)(kConvertRunsC, &s, plainSlot.get(), c420 ? plainStaging.get() : nullptr, 0, 1);
        if (c420) {
            uint16_t* planes[3] = {plainSlot.get(), plainSlot.get() + luma, plainSlot.get() + luma + luma / 4};
            longg::Convert420(kConvertRunsC, true, plainStaging.get(), planes, 0, 1);
            EXPECT_TRUE(std::equal(plainStaging.get(), plainStaging.get() + 1920 * 1080, longg::StagingSamples(info)));
        }
        // Cb, then Cr right after it.
        const size_t chroma = c420 ? 960 * 544 : 960 * 1088;
        EXPECT_TRUE(std::equal(plainSlot.get() + luma, plainSlot.get() + luma + chroma, slot + luma));
        EXPECT_TRUE(std::equal(plainSlot.get() + luma + chroma, plainSlot.get() + luma + 2 * chroma, slot + luma + chroma));
    }
}

}  // namespace
