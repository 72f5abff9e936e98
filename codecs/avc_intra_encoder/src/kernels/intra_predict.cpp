// Plain forms of the coding pass's intra predictors.
#include <algorithm>
#include <cstring>

#include "enc_records.h"
#include "kernels/intra_predict_kernels.h"

namespace {

// p' of the standard from a LumaEdge: P(x, -1), P(-1, y), P(-1, -1).
struct Ref {
    // Borrowed pointer to the filtered reference line: entries 7..14 hold the left column from
    // bottom to top, 15 the corner and 16..31 the row above with its top-right extension.
    const uint16_t* e;
    int operator()(int x, int y) const {
        // Row -1 must be tested first because x is ignored for the left column: p(-1, -1) is
        // e[15], p(0, -1) is e[16], p(-1, 0) is e[14] and p(-1, 7) is e[7].
        if (y == -1) return x == -1 ? e[15] : e[16 + x];
        return e[14 - y];
    }
};

inline int Tap3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }
inline int Tap2(int a, int b) { return (a + b + 1) >> 1; }

int SumTop(const uint16_t* e) {
    int s = 0;
    for (int x = 0; x < 8; ++x) s += e[16 + x];
    return s;
}
// Starts at entry 7, so the repeats of the bottom left sample in entries 5 and 6 stay out of the
// sum.
int SumLeft(const uint16_t* e) {
    int s = 0;
    for (int k = 7; k <= 14; ++k) s += e[k];
    return s;
}

// The twelve slots over one output form: the coding pass's 16-bit samples in rows of 32, or the
// analysis pass's bytes in rows of 16 (saturated to 0..255, mid-grey 128). Sums stay below 2^15.
template <typename T, int kPitch, int kMid>
struct Luma {
    template <typename F>
    static void Each(T* block, F f) {
        // f runs once per sample and returns int; the clamp to 2 * kMid - 1 gives 0..1023 for
        // 16-bit output and 0..255 for bytes before the narrowing cast.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) block[kPitch * y + x] = static_cast<T>(std::clamp(f(x, y), 0, 2 * kMid - 1));
    }

    static void Vertical(T* b, const uint16_t* e) { Each(b, [&](int x, int) { return Ref{e}(x, -1); }); }
    static void Horizontal(T* b, const uint16_t* e) { Each(b, [&](int, int y) { return Ref{e}(-1, y); }); }

    static void Dc(T* b, const uint16_t* e) {
        const int v = (SumTop(e) + SumLeft(e) + 8) >> 4;
        Each(b, [&](int, int) { return v; });
    }
    static void DcTop(T* b, const uint16_t* e) {
        const int v = (SumTop(e) + 4) >> 3;
        Each(b, [&](int, int) { return v; });
    }
    static void DcLeft(T* b, const uint16_t* e) {
        const int v = (SumLeft(e) + 4) >> 3;
        Each(b, [&](int, int) { return v; });
    }
    static void DcMid(T* b, const uint16_t*) {
        Each(b, [](int, int) { return kMid; });
    }

    static void DiagonalDownLeft(T* b, const uint16_t* e) {
        const Ref p{e};
        Each(b, [&](int x, int y) {
            // The last sample would need p(16, -1), beyond the sixteen above, so p(15, -1) takes
            // that weight as well. At x + y = 13 the plain form still ends exactly at p(15, -1).
            if (x == 7 && y == 7) return (p(14, -1) + 3 * p(15, -1) + 2) >> 2;
            return Tap3(p(x + y, -1), p(x + y + 1, -1), p(x + y + 2, -1));
        });
    }

    static void DiagonalDownRight(T* b, const uint16_t* e) {
        const Ref p{e};
        Each(b, [&](int x, int y) {
            // Distance from the main diagonal picks the reference. At x - y = 1 the first tap is
            // p(-1, -1), so the corner joins the row above without a separate case; the left
            // column below works the same way.
            if (x > y) return Tap3(p(x - y - 2, -1), p(x - y - 1, -1), p(x - y, -1));
            if (x < y) return Tap3(p(-1, y - x - 2), p(-1, y - x - 1), p(-1, y - x));
            return Tap3(p(0, -1), p(-1, -1), p(-1, 0));
        });
    }

