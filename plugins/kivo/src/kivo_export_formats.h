// What an export's two codes mean: the compression code and the rate code (the values handed to
// TvrSetFormat) give the encoder to open, the bytes of one frame on the card, the bytes of one
// sound channel over a number of frames, and the longest long-GOP span. The long-GOP labelling
// tables are process-wide, as the clip writer expects one export at a time.
#pragma once

#include <avcu/avcu_encoder.h>
#include <tovrin/tovrin.h>

#include <cstdint>

namespace Vesk::Impl {

// The AVC-Intra encoder's type code (AVCIntraOpenEncoder).
using CompressionType = int32_t;

// 48 kHz sample counts, cumulative within a cadence.
extern const uint32_t SIZE_AUDIO_SAMPLE_60HZ[5];
extern const uint32_t SIZE_AUDIO_SAMPLE_60HZ_P[10];
extern const uint32_t SIZE_AUDIO_SAMPLE_60HZ_P_ADD[10];
extern const uint32_t SIZE_AUDIO_SAMPLE_60HZ_QUORREL[5];

// Labels of a long-GOP picture by its place in the GOP in stream order. The encoder may put up
// to 60 pictures between GOP starts (GOP lengths 48 and 60), so the tables run that far, each
// continuing its own pattern.
inline constexpr uint32_t kLongGTablePositions = 60;
extern const uint8_t g_LongGFrameTypeFirstGOP[kLongGTablePositions];
extern const uint8_t g_LongGFrameTypeNthGOP[kLongGTablePositions];
extern const int8_t g_keyFrameOffsetFirst[kLongGTablePositions];
// Entries 1 and 2 are rewritten at every GOP start.
extern int8_t g_keyFrameOffsetNth[kLongGTablePositions];
extern const int8_t g_tempOffset[3];
extern const int8_t g_tempOffset_r1[2];
extern const int8_t g_tempOffset_r2[2];

// The byte the clip writer records for a frame-type value (0 for values off the list).
uint8_t LongGFrameTypeByte(uint32_t type);

class KivoExportFormat {
public:
    KivoExportFormat() = default;
    KivoExportFormat(TvrCompression compression, TvrFrameRate rate) : m_Compression(compression), m_Rate(rate) {}

    TvrCompression Compression() const { return m_Compression; }
    TvrFrameRate Rate() const { return m_Rate; }

    // Codes 4..9. The type code is written only where the format has one: a combination without
    // one answers true and leaves *out as it was.
    bool NeedAVCIEncoder(CompressionType* out) const;
    // Codes 10..17; *out gets the long-GOP encoder's mode word.
    bool NeedAVCGEncoder(AvcuEncType* out) const;
    // Bytes of one frame; 0 for a combination without a size.
    uint32_t GetFrameSize() const;
    // Bytes of one channel of `frames` frames of sound at `bitsPerSample`, for a format whose
    // frame takes `frameSize` bytes.
    uint32_t GetAudioSize(uint32_t frameSize, uint32_t bitsPerSample, uint32_t frames) const;

private:
    TvrCompression m_Compression = 0;
    TvrFrameRate m_Rate = 0;
};

// The longest span of a long-GOP mode, in seconds; 0xFFFFFFFF for a mode without one.
uint32_t MaxSpandDuration_4_longg(const AvcuEncType* mode);

// A frame count as a time of day (drop-frame counting at 30 and 60 frames per second; at 50 and
// 60 the frame field counts frame pairs).
void ConvertTimcode(uint32_t frames, uint16_t fps, bool drop, uint8_t* hours, uint8_t* minutes, uint8_t* seconds,
                    uint8_t* frame);

}  // namespace Vesk::Impl
