// The luma and chroma prediction routines of every partition type on a hand-made macroblock (no
// neighbours, so each partition's vector is its difference) against a plain statement of the
// standard's interpolation, averaging, residual and clip; direct and skip macroblocks; field
// parity in 4:2:0 chroma; and the slice routine's refusal of empty list entries.
#include <deque>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "api/decoder_context.h"
#include "api/picture_store.h"
#include "inter/inter_prediction.h"
#include "macroblock/macroblock.h"
#include "macroblock/prediction_context.h"
#include "reconstruction/reconstruction_services.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace {

// The grid leaves at least one macroblock on every side of the tested one at (1, 1), so a write
// past its edge lands in the picture where a test can see it.
constexpr int kWidthMbs = 4;
constexpr int kHeightMbs = 3;
constexpr int kLumaWidth = 16 * kWidthMbs;
constexpr int kLumaHeight = 16 * kHeightMbs;
// The row step is 80 samples for 64 of luma and 32 of chroma, so code that takes the width for the
// step reads the wrong rows.
constexpr int kStride = kLumaWidth + 16;

// A picture with its own planes (chroma 8 x 8 or 8 x 16 per macroblock).
struct TestPicture {
    // The store keeps raw pointers into these vectors and into the records, so a copied
    // TestPicture would still point at the buffers of its source.
    std::vector<uint16_t> plane[3];
    AvcuPictureStore store{};
    std::vector<AvcuMacroblock> records;

    // A null rng gives an all-zero picture, which serves as the target: any sample still zero
    // later counts as unwritten. The key becomes decode_index, so pictures used together need
    // different keys for the reference id checks to tell them apart.
    TestPicture(bool chroma422, int bit_depth, uint32_t key, std::mt19937* rng) : records(kWidthMbs * kHeightMbs) {
        const int chroma_height = chroma422 ? kLumaHeight : kLumaHeight / 2;
        // Both bounds are inclusive, so 8 bits give 0 to 255 and 10 bits give 0 to 1023.
        std::uniform_int_distribution<int> sample(0, (1 << bit_depth) - 1);
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? kLumaHeight : chroma_height;
            plane[p].resize(static_cast<size_t>(kStride) * rows);
            for (auto& s : plane[p]) s = static_cast<uint16_t>(rng != nullptr ? sample(*rng) : 0);
            store.planes[p] = plane[p].data();
            store.plane_stride[p] = kStride;
            store.plane_height[p] = static_cast<uint32_t>(rows);
        }
        store.structure = kAvcuFrame;
        store.decode_index = key;
        store.macroblocks = records.data();
        store.allocated_mbs = static_cast<uint32_t>(records.size());
        store.mb_count = static_cast<uint32_t>(records.size());
    }
    // Coordinates outside the picture are clamped to the nearest edge sample, which is how the
    // standard extends a reference. At(0, -5, 50) reads column 0 of row 47. The clamp uses the
    // width and not the row step, so the padding columns are never read.
    int At(int p, int x, int y) const {
        const int width = p == 0 ? kLumaWidth : kLumaWidth / 2;
        const int height = static_cast<int>(store.plane_height[p]);
        return plane[p][static_cast<size_t>(std::clamp(y, 0, height - 1)) * kStride + std::clamp(x, 0, width - 1)];
    }
};

