#include "vostrel/raw_dev.h"

#include <cstring>

namespace orvane_raw_dev {

namespace {

constexpr uint8_t kMagic[4] = {'V', 'R', 'A', 'W'};

uint32_t Word(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void PutWord(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

}  // namespace

uint32_t Divisor(uint32_t resolutionCode, uint32_t width) {
    const bool wide = width > 4095;
    switch (resolutionCode) {
    case 0x5100: return wide ? 1 : 0;
    case 0x7100: return wide ? 2 : 1;
    case 0x8100: return wide ? 4 : 2;
    case 0x9100: return wide ? 8 : 4;
    case 0xA100: return wide ? 0 : 8;
    default: return 0;
    }
}

uint16_t PlaneSample(uint32_t number, int plane, uint32_t x, uint32_t y) {
    return uint16_t(number * 4099u + uint32_t(plane) * 21001u + x * 3u + y * 7u);
}

std::vector<uint8_t> MakeFrame(uint32_t number, uint32_t width, uint32_t height, size_t payload) {
    std::vector<uint8_t> frame(kFrameHeaderSize + payload);
    std::memcpy(frame.data(), kMagic, 4);
    PutWord(frame.data() + 4, number);
    PutWord(frame.data() + 8, width);
    PutWord(frame.data() + 12, height);
    for (size_t i = 0; i < payload; ++i) frame[kFrameHeaderSize + i] = uint8_t(number + i);
    return frame;
}

OrvaneRawDevInternal::OrvaneRawDevInternal() = default;

OrvaneRawDevInternal::~OrvaneRawDevInternal() = default;

bool OrvaneRawDevInternal::isInitialized() const { return m_Initialized; }

int32_t OrvaneRawDevInternal::initialize(const RawDevControl3* control, const RawDevControlColorConv* colour) {
    if (control == nullptr || colour == nullptr) return kBadRecord;
    m_Attempts.push_back(control->UseGPU);
    cl_device_type type = 0;
    if (control->Device != nullptr &&
        clGetDeviceInfo(control->Device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) {
        return kBadDevice;
    }
    if (control->UseGPU != 0 && (type & CL_DEVICE_TYPE_GPU) == 0) return kNoGPU;
    if (colour->ToneCurve == nullptr) return kBadRecord;
    switch (control->ResolutionCode) {
    case 0x5100:
    case 0x7100:
    case 0x8100:
    case 0x9100:
    case 0xA100: break;
    default: return kBadRecord;
    }
    m_Control = *control;
    m_ColorConv = *colour;
    m_DeviceType = type;
    m_Initialized = true;
    return 0;
}

int32_t OrvaneRawDevInternal::process(RawDevBuffer* in, RawDevBuffer* out) {
    if (!m_Initialized) return kNotReady;
    if (in == nullptr || out == nullptr || in->Data[0] == nullptr || in->Size[0] < kFrameHeaderSize ||
        std::memcmp(in->Data[0], kMagic, 4) != 0) {
        return kBadFrame;
    }
    const uint32_t number = Word(in->Data[0] + 4), width = Word(in->Data[0] + 8), height = Word(in->Data[0] + 12);
    const uint32_t d = Divisor(m_Control.ResolutionCode, width);
    if (d == 0) return kBadSize;
    const uint64_t columns = (uint64_t(width) + d - 1) / d, rows = (uint64_t(height) + d - 1) / d;
    for (int p = 0; p < 3; ++p) {
        if (out->Data[p] == nullptr || out->Size[p] != columns * rows * 2) return kBadOutput;
    }
    for (int p = 0; p < 3; ++p) {
        uint8_t* at = out->Data[p];
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < columns; ++x) {
                const uint16_t sample = PlaneSample(number, p, x, y);
                *at++ = uint8_t(sample);
                *at++ = uint8_t(sample >> 8);
            }
        }
    }
    return 0;
}

void OrvaneRawDevInternal::deinitialize() { m_Initialized = false; }

}  // namespace orvane_raw_dev