    static void VerticalRight(T* b, const uint16_t* e) {
        const Ref p{e};
        Each(b, [&](int x, int y) {
            // z selects the case and s the position along the top. For x = 1, y = 2, z = 0 and s =
            // 0, averaging the corner with p(0, -1); for x = 1, y = 1, z = 1 and s = 1, giving
            // three taps from the corner to p(1, -1). Below -1 the samples come from the left
            // column.
            const int z = 2 * x - y, s = x - (y >> 1);
            if (z >= 0 && (z & 1) == 0) return Tap2(p(s - 1, -1), p(s, -1));
            if (z >= 0) return Tap3(p(s - 2, -1), p(s - 1, -1), p(s, -1));
            if (z == -1) return Tap3(p(-1, 0), p(-1, -1), p(0, -1));
            return Tap3(p(-1, y - 2 * x - 1), p(-1, y - 2 * x - 2), p(-1, y - 2 * x - 3));
        });
    }

    static void HorizontalDown(T* b, const uint16_t* e) {
        const Ref p{e};
        Each(b, [&](int x, int y) {
            // VerticalRight with the axes exchanged: z >= 0 reads the left column, -1 straddles
            // the corner and lower values read the row above. For x = 2, y = 0, z = -2 and the
            // taps are p(1, -1), p(0, -1) and the corner.
            const int z = 2 * y - x, s = y - (x >> 1);
            if (z >= 0 && (z & 1) == 0) return Tap2(p(-1, s - 1), p(-1, s));
            if (z >= 0) return Tap3(p(-1, s - 2), p(-1, s - 1), p(-1, s));
            if (z == -1) return Tap3(p(-1, 0), p(-1, -1), p(0, -1));
            return Tap3(p(x - 2 * y - 1, -1), p(x - 2 * y - 2, -1), p(x - 2 * y - 3, -1));
        });
    }

    static void VerticalLeft(T* b, const uint16_t* e) {
        const Ref p{e};
        Each(b, [&](int x, int y) {
            // The largest s is 7 + 3 = 10, so the furthest read is p(12, -1) and no end case is
            // needed.
            const int s = x + (y >> 1);
            if ((y & 1) == 0) return Tap2(p(s, -1), p(s + 1, -1));
            return Tap3(p(s, -1), p(s + 1, -1), p(s + 2, -1));
        });
    }

    static void HorizontalUp(T* b, const uint16_t* e) {
        const Ref p{e};
        Each(b, [&](int x, int y) {
            // The left column ends at p(-1, 7). z = 12 gives s = 6 and averages samples 6 and 7, z
            // = 13 weights the last sample three times, and larger values have only that sample
            // left to repeat.
            const int z = x + 2 * y, s = y + (x >> 1);
            if (z > 13) return p(-1, 7);
            if (z == 13) return (p(-1, 6) + 3 * p(-1, 7) + 2) >> 2;
            if ((z & 1) == 0) return Tap2(p(-1, s), p(-1, s + 1));
            return Tap3(p(-1, s), p(-1, s + 1), p(-1, s + 2));
        });
    }

    using Fn = void (*)(T*, const uint16_t*);
    // The position is the slot number: 0..8 are the mode numbers themselves, and 9..11 are the DC
    // forms LumaPredictSlot chooses when neighbours are missing.
    static constexpr Fn kSlots[12] = {Vertical,       Horizontal,   Dc,     DiagonalDownLeft, DiagonalDownRight, VerticalRight,
                                      HorizontalDown, VerticalLeft, HorizontalUp, DcTop,            DcLeft,            DcMid};
};

using Luma10 = Luma<uint16_t, 32, 512>;
using Luma8 = Luma<uint8_t, 16, 128>;

