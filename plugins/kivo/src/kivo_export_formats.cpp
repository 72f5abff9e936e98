// Export codes to encoder choices and sizes (see kivo_export_formats.h).
#include "kivo_export_formats.h"

namespace Vesk::Impl {

// Running totals inside a five-frame cadence of 8008 samples: the steps are 1600, 1604, 1600, 1604
// and a closing 1600. Entry 0 is 0 because GetAudioSize counts whole cadences separately and looks
// up the remainder, n % 5.
const uint32_t SIZE_AUDIO_SAMPLE_60HZ[5] = {0, 1600, 3204, 4804, 6408};
const uint32_t SIZE_AUDIO_SAMPLE_60HZ_P[10] = {0, 800, 1602, 2404, 3204, 4004, 4806, 5608, 6408, 7208};
// Steps instead of running totals: entry i is the difference between entries i and i - 1 of the
// table above, and entry 0 is the step that closes the ten-frame cadence, 8008 - 7208 = 800.
const uint32_t SIZE_AUDIO_SAMPLE_60HZ_P_ADD[10] = {800, 800, 802, 802, 800, 800, 802, 802, 800, 800};
// A more even split of the same cadence: 1602, 1601, 1602, 1601, which leaves 1602 to reach 8008.
const uint32_t SIZE_AUDIO_SAMPLE_60HZ_QUORREL[5] = {0, 1602, 3203, 4805, 6406};

namespace {

constexpr CompressionType kNoType = -1;

// AVC-Intra type codes by compression code 4..9 and rate code 0..6; kNoType where none exists.
constexpr CompressionType kIntraTypes[6][7] = {
    {kNoType, kNoType, 8, 9, 258, 257, 256},
    {1, 2, kNoType, kNoType, 3, 4, 259},
    {kNoType, kNoType, 40, 41, 262, 261, 260},
    {33, 34, kNoType, kNoType, 35, 36, 263},
    {kNoType, kNoType, 72, 73, 274, 273, 272},
    {65, 66, kNoType, kNoType, 67, 68, 277},
};

// Frame sizes by rate code (rows 0..6) and compression column (0/1/15, 2, 3, 4, 5, 6, 7, 8, 9, 17).
constexpr uint32_t kFrameSizes[7][10] = {
    {120000, 240000, 480000, 0, 232448, 0, 472064, 0, 952320, 232448},
    {144000, 288000, 576000, 0, 280576, 0, 568320, 0, 1143808, 280576},
    {0, 0, 240000, 116224, 0, 236032, 0, 476160, 0, 0},
    {0, 0, 288000, 140288, 0, 284160, 0, 571904, 0, 0},
    {0, 0, 0, 116224, 232448, 236032, 472064, 0, 952320, 0},
    {0, 0, 0, 140288, 280576, 284160, 568320, 0, 1143808, 0},
    {0, 0, 0, 116224, 232448, 236032, 472064, 0, 952320, 0},
};

// Codes 2 to 9 sit one column below their value, so code 7 reads column 6. A code without a column
// gives -1, which has to be tested before the table is indexed.
int FrameSizeColumn(TvrCompression code) {
    switch (code) {
    case 0:
    case 1:
    case 15: return 0;
    case 17: return 9;
    default: return code >= 2 && code <= 9 ? code - 1 : -1;
    }
}

struct SpanLimit {
    AvcuEncType mode;
    uint32_t seconds;
};

// The keys are complete mode words as NeedAVCGEncoder builds them, raster bits included, and are
// matched exactly.
constexpr SpanLimit kSpanLimits[] = {
    {0x100, 420},  {0x109, 420},  {0x10A, 420},  {0x110, 420},  {0x101, 336},  {0x10D, 336},  {0x114, 336},
    {0x140, 840},  {0x148, 840},  {0x149, 840},  {0x14A, 840},  {0x150, 840},  {0x141, 672},  {0x14C, 672},
    {0x14D, 672},  {0x154, 672},  {0x180, 1680}, {0x188, 1680}, {0x190, 1680}, {0x181, 1344}, {0x18C, 1344},
    {0x194, 1344}, {0x1C0, 3360}, {0x1C8, 3360}, {0x1D0, 3360}, {0x1C1, 2688}, {0x1CC, 2688}, {0x1D4, 2688},
};

}  // namespace

// Positions 30 to 59 continue each table's pattern.
const uint8_t g_LongGFrameTypeFirstGOP[kLongGTablePositions] = {
    0, 6, 5, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4,
    3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2,
    4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3,
};
// Differs from the first-GOP table at positions 0 to 2; from position 3 on both repeat 2, 4, 3.
const uint8_t g_LongGFrameTypeNthGOP[kLongGTablePositions] = {
    1, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4,
    3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2,
    4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3, 2, 4, 3,
};
const int8_t g_keyFrameOffsetFirst[kLongGTablePositions] = {
    0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16, -17, -18, -19,
    -20, -21, -22, -23, -24, -25, -26, -27, -28, -29, -30, -31, -32, -33, -34, -35, -36, -37, -38, -39,
    -40, -41, -42, -43, -44, -45, -46, -47, -48, -49, -50, -51, -52, -53, -54, -55, -56, -57, -58, -59,
};
// Entry i is -i, the way back to position 0, except that entries 1 and 2 start out reaching 30
// further back.
int8_t g_keyFrameOffsetNth[kLongGTablePositions] = {
    0, -31, -32, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16, -17, -18, -19,
    -20, -21, -22, -23, -24, -25, -26, -27, -28, -29, -30, -31, -32, -33, -34, -35, -36, -37, -38, -39,
    -40, -41, -42, -43, -44, -45, -46, -47, -48, -49, -50, -51, -52, -53, -54, -55, -56, -57, -58, -59,
};
const int8_t g_tempOffset[3] = {1, 1, -2};
const int8_t g_tempOffset_r1[2] = {-2, 0};
const int8_t g_tempOffset_r2[2] = {1, -1};

uint8_t LongGFrameTypeByte(uint32_t type) {
    constexpr uint8_t kBytes[7] = {0xC4, 0x40, 0x26, 0x33, 0x37, 0x13, 0x17};
    return type < 7 ? kBytes[type] : 0;
}

// True for an intra code even when no type is written, so a caller that passes `out` should preset
// it. Code 5 at rate 4 reads row 1, column 4 and gives type 3.
bool KivoExportFormat::NeedAVCIEncoder(CompressionType* out) const {
    if (m_Compression < 4 || m_Compression > 9) return false;
    if (out != nullptr && m_Rate >= 0 && m_Rate <= 6) {
        const CompressionType type = kIntraTypes[m_Compression - 4][m_Rate];
        if (type != kNoType) *out = type;
    }
    return true;
}

// The mode word joins a raster value shared by two neighbouring codes, 0x10 for the even code of
// the pair, and rate bits. Code 14 at rate 3 gives 0x140 | 0x10 | 0x4 = 0x154, which kSpanLimits
// lists with 672 seconds. A null `out` makes this a plain test of the code.
bool KivoExportFormat::NeedAVCGEncoder(AvcuEncType* out) const {
    if (m_Compression < 10 || m_Compression > 17) return false;
    if (out == nullptr) return true;
    const bool even = m_Compression % 2 == 0;
    AvcuEncType mode = even ? 0x10 : 0;
    constexpr AvcuEncType kRaster[4] = {0x1C0, 0x180, 0x140, 0x100};
    mode |= kRaster[(m_Compression - 10) / 2];
    switch (m_Rate) {
    case 1: mode |= 0x1; break;
    case 2: mode |= even ? 0 : 0x8; break;
    case 3: mode |= even ? 0x4 : 0xC; break;
    case 4: mode |= 0x9; break;
    case 5: mode |= 0xD; break;
    case 6: mode |= 0xA; break;
    default: break;
    }
    *out = mode;
    return true;
}

uint32_t MaxSpandDuration_4_longg(const AvcuEncType* mode) {
    if (mode != nullptr) {
        for (const SpanLimit& limit : kSpanLimits) {
            if (limit.mode == *mode) return limit.seconds;
        }
    }
    // A null pointer ends here too, so the caller gets a huge limit and never 0.
    return 0xFFFFFFFFu;
}

uint32_t KivoExportFormat::GetFrameSize() const {
    const int column = FrameSizeColumn(m_Compression);
    if (column < 0 || m_Rate < 0 || m_Rate > 6) return 0;
    return kFrameSizes[m_Rate][column];
}

// The sample cadence is chosen by the frame size and the rate; the compression code is not
// consulted. Whole bytes per sample are assumed: 16 bits give 2, 24 bits give 3.
uint32_t KivoExportFormat::GetAudioSize(uint32_t frameSize, uint32_t bitsPerSample, uint32_t frames) const {
    const uint32_t b = bitsPerSample / 8;
    const uint32_t n = frames;
    const uint32_t a = n * 1920 * b;
    const uint32_t d = (n / 5) * 8008;
    // Seven frames at 16 bits are one cadence of 8008 samples plus entry 2, 3204: 11212 samples or
    // 22424 bytes.
    const uint32_t cadence5 = b * (d + SIZE_AUDIO_SAMPLE_60HZ[n % 5]);
    switch (frameSize) {
    case 116224:
    case 236032:
    case 476160:
        if (m_Rate == 4) return cadence5;
        if (m_Rate == 6) return n * b * 2002;
        return b * ((n / 10) * 8008 + SIZE_AUDIO_SAMPLE_60HZ_P[n % 10]);
    case 120000:
    case 232448:
    case 472064:
    case 480000:
    case 952320: return m_Rate == 6 ? n * b * 2002 : cadence5;
    case 140288:
    case 284160:
    // 960 samples a frame is 48 kHz at 50 frames per second; rate 5 is 25 frames per second and
    // takes 1920.
    case 571904: return m_Rate == 5 ? a : n * b * 960;
    case 144000:
    case 280576:
    case 568320:
    case 576000:
    case 1143808: return a;
    // DVCPRO 100 at 720p/59.94 counts half the 29.97 cadence (800.8 samples a frame); the
    // 59.94 table read at n mod 5 would count half of that for the frames past a cadence.
    case 240000: return m_Rate == 2 ? ((d + SIZE_AUDIO_SAMPLE_60HZ[n % 5]) * b) / 2 : cadence5;
    case 288000: return m_Rate == 3 ? a / 2 : a;
    default: return n * b * 2002;
    }
}

void ConvertTimcode(uint32_t frames, uint16_t fps, bool drop, uint8_t* hours, uint8_t* minutes, uint8_t* seconds,
                    uint8_t* frame) {
    uint32_t h = 0, m = 0, s = 0, f = 0;
    // A timecode without a rate has no time of day; it reads as midnight instead of dividing by 0.
    if (fps != 0) {
        // Drop-frame counting skips 2 labels a minute at 30 and 4 at 60, except in every tenth
        // minute. At 30 this makes a minute 1798 frames and ten minutes 17982.
        const uint32_t d = fps == 30 ? 2 : fps == 60 ? 4 : 0;
        const uint32_t minute = fps * 60u - d;
        const uint32_t tenMinutes = 10 * minute + d;
        const uint32_t hour = drop ? 6 * tenMinutes : fps * 3600u;
        // Counts past midnight wrap. The day length is computed in 64 bits because 24 hours of a
        // large fps would not fit in 32.
        uint32_t x = static_cast<uint32_t>(frames % (24 * uint64_t{hour}));
        h = x / hour;
        x -= h * hour;
        if (drop) {
            const uint32_t tens = x / tenMinutes;
            x -= tens * tenMinutes;
            // The first minute of each ten is `d` frames longer than the others, hence the shift
            // by `d`; the test keeps the unsigned subtraction from wrapping.
            const uint32_t units = x < d ? 0 : (x - d) / minute;
            m = 10 * tens + units;
            // Taking off the short minute leaves the skipped labels in the remainder: at 30, frame
            // 1800 gives minute 1 and a remainder of 2, which reads 00:01:00 frame 2.
            x -= units * minute;
        } else {
            const uint32_t tens = x / (fps * 600u);
            x -= tens * fps * 600u;
            const uint32_t units = x / (fps * 60u);
            x -= units * fps * 60u;
            m = 10 * tens + units;
        }
        s = x / fps;
        f = x - s * fps;
        if (fps > 49) f >>= 1;
    }
    if (hours != nullptr) *hours = static_cast<uint8_t>(h);
    if (minutes != nullptr) *minutes = static_cast<uint8_t>(m);
    if (seconds != nullptr) *seconds = static_cast<uint8_t>(s);
    if (frame != nullptr) *frame = static_cast<uint8_t>(f);
}

}  // namespace Vesk::Impl
