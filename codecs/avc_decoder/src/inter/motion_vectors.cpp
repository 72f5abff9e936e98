// Vector prediction on the decoder's macroblock records (median, single-match and directional
// rules, P_Skip, spatial direct).
#include "inter/motion_vectors.h"

#include <algorithm>

#include "api/picture_store.h"
#include "macroblock/macroblock.h"
#include "syntax/slice_header.h"

namespace {

// Derives motion vectors from the neighbouring macroblocks A (left), B (above), C (above right)
// and D (above left). Neighbour blocks are read as a reference index and vector, a rule for the
// partition shape picks one or takes the median, and the coded difference is added where there is
// one. Results go into the macroblock record, where later partitions and macroblocks read them as
// neighbours, so macroblocks must be handled in address order and first partitions before second
// ones. The 4x4 blocks are numbered 0 to 15, four in a row per quadrant.
struct Neighbour {
    int ref;
    AvcuMotionVector mv;
};

// Index -1 matches no valid reference, while the zero vector still takes part in a median.
constexpr Neighbour kUnusable = {-1, {0, 0}};


const int8_t* RefIdx(const AvcuMacroblock* mb, int list) { return list ? mb->ref_idx_l1 : mb->ref_idx_l0; }
const uint8_t* PredFlag(const AvcuMacroblock* mb, int list) { return list ? mb->pred_flag_l1 : mb->pred_flag_l0; }
// The result is a pointer to pairs, indexed by block and then 0 for x or 1 for y.
const int16_t (*Mv(const AvcuMacroblock* mb, int list))[2] { return list ? mb->mv_l1 : mb->mv_l0; }
int16_t (*MvOut(AvcuMacroblock* mb, int list))[2] { return list ? mb->mv_l1 : mb->mv_l0; }

// Block `block` of `mb` for `list`; a null record or an intra one is unusable.
Neighbour At(const AvcuMacroblock* mb, int block, int list) {
    if (mb == nullptr || IsIntraMacroblock(mb)) return kUnusable;
    // Flags and reference indices are kept per quadrant, vectors per block: block 10 belongs to
    // quadrant 2.
    const int quadrant = block >> 2;
    // A neighbour that does not use this list counts as unusable even though its record may hold
    // an index and a vector.
    if (PredFlag(mb, list)[quadrant] != 1) return kUnusable;
    const int16_t* v = Mv(mb, list)[block];
    return {RefIdx(mb, list)[quadrant], {v[0], v[1]}};
}

int16_t Median(int a, int b, int c) {
    // Removing the smallest and largest from the sum leaves the middle one: for 5, -3 and 9 it is
    // 11 + 3 - 9 = 5. The sum is formed in int, so 16-bit inputs cannot overflow it.
    return static_cast<int16_t>(a + b + c - std::min({a, b, c}) - std::max({a, b, c}));
}

// Single-match rule, else the component-wise median.
AvcuMotionVector MedianPrediction(const Neighbour& a, const Neighbour& b, const Neighbour& c, int ref) {
    // With references 0, 1, 1 and ref 0 only A matches and its vector is taken unchanged. With ref
    // 1 two match, and the median is over all three vectors, A's included.
    const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
    if (matches == 1) return a.ref == ref ? a.mv : (b.ref == ref ? b.mv : c.mv);
    return {Median(a.mv.x, b.mv.x, c.mv.x), Median(a.mv.y, b.mv.y, c.mv.y)};
}

// A, B and C of the 16x16 partition (also the 16x8 upper one), C replaced by D.
void Neighbours16x16(const AvcuMacroblock* mb, int list, Neighbour* a, Neighbour* b, Neighbour* c) {
    *a = At(mb->mb_a, 5, list);
    *b = At(mb->mb_b, 10, list);
    *c = mb->mb_c != nullptr ? At(mb->mb_c, 10, list) : At(mb->mb_d, 15, list);
}

AvcuMotionVector Predict16x16(const AvcuMacroblock* mb, int list, int ref) {
    Neighbour a, b, c;
    Neighbours16x16(mb, list, &a, &b, &c);
    const bool c_present = mb->mb_c != nullptr || mb->mb_d != nullptr;
    // When A is the only neighbour present, its copies make the result A's vector. The test is on
    // the records, so a B that exists but is intra stays unusable and contributes zero.
    if (mb->mb_a != nullptr && mb->mb_b == nullptr && !c_present) b = c = a;
    return MedianPrediction(a, b, c, ref);
}

// Flags the quadrants and stores prediction plus the difference of `mvd_block` into `blocks`.
void Store(AvcuMacroblock* mb, int list, AvcuMotionVector prediction, std::initializer_list<int> quadrants,
           int mvd_block) {
    uint8_t* flags = list ? mb->pred_flag_l1 : mb->pred_flag_l0;
    const int16_t* mvd = list ? mb->mvd_l1[mvd_block] : mb->mvd_l0[mvd_block];
    // The sum is cut back to 16 bits, so an overflowing vector wraps.
    const int16_t x = static_cast<int16_t>(prediction.x + mvd[0]);
    const int16_t y = static_cast<int16_t>(prediction.y + mvd[1]);
    for (int q : quadrants) {
        flags[q] = 1;
        // Every block gets the vector, because later lookups read individual blocks such as 5, 10
        // or 15.
        for (int k = 0; k < 4; ++k) {
            MvOut(mb, list)[4 * q + k][0] = x;
            MvOut(mb, list)[4 * q + k][1] = y;
        }
    }
}

// Smallest non-negative value, or a negative one if both are: (-1, 2) gives 2, (0, 3) gives 0,
// (-1, -1) gives -1.
int MinPositive(int x, int y) { return x >= 0 && y >= 0 ? std::min(x, y) : std::max(x, y); }

}  // namespace