// Chroma, one component of height h into rows of 8.
template <int H>
void ChromaDcBlocks(uint16_t* d, const uint16_t* e, int slot) {
    for (int yo = 0; yo < H; yo += 4) {
        for (int xo = 0; xo < 8; xo += 4) {
            int st = 0, sl = 0;
            // Both sums are taken whatever the slot, so all edge entries must be readable; the
            // slot then decides which sums count.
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
            // Moves the vertical centre of the gradient from row 3 to row 7 for sixteen-row
            // components.
            constexpr int yCF = H == 16 ? 4 : 0;
            const ChromaPlane plane = ChromaPlaneOf(e, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < 8; ++x)
                    d[8 * y + x] = static_cast<uint16_t>(
                        std::clamp((plane.a + plane.b * (x - 3) + plane.c * (y - 3 - yCF) + 16) >> 5, 0, 1023));
            return;
        }
        // Slots 0, 4, 5 and 6 are the DC forms: both edges, above only, left only and neither.
        default: ChromaDcBlocks<H>(d, e, slot);
    }
}

template <int H, int Slot>
void Chroma(uint16_t* destination, const uint16_t* edgeCb, const uint16_t* edgeCr) {
    // The components lie back to back in rows of eight, so Cr starts at sample 64 for H = 8 and
    // 128 for H = 16.
    ChromaComponent<H>(destination, edgeCb, Slot);
    ChromaComponent<H>(destination + 8 * H, edgeCr, Slot);
}

}  // namespace

// Expects the row above in e[0..7], the left column from e[8] and the corner at e[-1], so e must
// point one entry into its storage. On a flat edge of value v both gradients are 0 and a is 32 *
// v, which the caller's (a + 16) >> 5 turns back into v.
ChromaPlane ChromaPlaneOf(const uint16_t* e, int rows) {
    const int yCF = rows == 16 ? 4 : 0;
    int hs = 0, vs = 0;
    for (int i = 0; i < 4; ++i) hs += (i + 1) * (e[4 + i] - e[2 - i]);  // e[-1] is p[-1,-1]
    for (int i = 0; i <= 3 + yCF; ++i) {
        // The last step runs off the top of the left column, where upper is -1. It must take the
        // corner from e[-1], since e[7] is the last sample of the row above.
        const int upper = 2 + yCF - i;
        vs += (i + 1) * (e[8 + 4 + yCF + i] - (upper >= 0 ? e[8 + upper] : e[-1]));
    }
    return {16 * (e[8 + rows - 1] + e[7]), (34 * hs + 32) >> 6, ((rows == 16 ? 5 : 34) * vs + 32) >> 6};
}

// Indexed by LumaPredictSlot's result, so the order must stay that of kSlots.
const LumaPredictFn kPass2Predict8x8C[12] = {
    Luma10::kSlots[0], Luma10::kSlots[1], Luma10::kSlots[2], Luma10::kSlots[3], Luma10::kSlots[4],  Luma10::kSlots[5],
    Luma10::kSlots[6], Luma10::kSlots[7], Luma10::kSlots[8], Luma10::kSlots[9], Luma10::kSlots[10], Luma10::kSlots[11]};
const LumaPredict8bitFn kPass1Predict8x8_8bitC[12] = {
    Luma8::kSlots[0], Luma8::kSlots[1], Luma8::kSlots[2], Luma8::kSlots[3], Luma8::kSlots[4],  Luma8::kSlots[5],
    Luma8::kSlots[6], Luma8::kSlots[7], Luma8::kSlots[8], Luma8::kSlots[9], Luma8::kSlots[10], Luma8::kSlots[11]};

const ChromaPredictFn kPass2PredictC420C[7] = {Chroma<8, 0>, Chroma<8, 1>, Chroma<8, 2>, Chroma<8, 3>,
                                               Chroma<8, 4>, Chroma<8, 5>, Chroma<8, 6>};
const ChromaPredictFn kPass2PredictC422C[7] = {Chroma<16, 0>, Chroma<16, 1>, Chroma<16, 2>, Chroma<16, 3>,
                                               Chroma<16, 4>, Chroma<16, 5>, Chroma<16, 6>};