// The six weights add up to 32, so one pass is scaled back by 5 bits and two passes by 10. The
// negative weights can push the sum below zero or above the sample range, hence the clip in
// LumaSample.
int Tap(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

// The standard's luma sample at full-sample position (xi, yi) and fraction (fx, fy).
int LumaSample(const TestPicture& ref, int xi, int yi, int fx, int fy, int max) {
    auto g = [&](int dx, int dy) { return ref.At(0, xi + dx, yi + dy); };
    // Horizontal filter on row dy, centred between columns 0 and 1. The sum stays unrounded here,
    // and h1 below is its vertical counterpart for column dx.
    auto b1 = [&](int dy) { return Tap(g(-2, dy), g(-1, dy), g(0, dy), g(1, dy), g(2, dy), g(3, dy)); };
    auto h1 = [&](int dx) { return Tap(g(dx, -2), g(dx, -1), g(dx, 0), g(dx, 1), g(dx, 2), g(dx, 3)); };
    auto clip = [max](int v) { return std::clamp(v, 0, max); };
    auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    // The half samples around the position: b lies on this row and s one row down, h lies on this
    // column and m one column to the right.
    const int b = clip((b1(0) + 16) >> 5), s = clip((b1(1) + 16) >> 5);
    const int h = clip((h1(0) + 16) >> 5), m = clip((h1(1) + 16) >> 5);
    // The centre sample filters the raw vertical sums of six columns and rounds only once, by 512
    // and 10 bits. Starting from the already rounded h values would give different results.
    const int j = clip((Tap(h1(-2), h1(-1), h1(0), h1(1), h1(2), h1(3)) + 512) >> 10);
    const int G = g(0, 0), H = g(1, 0), M = g(0, 1);
    // Rows are fy and columns are fx. Quarter positions average two neighbouring full or half
    // samples, rounding up: fx 1, fy 0 gives avg(G, b), and fx 3, fy 2 gives avg(j, m).
    const int table[4][4] = {{G, avg(G, b), b, avg(H, b)},
                             {avg(G, h), avg(b, h), avg(b, j), avg(b, m)},
                             {h, avg(h, j), j, avg(j, m)},
                             {avg(M, h), avg(h, s), avg(j, s), avg(m, s)}};
    return table[fy][fx];
}

// Bilinear interpolation in eighths of a sample. The four weights add up to 64, so adding 32 and
// shifting by 6 rounds to nearest, and a zero fraction returns the sample itself. No weight is
// negative, so the result needs no clip.
int ChromaSample(const TestPicture& ref, int p, int xi, int yi, int fx, int fy) {
    return ((8 - fx) * (8 - fy) * ref.At(p, xi, yi) + fx * (8 - fy) * ref.At(p, xi + 1, yi) +
            (8 - fx) * fy * ref.At(p, xi, yi + 1) + fx * fy * ref.At(p, xi + 1, yi + 1) + 32) >>
           6;
}

// Divides by a power of two, rounding towards minus infinity, without shifting a negative number.
// FloorShift(-3, 2) is -((3 + 3) >> 2) = -1, which pairs with the fraction -3 & 3 = 1, since -4 +
// 1 = -3.
int FloorShift(int v, int s) { return v >= 0 ? v >> s : -((-v + (1 << s) - 1) >> s); }

// Which partition a luma 4x4 block position belongs to, by shape.
int PartOf(int shape, int x, int y) { return shape == 1 ? (y >= 8) : shape == 2 ? (x >= 8) : 0; }
// Gives the first quadrant a partition covers, where its vector and reference index are read: the
// bottom half starts at quadrant 2, the right half at quadrant 1.
int QuadrantOfPart(int shape, int part) { return shape == 1 ? 2 * part : shape == 2 ? part : 0; }

// The low two bits of the code are the shape. For split types the rest encodes the lists: 25 = 16
// * 1 + 4 * 2 + 1 is top from list 0 and bottom from list 1. Whole macroblocks have no second
// partition, so their use1 is 0 and is not read.
struct TypeCase {
    uint32_t code;
    uint8_t use0, use1;  // bit 0 list 0, bit 1 list 1
};

// Three whole types, then each of the nine pairs of list uses once as 16x8 and once as 8x16.
constexpr TypeCase kBTypes[] = {
    {20, 1, 0}, {40, 2, 0}, {60, 3, 0}, {21, 1, 1}, {22, 1, 1}, {41, 2, 2}, {42, 2, 2}, {25, 1, 2},
    {26, 1, 2}, {37, 2, 1}, {38, 2, 1}, {29, 1, 3}, {30, 1, 3}, {45, 2, 3}, {46, 2, 3}, {53, 3, 1},
    {54, 3, 1}, {57, 3, 2}, {58, 3, 2}, {61, 3, 3}, {62, 3, 3},
};

class InterPredictionTest : public ::testing::Test {
protected:
    // The fixed seed restarts with each test, because the framework builds a new fixture for every
    // one, so a test's data does not depend on which others ran.
    std::mt19937 rng_{77};
    AvcuSliceHeader slice_{};
    AvcuSeqParamSet sps_{};
    std::deque<AvcuResidual> residuals_;  // one per random macroblock; addresses stay put

    int Rand(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    // A macroblock at (1, 1) with random differences, reference indices 0/1 and residual.
    void RandomMacroblock(uint32_t code, AvcuMacroblock* mb) {
        // This also clears the neighbour pointers, the resolved vectors and the prediction flags,
        // so a test that needs any of them must set them after this call.
        std::memset(mb, 0, sizeof(*mb));
        mb->residual = &residuals_.emplace_back();
        mb->mb_type = code;
        mb->mb_addr = 1 * kWidthMbs + 1;
        // Neither 0 nor 1, the two values that ExpectedChroma treats as field parities, so no
        // chroma shift applies unless a test overrides it.
        mb->mb_structure = 2;
        mb->transform_size_8x8_flag = static_cast<uint8_t>(Rand(0, 1));
        // Both lists are filled whatever the type uses, so a routine that reads the wrong list
        // picks up a different vector or picture and the samples disagree.
        for (int list = 0; list < 2; ++list) {
            int16_t(*mvd)[2] = list ? mb->mvd_l1 : mb->mvd_l0;
            int8_t* ref = list ? mb->ref_idx_l1 : mb->ref_idx_l0;
            const int shape = code & 3;
            for (int part = 0; part < 2; ++part) {
                // Quarter samples, so a vector of this size reaches up to 22.5 luma samples. From
                // position 16 that crosses the top, left and bottom picture edges and exercises
                // the clamping.
                const int vx = Rand(-90, 90), vy = Rand(-90, 90), r = Rand(0, 1);
                for (int q = 0; q < 4; ++q) {
                    if (shape != 0 && PartOf(shape, 8 * (q & 1), 8 * (q >> 1)) != part) continue;
                    if (shape == 0 && part == 1) continue;
                    ref[q] = static_cast<int8_t>(r);
                    for (int k = 0; k < 4; ++k) {
                        // Blocks are numbered by quadrant, four in a row each, so quadrant q owns
                        // entries 4q to 4q + 3.
                        mvd[4 * q + k][0] = static_cast<int16_t>(vx);
                        mvd[4 * q + k][1] = static_cast<int16_t>(vy);
                    }
                }
            }
        }
        // Residuals this large push samples near either end of the range past it, so the final
        // clip is tested too.
        for (auto& r : mb->residual->luma) r = static_cast<int16_t>(Rand(-40, 40));
        for (auto& r : mb->residual->chroma_values) r = static_cast<int16_t>(Rand(-40, 40));
    }

    void LumaContext(TestPicture* current, int bit_depth, AvcuMacroblock* mb, AvcuPredictionContext* ctx) {
        *ctx = {};
        ctx->slice = &slice_;
        ctx->mb = mb;
        ctx->interp.src_step = kStride;
        ctx->interp.frame_width = kLumaWidth;
        ctx->interp.frame_height = kLumaHeight;
        ctx->interp.bit_depth = static_cast<uint32_t>(bit_depth);
        // The position is in samples, not macroblocks, and dst must point at that same sample of
        // the target plane.
        ctx->mb_x = 16;
        ctx->mb_y = 16;
        ctx->dst_stride[0] = kStride;
        ctx->dst[0] = current->plane[0].data() + 16 * kStride + 16;
    }

    void ChromaContext(TestPicture* current, bool chroma422, int bit_depth, AvcuMacroblock* mb,
                       AvcuPredictionContext* ctx) {
        // Chroma is half as wide in both formats, but only 4:2:0 halves the height. The macroblock
        // therefore starts at (8, 8) in a 24-row plane or at (8, 16) in a 48-row one.
        const int rows = chroma422 ? 16 : 8;
        *ctx = {};
        ctx->slice = &slice_;
        ctx->mb = mb;
        ctx->interp.src_step = kStride;
        ctx->interp.frame_width = kLumaWidth / 2;
        ctx->interp.frame_height = rows * kHeightMbs;
        ctx->interp.bit_depth = static_cast<uint32_t>(bit_depth);
        ctx->mb_x = 8;
        ctx->mb_y = rows;
        // Entries 0 and 1 map to planes 1 and 2, so one chroma call fills both.
        for (int c = 0; c < 2; ++c) {
            ctx->dst_stride[c] = kStride;
            ctx->dst[c] = current->plane[1 + c].data() + rows * kStride + 8;
        }
    }
};

// The test picture that quadrant `q`'s reference index in `list` selects (null: none of `pics`).
const TestPicture* ReferenceOf(const AvcuMacroblock& mb, const AvcuSliceHeader& slice,
                               const std::vector<const TestPicture*>& pics, int list, int q) {
    const int ref_index = list ? mb.ref_idx_l1[q] : mb.ref_idx_l0[q];
    const AvcuPictureStore* store = list ? slice.RefPicList1[ref_index] : slice.RefPicList0[ref_index];
    for (const TestPicture* p : pics) {
        // Pictures are matched by the address of the embedded store. The callers dereference the
        // result unchecked, so pics must hold every picture the macroblock can select.
        if (&p->store == store) return p;
    }
    return nullptr;
}

// Expected luma of the macroblock at (16, 16) for per-partition list use.
int ExpectedLuma(const AvcuMacroblock& mb, const AvcuSliceHeader& slice, const std::vector<const TestPicture*>& pics,
                 int shape, const uint8_t use[2], int x, int y, int max) {
    const int part = PartOf(shape, x, y);
    const int q = QuadrantOfPart(shape, part);
    int values[2];
    int n = 0;
    for (int list = 0; list < 2; ++list) {
        if (!(use[part] & (1 << list))) continue;
        // These are the resolved vectors, which RandomMacroblock leaves at zero, so the expected
        // value is only meaningful after the luma routine has run on the macroblock.
        const int16_t* v = (list ? mb.mv_l1[4 * q] : mb.mv_l0[4 * q]);
        const TestPicture* ref = ReferenceOf(mb, slice, pics, list, q);
        // Splits each quarter-sample component into a whole part rounded down and a fraction from
        // 0 to 3. A component of -3 becomes -1 and 1.
        values[n++] = LumaSample(*ref, 16 + x + FloorShift(v[0], 2), 16 + y + FloorShift(v[1], 2), v[0] & 3, v[1] & 3,
                                 max);
    }
    // Two predictions are averaged with rounding up; a single one passes through unchanged.
    const int p = n == 2 ? (values[0] + values[1] + 1) >> 1 : values[0];
    // With the 8x8 transform flag the residual is read row by row over the macroblock, otherwise
    // as 4x4 blocks grouped by quadrant. For x = 5, y = 10 the first gives 165 and the second 128
    // + 16 + 9 = 153.
    const int index = mb.transform_size_8x8_flag
                          ? 16 * y + x
                          : 64 * (2 * (y / 8) + x / 8) + 16 * (2 * ((y % 8) / 4) + (x % 8) / 4) + 4 * (y % 4) + x % 4;
    return std::clamp(p + mb.residual->luma[index], 0, max);
}

int ExpectedChroma(const AvcuMacroblock& mb, const AvcuSliceHeader& slice,
                   const std::vector<const TestPicture*>& pics, int shape, const uint8_t use[2], bool chroma422,
                   int plane, int x, int y, int max) {
    const int rows = chroma422 ? 16 : 8;
    // Scales the chroma position back to luma to find its partition: row 4 in 4:2:0 and row 8 in
    // 4:2:2 both become luma row 8, the start of the lower half.
    const int part = PartOf(shape, 2 * x, y * 16 / rows);
    const int q = QuadrantOfPart(shape, part);
    int values[2];
    int n = 0;
    for (int list = 0; list < 2; ++list) {
        if (!(use[part] & (1 << list))) continue;
        const int16_t* v = (list ? mb.mv_l1[4 * q] : mb.mv_l0[4 * q]);
        const TestPicture* ref = ReferenceOf(mb, slice, pics, list, q);
        const AvcuPictureStore* store = &ref->store;
        // A quarter luma step is an eighth of a chroma sample where chroma is halved. 4:2:2 keeps
        // the full height, so the vertical component is doubled to bring it to eighths as well.
        int vy = chroma422 ? 2 * v[1] : v[1];
        // Structure 0 is a top field and 1 a bottom field. The shift applies only when the two
        // differ, and only in 4:2:0.
        if (!chroma422 && mb.mb_structure == 1 && store->structure == 0) vy += 2;
        if (!chroma422 && mb.mb_structure == 0 && store->structure == 1) vy -= 2;
        values[n++] = ChromaSample(*ref, plane, 8 + x + FloorShift(v[0], 3), rows + y + FloorShift(vy, 3), v[0] & 7,
                                   vy & 7);
    }
    const int p = n == 2 ? (values[0] + values[1] + 1) >> 1 : values[0];
    // Chroma residuals are 4x4 blocks, two to a row, numbered downwards. For x = 5, y = 9 the
    // index is 16 * 5 + 4 + 1 = 85.
    const int r = mb.residual->Chroma(plane - 1)[16 * (2 * (y / 4) + x / 4) + 4 * (y % 4) + x % 4];
    return std::clamp(p + r, 0, max);
}

using LumaRoutine = void (*)(AvcuPredictionContext*);

// The macro list expands into one comparison per type code, so routines are looked up from the
// same list that names them. A code outside the list yields null, which the tests would call
// unchecked.
LumaRoutine BLuma(uint32_t code, bool deep) {
#define AVCU_PICK(c, stem) \
    if (code == c) return deep ? DecodeInterPredictionSamples_##stem##_10bit : DecodeInterPredictionSamples_##stem##_8bit;
    AVCU_B_PARTITION_ROUTINES(AVCU_PICK)
#undef AVCU_PICK
    return nullptr;
}

// Chroma routines differ by format only; the sample depth reaches them through the bit_depth of
// the context.
LumaRoutine BChroma(uint32_t code, bool chroma422) {
#define AVCU_PICK(c, stem)                                                                   \
    if (code == c)                                                                           \
        return chroma422 ? DecodeInterPredictionSamplesChroma_##stem##_422_16u              \
                         : DecodeInterPredictionSamplesChroma_##stem##_420_16u;
    AVCU_B_PARTITION_ROUTINES(AVCU_PICK)
#undef AVCU_PICK
    return nullptr;
}

TEST_F(InterPredictionTest, EveryBPartitionTypeInBothSampleSets) {
    // The two runs pair 8 bits with 4:2:0 and 10 bits with 4:2:2, so both luma depths and both
    // chroma formats are covered.
    for (const auto& [bit_depth, chroma422] : {std::pair{8, false}, std::pair{10, true}}) {
        const int max = (1 << bit_depth) - 1;
        TestPicture refs[3] = {{chroma422, bit_depth, 1, &rng_}, {chroma422, bit_depth, 2, &rng_},
                               {chroma422, bit_depth, 3, &rng_}};
        const std::vector<const TestPicture*> pics = {&refs[0], &refs[1], &refs[2]};
        // The first picture is entry 0 of list 0 but entry 1 of list 1, so an index looked up in
        // the wrong list selects another picture.
        slice_.RefPicList0[0] = &refs[0].store;
        slice_.RefPicList0[1] = &refs[1].store;
        slice_.RefPicList1[0] = &refs[2].store;
        slice_.RefPicList1[1] = &refs[0].store;
        for (const TypeCase& t : kBTypes) {
            for (int trial = 0; trial < 4; ++trial) {
                // A new zeroed target for each trial keeps samples of an earlier one from hiding a
                // missing or stray write.
                TestPicture current(chroma422, bit_depth, 9, nullptr);
                // Record 5 is 1 * 4 + 1, the macroblock at (1, 1), and matches the address
                // RandomMacroblock stores.
                AvcuMacroblock& mb = current.records[5];
                RandomMacroblock(t.code, &mb);
                AvcuPredictionContext ctx;
                LumaContext(&current, bit_depth, &mb, &ctx);
                BLuma(t.code, bit_depth != 8)(&ctx);
                const uint8_t use[2] = {t.use0, t.use1};
                const int shape = t.code & 3;
                for (int y = 0; y < 16; ++y) {
                    for (int x = 0; x < 16; ++x) {
                        ASSERT_EQ(current.At(0, 16 + x, 16 + y), ExpectedLuma(mb, slice_, pics, shape, use, x, y, max))
                            << "code " << t.code << " at " << x << "," << y;
                    }
                }
                // Reference picture ids of the lists each block uses.
                for (int b = 0; b < 16; ++b) {
                    // Bit 3 of the block number selects the lower half and bit 2 the right half,
                    // so block 13 belongs to quadrant 3 and maps to (8, 8).
                    const int part = PartOf(shape, 8 * ((b >> 2) & 1), 8 * (b >> 3));
                    for (int list = 0; list < 2; ++list) {
                        if (!(use[part] & (1 << list))) continue;
                        const int ref_index = (list ? mb.ref_idx_l1[b >> 2] : mb.ref_idx_l0[b >> 2]);
                        const AvcuPictureStore* s = (list ? slice_.RefPicList1[ref_index] : slice_.RefPicList0[ref_index]);
                        ASSERT_EQ((list ? mb.ref_pic_id_l1[b] : mb.ref_pic_id_l0[b]), s->decode_index) << t.code;
                        ASSERT_EQ((list ? mb.pred_flag_l1[b >> 2] : mb.pred_flag_l0[b >> 2]), 1) << t.code;
                    }
                }
                // Nothing beyond the macroblock was written.
                EXPECT_EQ(current.At(0, 15, 16), 0);
                // The macroblock covers columns and rows 16 to 31, so 32 is the first position
                // past it in either direction.
                EXPECT_EQ(current.At(0, 32, 31), 0);
                EXPECT_EQ(current.At(0, 16, 32), 0);
                // Chroma runs second on the same macroblock, so it works with the vectors and
                // references the luma pass left there, as ExpectedChroma does.
                ChromaContext(&current, chroma422, bit_depth, &mb, &ctx);
                BChroma(t.code, chroma422)(&ctx);
                const int rows = chroma422 ? 16 : 8;
                for (int plane = 1; plane < 3; ++plane) {
                    for (int y = 0; y < rows; ++y) {
                        for (int x = 0; x < 8; ++x) {
                            ASSERT_EQ(current.At(plane, 8 + x, rows + y),
                                      ExpectedChroma(mb, slice_, pics, shape, use, chroma422, plane, x, y, max))
                                << "code " << t.code << " plane " << plane << " at " << x << "," << y;
                        }
                    }
                    EXPECT_EQ(current.At(plane, 16, rows), 0);
                    EXPECT_EQ(current.At(plane, 8, 2 * rows), 0);
                }
            }
        }
    }
}

TEST_F(InterPredictionTest, PTypesAndPSkip) {
    TestPicture refs[2] = {{false, 8, 4, &rng_}, {false, 8, 5, &rng_}};
    const std::vector<const TestPicture*> pics = {&refs[0], &refs[1]};
    slice_.RefPicList0[0] = &refs[0].store;
    slice_.RefPicList0[1] = &refs[1].store;
    struct PCase {
        uint32_t code;
        LumaRoutine luma;
        LumaRoutine chroma;
    };
    const PCase cases[] = {
        {20, DecodeInterPredictionSamples_P_L0_16x16_8bit, DecodeInterPredictionSamplesChroma_P_L0_16x16_420_16u},
        {21, DecodeInterPredictionSamples_P_L0_L0_16x8_8bit, DecodeInterPredictionSamplesChroma_P_L0_L0_16x8_420_16u},
        {22, DecodeInterPredictionSamples_P_L0_L0_8x16_8bit, DecodeInterPredictionSamplesChroma_P_L0_L0_8x16_420_16u},
        {147, DecodeInterPredictionSamples_P_Skip_8bit, DecodeInterPredictionSamplesChroma_P_L0_16x16_420_16u},
    };
    for (const PCase& c : cases) {
        TestPicture current(false, 8, 9, nullptr);
        AvcuMacroblock& mb = current.records[5];
        RandomMacroblock(c.code, &mb);
        // The low bits of 147 are 3, so RandomMacroblock treats it as one whole partition and
        // fills all quadrants with random data, which has to be cleared again here.
        if (c.code == 147) {
            // A skipped macroblock: no difference, no residual, reference 0; with no neighbours
            // its vector is zero.
            std::memset(mb.ref_idx_l0, 0, 4);
            std::memset(mb.mvd_l0, 0, sizeof(mb.mvd_l0));
            std::memset(mb.residual->luma, 0, sizeof(mb.residual->luma));
            std::memset(mb.residual->chroma_values, 0, sizeof(mb.residual->chroma_values));
        }
        AvcuPredictionContext ctx;
        LumaContext(&current, 8, &mb, &ctx);
        c.luma(&ctx);
        // P types predict from list 0 alone, in both partitions.
        const uint8_t use[2] = {1, 1};
        // The shape is forced to 0 because 147 & 3 would give 3, which is not a partition shape.
        const int shape = c.code == 147 ? 0 : static_cast<int>(c.code & 3);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(current.At(0, 16 + x, 16 + y), ExpectedLuma(mb, slice_, pics, shape, use, x, y, 255))
                    << "code " << c.code;
            }
        }
        // With a zero vector and no residual, prediction is a plain copy of the reference at the
        // same position, and list 1 must stay marked as unused.
        if (c.code == 147) {
            EXPECT_EQ(current.At(0, 16, 16), refs[0].At(0, 16, 16));
            EXPECT_EQ(mb.pred_flag_l1[0], 0);
        }
        ChromaContext(&current, false, 8, &mb, &ctx);
        c.chroma(&ctx);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(current.At(2, 8 + x, 8 + y), ExpectedChroma(mb, slice_, pics, shape, use, false, 2, x, y, 255))
                    << "code " << c.code;
            }
        }
    }
}

