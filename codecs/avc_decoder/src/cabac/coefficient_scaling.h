// Scaling of parsed coefficient levels (8.5.12.1, 8.5.10, 8.5.11.2), shared by both entropy modes.
#pragma once

#include <cstdint>

namespace avcu_scaling {

// Conforming coefficients stay far inside this; damaged ones are held here so that the transforms'
// 32-bit sums cannot overflow.
constexpr int64_t kCoefficientLimit = int64_t{1} << 20;

inline int32_t Clamp(int64_t value) {
    return static_cast<int32_t>(value < -kCoefficientLimit ? -kCoefficientLimit
                                                          : (value > kCoefficientLimit ? kCoefficientLimit : value));
}

// Rounding and shifts of a 4x4 block (rule for qP < 24 / >= 24) and of an 8x8 block (qP < 36 / >= 36).
struct Scaling {
    int32_t rounding;
    int32_t right_shift;
    int32_t left_shift;
};

inline Scaling Scaling4x4(int32_t qp) {
    if (qp < 24) return {1 << (3 - qp / 6), 4 - qp / 6, 0};
    return {0, 0, qp / 6 - 4};
}

inline Scaling Scaling8x8(int32_t qp) {
    if (qp < 36) return {1 << (5 - qp / 6), 6 - qp / 6, 0};
    return {0, 0, qp / 6 - 6};
}

inline int32_t Scale(int32_t level, int32_t factor, const Scaling& s) {
    const int64_t product = static_cast<int64_t>(level) * factor;
    return Clamp(((product + s.rounding) >> s.right_shift) * (int64_t{1} << s.left_shift));
}

// DC scaling of Intra_16x16 luma and 4:2:2 chroma (qP >= 36: left shift; else rounded right shift).
inline int32_t ScaleDc(int32_t f, int32_t factor, int32_t qp) {
    const int64_t product = static_cast<int64_t>(f) * factor;
    return Clamp(qp >= 36 ? product * (int64_t{1} << (qp / 6 - 6)) : (product + (int64_t{1} << (5 - qp / 6))) >> (6 - qp / 6));
}

}  // namespace avcu_scaling
