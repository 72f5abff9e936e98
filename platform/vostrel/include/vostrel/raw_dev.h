// The raw developer library: one developer object per decode thread, set up with a development
// record and a colour-conversion record, then developing compressed raw frames into three planes
// of 16-bit samples.
//
// This stand-in develops the frames of its own writer (below): a 16-byte header (the magic
// "VRAW", the frame number, width and height as 32-bit little-endian words) and any payload. A
// developed plane holds ceil(width / d) by ceil(height / d) samples, d the divisor of the
// resolution code for the picture's width, and sample (x, y) of plane p is PlaneSample(seed, p,
// x, y), the seed a checksum of every byte of the frame handed in and of the development settings
// (FrameSeed, SettingsChecksum): a wrong payload, frame or setting gives another picture. It keeps
// copies of the records of its last successful initialisation, so a caller can see the settings
// it developed with.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane_raw_dev {

// The development record (64 bytes).
struct RawDevControl3 {
    uint32_t ControlReserved0;
    uint32_t CameraModelCode;
    uint32_t ResolutionCode;  // 0x5100, 0x7100, 0x8100, 0x9100 or 0xA100
    uint32_t ResolutionSubCode;
    uint32_t AutoWhiteBalanceSetting;
    uint32_t WhiteBalanceSetting;
    uint8_t ControlFlag24;
    uint8_t Padding25[3];
    uint32_t ControlWords[3];
    uint32_t ControlValue40;
    uint8_t UseGPU;
    uint8_t Padding45[3];
    cl_device_id Device;
    uint64_t ControlReserved56;
};
static_assert(sizeof(RawDevControl3) == 64);
static_assert(offsetof(RawDevControl3, ResolutionCode) == 8);
static_assert(offsetof(RawDevControl3, WhiteBalanceSetting) == 20);
static_assert(offsetof(RawDevControl3, ControlFlag24) == 24);
static_assert(offsetof(RawDevControl3, ControlValue40) == 40);
static_assert(offsetof(RawDevControl3, UseGPU) == 44);
static_assert(offsetof(RawDevControl3, Device) == 48);
static_assert(offsetof(RawDevControl3, ControlReserved56) == 56);

// The colour-conversion record (384 bytes); the fields the library reads, the rest zero.
struct RawDevControlColorConv {
    uint32_t Mode;             // 0
    uint32_t Word4;            // 4
    uint32_t LinearZeroCode;   // 8: code of linear 0.0 in the tone curve's scale
    uint32_t LinearOneCode;    // 12: code of linear 1.0
    uint32_t Word16;           // 16
    uint32_t HighestCode;      // 20
    uint8_t Flag24;            // 24
    uint8_t Padding25[39];
    uint8_t Flag64;            // 64
    uint8_t Padding65[3];
    float ExposureRatio[3];    // 68, 72, 76
    uint8_t Flag80;            // 80
    uint8_t Padding81[103];
    uint8_t Flag184;           // 184
    uint8_t Padding185[3];
    float RangeUpper188;       // 188
    float Cdl[10];             // 192: slope R, G, B; offset R, G, B; power R, G, B; saturation
    uint8_t Flag232;           // 232
    uint8_t Padding233[79];
    uint8_t Flag312;           // 312
    uint8_t Padding313[7];
    const float* ToneCurve;    // 320: 65,536 entries
    uint8_t Padding328[16];
    float RangeLower;          // 344
    float RangeUpper;          // 348
    uint8_t Flag352;           // 352
    uint8_t Padding353[31];
};
static_assert(sizeof(RawDevControlColorConv) == 384);
static_assert(offsetof(RawDevControlColorConv, HighestCode) == 20);
static_assert(offsetof(RawDevControlColorConv, Flag64) == 64);
static_assert(offsetof(RawDevControlColorConv, ExposureRatio) == 68);
static_assert(offsetof(RawDevControlColorConv, Flag80) == 80);
static_assert(offsetof(RawDevControlColorConv, Flag184) == 184);
static_assert(offsetof(RawDevControlColorConv, RangeUpper188) == 188);
static_assert(offsetof(RawDevControlColorConv, Cdl) == 192);
static_assert(offsetof(RawDevControlColorConv, Flag232) == 232);
static_assert(offsetof(RawDevControlColorConv, Flag312) == 312);
static_assert(offsetof(RawDevControlColorConv, ToneCurve) == 320);
static_assert(offsetof(RawDevControlColorConv, RangeLower) == 344);
static_assert(offsetof(RawDevControlColorConv, RangeUpper) == 348);
static_assert(offsetof(RawDevControlColorConv, Flag352) == 352);

// Three planes; an input uses only the first.
struct RawDevBuffer {
    uint8_t* Data[3];
    uint32_t Size[3];
};

// Results.
constexpr int32_t kNoGPU = -1;        // a GPU was asked for and the device is none or not a GPU
constexpr int32_t kBadRecord = -2;    // an unknown resolution code, no tone curve
constexpr int32_t kBadDevice = -3;    // the device cannot be queried
constexpr int32_t kNotReady = -4;     // process before initialize
constexpr int32_t kBadFrame = -5;     // not a frame of the writer below
constexpr int32_t kBadOutput = -6;    // a plane is not the developed size
constexpr int32_t kBadSize = -7;      // the resolution code does not serve the picture's width

// The divisor of a resolution code for a picture of `width`; 0 when the pair is not served.
uint32_t Divisor(uint32_t resolutionCode, uint32_t width);
// Entries of the tone curve a colour-conversion record points at.
constexpr size_t kToneCurveEntries = 65536;
// A checksum of the settings that shape a developed picture: every field of both records but the
// device, UseGPU and padding, and the tone curve's values.
uint32_t SettingsChecksum(const RawDevControl3& control, const RawDevControlColorConv& colour);
// The seed of a frame's picture: `size` bytes of the frame as handed in, after the settings' checksum.
uint32_t FrameSeed(const uint8_t* frame, size_t size, uint32_t settings);
// The stand-in's developed sample.
uint16_t PlaneSample(uint32_t seed, int plane, uint32_t x, uint32_t y);
// A compressed frame of the stand-in: the header, then `payload` bytes.
constexpr size_t kFrameHeaderSize = 16;
std::vector<uint8_t> MakeFrame(uint32_t number, uint32_t width, uint32_t height, size_t payload);

class OrvaneRawDevInternal {
public:
    OrvaneRawDevInternal();
    OrvaneRawDevInternal(const OrvaneRawDevInternal&) = delete;
    OrvaneRawDevInternal& operator=(const OrvaneRawDevInternal&) = delete;
    ~OrvaneRawDevInternal();

    bool isInitialized() const;
    int32_t initialize(const RawDevControl3* control, const RawDevControlColorConv* colour);
    int32_t process(RawDevBuffer* in, RawDevBuffer* out);
    void deinitialize();

    // The records of the last successful initialize, and every initialize call's UseGPU.
    const RawDevControl3& Control() const { return m_Control; }
    const RawDevControlColorConv& ColorConv() const { return m_ColorConv; }
    const std::vector<uint8_t>& Attempts() const { return m_Attempts; }
    // The type of the device developed on (CL_DEVICE_TYPE_*), 0 for none.
    cl_device_type DeviceType() const { return m_DeviceType; }

private:
    bool m_Initialized = false;
    RawDevControl3 m_Control{};
    RawDevControlColorConv m_ColorConv{};
    std::vector<uint8_t> m_Attempts;
    cl_device_type m_DeviceType = 0;
    uint32_t m_Settings = 0;  // SettingsChecksum of the records kept
};

}  // namespace orvane_raw_dev