// Reads the neighbours in place around the block, in rows of 32, before any prediction is written.
// The sixteen samples above, the corner and the left column are loaded whatever the flags say, so
// that memory must be readable; flags only change the substitutions.
void FilterLumaEdge8x8(const uint16_t* block, int32_t flags, uint16_t* edge) {
    int top[16], left[8];
    const uint16_t* above = block - 32;
    const int corner = above[-1];
    for (int x = 0; x < 16; ++x) top[x] = above[x];
    for (int y = 0; y < 8; ++y) left[y] = block[32 * y - 1];
    // A missing top-right row is replaced by the last sample above the block, before filtering, so
    // that the taps at positions 7 and 8 see the replacement too.
    if ((flags & kLumaAbove) && !(flags & kLumaTopRight))
        for (int x = 8; x < 16; ++x) top[x] = top[7];
    const bool noCorner = !(flags & kLumaTopLeft);
    int filteredTop[16], filteredLeft[8];
    // Without a corner the first sample stands in for it: 100 and 104 give (300 + 104 + 2) >> 2 =
    // 101.
    filteredTop[0] = (flags & kLumaAbove) && noCorner ? (3 * top[0] + top[1] + 2) >> 2 : Tap3(corner, top[0], top[1]);
    for (int x = 1; x < 15; ++x) filteredTop[x] = Tap3(top[x - 1], top[x], top[x + 1]);
    filteredTop[15] = (top[14] + 3 * top[15] + 2) >> 2;
    filteredLeft[0] = (flags & kLumaLeft) && noCorner ? (3 * left[0] + left[1] + 2) >> 2 : Tap3(corner, left[0], left[1]);
    for (int y = 1; y < 7; ++y) filteredLeft[y] = Tap3(left[y - 1], left[y], left[y + 1]);
    filteredLeft[7] = (left[6] + 3 * left[7] + 2) >> 2;
    // The corner keeps its two-sided form: no permitted mode reads it unless all three neighbours exist.
    const int filteredCorner = Tap3(top[0], corner, left[0]);
    for (int k = 0; k < 5; ++k) edge[k] = 0;
    // With these repeats a vector 3-tap centred on entry 6 yields the last sample, and one centred
    // on entry 7 yields the 1:3 end case of HorizontalUp.
    edge[5] = edge[6] = edge[7] = static_cast<uint16_t>(filteredLeft[7]);
    for (int y = 0; y < 7; ++y) edge[14 - y] = static_cast<uint16_t>(filteredLeft[y]);
    edge[15] = static_cast<uint16_t>(filteredCorner);
    for (int x = 0; x < 16; ++x) edge[16 + x] = static_cast<uint16_t>(filteredTop[x]);
    // Lets the vector diagonal-down-left compute its final sample with the ordinary 3-tap.
    edge[32] = static_cast<uint16_t>(filteredTop[15]);
}

// Only mode 2 depends on the flags. Other modes pass through unchecked and index a twelve-entry
// table, so the caller must supply one that is in range and whose references exist.
int32_t LumaPredictSlot(int32_t mode, int32_t flags) {
    if (mode != 2) return mode;
    const bool above = flags & kLumaAbove, left = flags & kLumaLeft;
    return above && left ? 2 : above ? 9 : left ? 10 : 11;
}

void pass2_intrapred_luma8x8_C(uint16_t* block, int32_t mode, int32_t flags) {
    uint16_t edge[kLumaEdgeEntries];
    FilterLumaEdge8x8(block, flags, edge);
    kPass2Predict8x8C[LumaPredictSlot(mode, flags)](block, edge);
}

namespace {

// The filter is fixed at compile time while the predictor comes from the slice's table, so both
// must agree on the reference line's layout, including its repeated end entries.
template <void (*Filter)(const uint16_t*, int32_t, uint16_t*)>
void LumaEntry(EncSlice* slice, uint16_t* block, int32_t mode, int32_t flags) {
    uint16_t edge[kLumaEdgeEntries];
    Filter(block, flags, edge);
    slice->kernels.pass2_predict_8x8[LumaPredictSlot(mode, flags)](block, edge);
}

}  // namespace

void pass2_intrapred_luma8x8_SSE2(EncSlice* slice, uint16_t* block, int32_t mode, int32_t flags) {
    LumaEntry<FilterLumaEdge8x8_SSE2>(slice, block, mode, flags);
}

void pass2_intrapred_luma8x8_SSSE3(EncSlice* slice, uint16_t* block, int32_t mode, int32_t flags) {
    LumaEntry<FilterLumaEdge8x8_SSSE3>(slice, block, mode, flags);
}
