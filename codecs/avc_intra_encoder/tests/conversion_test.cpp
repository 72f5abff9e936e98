// Input conversion: v210 against ffmpeg's v210 decoder for every raster and 1 to 10 bands, through
// the worker pool at 1080 lines; the packed 8- and 10-bit kinds against v210; every converter's SSE2
// member against its plain form; the float-pixel examples; padding and the band partition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "enc_records.h"
#include "kernels/bands.h"
#include "kernels/conversion_stages.h"
#include "kernels/convert_kernels.h"
#include "picture_test_support.h"
#include "scripted_coders.h"
#include "vesk_test/support.h"

namespace {

using kelvar_test::Aligned;
using kelvar_test::Planes;
using kelvar_test::SliceBench;

// Offsets y, cb and cr count 16-bit samples from the start of the picture, and each plane is
// stored without gaps, so row r of luma starts at y + r * width. The 1080-line luma planes hold
// 1088 rows: 1920 * 1088 = 2088960 is where type 35's Cb begins. For types 3 and 8 the 4:2:2
// chroma starts at one and a half luma planes, 1440 * 1088 * 3 / 2 = 2350080, past the space that
// 4:2:0 chroma would take.
struct Layout {
    int32_t type;
    int width, height;
    size_t y, cb, cr;
    bool padChroma;
};

// Formats with the source at their coded width: luma in the coded plane, chroma where 4:2:2 stays.
const Layout kLayouts[] = {
    {35, 1920, 1080, 0, 2088960, 3133440, true},
    {3, 1440, 1080, 0, 2350080, 3127680, false},
    {40, 1280, 720, 0, 921600, 1382400, false},
    {8, 960, 720, 0, 1036800, 1382400, false},
};

// Applied to expected values only. The picture's own samples are compared as they are, so a
// converter that lets a 0 through fails against 4.
int Clip(int v) { return std::min(std::max(v, 4), 1019); }

// ffmpeg's v210 decode as planes.
Planes FfmpegV210(const std::vector<uint8_t>& v210, int width, int height) {
    const std::string dir = vesk_test::ScratchDir();
    vesk_test::WriteFileBytes(dir + "/in.v210", v210);
    // Raw v210 has no header, so the raster must be given on the command line. The output is
    // planar, 10 bits in two little-endian bytes per sample.
    const auto r = vesk_test::Run("ffmpeg -hide_banner -loglevel error -y -f v210 -s " + std::to_string(width) + "x" +
                                  std::to_string(height) + " -i " + vesk_test::ShellQuote(dir + "/in.v210") +
                                  " -f rawvideo -pix_fmt yuv422p10le " + vesk_test::ShellQuote(dir + "/out.yuv"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(dir + "/out.yuv");
    Planes p;
    p.width = width;
    p.height = height;
    const size_t n = static_cast<size_t>(width) * height;
    // The n luma samples and two chroma planes of n / 2 make 2n samples, or 4n bytes. The failure
    // is recorded here because the empty planes returned would leave Mismatches nothing to
    // compare.
    if (bytes.size() != 4 * n) {
        ADD_FAILURE() << "ffmpeg wrote " << bytes.size() << " bytes";
        return p;
    }
    auto sample = [&](size_t i) { return bytes[2 * i] | (bytes[2 * i + 1] << 8); };
    for (size_t i = 0; i < n; ++i) p.y.push_back(sample(i));
    for (size_t i = 0; i < n / 2; ++i) p.cb.push_back(sample(n + i));
    // Cr follows the n luma samples and the n / 2 Cb samples.
    for (size_t i = 0; i < n / 2; ++i) p.cr.push_back(sample(n + n / 2 + i));
    return p;
}

// Mismatches of the picture's planes against `expected` clipped to 4..1019 (at most the first few reported).
int Mismatches(const uint16_t* picture, const Layout& l, const Planes& expected) {
    int bad = 0;
    auto check = [&](size_t offset, const std::vector<int>& plane, const char* name) {
        for (size_t i = 0; i < plane.size(); ++i) {
            // The count goes up for every mismatch, but only the first four are printed, over all
            // three planes together. The loop runs over the expected plane's size, so padding rows
            // below the source are left to ExpectPadding.
            if (picture[offset + i] != Clip(plane[i]) && ++bad < 5) {
                ADD_FAILURE() << name << " sample " << i << ": " << picture[offset + i] << " != " << Clip(plane[i]);
            }
        }
    };
    check(l.y, expected.y, "Y");
    check(l.cb, expected.cb, "Cb");
    check(l.cr, expected.cr, "Cr");
    return bad;
}

// Rows 1080 to 1087 must repeat source row 1079. This holds for 1080-line layouts only; 720 is
// already a multiple of 16. memcmp counts bytes, hence 2 * width for a luma row and width for a
// chroma row of width / 2 samples.
void ExpectPadding(const uint16_t* picture, const Layout& l) {
    for (int row = 1080; row < 1088; ++row) {
        EXPECT_EQ(std::memcmp(picture + l.y + row * l.width, picture + l.y + 1079 * l.width, 2 * l.width), 0) << row;
        // Type 3's chroma planes have just 1080 rows: Cr starts 720 * 1080 = 777600 samples after
        // Cb, so "row 1080" of Cb would be Cr's first row.
        if (l.padChroma) {
            EXPECT_EQ(std::memcmp(picture + l.cb + row * l.width / 2, picture + l.cb + 1079 * l.width / 2, l.width), 0);
            EXPECT_EQ(std::memcmp(picture + l.cr + row * l.width / 2, picture + l.cr + 1079 * l.width / 2, l.width), 0);
        }
    }
}

TEST(KelvarConversion, V210EqualsFfmpegsDecodeForEveryRasterAndBandCount) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.type);
        const Planes planes = kelvar_test::RandomPlanes(l.width, l.height, 7 + l.type);
        const std::vector<uint8_t> v210 = kelvar_test::PackV210(planes);
        const Planes reference = FfmpegV210(v210, l.width, l.height);
        // Stops the test when the decode failed, as a comparison with empty planes would pass.
        ASSERT_EQ(reference.y.size(), planes.y.size());
        const Aligned source(v210);
        for (int bands = 1; bands <= 10; ++bands) {
            // A new bench for each band count, so rows that a partition misses cannot pass on
            // samples left by the previous run.
            SliceBench bench(l.type);
            bench.slice->source = source.data;
            bench.Bands(UYVY_V210ToYUV_SSE2, bands, 0);
            ASSERT_EQ(Mismatches(bench.Picture(), l, reference), 0) << bands << " bands";
            if (l.height == 1080) ExpectPadding(bench.Picture(), l);
        }
    }
}

