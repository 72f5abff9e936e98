// The compressed frame that the encoder stand-in writes and the decoder stand-in reads: an 18-byte
// header (magic "RDM1", kind, stored width and height, frame number, checksum of the samples), then
// the picture sampled at every fourth pixel of every fourth line, three 16-bit words a sample
// (Cb, Y, Cr for kind 1; R, G, B for kind 2). All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane_halden_stand_in {

constexpr uint8_t kMagic[4] = {'R', 'D', 'M', '1'};
constexpr size_t kHeaderSize = 18;
constexpr uint16_t kKindYCbCr422 = 1;  // 16-bit words Cb, Y, Cr, Y for each two pixels
constexpr uint16_t kKindRGB444 = 2;    // 16-bit words R, G, B for each pixel

struct FrameHeader {
    uint16_t kind = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t frameNumber = 0;
    uint32_t checksum = 0;
};

inline size_t SampleCount(uint16_t width, uint16_t height) {
    return size_t((width + 3u) / 4u) * size_t((height + 3u) / 4u);
}
inline size_t PayloadSize(uint16_t width, uint16_t height) { return SampleCount(width, height) * 6; }

// FNV-1a over the sample bytes.
inline uint32_t Checksum(const uint8_t* bytes, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 16777619u;
    }
    return hash;
}

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline void WriteHeader(uint8_t* out, const FrameHeader& header) {
    for (int i = 0; i < 4; ++i) out[i] = kMagic[i];
    Put16(out + 4, header.kind);
    Put16(out + 6, header.width);
    Put16(out + 8, header.height);
    Put32(out + 10, header.frameNumber);
    Put32(out + 14, header.checksum);
}

// Reads and checks a frame of `size` bytes: magic, a known kind, a non-empty picture, all samples
// present and their checksum. False for anything else.
inline bool ReadFrame(const uint8_t* data, size_t size, FrameHeader* header) {
    if (data == nullptr || size < kHeaderSize) return false;
    for (int i = 0; i < 4; ++i) {
        if (data[i] != kMagic[i]) return false;
    }
    header->kind = Get16(data + 4);
    header->width = Get16(data + 6);
    header->height = Get16(data + 8);
    header->frameNumber = Get32(data + 10);
    header->checksum = Get32(data + 14);
    if (header->kind != kKindYCbCr422 && header->kind != kKindRGB444) return false;
    if (header->width == 0 || header->height == 0) return false;
    const size_t payload = PayloadSize(header->width, header->height);
    if (size - kHeaderSize < payload) return false;
    return Checksum(data + kHeaderSize, payload) == header->checksum;
}

}  // namespace orvane_halden_stand_in
