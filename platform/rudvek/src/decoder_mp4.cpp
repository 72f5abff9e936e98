// The decoder object's set-up state and the default set-up record.
#include "rudvek/decoder_mp4.h"

namespace orvane_halden_mp4stp_decoder {

namespace {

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

}  // namespace

const BasicCtrl publicBasicCtrl = MakeDefault();

uint32_t BasicCtrl::Word(size_t offset) const {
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

int32_t CDecoderMP4_API::Initialize(const BasicCtrl*, const uint8_t*, uint32_t, StreamInfo*, DecodeStatus*) {
    return kNotImplemented;
}

int32_t CDecoderMP4_API::DecodeFrame(const uint8_t*, uint32_t, uint8_t*, uint32_t, int32_t, int32_t, void*, int32_t,
                                     int32_t, DecodeStatus*, int32_t) {
    return kNotImplemented;
}

int32_t CDecoderMP4_API::Reserved4() { return kNotImplemented; }
int32_t CDecoderMP4_API::Reserved5() { return kNotImplemented; }
int32_t CDecoderMP4_API::Reserved6() { return kNotImplemented; }

void CDecoderMP4_API::Terminate() { m_Initialized = false; }

bool CDecoderMP4_API::IsInitialized() const { return m_Initialized; }

}  // namespace orvane_halden_mp4stp_decoder