TEST_F(InterPredictionTest, FieldChromaVectorFollowsTheReferenceParity) {
    // 4:2:0 only: a bottom-field macroblock predicting from a top field moves down a quarter
    // chroma sample (+2 eighths), a top one from a bottom field up; equal parities and 4:2:2 do not.
    for (const auto& [mb_parity, ref_parity, chroma422] :
         {std::tuple{1, 0, false}, std::tuple{0, 1, false}, std::tuple{1, 1, false}, std::tuple{1, 0, true}}) {
        TestPicture ref(chroma422, 8, 6, &rng_);
        // The constructor marks every picture as a frame, so the parity has to be set afterwards.
        ref.store.structure = static_cast<uint32_t>(ref_parity);
        const std::vector<const TestPicture*> pics = {&ref};
        slice_.RefPicList0[0] = &ref.store;
        TestPicture current(chroma422, 8, 9, nullptr);
        AvcuMacroblock& mb = current.records[5];
        RandomMacroblock(20, &mb);
        mb.mb_structure = static_cast<uint8_t>(mb_parity);
        // Only entry 0 of list 0 is filled, so a random index of 1 would select an empty entry.
        std::memset(mb.ref_idx_l0, 0, 4);
        // Bottom from top gives -3 + 2 = -1, top from bottom -3 - 2 = -5 with fraction 3, equal
        // parities -3 with fraction 5, and 4:2:2 gives -6 with fraction 2. The whole part is -1
        // each time, so only the fraction tells the cases apart.
        for (auto& v : mb.mvd_l0) v[1] = -3;  // chroma y -1 (integer -1, fraction 7) for the bottom case
        AvcuPredictionContext ctx;
        LumaContext(&current, 8, &mb, &ctx);
        DecodeInterPredictionSamples_B_L0_16x16_8bit(&ctx);
        ChromaContext(&current, chroma422, 8, &mb, &ctx);
        (chroma422 ? DecodeInterPredictionSamplesChroma_B_L0_16x16_422_16u
                   : DecodeInterPredictionSamplesChroma_B_L0_16x16_420_16u)(&ctx);
        const uint8_t use[2] = {1, 0};
        const int rows = chroma422 ? 16 : 8;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(current.At(1, 8 + x, rows + y),
                          ExpectedChroma(mb, slice_, pics, 0, use, chroma422, 1, x, y, 255))
                    << mb_parity << "/" << ref_parity;
            }
        }
    }
}