// At the size users use: a 1080-line picture through the pool's stage 0 with six workers.
TEST(KelvarConversion, V210ThroughThePoolAt1080Lines) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Layout& l = kLayouts[0];
    const Planes planes = kelvar_test::RandomPlanes(l.width, l.height, 99);
    const std::vector<uint8_t> v210 = kelvar_test::PackV210(planes);
    const Planes reference = FfmpegV210(v210, l.width, l.height);
    AVCIntraEncoder* encoder = AVCIntraOpenEncoderLib(l.type, 6);
    kelvar_test::CoderScript script;
    kelvar_test::InstallScriptedCoders(encoder, &script);
    Aligned output(472064, 0);
    ASSERT_EQ(AVCIntraEncodeAFrameLib(encoder, v210.data(), output.data, 0, AVCINTRA_INPUT_V210, 0), 0);
    // The picture is reached through the encoder's frame, so both checks come before the encoder
    // is closed.
    EXPECT_EQ(Mismatches(encoder->frame->picture, l, reference), 0);
    ExpectPadding(encoder->frame->picture, l);
    AVCIntraCloseEncoderLib(encoder);
}

TEST(KelvarConversion, PackedKindsAgreeWithV210AndClipTheirRange) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.type);
        Planes planes = kelvar_test::RandomPlanes(l.width, l.height, 3);
        SliceBench v210(l.type), yuy2(l.type), uyvy(l.type);
        const Aligned v210Source(kelvar_test::PackV210(planes));
        v210.slice->source = v210Source.data;
        v210.Bands(UYVY_V210ToYUV_SSE2, 3, 0);
        // Out-of-range 16-bit words clip: -1 and -512 to 4, 1020 and 32767 to 1019.
        Planes wide = planes;
        // Every 97th luma word is replaced: i = 0 gets 0x7FFF, i = 97 gets 0xFFFF, which is -1 as
        // a signed 16-bit word. Cb alternates in the same way between 1020 and 0xFE00, which is
        // -512. Cr stays as drawn.
        for (size_t i = 0; i < wide.y.size(); i += 97) wide.y[i] = (i % 2) ? 0xFFFF : 0x7FFF;
        for (size_t i = 0; i < wide.cb.size(); i += 89) wide.cb[i] = (i % 2) ? 0xFE00 : 1020;
        Planes clipped = wide;
        for (auto* plane : {&clipped.y, &clipped.cb}) {
            // The planes hold plain ints, where 0xFFFF is 65535 and Clip would give 1019. Words
            // with the sign bit set become 0 here, which Clip raises to 4; 0x7FFF stays large and
            // clips to 1019.
            for (int& v : *plane) v = v >= 0x8000 ? 0 : v;
        }
        const Aligned yuy2Source(kelvar_test::Pack16(wide, true)), uyvySource(kelvar_test::Pack16(wide, false));
        yuy2.slice->source = yuy2Source.data;
        uyvy.slice->source = uyvySource.data;
        yuy2.Bands(YUY2ToYUV_SSE2, 4, 0);
        uyvy.Bands(UYVYToYUV_SSE2, 5, 0);
        EXPECT_EQ(Mismatches(yuy2.Picture(), l, clipped), 0);
        EXPECT_EQ(Mismatches(uyvy.Picture(), l, clipped), 0);
        // The three kinds are tied together through the planes they were packed from, not compared
        // picture with picture. The v210 source carries the unaltered planes, so it has its own
        // expectation.
        EXPECT_EQ(Mismatches(v210.Picture(), l, planes), 0);

        // 8 bits: each byte x 4, so 0 -> 4 and 255 -> 1019.
        Planes bytes = planes, scaled = planes;
        for (auto* plane : {&bytes.y, &bytes.cb, &bytes.cr}) {
            for (int& v : *plane) v &= 0xFF;
        }
        for (auto* plane : {&scaled.y, &scaled.cb, &scaled.cr}) {
            // Both copies start from the same planes, so they stay in step: a drawn 0x1FF is
            // packed as 255 and expected as 1020, which Clip lowers to 1019.
            for (int& v : *plane) v = 4 * (v & 0xFF);
        }
        SliceBench yuy2Bytes(l.type), uyvyBytes(l.type);
        const Aligned yuy2ByteSource(kelvar_test::Pack8(bytes, true));
        const std::vector<uint8_t> uyvyBytesPacked = kelvar_test::Pack8(bytes, false);
        // One spare byte lets the packed rows start at offset 1, so a load that needs an aligned
        // address would fail here.
        Aligned uyvyByteSource(uyvyBytesPacked.size() + 1, 0);
        std::memcpy(uyvyByteSource.data + 1, uyvyBytesPacked.data(), uyvyBytesPacked.size());  // any alignment
        yuy2Bytes.slice->source = yuy2ByteSource.data;
        uyvyBytes.slice->source = uyvyByteSource.data + 1;
        yuy2Bytes.Bands(YUY2_8bitToYUV_SSE2, 2, 0);
        uyvyBytes.Bands(UYVY_8bitToYUV_SSE2, 7, 0);
        EXPECT_EQ(Mismatches(yuy2Bytes.Picture(), l, scaled), 0);
        EXPECT_EQ(Mismatches(uyvyBytes.Picture(), l, scaled), 0);
    }
}

