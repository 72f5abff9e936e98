// The export codes' encoder choices and sizes: the AVC-Intra frame sizes against the real
// AVC-Intra encoder's own stream sizes, sound sizes against the per-frame sample counts of each
// rate, long-GOP mode words and span limits, labels, and timecode splitting against the kit's
// timecode over a whole day.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <kelvar/avc_intra_encoder.h>

#include <cstdio>
#include <string>

#include "kivo_export_formats.h"
#include "yorrin/timecode.h"

namespace {

using Vesk::Impl::CompressionType;
using Vesk::Impl::KivoExportFormat;

// Every AVC-Intra combination with a type code opens in the real encoder, whose stream size is the
// frame size the tables give; the combinations without one leave the type code untouched.
TEST(KivoExportFormats, IntraTypeCodesOpenTheEncoderAtTheFrameSize) {
    void* kelvar = dlopen(KELVAR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(kelvar, nullptr) << dlerror();
    auto open = reinterpret_cast<decltype(&AVCIntraOpenEncoder)>(dlsym(kelvar, "AVCIntraOpenEncoder"));
    auto size = reinterpret_cast<decltype(&AVCIntraGetStreamSize)>(dlsym(kelvar, "AVCIntraGetStreamSize"));
    auto close = reinterpret_cast<decltype(&AVCIntraCloseEncoder)>(dlsym(kelvar, "AVCIntraCloseEncoder"));
    ASSERT_TRUE(open && size && close);
    int typed = 0;
    for (int code = 4; code <= 9; ++code) {
        for (int rate = 0; rate <= 6; ++rate) {
            const KivoExportFormat format(code, rate);
            CompressionType type = -7;
            ASSERT_TRUE(format.NeedAVCIEncoder(&type));
            ASSERT_FALSE(format.NeedAVCGEncoder(nullptr));
            // 1080-line codes (5, 7, 9) have no 720p rates; 720-line codes no interlaced ones.
            const bool none = (code % 2 == 0) ? rate < 2 : (rate == 2 || rate == 3);
            if (none) {
                EXPECT_EQ(type, -7) << code << "/" << rate;
                EXPECT_EQ(format.GetFrameSize(), 0u) << code << "/" << rate;
                continue;
            }
            ++typed;
            // AVC-Intra 200 at 720 lines has type codes at the progressive frame rates but no frame
            // size there; no export makes code 8.
            if (code == 8 && rate >= 4) {
                EXPECT_EQ(format.GetFrameSize(), 0u) << rate;
                continue;
            }
            AVCIntraEncoder* encoder = open(type, 1);
            ASSERT_NE(encoder, nullptr) << "type " << type;
            int32_t bytes = 0;
            EXPECT_EQ(size(encoder, &bytes), 0);
            close(encoder);
            EXPECT_EQ(static_cast<uint32_t>(bytes), format.GetFrameSize()) << code << "/" << rate << " type " << type;
        }
    }
    EXPECT_EQ(typed, 30);
    dlclose(kelvar);
    // The corner the tables name: code 4 at rate 0 answers true without a type code.
    CompressionType untouched = 1234;
    EXPECT_TRUE(KivoExportFormat(4, 0).NeedAVCIEncoder(&untouched));
    EXPECT_EQ(untouched, 1234);
    EXPECT_EQ(KivoExportFormat(7, 5).NeedAVCIEncoder(nullptr), true);
}

TEST(KivoExportFormats, FrameSizesOfTheOtherCodes) {
    struct Case {
        int code, rate;
        uint32_t size;
    };
    // DV-family frames: 80-byte blocks, 150 per 10 lines of 59.94i, 180 per 12 of 50i, doubled per
    // class; DVCPRO 100 720p halves the 1080 frame; long-GOP codes take a class-50 intra frame's room.
    const Case cases[] = {
        {0, 0, 120000},  {1, 1, 144000},  {2, 0, 240000}, {2, 1, 288000}, {3, 0, 480000},   {3, 1, 576000},
        {3, 2, 240000},  {3, 3, 288000},  {15, 0, 120000}, {15, 1, 144000}, {17, 0, 232448}, {17, 1, 280576},
        {0, 2, 0},       {2, 4, 0},       {3, 4, 0},       {15, 5, 0},      {17, 6, 0},      {16, 0, 0},
        {10, 0, 0},      {11, 1, 0},      {13, 1, 0},      {14, 0, 0},      {3, 7, 0},       {-1, 0, 0},
        {18, 0, 0},      {9, 7, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KivoExportFormat(c.code, c.rate).GetFrameSize(), c.size) << c.code << "/" << c.rate;
    }
    for (int rate = 0; rate <= 7; ++rate) EXPECT_EQ(KivoExportFormat(12, rate).GetFrameSize(), 0u) << rate;
}

// Sound bytes of one channel: per-frame samples are 1920 at 25 frames, 960 at 50, 2002 at 23.976,
// 8008 per 5 frames at 29.97 and per 10 at 59.94, whose cadences add 1600/1602 and 800/802.
TEST(KivoExportFormats, AudioSizesFollowTheSampleCadences) {
    struct Case {
        int code, rate;
        uint32_t bits, frames, bytes;
    };
    const Case cases[] = {
        {0, 0, 16, 7, 22424},                 // 2 * (8008 + 3204)
        {0, 0, 16, 5, 2 * 8008},              // a whole 29.97 cadence
        {0, 0, 24, 1, 3 * 1600},              // its first frame
        {0, 0, 16, 0, 0},
        {1, 1, 16, 25, 2 * 48000},            // one second at 25
        {1, 1, 24, 3, 3 * 3 * 1920},
        {5, 6, 16, 24, 2 * 24 * 2002},        // 23.976
        {5, 4, 24, 10, 3 * 2 * 8008},
        {5, 5, 16, 2, 2 * 2 * 1920},
        {4, 2, 16, 10, 2 * 8008},             // 59.94p: 8008 per 10 frames
        {4, 2, 16, 3, 2 * 2404},
        {4, 4, 16, 7, 2 * (8008 + 3204)},     // 720 lines at 29.97
        {4, 6, 16, 3, 2 * 3 * 2002},
        {4, 3, 16, 50, 2 * 48000},            // 50p: 960 per frame
        {4, 5, 16, 25, 2 * 48000},            // 25p
        {7, 1, 24, 2, 3 * 2 * 1920},
        {3, 2, 16, 10, 2 * 8008},             // DVCPRO 100 720p/59.94: 800.8 samples a frame
        {3, 2, 16, 7, 2 * 5606},              // 7 frames: 5605.6 samples, by the cadence 4004 + 1602
        {3, 2, 24, 3, 3 * 2402},
        {3, 3, 16, 50, 2 * 50 * 1920 / 2},        // 720p/50: half the 25-frame count
        {3, 3, 24, 1, 3 * 1920 / 2},
        {3, 0, 16, 7, 22424},
    };
    for (const Case& c : cases) {
        const KivoExportFormat format(c.code, c.rate);
        EXPECT_EQ(format.GetAudioSize(format.GetFrameSize(), c.bits, c.frames), c.bytes)
            << c.code << "/" << c.rate << " bits " << c.bits << " frames " << c.frames;
    }
    // A frame size off the list counts 2002 samples a frame.
    EXPECT_EQ(KivoExportFormat(0, 0).GetAudioSize(1, 16, 3), 2u * 3 * 2002);
}

TEST(KivoExportFormats, LongGopModeWordsAndSpans) {
    struct Case {
        int code, rate;
        AvcuEncType mode;
        uint32_t span;
    };
    const Case cases[] = {
        {10, 3, 0x1D4, 2688}, {10, 0, 0x1D0, 3360}, {11, 0, 0x1C0, 3360}, {11, 1, 0x1C1, 2688},
        {11, 2, 0x1C8, 3360}, {11, 3, 0x1CC, 2688}, {12, 2, 0x190, 1680}, {13, 3, 0x18C, 1344},
        {14, 3, 0x154, 672},  {15, 4, 0x149, 840},  {15, 5, 0x14D, 672},  {15, 6, 0x14A, 840},
        {16, 0, 0x110, 420},  {17, 1, 0x101, 336},  {17, 4, 0x109, 420},  {17, 5, 0x10D, 336},
        {17, 6, 0x10A, 420},  {16, 1, 0x111, 0xFFFFFFFF}, {12, 4, 0x199, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        const KivoExportFormat format(c.code, c.rate);
        AvcuEncType mode = 0;
        ASSERT_TRUE(format.NeedAVCGEncoder(&mode));
        EXPECT_FALSE(format.NeedAVCIEncoder(nullptr));
        EXPECT_EQ(mode, c.mode) << c.code << "/" << c.rate;
        EXPECT_EQ(Vesk::Impl::MaxSpandDuration_4_longg(&mode), c.span) << std::hex << mode;
    }
    for (int code : {-1, 0, 3, 9, 18}) EXPECT_FALSE(KivoExportFormat(code, 0).NeedAVCGEncoder(nullptr)) << code;
    EXPECT_EQ(Vesk::Impl::MaxSpandDuration_4_longg(nullptr), 0xFFFFFFFFu);
}

TEST(KivoExportFormats, LongGopLabels) {
    using namespace Vesk::Impl;
    const uint8_t bytes[] = {0xC4, 0x40, 0x26, 0x33, 0x37, 0x13, 0x17, 0, 0};
    for (uint32_t t = 0; t < 9; ++t) EXPECT_EQ(LongGFrameTypeByte(t), bytes[t]) << t;
    // The first GOP opens I, then its two leading B pictures; later GOPs open with the I that
    // follows the previous GOP's trailing pictures. Positions past 29 keep the P B B rhythm.
    const uint8_t first[] = {0, 6, 5, 2, 4, 3, 2, 4, 3};
    const uint8_t nth[] = {1, 4, 3, 2, 4, 3, 2, 4, 3};
    for (uint32_t p = 0; p < 9; ++p) {
        EXPECT_EQ(g_LongGFrameTypeFirstGOP[p], first[p]) << p;
        EXPECT_EQ(g_LongGFrameTypeNthGOP[p], nth[p]) << p;
    }
    for (uint32_t p = 3; p < kLongGTablePositions; ++p) {
        if (p >= 6) {
            EXPECT_EQ(g_LongGFrameTypeFirstGOP[p], g_LongGFrameTypeFirstGOP[p - 3]) << p;
            EXPECT_EQ(g_LongGFrameTypeNthGOP[p], g_LongGFrameTypeNthGOP[p - 3]) << p;
        }
        EXPECT_EQ(g_keyFrameOffsetNth[p], -static_cast<int>(p)) << p;
    }
    for (uint32_t p = 0; p < kLongGTablePositions; ++p) EXPECT_EQ(g_keyFrameOffsetFirst[p], -static_cast<int>(p));
    EXPECT_EQ(g_keyFrameOffsetNth[0], 0);
}

// The split into a time of day agrees with the kit's timecode over every frame of a day; at 50 and
// 60 frames the frame field counts pairs, as a 25 or 30 timecode of half the count does.
TEST(KivoExportFormats, ConvertTimcodeMatchesTheKitsTimecodeOverADay) {
    struct Rate {
        uint16_t fps;
        bool drop;
        unsigned long base;
        uint32_t divisor;
    };
    for (const Rate& r : {Rate{25, false, 25, 1}, Rate{30, true, 30, 1}, Rate{50, false, 25, 2},
                          Rate{60, true, 30, 2}}) {
        CTimecode kit(r.base, r.drop);
        const uint32_t day = kit.GetPeriodFrame() * r.divisor;
        ASSERT_GT(day, 0u);
        uint32_t mismatches = 0;
        // Past the end of the day the count wraps.
        for (uint32_t n = 0; n < day + 3 * r.divisor; ++n) {
            uint8_t h = 99, m = 99, s = 99, f = 99;
            Vesk::Impl::ConvertTimcode(n, r.fps, r.drop, &h, &m, &s, &f);
            ASSERT_EQ(kit.SetTotalFrame((n % day) / r.divisor), 0);
            if (h != kit.GetHours() || m != kit.GetMinutes() || s != kit.GetSeconds() || f != kit.GetFrames()) {
                if (++mismatches < 5) {
                    ADD_FAILURE() << "fps " << r.fps << " frame " << n << ": " << int(h) << ":" << int(m) << ":"
                                  << int(s) << ":" << int(f) << " kit " << int(kit.GetHours()) << ":"
                                  << int(kit.GetMinutes()) << ":" << int(kit.GetSeconds()) << ":"
                                  << int(kit.GetFrames());
                }
            }
        }
        EXPECT_EQ(mismatches, 0u) << r.fps;
    }
    struct Named {
        uint32_t frames;
        uint16_t fps;
        bool drop;
        uint8_t h, m, s, f;
    };
    for (const Named& c : {Named{17982, 30, true, 0, 10, 0, 0}, Named{1800, 30, true, 0, 1, 0, 2},
                           Named{3600, 60, true, 0, 1, 0, 2}, Named{3596, 60, true, 0, 0, 59, 28}, Named{1800, 30, false, 0, 1, 0, 0},
                           Named{86400 * 24, 24, false, 0, 0, 0, 0}, Named{7, 0, false, 0, 0, 0, 0}}) {
        uint8_t h, m, s, f;
        Vesk::Impl::ConvertTimcode(c.frames, c.fps, c.drop, &h, &m, &s, &f);
        EXPECT_EQ(std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s) + ":" + std::to_string(f),
                  std::to_string(c.h) + ":" + std::to_string(c.m) + ":" + std::to_string(c.s) + ":" +
                      std::to_string(c.f))
            << c.frames << " at " << c.fps;
    }
}

}  // namespace
