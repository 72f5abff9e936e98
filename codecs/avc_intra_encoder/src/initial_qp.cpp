// The starting QP of a picture from its analysis statistics: the bits per sample QP, smoothed and
// interpolated, meet 95 % of the payload budget; CABAC classes also keep their bins under the
// class's bin budget; low QPs and pictures whose statistics look unreliable (bits gathered in one
// band or at the top, or hardly falling with the QP) start higher.
#include <algorithm>
#include <cstring>

#include "analysis_pass.h"
#include "enc_records.h"

namespace {

const int8_t kModifiedQp[12] = {3, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12};

struct Walk {
    int q, cur, prev;
};

// From the top of the list downward while the interpolated value stays below `target`.
Walk WalkDown(const int* values, const int8_t* list, int count, int target) {
    int idx = count - 1, q = list[count - 1], cur = values[count - 1], prev = cur;
    for (int steps = 0; idx > 0 && cur < target && steps < list[count - 1] - list[0]; ++steps) {
        prev = cur;
        --q;
        if (q == list[idx - 1]) {
            --idx;
            cur = values[idx];
        } else {
            cur = values[idx] + (values[idx - 1] - values[idx]) * (list[idx] - q) / (list[idx] - list[idx - 1]);
        }
    }
    return {q, cur, prev};
}

int BinBudget(int formatCode) {
    switch (formatCode) {
    case 1:
    case 3: return 313153;
    case 2:
    case 4: return 363955;
    case 8: return 151476;
    default: return 176877;
    }
}

}  // namespace

int32_t pass1_calc_intial_qp(EncFrame* frame) {
    auto* bits = reinterpret_cast<int32_t*>(frame->workArea);
    auto* binStats = reinterpret_cast<int32_t*>(frame->cabacWorkArea);
    const bool cabac = frame->is420 != 0;
    const int8_t* list = cabac ? pass1_qp_map_CABAC : pass1_qp_map_CAVLC;
    const int count = cabac ? 9 : 12, n = frame->mbsPerFrame;

    int p[12], q[12];
    for (int k = 0; k < count; ++k) {
        p[k] = q[k] = 0;
        for (int s = 0; s < 10; ++s) {
            p[k] += bits[20 + 12 * s + k];
            q[k] += binStats[20 + 12 * s + k];
        }
    }
    // Header allowance: 20 bits (and 4 bins) a macroblock.
    int band[20];
    const int u = cabac ? n / 180 : n / 240;
    for (int j = 0; j < 20; ++j) band[j] = bits[j] + (cabac ? 180 : 240) * u;
    for (int k = 0; k < count; ++k) {
        p[k] += 400 * u;
        q[k] += 80 * u;
    }
    const int target = static_cast<int>(static_cast<int64_t>(frame->pictureBudget) * 760 / (cabac ? 900 : 1200));

    int smoothed[12];
    for (int i = 0; i < count; ++i)
        smoothed[i] = (p[std::max(i - 1, 0)] + 2 * p[i] + p[std::min(i + 1, count - 1)] + 2) >> 2;
    std::memcpy(p, smoothed, sizeof(p));

    float total = 0;
    for (int j = 0; j < 20; ++j) total += static_cast<float>(band[j]);
    bool concentrated = false;
    float head = 0;
    for (int j = 0; j < 20; ++j) {
        const float share = static_cast<float>(band[j]) / total;
        concentrated = concentrated || share >= 0.33f;
        if (j < 18) head += share;
    }
    const bool tailEmpty = head >= 0.95f;

    const Walk w = WalkDown(p, list, count, target);
    int qp;
    if (w.cur < target || cabac) {
        qp = w.q;
    } else {
        qp = w.prev <= target && w.cur - target < target - w.prev ? w.q : w.q + 1;
    }
    qp = std::clamp(qp, -12, 51);
    if (cabac) {
        const int budget = BinBudget(frame->formatByte);
        const Walk b = WalkDown(q, list, count, budget);
        int qb = b.q;
        if (b.cur >= budget && (b.prev > budget || b.cur - budget >= budget - b.prev)) ++qb;
        qp = std::max(qp, std::clamp(qb, -12, 51));
        std::memset(frame->cabacWorkArea, 0, sizeof(frame->cabacWorkArea));
    }
    qp = std::max(qp, 0);

    // How fast the bits fall above the chosen QP.
    int i = 0;
    while (i < count && list[i] <= qp) ++i;
    const int i0 = i - 1;
    bool noDrop = qp == 51, flat = false;
    if (!noDrop) {
        for (int j = 1;; ++j) {
            if (i0 + j >= count) {
                noDrop = true;
                break;
            }
            const float d = static_cast<float>(100.0 * (p[i0] - p[i0 + j]) / p[i0]);
            if (d > 0) {
                flat = d / static_cast<float>(list[i0 + j] - list[i0]) < 3.0f;
                break;
            }
        }
    }
    std::memset(frame->workArea, 0, sizeof(frame->workArea));

    if (concentrated || noDrop || tailEmpty || flat) {
        qp += 3;
    } else if (qp < 12) {
        qp = kModifiedQp[qp];
    }
    return std::clamp(qp, 0, 51);
}