TEST_F(InterPredictionTest, DirectWithoutNeighboursIsZeroBiPrediction) {
    TestPicture refs[2] = {{false, 8, 4, &rng_}, {false, 8, 5, &rng_}};
    slice_.RefPicList0[0] = &refs[0].store;
    slice_.RefPicList1[0] = &refs[1].store;
    // Both routines must give the same result for a direct macroblock.
    for (LumaRoutine luma : {DecodeInterPredictionSamples_B_SubMb_8bit, DecodeInterPredictionSamples_B_8x8_8bit}) {
        TestPicture current(false, 8, 9, nullptr);
        AvcuMacroblock& mb = current.records[5];
        // The random differences and reference indices stay in place, yet the samples must come
        // from entry 0 of both lists at zero displacement, because direct prediction derives its
        // own motion.
        RandomMacroblock(227, &mb);
        AvcuPredictionContext ctx;
        LumaContext(&current, 8, &mb, &ctx);
        luma(&ctx);
        // The co-located macroblock is the one with the same address in the first picture of list
        // 1.
        EXPECT_EQ(mb.colocated_mb, &refs[1].records[5]);
        EXPECT_EQ(mb.colocated_kind, 0);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int p = (refs[0].At(0, 16 + x, 16 + y) + refs[1].At(0, 16 + x, 16 + y) + 1) >> 1;
                const int r = mb.transform_size_8x8_flag ? mb.residual->luma[16 * y + x]
                                                         : mb.residual->luma[64 * (2 * (y / 8) + x / 8) +
                                                                            16 * (2 * ((y % 8) / 4) + (x % 8) / 4) +
                                                                            4 * (y % 4) + x % 4];
                ASSERT_EQ(current.At(0, 16 + x, 16 + y), std::clamp(p + r, 0, 255));
            }
        }
        ChromaContext(&current, false, 8, &mb, &ctx);
        DecodeInterPredictionSamplesChroma_B_SubMb_420_16u(&ctx);
        const int p = (refs[0].At(1, 8, 8) + refs[1].At(1, 8, 8) + 1) >> 1;
        EXPECT_EQ(current.At(1, 8, 8), std::clamp(p + mb.residual->Chroma(0)[0], 0, 255));
    }
}

