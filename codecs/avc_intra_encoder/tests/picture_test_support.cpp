// Pictures for the conversion tests: see picture_test_support.h.
#include "picture_test_support.h"

#include <cstring>

#include "cpu/cpu.h"

namespace kelvar_test {

// Makes random 4:2:2 pictures, packs them into the source layouts the conversions read and gives
// kernels aligned memory to work on. Planes hold one int per sample, and the packers walk them in
// pairs of pixels that share one Cb and one Cr, so widths must be even. SliceBench borrows the
// first slice record of an open encoder and points it at its own picture area, so that a kernel
// can be run band by band on the calling thread.
Planes RandomPlanes(int width, int height, uint32_t seed) {
    std::mt19937 rng(seed);
    Planes p;
    p.width = width;
    p.height = height;
    auto value = [&] {
        // One draw serves twice: the low four bits pick the case and the bits from 8 up give the
        // value, so one sample in eight or so is an extreme.
        const uint32_t r = rng();
        switch (r % 16) {
        case 0: return static_cast<int>((r >> 8) % 4);
        case 1: return 1020 + static_cast<int>((r >> 8) % 4);
        default: return static_cast<int>((r >> 8) % 1024);
        }
    };
    const size_t n = static_cast<size_t>(width) * height;
    p.y.resize(n);
    p.cb.resize(n / 2);
    p.cr.resize(n / 2);
    for (auto& v : p.y) v = value();
    for (auto& v : p.cb) v = value();
    for (auto& v : p.cr) v = value();
    return p;
}

std::vector<uint8_t> PackV210(const Planes& p) {
    // Rows are padded to whole groups of 48 pixels in 128 bytes: 1920 pixels take 5120 bytes, and
    // 1280 take 27 groups or 3456 bytes.
    const size_t rowBytes = static_cast<size_t>((p.width + 47) / 48) * 128;
    std::vector<uint8_t> out(rowBytes * p.height, 0);
    for (int row = 0; row < p.height; ++row) {
        std::vector<uint32_t> stream;  // UYVY component order
        for (int pair = 0; pair < p.width / 2; ++pair) {
            const size_t c = static_cast<size_t>(row) * p.width / 2 + pair, y = static_cast<size_t>(row) * p.width + 2 * pair;
            stream.insert(stream.end(), {static_cast<uint32_t>(p.cb[c]), static_cast<uint32_t>(p.y[y]),
                                         static_cast<uint32_t>(p.cr[c]), static_cast<uint32_t>(p.y[y + 1])});
        }
        while (stream.size() % 3) stream.push_back(0);
        for (size_t w = 0; w < stream.size() / 3; ++w) {
            // Three 10-bit components per word, the first in the lowest bits; the top two bits
            // stay zero.
            const uint32_t word = stream[3 * w] | (stream[3 * w + 1] << 10) | (stream[3 * w + 2] << 20);
            std::memcpy(out.data() + rowBytes * row + 4 * w, &word, 4);
        }
    }
    return out;
}

namespace {
template <typename Put>
void PackPairs(const Planes& p, bool lumaFirst, Put put) {
    // The pairs run through the whole plane without regard to rows, so the packed rows carry no
    // padding.
    for (size_t pair = 0; pair < p.y.size() / 2; ++pair) {
        const int y0 = p.y[2 * pair], y1 = p.y[2 * pair + 1], cb = p.cb[pair], cr = p.cr[pair];
        if (lumaFirst) {
            put(y0), put(cb), put(y1), put(cr);
        } else {
            put(cb), put(y0), put(cr), put(y1);
        }
    }
}
}  // namespace

std::vector<uint8_t> Pack16(const Planes& p, bool lumaFirst) {
    std::vector<uint8_t> out;
    PackPairs(p, lumaFirst, [&](int v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    });
    return out;
}

std::vector<uint8_t> Pack8(const Planes& p, bool lumaFirst) {
    std::vector<uint8_t> out;
    PackPairs(p, lumaFirst, [&](int v) { out.push_back(static_cast<uint8_t>(v)); });
    return out;
}

// Delegating first zeroes the 64 bytes after the copy, so reads past the end find fixed values.
Aligned::Aligned(const std::vector<uint8_t>& bytes) : Aligned(bytes.size(), 0) {
    std::memcpy(data, bytes.data(), bytes.size());
}

// size leaves out the 64 extra bytes, so PictureSamples counts just what was asked for.
Aligned::Aligned(size_t bytes, uint8_t fill) : data(static_cast<uint8_t*>(cpu_aligned_alloc(bytes + 64, 16))), size(bytes) {
    std::memset(data, fill, bytes + 64);
}

Aligned::~Aligned() { cpu_aligned_free(data); }

SliceBench::SliceBench(int32_t typeCode, uint8_t fill) : encoder(AVCIntraOpenEncoderLib(typeCode, 1)) {
    slice = encoder->pool.slices[0];
    picture = std::make_unique<Aligned>(kelvar::PictureAreaBytes(encoder->info), fill);
    // The record only borrows this memory; the bench owns it.
    slice->picture = reinterpret_cast<uint16_t*>(picture->data);
}

// The encoder closes in the destructor's body, before the picture member is freed, so the slice's
// pointer stays valid throughout the close.
SliceBench::~SliceBench() { AVCIntraCloseEncoderLib(encoder); }

void SliceBench::Bands(EncConvertFn kernel, int n, int fullWidth) {
    for (int k = 0; k < n; ++k) kernel(slice, k, n, fullWidth);
}

void SliceBench::Bands(EncScaleFn kernel, int n) {
    for (int k = 0; k < n; ++k) kernel(slice, k, n);
}

}  // namespace kelvar_test
