// Pictures for the conversion tests: random planes, their packed source forms, aligned buffers and
// a slice record with a picture area of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "enc_records.h"

namespace kelvar_test {

struct Planes {
    int width = 0, height = 0;
    std::vector<int> y, cb, cr;  // chroma width / 2
};

// Values 0..1023, with the extremes 0..3 and 1020..1023 frequent.
Planes RandomPlanes(int width, int height, uint32_t seed);

std::vector<uint8_t> PackV210(const Planes& p);
// 16-bit little-endian words; lumaFirst: YUY2 order, else UYVY.
std::vector<uint8_t> Pack16(const Planes& p, bool lumaFirst);
// 8-bit values (the planes' values taken modulo 256).
std::vector<uint8_t> Pack8(const Planes& p, bool lumaFirst);

// 16-byte aligned copy of bytes, with room after them.
struct Aligned {
    explicit Aligned(const std::vector<uint8_t>& bytes);
    explicit Aligned(size_t bytes, uint8_t fill);
    ~Aligned();
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
    uint8_t* data;
    size_t size;
};

// An open encoder whose first slice record is used directly, with a picture area of its own.
struct SliceBench {
    SliceBench(int32_t typeCode, uint8_t fill = 0x99);
    ~SliceBench();
    // Runs a conversion kernel over n bands, in band order.
    void Bands(EncConvertFn kernel, int n, int fullWidth);
    void Bands(EncScaleFn kernel, int n);
    uint16_t* Picture() { return picture->data ? reinterpret_cast<uint16_t*>(picture->data) : nullptr; }
    size_t PictureSamples() const { return picture->size / 2; }
    AVCIntraEncoder* encoder;
    EncSlice* slice;
    std::unique_ptr<Aligned> picture;
};

}  // namespace kelvar_test