TEST(KelvarConversion, BandsCoverEveryRowOnce) {
    // 1080 = 7 * 154 + 2, so the first two bands take one extra row each. Checking each first row
    // against the running sum rules out gaps and overlaps.
    const int expected[7] = {155, 155, 154, 154, 154, 154, 154};
    int next = 0;
    for (int k = 0; k < 7; ++k) {
        const kelvar::BandRange b = kelvar::BandOf(1080, k, 7);
        EXPECT_EQ(b.first, next);
        EXPECT_EQ(b.count, expected[k]);
        next += b.count;
    }
    EXPECT_EQ(next, 1080);
}

// r4fl source rows: alpha, Y', Cb, Cr per pixel.
std::vector<uint8_t> R4fl(int width, int height, float y, float cb, float cr) {
    std::vector<float> f(static_cast<size_t>(width) * height * 4);
    for (size_t p = 0; p < f.size() / 4; ++p) f[4 * p] = 1.0f, f[4 * p + 1] = y, f[4 * p + 2] = cb, f[4 * p + 3] = cr;
    std::vector<uint8_t> bytes(f.size() * 4);
    std::memcpy(bytes.data(), f.data(), bytes.size());
    return bytes;
}

// Pixels are 16 bytes and channels 4, in R4fl's order: 0 alpha, 1 Y', 2 Cb, 3 Cr. For example,
// pixel 3, channel 1 is at byte 52.
void SetFloat(std::vector<uint8_t>& bytes, size_t pixel, int channel, float v) { std::memcpy(bytes.data() + 16 * pixel + 4 * channel, &v, 4); }

