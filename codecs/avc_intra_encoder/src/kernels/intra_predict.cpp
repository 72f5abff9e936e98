// Plain forms of the coding pass's intra predictors.
#include <algorithm>
#include <cstring>

#include "kernels/intra_predict_kernels.h"

namespace {

// p' of the standard from a LumaEdge: P(x, -1), P(-1, y), P(-1, -1).
struct Ref {
    const uint16_t* e;
    int operator()(int x, int y) const {
        if (y == -1) return x == -1 ? e[15] : e[16 + x];
        return e[14 - y];
    }
};

inline int Tap3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }
inline int Tap2(int a, int b) { return (a + b + 1) >> 1; }

template <typename F>
void Each(uint16_t* block, F f) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) block[32 * y + x] = static_cast<uint16_t>(f(x, y));
}

void Vertical(uint16_t* b, const uint16_t* e) { Each(b, [&](int x, int) { return Ref{e}(x, -1); }); }
void Horizontal(uint16_t* b, const uint16_t* e) { Each(b, [&](int, int y) { return Ref{e}(-1, y); }); }

int SumTop(const uint16_t* e) {
    int s = 0;
    for (int x = 0; x < 8; ++x) s += e[16 + x];
    return s;
}
int SumLeft(const uint16_t* e) {
    int s = 0;
    for (int k = 7; k <= 14; ++k) s += e[k];
    return s;
}

void Dc(uint16_t* b, const uint16_t* e) {
    const int v = (SumTop(e) + SumLeft(e) + 8) >> 4;
    Each(b, [&](int, int) { return v; });
}
void DcTop(uint16_t* b, const uint16_t* e) {
    const int v = (SumTop(e) + 4) >> 3;
    Each(b, [&](int, int) { return v; });
}
void DcLeft(uint16_t* b, const uint16_t* e) {
    const int v = (SumLeft(e) + 4) >> 3;
    Each(b, [&](int, int) { return v; });
}
void Dc512(uint16_t* b, const uint16_t*) {
    Each(b, [](int, int) { return 512; });
}

void DiagonalDownLeft(uint16_t* b, const uint16_t* e) {
    const Ref p{e};
    Each(b, [&](int x, int y) {
        if (x == 7 && y == 7) return (p(14, -1) + 3 * p(15, -1) + 2) >> 2;
        return Tap3(p(x + y, -1), p(x + y + 1, -1), p(x + y + 2, -1));
    });
}

void DiagonalDownRight(uint16_t* b, const uint16_t* e) {
    const Ref p{e};
    Each(b, [&](int x, int y) {
        if (x > y) return Tap3(p(x - y - 2, -1), p(x - y - 1, -1), p(x - y, -1));
        if (x < y) return Tap3(p(-1, y - x - 2), p(-1, y - x - 1), p(-1, y - x));
        return Tap3(p(0, -1), p(-1, -1), p(-1, 0));
    });
}

void VerticalRight(uint16_t* b, const uint16_t* e) {
    const Ref p{e};
    Each(b, [&](int x, int y) {
        const int z = 2 * x - y, s = x - (y >> 1);
        if (z >= 0 && (z & 1) == 0) return Tap2(p(s - 1, -1), p(s, -1));
        if (z >= 0) return Tap3(p(s - 2, -1), p(s - 1, -1), p(s, -1));
        if (z == -1) return Tap3(p(-1, 0), p(-1, -1), p(0, -1));
        return Tap3(p(-1, y - 2 * x - 1), p(-1, y - 2 * x - 2), p(-1, y - 2 * x - 3));
    });
}

void HorizontalDown(uint16_t* b, const uint16_t* e) {
    const Ref p{e};
    Each(b, [&](int x, int y) {
        const int z = 2 * y - x, s = y - (x >> 1);
        if (z >= 0 && (z & 1) == 0) return Tap2(p(-1, s - 1), p(-1, s));
        if (z >= 0) return Tap3(p(-1, s - 2), p(-1, s - 1), p(-1, s));
        if (z == -1) return Tap3(p(-1, 0), p(-1, -1), p(0, -1));
        return Tap3(p(x - 2 * y - 1, -1), p(x - 2 * y - 2, -1), p(x - 2 * y - 3, -1));
    });
}

void VerticalLeft(uint16_t* b, const uint16_t* e) {
    const Ref p{e};
    Each(b, [&](int x, int y) {
        const int s = x + (y >> 1);
        if ((y & 1) == 0) return Tap2(p(s, -1), p(s + 1, -1));
        return Tap3(p(s, -1), p(s + 1, -1), p(s + 2, -1));
    });
}

void HorizontalUp(uint16_t* b, const uint16_t* e) {
    const Ref p{e};
    Each(b, [&](int x, int y) {
        const int z = x + 2 * y, s = y + (x >> 1);
        if (z > 13) return p(-1, 7);
        if (z == 13) return (p(-1, 6) + 3 * p(-1, 7) + 2) >> 2;
        if ((z & 1) == 0) return Tap2(p(-1, s), p(-1, s + 1));
        return Tap3(p(-1, s), p(-1, s + 1), p(-1, s + 2));
    });
}

// Chroma, one component of height h into rows of 8.
template <int H>
void ChromaDcBlocks(uint16_t* d, const uint16_t* e, int slot) {
    for (int yo = 0; yo < H; yo += 4) {
        for (int xo = 0; xo < 8; xo += 4) {
            int st = 0, sl = 0;
            for (int k = 0; k < 4; ++k) st += e[xo + k], sl += e[8 + yo + k];
            int v;
            if (slot == 6) {
                v = 512;
            } else if (slot == 4) {
                v = (st + 2) >> 2;
            } else if (slot == 5) {
                v = (sl + 2) >> 2;
            } else if ((xo == 0) == (yo == 0)) {
                v = (st + sl + 4) >> 3;
            } else {
                v = xo > 0 ? (st + 2) >> 2 : (sl + 2) >> 2;
            }
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) d[8 * (yo + y) + xo + x] = static_cast<uint16_t>(v);
        }
    }
}

