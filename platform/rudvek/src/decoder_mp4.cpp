// The decoder object of the stand-in frames and the default set-up record.
#include "rudvek/decoder_mp4.h"

#include <algorithm>

#include "rudvek/stand_in_frame.h"

namespace orvane_halden_mp4stp_decoder {

namespace {

using namespace orvane_halden_stand_in;

// Lays the words out byte by byte with shifts, so the record is little-endian on any host. Words
// not listed are zero. Word 14, 0x00010000, for example, puts its single 1 in byte 58.
constexpr BasicCtrl MakeDefault() {
    constexpr uint32_t kWords[22] = {6, 0, 10, 1, 1, 0, 0, 0, 0xFFFFFFFFu, 1, 1, 0, 0, 0, 0x00010000u};
    BasicCtrl control{};
    for (size_t i = 0; i < 22; ++i) {
        for (size_t b = 0; b < 4; ++b) {
            control.bytes[4 * i + b] = static_cast<uint8_t>(kWords[i] >> (8 * b));
        }
    }
    return control;
}

// A dimension at a divisor: up to a multiple of 16, then divided, a remainder counting as one more.
uint32_t Scaled(uint16_t length, uint32_t divisor) {
    // 1080 becomes 1088, which gives 68 at divisor 16. Each divisor that ValidDivisor accepts
    // divides 16, so no remainder arises for them. The divisor must not be zero.
    const uint32_t aligned = (uint32_t(length) + 15u) & ~15u;
    return (aligned + divisor - 1) / divisor;
}

bool ValidDivisor(uint32_t divisor) {
    return divisor == 1 || divisor == 2 || divisor == 4 || divisor == 8 || divisor == 16;
}

}  // namespace

const BasicCtrl publicBasicCtrl = MakeDefault();

uint32_t BasicCtrl::Word(size_t offset) const {
    // `offset` counts bytes and must not exceed 84, where the last word starts. The casts come
    // before the shifts so that the top byte is not shifted into the sign bit of an int.
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

void BasicCtrl::SetWord(size_t offset, uint32_t value) {
    for (size_t b = 0; b < 4; ++b) {
        bytes[offset + b] = static_cast<uint8_t>(value >> (8 * b));
    }
}

CDecoderMP4_API::CDecoderMP4_API() = default;
CDecoderMP4_API::~CDecoderMP4_API() = default;

size_t CDecoderMP4_API::DecodedSize(uint16_t kind, uint16_t width, uint16_t height, uint32_t divisor) {
    // At divisor 1 a 1920 x 1080 picture of kind 1 takes 1920 x 1088 x 4 = 8355840 bytes.
    return size_t(Scaled(width, divisor)) * Scaled(height, divisor) * (kind == kKindYCbCr422 ? 4 : 6);
}

int32_t CDecoderMP4_API::Initialize(const BasicCtrl* control, const uint8_t* data, uint32_t size, StreamInfo* info,
                                    DecodeStatus*) {
    // All checks come before the first write to `info` or the members, so a refused set-up changes
    // nothing and can be tried again.
    if (m_Initialized) return kNotSetUp;
    if (control == nullptr || info == nullptr) return kBadControl;
    const uint32_t divisor = control->Word(36);
    if (!ValidDivisor(divisor)) return kBadControl;
    FrameHeader header;
    if (!ReadFrame(data, size, &header)) return kBadFrame;
    info->bytes[19] = header.kind == kKindYCbCr422 ? 2 : 3;
    // These are the stored sizes, without the rounding up to 16 or the divisor: 1080 is reported
    // although a decode at divisor 1 yields 1088 lines.
    Put16(info->bytes + 22, header.width);
    Put16(info->bytes + 24, header.height);
    m_Kind = header.kind;
    m_Width = header.width;
    m_Height = header.height;
    m_Divisor = divisor;
    m_Initialized = true;
    return 0;
}

int32_t CDecoderMP4_API::DecodeFrame(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t outSize, int32_t,
                                     int32_t, void*, int32_t, int32_t, DecodeStatus*, int32_t) {
    if (!m_Initialized) return kNotSetUp;
    FrameHeader header;
    if (!ReadFrame(data, size, &header)) return kBadFrame;
    if (header.kind != m_Kind || header.width != m_Width || header.height != m_Height) return kWrongStream;
    // The last check before anything is written, which is what leaves `out` untouched on failure.
    if (out == nullptr || outSize != DecodedSize(m_Kind, m_Width, m_Height, m_Divisor)) return kWrongOutput;

    const uint8_t* samples = data + kHeaderSize;
    // Must round up just as SampleCount does, or every line after the first would start at the
    // wrong sample.
    const size_t samplesPerLine = (m_Width + 3u) / 4u;
    const uint32_t outWidth = Scaled(m_Width, m_Divisor);
    const uint32_t outHeight = Scaled(m_Height, m_Divisor);
    uint8_t* to = out;
    for (uint32_t y = 0; y < outHeight; ++y) {
        // Lines and pixels past the stored picture repeat its last ones.
        const uint32_t sourceY = std::min<uint32_t>(y * m_Divisor, m_Height - 1u);
        const uint8_t* line = samples + (sourceY / 4) * samplesPerLine * 6;
        for (uint32_t x = 0; x < outWidth; ++x) {
            // At divisor 4, output pixel 3 reads stored pixel 12, which is sample 3.
            const uint32_t sourceX = std::min<uint32_t>(x * m_Divisor, m_Width - 1u);
            const uint8_t* sample = line + (sourceX / 4) * 6;
            // Cb and Cr alternate by output pixel, not by stored pixel, so the output stays valid
            // 4:2:2 at every divisor.
            if (m_Kind == kKindYCbCr422) {
                // Even pixels carry Cb, odd ones Cr; each its own Y.
                Put16(to, Get16(sample + (x % 2 == 0 ? 0 : 4)));
                Put16(to + 2, Get16(sample + 2));
                to += 4;
            } else {
                // Samples and output are both little-endian, so the bytes can be copied unchanged.
                for (int c = 0; c < 6; ++c) to[c] = sample[c];
                to += 6;
            }
        }
    }
    return 0;
}

int32_t CDecoderMP4_API::Reserved4() { return kNotImplemented; }
int32_t CDecoderMP4_API::Reserved5() { return kNotImplemented; }
int32_t CDecoderMP4_API::Reserved6() { return kNotImplemented; }

// Kind, size and divisor keep their old values, but DecodeFrame refuses to run until Initialize
// has replaced them.
void CDecoderMP4_API::Terminate() { m_Initialized = false; }

bool CDecoderMP4_API::IsInitialized() const { return m_Initialized; }

}  // namespace orvane_halden_mp4stp_decoder