TEST(KelvarConversion, FloatPixelExamples) {
    for (EncConvertFn convert : {r4flToYUV_SSE2, kelvar::r4flToYUV_C}) {
        SliceBench bench(40);
        std::vector<uint8_t> src = R4fl(1280, 720, 0.0f, 0.5f, 0.5f);
        SetFloat(src, 1, 1, 0.05f);
        SetFloat(src, 2, 1, -0.05f);
        SetFloat(src, 3, 1, 1.0f);
        SetFloat(src, 1280 * 5 + 600, 2, 1.0f);  // row 5, pixel 2j with j = 300
        const Aligned source(src);
        bench.slice->source = source.data;
        bench.Bands(convert, 3, 1);  // the full-width flag is not consulted
        const uint16_t* y = bench.Picture();
        const uint16_t* cb = y + 921600;
        const uint16_t* cr = y + 1382400;
        EXPECT_EQ(y[0], 64);
        // Luma is scaled by 1020 and raised by 64: 0.05 gives 51 + 64 = 115, and 1.0 gives 1084,
        // clipped to 1019. The -0.05 case expects 14, not 13, so rounding is not symmetric about
        // zero.
        EXPECT_EQ(y[1], 115);
        EXPECT_EQ(y[2], 14);
        EXPECT_EQ(y[3], 1019);
        // Flat chroma of 0.5 must stay 0.5 * 1020 = 510 along the whole row, including j = 0 and j
        // = 639, where the filter reaches beyond the row's ends.
        for (int row : {0, 719}) {
            for (int j : {0, 1, 100, 638, 639}) {
                EXPECT_EQ(cb[row * 640 + j], 510);
                EXPECT_EQ(cr[row * 640 + j], 510);
            }
        }
        // Chroma sample j is centred on pixel 2j. The single raised Cb at pixel 600 adds 242 to
        // sample 300 and 13 to samples 299 and 301, centred two pixels away. Cr at the same place
        // must not move.
        EXPECT_EQ(cb[5 * 640 + 300], 510 + 242);
        EXPECT_EQ(cb[5 * 640 + 299], 510 + 13);
        EXPECT_EQ(cb[5 * 640 + 301], 510 + 13);
        EXPECT_EQ(cr[5 * 640 + 300], 510);
    }
    // NaN and values too large for a 32-bit integer end at INT16_MIN, which is what SSE2's
    // out-of-range result 0x80000000 saturates to. In between, 30 * 1020 = 30600 fits, while 40 *
    // 1020 = 40800 saturates to INT16_MAX.
    EXPECT_EQ(kelvar::R4flSample(std::numeric_limits<float>::quiet_NaN()), INT16_MIN);
    EXPECT_EQ(kelvar::R4flSample(1e30f), INT16_MIN);
    EXPECT_EQ(kelvar::R4flSample(30.0f), 30600);
    EXPECT_EQ(kelvar::R4flSample(40.0f), INT16_MAX);
}