template <int H>
void ChromaComponent(uint16_t* d, const uint16_t* e, int slot) {
    switch (slot) {
        case 1:
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < 8; ++x) d[8 * y + x] = e[8 + y];
            return;
        case 2:
            for (int y = 0; y < H; ++y) std::memcpy(d + 8 * y, e, 8 * sizeof(uint16_t));
            return;
        case 3: {
            constexpr int yCF = H == 16 ? 4 : 0;
            const int a = 16 * (e[8 + H - 1] + e[7]);
            int hs = 0, vs = 0;
            for (int i = 0; i < 4; ++i) hs += (i + 1) * (e[4 + i] - e[2 - i]);  // e[-1] is p[-1,-1]
            for (int i = 0; i <= 3 + yCF; ++i) {
                const int upper = 2 + yCF - i;
                vs += (i + 1) * (e[8 + 4 + yCF + i] - (upper >= 0 ? e[8 + upper] : e[-1]));
            }
            const int b = (34 * hs + 32) >> 6;
            const int c = ((H == 16 ? 5 : 34) * vs + 32) >> 6;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < 8; ++x)
                    d[8 * y + x] = static_cast<uint16_t>(std::clamp((a + b * (x - 3) + c * (y - 3 - yCF) + 16) >> 5, 0, 1023));
            return;
        }
        default: ChromaDcBlocks<H>(d, e, slot);
    }
}

template <int H, int Slot>
void Chroma(uint16_t* destination, const uint16_t* edgeCb, const uint16_t* edgeCr) {
    ChromaComponent<H>(destination, edgeCb, Slot);
    ChromaComponent<H>(destination + 8 * H, edgeCr, Slot);
}

}  // namespace

const LumaPredictFn kPass2Predict8x8C[12] = {Vertical,     Horizontal,
                                             Dc,           DiagonalDownLeft,
                                             DiagonalDownRight, VerticalRight,
                                             HorizontalDown, VerticalLeft,
                                             HorizontalUp, DcTop,
                                             DcLeft,       Dc512};

const ChromaPredictFn kPass2PredictC420C[7] = {Chroma<8, 0>, Chroma<8, 1>, Chroma<8, 2>, Chroma<8, 3>,
                                               Chroma<8, 4>, Chroma<8, 5>, Chroma<8, 6>};
const ChromaPredictFn kPass2PredictC422C[7] = {Chroma<16, 0>, Chroma<16, 1>, Chroma<16, 2>, Chroma<16, 3>,
                                               Chroma<16, 4>, Chroma<16, 5>, Chroma<16, 6>};

void FilterLumaEdge8x8(const uint16_t* block, int32_t flags, uint16_t* edge) {
    int top[16], left[8];
    const uint16_t* above = block - 32;
    const int corner = above[-1];
    for (int x = 0; x < 16; ++x) top[x] = above[x];
    for (int y = 0; y < 8; ++y) left[y] = block[32 * y - 1];
    if ((flags & kLumaAbove) && !(flags & kLumaTopRight))
        for (int x = 8; x < 16; ++x) top[x] = top[7];
    const bool noCorner = !(flags & kLumaTopLeft);
    int filteredTop[16], filteredLeft[8];
    filteredTop[0] = (flags & kLumaAbove) && noCorner ? (3 * top[0] + top[1] + 2) >> 2 : Tap3(corner, top[0], top[1]);
    for (int x = 1; x < 15; ++x) filteredTop[x] = Tap3(top[x - 1], top[x], top[x + 1]);
    filteredTop[15] = (top[14] + 3 * top[15] + 2) >> 2;
    filteredLeft[0] = (flags & kLumaLeft) && noCorner ? (3 * left[0] + left[1] + 2) >> 2 : Tap3(corner, left[0], left[1]);
    for (int y = 1; y < 7; ++y) filteredLeft[y] = Tap3(left[y - 1], left[y], left[y + 1]);
    filteredLeft[7] = (left[6] + 3 * left[7] + 2) >> 2;
    // The corner keeps its two-sided form: no permitted mode reads it unless all three neighbours exist.
    const int filteredCorner = Tap3(top[0], corner, left[0]);
    for (int k = 0; k < 5; ++k) edge[k] = 0;
    edge[5] = edge[6] = edge[7] = static_cast<uint16_t>(filteredLeft[7]);
    for (int y = 0; y < 7; ++y) edge[14 - y] = static_cast<uint16_t>(filteredLeft[y]);
    edge[15] = static_cast<uint16_t>(filteredCorner);
    for (int x = 0; x < 16; ++x) edge[16 + x] = static_cast<uint16_t>(filteredTop[x]);
    edge[32] = static_cast<uint16_t>(filteredTop[15]);
}

void pass2_intrapred_luma8x8_C(uint16_t* block, int32_t mode, int32_t flags) {
    uint16_t edge[kLumaEdgeEntries];
    FilterLumaEdge8x8(block, flags, edge);
    int slot = mode;
    if (mode == 2) {
        const bool above = flags & kLumaAbove, left = flags & kLumaLeft;
        slot = above && left ? 2 : above ? 9 : left ? 10 : 11;
    }
    kPass2Predict8x8C[slot](block, edge);
}