AvcuMotionVector PredictMotionVectorFor16x16(int list, const AvcuMacroblock* mb) {
    // Returns the prediction without storing it or adding a difference, as direct prediction
    // needs.
    return Predict16x16(mb, list, RefIdx(mb, list)[0]);
}

void DecodeMotionVectorFor16x16(int list, AvcuMacroblock* mb) {
    const AvcuMotionVector p = Predict16x16(mb, list, RefIdx(mb, list)[0]);
    uint8_t* flags = list ? mb->pred_flag_l1 : mb->pred_flag_l0;
    const int16_t(*mvd)[2] = list ? mb->mvd_l1 : mb->mvd_l0;
    for (int q = 0; q < 4; ++q) flags[q] = 1;
    for (int block = 0; block < 16; ++block) {
        // Each block adds its own difference entry, whereas the two-partition types use the entry
        // of the partition's first block throughout.
        MvOut(mb, list)[block][0] = static_cast<int16_t>(p.x + mvd[block][0]);
        MvOut(mb, list)[block][1] = static_cast<int16_t>(p.y + mvd[block][1]);
    }
}

void DecodeMotionVectorFor16x8_top(int list, AvcuMacroblock* mb) {
    const int ref = RefIdx(mb, list)[0];
    Neighbour a, b, c;
    Neighbours16x16(mb, list, &a, &b, &c);
    const bool c_present = mb->mb_c != nullptr || mb->mb_d != nullptr;
    if (mb->mb_a != nullptr && mb->mb_b == nullptr && !c_present) b = c = a;
    // The upper half prefers B, the neighbour along its long side, when it has the same reference,
    // and otherwise uses the median rule.
    Store(mb, list, b.ref == ref ? b.mv : MedianPrediction(a, b, c, ref), {0, 1}, 0);
}

void DecodeMotionVectorFor16x8_bottom(int list, AvcuMacroblock* mb) {
    const int ref = RefIdx(mb, list)[2];
    // Block 13 of A lies just left of the lower half. Block 2 of this macroblock lies just above
    // it, so the upper half has to be stored first.
    const Neighbour a = At(mb->mb_a, 13, list);
    const Neighbour b = At(mb, 2, list);
    const Neighbour c = At(mb->mb_a, 7, list);  // C is never available; D stands in
    Store(mb, list, a.ref == ref ? a.mv : MedianPrediction(a, b, c, ref), {2, 3}, 8);
}

void DecodeMotionVectorFor8x16_left(int list, AvcuMacroblock* mb) {
    const int ref = RefIdx(mb, list)[0];
    Neighbour a = At(mb->mb_a, 5, list);
    Neighbour b = At(mb->mb_b, 10, list);
    Neighbour c = At(mb->mb_b, 14, list);
    // C is taken from B's macroblock here, so a missing B leaves only A.
    if (mb->mb_a != nullptr && mb->mb_b == nullptr) b = c = a;
    Store(mb, list, a.ref == ref ? a.mv : MedianPrediction(a, b, c, ref), {0, 2}, 0);
}

void DecodeMotionVectorFor8x16_right(int list, AvcuMacroblock* mb) {
    const int ref = RefIdx(mb, list)[1];
    // Block 1 belongs to the left half, which must be stored before this runs.
    Neighbour a = At(mb, 1, list);
    Neighbour b = At(mb->mb_b, 14, list);
    // Without a macroblock C, D takes its place; for the right half that is block 11 of B, up and
    // to the left of it.
    Neighbour c = mb->mb_c != nullptr ? At(mb->mb_c, 10, list) : At(mb->mb_b, 11, list);
    if (mb->mb_b == nullptr && mb->mb_c == nullptr) b = c = a;
    Store(mb, list, c.ref == ref ? c.mv : MedianPrediction(a, b, c, ref), {1, 3}, 4);
}