// Every converter member against its plain form on random input, every geometry, several band counts;
// areas a converter does not write keep their fill.
TEST(KelvarConversion, Sse2ConvertersEqualTheirPlainForms) {
    struct Kind {
        const char* name;
        EncConvertFn member, plain;
        int bytesPerPixel;  // 0: v210
        bool floats;
    };
    const Kind kinds[] = {
        {"YUY2ToYUV", YUY2ToYUV_SSE2, kelvar::YUY2ToYUV_C, 4, false},
        {"UYVYToYUV", UYVYToYUV_SSE2, kelvar::UYVYToYUV_C, 4, false},
        {"UYVY_V210ToYUV", UYVY_V210ToYUV_SSE2, kelvar::UYVY_V210ToYUV_C, 0, false},
        {"YUY2_8bitToYUV", YUY2_8bitToYUV_SSE2, kelvar::YUY2_8bitToYUV_C, 2, false},
        {"UYVY_8bitToYUV", UYVY_8bitToYUV_SSE2, kelvar::UYVY_8bitToYUV_C, 2, false},
        {"r4flToYUV", r4flToYUV_SSE2, kelvar::r4flToYUV_C, 16, true},
    };
    const uint32_t seed = 20260;
    std::mt19937 rng(seed);
    // Sized for the largest source, 16-byte float pixels at 1920x1080, so one buffer serves every
    // kind and raster.
    std::vector<uint8_t> bytes(16 * 1920 * 1080 + 64), floats(bytes.size());
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    const float specials[] = {0.0f, 1.0f, -1.0f, 0.5f, 1e9f, -1e9f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 33.0f, -33.0f};
    for (size_t i = 0; i < floats.size() / 4; ++i) {
        const uint32_t r = rng();
        // One value in eight is a special; 33 * 1020 = 33660 just passes the 16-bit limit and 1e9
        // passes the 32-bit one. The others run from -0.6 to 1.799, so both ends of the clip are
        // exercised.
        const float v = r % 8 == 0 ? specials[(r >> 8) % 10] : static_cast<float>(static_cast<int>(r % 2400) - 600) / 1000.0f;
        std::memcpy(floats.data() + 4 * i, &v, 4);
    }
    const Aligned byteSource(bytes), floatSource(floats);
    for (int32_t type : {35, 3, 40, 8}) {
        for (int full : {0, 1}) {
            for (const Kind& kind : kinds) {
                if (kind.floats && (type == 3 || type == 8)) continue;
                SCOPED_TRACE(std::string(kind.name) + " type " + std::to_string(type) + " full " + std::to_string(full) +
                             " seed " + std::to_string(seed));
                for (int bands : {1, 7}) {
                    // The single-band run is made for type 40 only; the other types run with seven
                    // bands.
                    if (bands == 1 && type != 40) continue;
                    SliceBench member(type), plain(type);
                    member.slice->source = plain.slice->source = kind.floats ? floatSource.data : byteSource.data;
                    member.Bands(kind.member, bands, full);
                    plain.Bands(kind.plain, bands, full);
                    // The comparison goes 64 bytes past the picture's size, so a write beyond the
                    // end by only one of the two forms shows up as well.
                    ASSERT_EQ(std::memcmp(member.Picture(), plain.Picture(), member.picture->size + 64), 0) << bands << " bands";
                }
            }
        }
    }
}

}  // namespace
