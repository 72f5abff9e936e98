// Writing parameter sets: an RBSP bit writer with Exp-Golomb codes, scaling lists as delta_scale
// runs, and a NAL unit with start code and emulation prevention. Shared by both encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int32_t SEIdata_NotWatchStreamSize(uint8_t* destination, const uint8_t* source, int32_t length);

namespace kelvar {

class BitWriter {
public:
    void Bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1);
    }
    void Bit(uint32_t bit) {
        current_ = static_cast<uint8_t>((current_ << 1) | bit);
        if (++used_ == 8) {
            bytes_.push_back(current_);
            current_ = 0;
            used_ = 0;
        }
    }
    void Ue(uint32_t value) {
        const uint32_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        Bits(0, length);
        Bits(code, length + 1);
    }
    void Se(int32_t value) { Ue(value > 0 ? 2 * static_cast<uint32_t>(value) - 1 : 2 * static_cast<uint32_t>(-value)); }
    // rbsp_trailing_bits
    std::vector<uint8_t> Finish() {
        Bit(1);
        while (used_ != 0) Bit(0);
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    uint8_t current_ = 0;
    int used_ = 0;
};

// A list of `size` weights in scan order, each as the delta from the previous one (mod 256).
inline void ScalingList(BitWriter& w, const uint8_t* list, int size) {
    int last = 8;
    for (int i = 0; i < size; ++i) {
        int delta = (list[i] - last + 256) % 256;
        if (delta > 127) delta -= 256;
        w.Se(delta);
        last = list[i];
    }
}

// Start code, NAL header and the RBSP with emulation prevention; answers the bytes written.
inline size_t WriteNal(uint8_t* out, uint8_t header, const std::vector<uint8_t>& rbsp) {
    size_t n = 0;
    for (uint8_t b : {0, 0, 0, 1}) out[n++] = b;
    out[n++] = header;
    n += static_cast<size_t>(SEIdata_NotWatchStreamSize(out + n, rbsp.data(), static_cast<int32_t>(rbsp.size())));
    return n;
}

}  // namespace kelvar