void DecodeMotionVectorForPSkip(AvcuMacroblock* mb) {
    for (int q = 0; q < 4; ++q) {
        mb->pred_flag_l0[q] = 1;
        mb->pred_flag_l1[q] = 0;
    }
    AvcuMotionVector v = {0, 0};
    // A missing left or upper macroblock gives a zero vector at once.
    if (mb->mb_a != nullptr && mb->mb_b != nullptr) {
        Neighbour a, b, c;
        Neighbours16x16(mb, 0, &a, &b, &c);
        // An unusable neighbour has reference -1, so its zero vector does not force the result to
        // zero; only a real one with reference 0 does.
        const bool a_zero = a.ref == 0 && a.mv.x == 0 && a.mv.y == 0;
        const bool b_zero = b.ref == 0 && b.mv.x == 0 && b.mv.y == 0;
        if (!a_zero && !b_zero) v = MedianPrediction(a, b, c, mb->ref_idx_l0[0]);
    }
    for (int block = 0; block < 16; ++block) {
        mb->mv_l0[block][0] = v.x;
        mb->mv_l0[block][1] = v.y;
    }
}

// Needs entry 0 of list 1 with records that reach mb_addr; the slice check ensures this before the
// luma pass.
AvcuMacroblock* DeriveSpatialDirectMotion(AvcuMacroblock* mb, const AvcuSliceHeader* slice) {
    int ref[2];
    for (int list = 0; list < 2; ++list) {
        const Neighbour a = At(mb->mb_a, 5, list);
        const Neighbour b = At(mb->mb_b, 10, list);
        const Neighbour c = mb->mb_c != nullptr ? At(mb->mb_c, 10, list) : At(mb->mb_d, 15, list);
        // Each list takes the smallest reference in use around the macroblock: -1, 2 and 1 give 1.
        ref[list] = MinPositive(a.ref, MinPositive(b.ref, c.ref));
    }
    const bool direct_zero = ref[0] < 0 && ref[1] < 0;
    // With no neighbour using either list, both lists are used with reference 0 and zero vectors.
    if (direct_zero) ref[0] = ref[1] = 0;
    AvcuMacroblock* col = slice->RefPicList1[0]->macroblocks + mb->mb_addr;
    const bool col_intra = IsIntraMacroblock(col);
    AvcuMotionVector predicted[2] = {{0, 0}, {0, 0}};
    for (int list = 0; list < 2; ++list) {
        int8_t* ref_idx = list ? mb->ref_idx_l1 : mb->ref_idx_l0;
        uint8_t* flags = list ? mb->pred_flag_l1 : mb->pred_flag_l0;
        for (int q = 0; q < 4; ++q) {
            // An unused list stores index 0 with its flag cleared, so readers have to go by the
            // flag.
            ref_idx[q] = static_cast<int8_t>(std::max(ref[list], 0));
            flags[q] = ref[list] >= 0 ? 1 : 0;
        }
        // Comes after the loop above because the prediction reads its reference from ref_idx.
        if (!direct_zero && ref[list] >= 0) predicted[list] = PredictMotionVectorFor16x16(list, mb);
    }
    // With 8x8 inference each quadrant looks at the co-located block in its outer corner of the
    // macroblock.
    static constexpr int kCorner[4] = {0, 5, 10, 15};
    for (int q = 0; q < 4; ++q) {
        bool col_zero = false;
        if (!col_intra && (col->pred_flag_l0[q] == 1 || col->pred_flag_l1[q] == 1)) {
            // The co-located list 1 vector counts only if list 0 is not used there.
            const int list = col->pred_flag_l0[q] == 1 ? 0 : 1;
            const int16_t* v = Mv(col, list)[kCorner[q]];
            // Means almost no movement: reference 0 and both components within one quarter sample,
            // so (1, -1) passes and (2, 0) does not.
            col_zero = RefIdx(col, list)[q] == 0 && v[0] >= -1 && v[0] <= 1 && v[1] >= -1 && v[1] <= 1;
        }
        for (int list = 0; list < 2; ++list) {
            // A still co-located block zeroes only lists whose reference is 0. With references 0
            // and 1, list 0 gets zero and list 1 keeps its prediction, which is how quadrants can
            // come to differ.
            const bool zero = direct_zero || ref[list] < 0 || (ref[list] == 0 && col_zero);
            const AvcuMotionVector v = zero ? AvcuMotionVector{0, 0} : predicted[list];
            for (int k = 0; k < 4; ++k) {
                MvOut(mb, list)[4 * q + k][0] = v.x;
                MvOut(mb, list)[4 * q + k][1] = v.y;
            }
        }
    }
    return col;
}