TEST_F(InterPredictionTest, DirectQuadrantsWithDifferentVectorsArePredictedApart) {
    // The left neighbour moves (8, 4) with reference 0 in both lists; the co-located macroblock is
    // still in quadrant 3 only, so quadrant 3 gets zero vectors and the others (8, 4), whatever
    // split the co-located type code suggests.
    TestPicture refs[2] = {{false, 8, 4, &rng_}, {false, 8, 5, &rng_}};
    slice_.RefPicList0[0] = &refs[0].store;
    slice_.RefPicList1[0] = &refs[1].store;
    TestPicture current(false, 8, 9, nullptr);
    AvcuMacroblock& left = current.records[4];
    // 60 is the whole-macroblock type that predicts from both lists, matching the flags set below.
    // Its reference indices are already 0 from the zeroed records.
    left.mb_type = 60;
    for (int list = 0; list < 2; ++list) {
        for (int q = 0; q < 4; ++q) (list ? left.pred_flag_l1[q] : left.pred_flag_l0[q]) = 1;
        for (auto& v : (list ? left.mv_l1 : left.mv_l0)) v[0] = 8, v[1] = 4;
    }
    AvcuMacroblock& col = refs[1].records[5];
    col.mb_type = 20;  // a 16x16 type code
    for (int q = 0; q < 4; ++q) col.pred_flag_l0[q] = 1;
    // A vector of 40 is far outside the range of -1 to 1 that counts as still, so these blocks
    // keep the neighbour's motion.
    for (auto& v : col.mv_l0) v[0] = 40, v[1] = 0;
    // Blocks 12 to 14 keep the large vector, so quadrant 3 is found still only if its corner block
    // is the one examined. The horizontal 1 is the largest value that still qualifies.
    col.mv_l0[15][0] = 1;  // corner block of quadrant 3
    AvcuMacroblock& mb = current.records[5];
    RandomMacroblock(227, &mb);
    // This must follow RandomMacroblock, which clears the neighbour pointers.
    mb.mb_a = &left;
    AvcuPredictionContext ctx;
    LumaContext(&current, 8, &mb, &ctx);
    DecodeInterPredictionSamples_B_SubMb_8bit(&ctx);
    EXPECT_EQ(mb.mv_l0[0][0], 8);
    EXPECT_EQ(mb.mv_l0[12][0], 0);
    EXPECT_EQ(mb.colocated_kind, 3);
    const uint8_t use[2] = {3, 3};
    const std::vector<const TestPicture*> pics = {&refs[0], &refs[1]};
    // Per quadrant: the macroblock with the quadrant's vectors moved into block 0, predicted whole.
    auto quadrant = [&mb](int q) {
        // The copy shares the residual pointer with the original, so the expected sample still
        // uses the real residual. Only block 0 needs changing, since shape 0 reads its vector from
        // there.
        AvcuMacroblock probe = mb;
        for (int list = 0; list < 2; ++list) {
            int16_t(*mv)[2] = list ? probe.mv_l1 : probe.mv_l0;
            mv[0][0] = mv[4 * q][0];
            mv[0][1] = mv[4 * q][1];
        }
        return probe;
    };
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const AvcuMacroblock probe = quadrant(2 * (y / 8) + x / 8);
            ASSERT_EQ(current.At(0, 16 + x, 16 + y), ExpectedLuma(probe, slice_, pics, 0, use, x, y, 255))
                << x << "," << y;
        }
    }
    ChromaContext(&current, false, 8, &mb, &ctx);
    DecodeInterPredictionSamplesChroma_B_SubMb_420_16u(&ctx);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // A quadrant is 4 samples wide and high in 4:2:0 chroma, against 8 in luma.
            const AvcuMacroblock probe = quadrant(2 * (y / 4) + x / 4);
            ASSERT_EQ(current.At(1, 8 + x, 8 + y), ExpectedChroma(probe, slice_, pics, 0, use, false, 1, x, y, 255));
        }
    }
}

