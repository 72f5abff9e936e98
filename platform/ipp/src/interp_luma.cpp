// Luma block interpolation: the standard's six-tap half samples and averaged quarter samples.
//
// The reference samples the block needs (with a two- and three-sample margin for the filter) are
// first gathered into a small window with clamped coordinates; everything after that reads the
// window only, so any vector is safe.
#include <algorithm>
#include <cstdint>

#include "interp_common.h"
#include "ipp/ipp_interp.h"

namespace {

constexpr int kMaxBlock = 16;
constexpr int kWindow = kMaxBlock + 5;

inline int Tap(int e, int f, int g, int h, int i, int j) { return e - 5 * f + 20 * g + 20 * h - 5 * i + j; }

struct LumaPlanes {
    int max;
    int width;
    int height;
    // Window of reference samples: sample (x, y) of the block at win[y + 2][x + 2].
    int win[kWindow][kWindow];
    // Horizontal intermediates b1 for rows -2 .. height + 2 (row r at hb[r + 2]), columns 0 .. width - 1.
    int hb[kWindow][kMaxBlock];
    // Clipped half samples: b (right of G), h (below G), j (centre), for the block's positions;
    // b and h with one extra row / column for s and m.
    int b[kMaxBlock + 1][kMaxBlock];
    int h[kMaxBlock][kMaxBlock + 1];
    int j[kMaxBlock][kMaxBlock];
};

void Gather(const InterpolationRequest16u& r, int64_t x0, int64_t y0, LumaPlanes* p) {
    const int cols = p->width + 5;
    const int rows = p->height + 5;
    for (int y = 0; y < rows; ++y) {
        const uint16_t* row = r.src[0] + static_cast<int64_t>(ipp_interp::Clamp(y0 + y - 2, r.frame_height)) * r.src_step;
        for (int x = 0; x < cols; ++x) p->win[y][x] = row[ipp_interp::Clamp(x0 + x - 2, r.frame_width)];
    }
}

int Clip(int v, int max) { return v < 0 ? 0 : (v > max ? max : v); }

// The half-sample planes a fractional position reads (index fy * 4 + fx): b (and the horizontal
// intermediates) for positions in the b row or averaged with b, h for those with h, j for those
// with j. Whole-sample positions need none.
constexpr uint16_t kNeedsB = 0b1110'0000'1110'1110;   // a b c e f g p q r
constexpr uint16_t kNeedsH = 0b1011'1011'1011'0000;   // d e g h i k n p r
constexpr uint16_t kNeedsJ = 0b0100'1110'0100'0000;   // f i j k q

void HalfSamples(LumaPlanes* p, int position) {
    const int w = p->width;
    const int hgt = p->height;
    const bool need_b = (kNeedsB >> position) & 1;
    const bool need_h = (kNeedsH >> position) & 1;
    const bool need_j = (kNeedsJ >> position) & 1;
    if (need_b || need_j) {
        for (int y = 0; y < hgt + 5; ++y) {
            const int* s = p->win[y];
            for (int x = 0; x < w; ++x) p->hb[y][x] = Tap(s[x], s[x + 1], s[x + 2], s[x + 3], s[x + 4], s[x + 5]);
        }
    }
    if (need_b) {
        for (int y = 0; y <= hgt; ++y) {
            for (int x = 0; x < w; ++x) p->b[y][x] = Clip((p->hb[y + 2][x] + 16) >> 5, p->max);
        }
    }
    if (need_h) {
        for (int y = 0; y < hgt; ++y) {
            for (int x = 0; x <= w; ++x) {
                const int c = x + 2;
                const int v = Tap(p->win[y][c], p->win[y + 1][c], p->win[y + 2][c], p->win[y + 3][c],
                                  p->win[y + 4][c], p->win[y + 5][c]);
                p->h[y][x] = Clip((v + 16) >> 5, p->max);
            }
        }
    }
    if (need_j) {
        for (int y = 0; y < hgt; ++y) {
            for (int x = 0; x < w; ++x) {
                const int v = Tap(p->hb[y][x], p->hb[y + 1][x], p->hb[y + 2][x], p->hb[y + 3][x], p->hb[y + 4][x],
                                  p->hb[y + 5][x]);
                p->j[y][x] = Clip((v + 512) >> 10, p->max);
            }
        }
    }
}

inline int Avg(int a, int b) { return (a + b + 1) >> 1; }

// The sample at fractional position (fx, fy) of block position (x, y).
int Sample(const LumaPlanes& p, int fx, int fy, int x, int y) {
    const int G = p.win[y + 2][x + 2];
    switch (fy * 4 + fx) {
        case 0: return G;
        case 1: return Avg(G, p.b[y][x]);                  // a
        case 2: return p.b[y][x];                          // b
        case 3: return Avg(p.win[y + 2][x + 3], p.b[y][x]);  // c
        case 4: return Avg(G, p.h[y][x]);                  // d
        case 5: return Avg(p.b[y][x], p.h[y][x]);          // e
        case 6: return Avg(p.b[y][x], p.j[y][x]);          // f
        case 7: return Avg(p.b[y][x], p.h[y][x + 1]);      // g
        case 8: return p.h[y][x];                          // h
        case 9: return Avg(p.h[y][x], p.j[y][x]);          // i
        case 10: return p.j[y][x];                         // j
        case 11: return Avg(p.j[y][x], p.h[y][x + 1]);     // k
        case 12: return Avg(p.win[y + 3][x + 2], p.h[y][x]);  // n
        case 13: return Avg(p.h[y][x], p.b[y + 1][x]);     // p
        case 14: return Avg(p.j[y][x], p.b[y + 1][x]);     // q
        default: return Avg(p.h[y][x + 1], p.b[y + 1][x]);  // r
    }
}

}  // namespace

int ippiInterpolateLumaBlock_H264_16u_P1R(const InterpolationRequest16u* request) {
    if (request == nullptr || request->src[0] == nullptr || request->dst[0] == nullptr) return kIppInterpNullPointer;
    const InterpolationRequest16u& r = *request;
    if (!ipp_interp::ValidLumaSize(r.block_width) || !ipp_interp::ValidLumaSize(r.block_height) || r.frame_width <= 0 ||
        r.frame_height <= 0) {
        return kIppInterpBadSize;
    }
    if (r.bit_depth < 8 || r.bit_depth > 14) return kIppInterpBadBitDepth;
    LumaPlanes p;
    p.max = (1 << r.bit_depth) - 1;
    p.width = r.block_width;
    p.height = r.block_height;
    const int fx = r.mv_x & 3;
    const int fy = r.mv_y & 3;
    Gather(r, static_cast<int64_t>(r.block_x) + (r.mv_x >> 2), static_cast<int64_t>(r.block_y) + (r.mv_y >> 2), &p);
    uint16_t* dst = r.dst[0];
    if (fx == 0 && fy == 0) {
        // Full samples are copied unclipped, as the reference holds them.
        for (int y = 0; y < p.height; ++y, dst += r.dst_step) {
            for (int x = 0; x < p.width; ++x) dst[x] = static_cast<uint16_t>(p.win[y + 2][x + 2]);
        }
        return kIppInterpOk;
    }
    HalfSamples(&p, fy * 4 + fx);
    for (int y = 0; y < p.height; ++y, dst += r.dst_step) {
        for (int x = 0; x < p.width; ++x) dst[x] = static_cast<uint16_t>(Sample(p, fx, fy, x, y));
    }
    return kIppInterpOk;
}
