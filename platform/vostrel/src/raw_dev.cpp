/*
 * Pictures are derived from checksums rather than image processing. initialize stores both
 * records, the device type and the settings' checksum once every check has passed; process
 * continues that checksum over the frame's bytes, mixes it into a seed and fills the three planes
 * from a formula of seed, plane and position. All refusals in process come before the first write,
 * so a failed call leaves the output as it was.
 */
#include "vostrel/raw_dev.h"

#include <cstring>

namespace orvane_raw_dev {

namespace {

constexpr uint8_t kMagic[4] = {'V', 'R', 'A', 'W'};

// The casts come first because a uint8_t promotes to signed int, which a top byte of 0x80 or more
// shifted by 24 would overflow. Building the word by shifts gives the same value on any host and
// needs no alignment.
uint32_t Word(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void PutWord(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

// 32-bit FNV-1a, continued from `hash`.
constexpr uint32_t kFnvBasis = 2166136261u;
uint32_t Fnv(uint32_t hash, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// Goes through PutWord so that the bytes hashed are little-endian on any host; the test's pinned
// checksums depend on that.
uint32_t FnvWord(uint32_t hash, uint32_t value) {
    uint8_t bytes[4];
    PutWord(bytes, value);
    return Fnv(hash, bytes, 4);
}

// Hashes the bit pattern, so 0.0f and -0.0f count as different settings.
uint32_t FnvFloat(uint32_t hash, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return FnvWord(hash, bits);
}

// Spreads a checksum over all 32 bits, so seeds a byte apart give unrelated pictures.
uint32_t Mix(uint32_t h) {
    // Each step can be undone (a xor-shift or an odd multiplier), so two different checksums never
    // end up as the same seed.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

}  // namespace

// Most codes double their divisor at 4096 columns: 0x7100 gives 1 for 4095 and 2 for 4096. process
// must turn a 0 away before it divides by the result.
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

uint32_t SettingsChecksum(const RawDevControl3& control, const RawDevControlColorConv& colour) {
    // Field by field (the records have padding); the device and UseGPU say where a picture is
    // developed, not what it looks like.
    uint32_t h = kFnvBasis;
    // The order of the fields is part of the result: moving one changes every seed and the values
    // the test pins.
    for (uint32_t word : {control.ControlReserved0, control.CameraModelCode, control.ResolutionCode,
                          control.ResolutionSubCode, control.AutoWhiteBalanceSetting, control.WhiteBalanceSetting,
                          uint32_t(control.ControlFlag24), control.ControlWords[0], control.ControlWords[1],
                          control.ControlWords[2], control.ControlValue40, uint32_t(control.ControlReserved56),
                          uint32_t(control.ControlReserved56 >> 32)}) {
        h = FnvWord(h, word);
    }
    for (uint32_t word : {colour.Mode, colour.Word4, colour.LinearZeroCode, colour.LinearOneCode, colour.Word16,
                          colour.HighestCode, uint32_t(colour.Flag24), uint32_t(colour.Flag64), uint32_t(colour.Flag80),
                          uint32_t(colour.Flag184), uint32_t(colour.Flag232), uint32_t(colour.Flag312),
                          uint32_t(colour.Flag352)}) {
        h = FnvWord(h, word);
    }
    for (float value : colour.ExposureRatio) h = FnvFloat(h, value);
    for (float value : colour.Cdl) h = FnvFloat(h, value);
    for (float value : {colour.RangeUpper188, colour.RangeLower, colour.RangeUpper}) h = FnvFloat(h, value);
    // No length travels with the pointer, so the curve must hold kToneCurveEntries floats. A null
    // curve adds nothing to the sum.
    if (colour.ToneCurve != nullptr) {
        for (size_t i = 0; i < kToneCurveEntries; ++i) h = FnvFloat(h, colour.ToneCurve[i]);
    }
    return h;
}

// The settings' checksum takes the place of the FNV basis, so settings and frame form one
// continuous hash.
uint32_t FrameSeed(const uint8_t* frame, size_t size, uint32_t settings) { return Mix(Fnv(settings, frame, size)); }

// Adding the seed's upper half lets all 32 bits reach a 16-bit sample. The sum wraps: seed
// 0x00010002, plane 1, at (0, 0) gives 65538 + 2 + 21001 = 86541, stored as 21005.
uint16_t PlaneSample(uint32_t seed, int plane, uint32_t x, uint32_t y) {
    return uint16_t(seed + (seed >> 16) * uint32_t(plane + 1) + uint32_t(plane) * 21001u + x * 3u + y * 7u);
}

// The payload counts up from the frame number, modulo 256, so another number changes the payload
// as well as the header: number 5 starts 5, 6, 7.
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
    // Noted before the checks, so refused attempts are listed too.
    m_Attempts.push_back(control->UseGPU);
    cl_device_type type = 0;
    // With no device the type stays 0, which is accepted for the CPU and turns a GPU request into
    // kNoGPU below.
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
    // Nothing fails from here on, so a refused call leaves the earlier records and state in place.
    // The copy keeps only the pointer to the tone curve, but its values enter the checksum now;
    // editing the curve later does not alter the pictures.
    m_Control = *control;
    m_ColorConv = *colour;
    m_Settings = SettingsChecksum(*control, *colour);
    m_DeviceType = type;
    m_Initialized = true;
    return 0;
}

int32_t OrvaneRawDevInternal::process(RawDevBuffer* in, RawDevBuffer* out) {
    if (!m_Initialized) return kNotReady;
    // The size is tested before the magic and the header words are read, so a short buffer is not
    // read past its end.
    if (in == nullptr || out == nullptr || in->Data[0] == nullptr || in->Size[0] < kFrameHeaderSize ||
        std::memcmp(in->Data[0], kMagic, 4) != 0) {
        return kBadFrame;
    }
    const uint32_t width = Word(in->Data[0] + 8), height = Word(in->Data[0] + 12);
    const uint32_t d = Divisor(m_Control.ResolutionCode, width);
    if (d == 0) return kBadSize;
    // Rounds up in 64 bits, since width + d - 1 could wrap in 32. Width 4097 with d = 2 gives 4098
    // / 2 = 2049 columns.
    const uint64_t columns = (uint64_t(width) + d - 1) / d, rows = (uint64_t(height) + d - 1) / d;
    for (int p = 0; p < 3; ++p) {
        // The size must match exactly; a larger plane is refused as well.
        if (out->Data[p] == nullptr || out->Size[p] != columns * rows * 2) return kBadOutput;
    }
    const uint32_t seed = FrameSeed(in->Data[0], in->Size[0], m_Settings);
    for (int p = 0; p < 3; ++p) {
        uint8_t* at = out->Data[p];
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < columns; ++x) {
                const uint16_t sample = PlaneSample(seed, p, x, y);
                *at++ = uint8_t(sample);
                *at++ = uint8_t(sample >> 8);
            }
        }
    }
    return 0;
}

// The records and checksum stay readable; process refuses until initialize succeeds again.
void OrvaneRawDevInternal::deinitialize() { m_Initialized = false; }

}  // namespace orvane_raw_dev