TEST_F(InterPredictionTest, SlicesSelectingEmptyListEntriesAreRefusedUntouched) {
    TestPicture ref(false, 8, 4, &rng_);
    TestPicture current(false, 8, 9, nullptr);
    sps_.PicWidthInMbs = kWidthMbs;
    sps_.FrameHeightInMbs = kHeightMbs;
    sps_.chroma_format_idc = 1;
    slice_.sps = &sps_;
    // All other entries of both lists remain null, which the refusal cases below depend on.
    slice_.RefPicList0[0] = &ref.store;
    slice_.first_mb_addr = 0;
    // The slice finds its macroblocks through this pointer, so each later target has to set it
    // again before reconstruction.
    slice_.first_mb = current.records.data();
    slice_.mb_count = static_cast<uint16_t>(current.records.size());
    slice_.slice_type = 0;
    slice_.direct_spatial_mv_pred_flag = 1;
    sps_.direct_8x8_inference_flag = 1;
    for (size_t n = 0; n < current.records.size(); ++n) {
        current.records[n].mb_addr = static_cast<uint16_t>(n);
        current.records[n].mb_type = 147;
        current.records[n].mb_structure = 2;
    }
    // Every macroblock skipped from entry 0: the slice reconstructs as a copy of the reference.
    ASSERT_EQ(ReconstructPSlice(&current.store, &slice_), kAvcuResultNextStep);
    EXPECT_EQ(current.plane[0][0], ref.plane[0][0]);
    // (31, 23) is the last sample of the last chroma plane, so together with the first luma sample
    // this shows the slice reached both ends of the picture.
    EXPECT_EQ(current.At(2, 31, 23), ref.At(2, 31, 23));
    EXPECT_EQ(current.records[0].slice_first, 1);

    struct Refusal {
        uint32_t code;
        int8_t ref_idx;
        bool b_slice;
        int32_t want;
    };
    const Refusal refusals[] = {
        {20, 1, false, kAvcuCodeNoReference},   // entry 1 is empty
        {20, 63, false, kAvcuCodeNoReference},  // beyond the list
        {20, -2, false, kAvcuCodeNoReference},
        {40, 0, true, kAvcuCodeNoReference},    // list 1 is empty
        {227, 0, true, kAvcuCodeNoReference},   // direct without a co-located picture
        {3, 0, false, kAvcuCodeUnsupported},    // 8x8 partitions are not reconstructed
    };
    for (const Refusal& r : refusals) {
        TestPicture target(false, 8, 9, nullptr);
        for (size_t n = 0; n < target.records.size(); ++n) {
            target.records[n] = current.records[n];
            // The skip code belongs to P slices. In a B slice the remaining macroblocks get a
            // valid type, so that only the altered one can cause the refusal.
            if (r.b_slice) target.records[n].mb_type = 20;  // B_L0_16x16 from entry 0
        }
        // Seven valid macroblocks come first. A routine that checked each one just before
        // predicting it would already have written them, and the zero check below would fail.
        target.records[7].mb_type = r.code;
        // The fill writes the index into four one-byte entries, one per quadrant, so negative
        // values arrive unchanged.
        std::memset(target.records[7].ref_idx_l0, r.ref_idx, 4);
        std::memset(target.records[7].ref_idx_l1, r.ref_idx, 4);
        slice_.first_mb = target.records.data();
        slice_.slice_type = r.b_slice ? 1 : 0;
        const int32_t result = r.b_slice ? ReconstructBSlice(&target.store, &slice_)
                                         : ReconstructPSlice(&target.store, &slice_);
        EXPECT_EQ(result, r.want) << "code " << r.code << " ref " << int(r.ref_idx);
        EXPECT_TRUE(std::all_of(target.plane[0].begin(), target.plane[0].end(), [](uint16_t s) { return s == 0; }));
    }
    // Direct prediction other than spatial with 8x8 inference is refused.
    TestPicture col(false, 8, 5, &rng_);
    slice_.RefPicList1[0] = &col.store;
    // Variant 0 meets both conditions and must succeed, variant 1 turns off spatial prediction and
    // variant 2 turns off 8x8 inference. The success case shows that the co-located picture itself
    // is acceptable.
    for (int variant = 0; variant < 3; ++variant) {
        TestPicture target(false, 8, 9, nullptr);
        for (size_t n = 0; n < target.records.size(); ++n) {
            target.records[n] = current.records[n];
            target.records[n].mb_type = 227;
        }
        slice_.first_mb = target.records.data();
        slice_.slice_type = 1;
        slice_.direct_spatial_mv_pred_flag = variant != 1;
        sps_.direct_8x8_inference_flag = variant != 2;
        const int32_t want = variant == 0 ? int32_t{kAvcuResultNextStep} : int32_t{kAvcuCodeUnsupported};
        EXPECT_EQ(ReconstructBSlice(&target.store, &slice_), want) << "variant " << variant;
    }
    // Both flags are restored and list 1 is emptied, so the final refusal can only come from the
    // changed row step.
    slice_.direct_spatial_mv_pred_flag = 1;
    sps_.direct_8x8_inference_flag = 1;
    slice_.RefPicList1[0] = nullptr;

    // A reference laid out differently (another row step) is refused as well.
    TestPicture other(false, 8, 9, nullptr);
    for (size_t n = 0; n < other.records.size(); ++n) other.records[n] = current.records[n];
    slice_.first_mb = other.records.data();
    slice_.slice_type = 0;
    // Only the first chroma plane's step changes, from 80 to 160, while luma still matches, so the
    // check has to look at the chroma planes too. The same skipped slice succeeded at the start of
    // the test.
    ref.store.plane_stride[1] = kStride * 2;
    EXPECT_EQ(ReconstructPSlice(&other.store, &slice_), kAvcuCodeNoReference);
}

}  // namespace
