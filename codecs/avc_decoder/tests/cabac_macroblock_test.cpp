// The CABAC macroblock layer: element decoders against the test encoder, the inverse transforms
// against a plain matrix form, and streams of the outside encoder parsed macroblock by macroblock
// and compared with ffmpeg's per-macroblock debug output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "api/decoder_context.h"
#include "avc_test_writer.h"
#include "cabac/cabac_contexts.h"
#include "cabac/cabac_engine.h"
#include "cabac/inverse_transforms.h"
#include "cabac/mb_elements.h"
#include "cabac/mb_type_elements.h"
#include "cabac/residual_cabac.h"
#include "cabac_round_trip.h"
#include "cabac_test_encoder.h"
#include "decode_session.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "macroblock/slice_loops.h"
#include "parse_harness.h"
#include "ffmpeg_grids.h"
#include "vesk_test/support.h"
#include "x264_streams.h"

namespace {

using avc_test::Bytes;

// ---- Element round trips -----------------------------------------------------------------------

using ElementRoundTrip = avc_test::CabacRoundTrip;

// Each case writes a bin string as explicit (slot, bin) pairs and reads it back with the mb_type
// decoder of its slice kind. The returned code shows that the binarisation tree was followed, and
// Ended() that no bin was left over or read in excess.
TEST_F(ElementRoundTrip, MbTypeBinStringsGiveTheirCodes) {
    struct Case {
        char slice;
        std::vector<std::pair<int, int>> bins;  // (slot, bin); slot -1: terminate bin
        uint32_t code;
    };
    // Shifts that let the cases below use the standard's ctxIdx numbers, where mb_type starts at 3
    // for I, 14 for P and 27 for B slices. All three starts land on kAvcuCtxMbType: i + 3, p + 14
    // and b + 27 are the same slot, so a context means something only together with its slice
    // kind.
    const int i = kAvcuCtxMbType - 3;
    const int p = kAvcuCtxMbType - 14;
    const int b = kAvcuCtxMbType - 27;
    // Intra codes are 64 plus the I-slice mb_type. In the case for 71, i + 6 = 0 gives no luma
    // coefficients, i + 7 = 1 and i + 8 = 0 give chroma pattern 1, and the last two bins 1 0 give
    // prediction mode 2: 1 + 2 + 4 * 1 = 7, and 64 + 7 = 71. The P string for 84 ends in the same
    // tree on p + 17 to p + 20: 1 + 3 + 4 * 1 + 12 = 20.
    const std::vector<Case> cases = {
        {'I', {{i + 3, 0}}, 64},
        {'I', {{i + 3, 1}, {-1, 1}}, 95},
        {'I', {{i + 3, 1}, {-1, 0}, {i + 6, 0}, {i + 7, 0}, {i + 9, 0}, {i + 10, 0}}, 65},
        {'I', {{i + 3, 1}, {-1, 0}, {i + 6, 1}, {i + 7, 1}, {i + 8, 1}, {i + 9, 1}, {i + 10, 1}}, 88},
        {'I', {{i + 3, 1}, {-1, 0}, {i + 6, 0}, {i + 7, 1}, {i + 8, 0}, {i + 9, 1}, {i + 10, 0}}, 71},
        {'P', {{p + 14, 0}, {p + 15, 0}, {p + 16, 0}}, 20},
        {'P', {{p + 14, 0}, {p + 15, 0}, {p + 16, 1}}, 3},
        {'P', {{p + 14, 0}, {p + 15, 1}, {p + 17, 0}}, 22},
        {'P', {{p + 14, 0}, {p + 15, 1}, {p + 17, 1}}, 21},
        {'P', {{p + 14, 1}, {p + 17, 0}}, 64},
        {'P', {{p + 14, 1}, {p + 17, 1}, {-1, 0}, {p + 18, 1}, {p + 19, 1}, {p + 19, 0}, {p + 20, 1}, {p + 20, 1}}, 84},
        {'B', {{b + 27, 0}}, 107},
        {'B', {{b + 27, 1}, {b + 30, 0}, {b + 32, 1}}, 40},
        {'B', {{b + 27, 1}, {b + 30, 1}, {b + 31, 1}, {b + 32, 1}, {b + 32, 1}, {b + 32, 0}}, 38},
        {'B', {{b + 27, 1}, {b + 30, 1}, {b + 31, 1}, {b + 32, 1}, {b + 32, 1}, {b + 32, 1}}, 3},
        {'B', {{b + 27, 1}, {b + 30, 1}, {b + 31, 1}, {b + 32, 0}, {b + 32, 0}, {b + 32, 1}, {b + 32, 1}}, 46},
        {'B', {{b + 27, 1}, {b + 30, 1}, {b + 31, 1}, {b + 32, 1}, {b + 32, 0}, {b + 32, 1}, {b + 32, 1}, {-1, 1}}, 95},
    };
    AvcuMacroblock mb{};  // no neighbours: bin 0 uses the first context of its run
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slice << " code " << c.code);
        avc_test::CabacEncoder& encoder = Start();
        for (const auto& [slot, bin] : c.bins) {
            if (slot < 0) {
                encoder.EncodeTerminate(static_cast<uint32_t>(bin));
                // A terminate bin of 1 closes the arithmetic code, so the encoder has to begin a
                // new one before anything else can be written. The decoder side does the same
                // below for code 95.
                if (bin == 1) encoder.Restart();
            } else {
                encoder.EncodeDecision(static_cast<size_t>(slot), static_cast<uint32_t>(bin));
            }
        }
        AvcuSliceContext* context = Read();
        const uint32_t code = c.slice == 'I' ? DecodeMbTypeCabac_I(context, &mb)
                              : c.slice == 'P' ? DecodeMbTypeCabac_P(context)
                                               : DecodeMbTypeCabac_B(context, &mb);
        EXPECT_EQ(code, c.code);
        // I_PCM ended the arithmetic code with its terminate bin. The engine must be loaded again
        // from the reader, as after the samples of a real macroblock; without this Ended() would
        // look at the finished code instead of the one begun by Restart().
        if (code == 95) InitCabacDecodingEngine(&reader_, &context->engine);
        EXPECT_TRUE(Ended()) << "every bin consumed";
    }
}

TEST_F(ElementRoundTrip, NeighbourStatesChooseTheContexts) {
    // Neighbours: unavailable, skipped, I_PCM, I_NxN with patterns, B_Direct_16x16.
    AvcuMacroblock left{}, top{}, mb{};
    mb.mb_a = &left;
    mb.mb_b = &top;
    struct Case {
        // Availability comes from these flags alone. The pointers mb_a and mb_b stay set in all
        // cases, so a neighbour whose flag is missing must be ignored even though its record holds
        // a type and a pattern.
        uint32_t flags;
        uint32_t left_type, top_type;
        uint8_t left_cbp, top_cbp, left_chroma, top_chroma;
        int mb_type_increment_i, mb_type_increment_b, cbp_chroma_increment;
    };
    const Case cases[] = {
        {0, 64, 64, 0, 0, 0, 0, 0, 0, 0},
        {kAvcuNeighbourLeft | kAvcuNeighbourTop, 147, 95, 0, 0, 0, 0, 2, 1, 2},
        {kAvcuNeighbourLeft | kAvcuNeighbourTop, 107, 64, 0, 15, 3, 0, 1, 1, 1},
        {kAvcuNeighbourLeft, 95, 70, 0, 0, 0, 1, 1, 1, 1},
        {kAvcuNeighbourLeft | kAvcuNeighbourTop, 20, 227, 0, 0, 1, 3, 2, 1, 1},
    };
    for (const Case& c : cases) {
        mb.neighbour_flags = c.flags;
        left.mb_type = c.left_type;
        top.mb_type = c.top_type;
        left.CodedBlockPatternChroma = c.left_chroma;
        top.CodedBlockPatternChroma = c.top_chroma;
        // Bin 0 written into the context the neighbours must select.
        Start().EncodeDecision(static_cast<size_t>(kAvcuCtxMbType + c.mb_type_increment_i), 0);
        EXPECT_EQ(DecodeMbTypeCabac_I(Read(), &mb), 64u);
        EXPECT_TRUE(Ended());
        Start().EncodeDecision(static_cast<size_t>(kAvcuCtxMbType + c.mb_type_increment_b), 0);
        EXPECT_EQ(DecodeMbTypeCabac_B(Read(), &mb), 107u);
        EXPECT_TRUE(Ended());
        avc_test::CabacEncoder& encoder = Start();
        // Two 1 bins mean chroma DC and AC, which this decoder stores as 3, not as the 2 of the
        // standard's syntax element. The second bin has its own group of contexts, starting at
        // offset 4.
        encoder.EncodeDecision(static_cast<size_t>(kAvcuCtxCbpChroma + c.cbp_chroma_increment), 1);
        encoder.EncodeDecision(static_cast<size_t>(kAvcuCtxCbpChroma + 4), 1);
        AvcuSliceContext* context = Read();
        // Bin 1 was written with increment 0: checked where the neighbours select that context.
        const uint32_t value = DecodeCodedBlockPatternChromaCabac(context, &mb);
        // Recomputes whether the second bin's increment is 0. Here a neighbour counts only if it
        // is I_PCM or has chroma pattern 3, and bit 0x80 of mb_type marks the skipped types, which
        // never count. That holds for the first and last cases; in the others the decoder rightly
        // reads bin 1 from another context than the one written, so the value is not compared.
        const bool second_zero = [&] {
            auto term = [&](const AvcuMacroblock& n, uint32_t bit) {
                return (c.flags & bit) && (n.mb_type & 0x80u) == 0 && (n.mb_type == 95 || n.CodedBlockPatternChroma == 3);
            };
            return !term(left, kAvcuNeighbourLeft) && !term(top, kAvcuNeighbourTop);
        }();
        if (second_zero) {
            EXPECT_EQ(value, 3u);
            EXPECT_TRUE(Ended());
        }
    }
}

// mb_qp_delta is mapped to an unsigned number k and sent as k ones and a zero: odd k gives (k + 1)
// / 2, even k gives -k / 2. So 3 ones mean +2 and 52 ones mean -26, the largest magnitude for
// 8-bit video.
TEST_F(ElementRoundTrip, QpDeltaSubMbTypeAndLevels) {
    struct QpCase {
        int previous;
        int k;  // number of 1 bins
        int32_t delta;
    };
    for (const QpCase& c : {QpCase{0, 0, 0}, QpCase{1, 1, 1}, QpCase{0, 2, -1}, QpCase{0, 3, 2}, QpCase{3, 52, -26}}) {
        avc_test::CabacEncoder& encoder = Start();
        // The bound is inclusive because the last pass writes the closing 0. Bin 0 takes context 0
        // or 1, depending on whether the previous delta was nonzero; bin 1 takes context 2 and the
        // later ones share context 3.
        for (int bin = 0; bin <= c.k; ++bin) {
            const int slot = bin == 0 ? kAvcuCtxMbQpDelta + (c.previous != 0) : kAvcuCtxMbQpDelta + (bin == 1 ? 2 : 3);
            encoder.EncodeDecision(static_cast<size_t>(slot), bin < c.k ? 1u : 0u);
        }
        int32_t damaged = 0;
        EXPECT_EQ(DecodeMbQpDeltaCabac(Read(), c.previous, &damaged), c.delta);
        EXPECT_EQ(damaged, 0);
        EXPECT_TRUE(Ended());
    }
    // A run of ones past the largest delta is damage, not a spin.
    {
        avc_test::CabacEncoder& encoder = Start();
        encoder.EncodeDecision(static_cast<size_t>(kAvcuCtxMbQpDelta), 1);
        // No closing 0 is ever written, so the decoder has to stop by its own bound. Only the
        // damage flag is checked; the returned delta and the position in the data are left open.
        for (int bin = 1; bin < 200; ++bin) encoder.EncodeDecision(static_cast<size_t>(kAvcuCtxMbQpDelta + (bin == 1 ? 2 : 3)), 1);
        int32_t damaged = 0;
        DecodeMbQpDeltaCabac(Read(), 0, &damaged);
        EXPECT_EQ(damaged, 1);
    }
    // sub_mb_type of B slices: bins 1 1 0 1 1 give 50, 1 0 1 give 17.
    const int s = kAvcuCtxSubMbType - 36;
    // The string 1 0 1 passes from s + 37 straight to s + 39: context s + 38 is read only after a
    // second 1. From there on the remaining bins share s + 39, whatever their number. A lone 0 is
    // the direct type, 228.
    const std::vector<std::pair<std::vector<std::pair<int, int>>, uint32_t>> subs = {
        {{{s + 36, 1}, {s + 37, 1}, {s + 38, 0}, {s + 39, 1}, {s + 39, 1}}, 50},
        {{{s + 36, 1}, {s + 37, 0}, {s + 39, 1}}, 17},
        {{{s + 36, 0}}, 228},
        {{{s + 36, 1}, {s + 37, 1}, {s + 38, 1}, {s + 39, 0}, {s + 39, 0}, {s + 39, 1}}, 58},
    };
    for (const auto& [bins, code] : subs) {
        avc_test::CabacEncoder& encoder = Start();
        for (const auto& [slot, bin] : bins) encoder.EncodeDecision(static_cast<size_t>(slot), static_cast<uint32_t>(bin));
        EXPECT_EQ(DecodeSubMbTypeCabac_B(Read()), code);
        EXPECT_TRUE(Ended());
    }
    // coeff_abs_level_minus1: 13 -> fourteen bins, 14 -> suffix 0, 14 + 5 -> suffix 110 01 (EG0 of 5).
    for (int32_t level : {1, 2, 14, 15, 20, 40000}) {
        avc_test::CabacEncoder& encoder = Start();
        const int32_t minus1 = level - 1;
        const int base = kAvcuCtxCoeffAbsLevel;
        // With no earlier levels in the block, bin 0 uses offset 1 and the later prefix bins
        // offset 5.
        encoder.EncodeDecision(static_cast<size_t>(base + 1), minus1 > 0);
        // The prefix is cut at 14 bins. Level 14 (minus1 = 13) gives thirteen ones and a 0; level
        // 15 (minus1 = 14) gives fourteen ones and no 0, which is what tells the decoder that a
        // suffix follows, here one for the value 0. Level 40000 leaves 39985 for the suffix.
        for (int bin = 1; bin < 14 && bin <= minus1; ++bin) encoder.EncodeDecision(static_cast<size_t>(base + 5), bin < minus1 ? 1u : 0u);
        if (minus1 >= 14) encoder.EncodeExpGolombBypass(static_cast<uint32_t>(minus1 - 14), 0);
        AvcuSliceContext* context = Read();
        int32_t damaged = 0;
        EXPECT_EQ(DecodeCoeffAbsLevel(&context->engine, &context->engine.contexts.slot[kAvcuCtxCoeffAbsLevel], 0, 0, 0, &damaged), level);
        EXPECT_TRUE(Ended());
    }
}

// ---- Transforms --------------------------------------------------------------------------------

// The standard's transforms written as the matrix products of their equations, in 64 bits.
void Reference4x4(const int32_t* c, int16_t* out) {
    int64_t t[16], h[16];
    // One four-point pass over elements s apart, so the same lambda serves rows (s = 1) and
    // columns (s = 4). The halvings are arithmetic shifts that round down, also for negative
    // values.
    auto one = [](const int64_t* d, int s, int64_t* r) {
        const int64_t e0 = d[0] + d[2 * s], e1 = d[0] - d[2 * s], e2 = (d[s] >> 1) - d[3 * s], e3 = d[s] + (d[3 * s] >> 1);
        r[0] = e0 + e3;
        r[s] = e1 + e2;
        r[2 * s] = e1 - e2;
        r[3 * s] = e0 - e3;
    };
    int64_t in[16];
    for (int i = 0; i < 16; ++i) in[i] = c[i];
    // Rows go first, then columns. Because the halvings drop bits, the opposite order could give
    // results that differ by rounding, and the comparison is bit-exact.
    for (int row = 0; row < 4; ++row) one(in + 4 * row, 1, t + 4 * row);
    for (int column = 0; column < 4; ++column) one(t + column, 4, h + column);
    for (int i = 0; i < 16; ++i) out[i] = static_cast<int16_t>(std::clamp<int64_t>((h[i] + 32) >> 6, -32768, 32767));
}

// The seed is fixed, so a failing round number can be reproduced.
TEST(InverseTransforms, MatchThePlainFormOnRandomAndSaturatingBlocks) {
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        const int32_t range = round < 200 ? 4096 : (1 << 19);  // the second half saturates
        std::uniform_int_distribution<int32_t> value(-range, range);
        alignas(16) int32_t coeffs[16];
        for (int32_t& c : coeffs) c = value(random);
        alignas(16) int16_t got[16], want[16];
        InverseTransform4x4(coeffs, got);
        Reference4x4(coeffs, want);
        ASSERT_EQ(0, std::memcmp(got, want, sizeof(got))) << "round " << round;
    }
    // DC only: flat (d + 32) >> 6; far out of range: saturated.
    alignas(16) int32_t dc[16] = {1000};
    alignas(16) int16_t out[16];
    InverseTransform4x4(dc, out);
    for (int16_t v : out) EXPECT_EQ(v, (1000 + 32) >> 6);
    // (2^22 + 32) >> 6 is 65536. Cut down to 16 bits that would be 0, so 32767 can only come from
    // saturation; the negative value below checks the other end in the same way.
    dc[0] = 1 << 22;
    InverseTransform4x4(dc, out);
    for (int16_t v : out) EXPECT_EQ(v, 32767);
    dc[0] = -(1 << 22);
    InverseTransform4x4(dc, out);
    for (int16_t v : out) EXPECT_EQ(v, -32768);
}

TEST(InverseTransforms, EightByEightReadsColumnMajorAndWritesIntoTheSixteenWideArea) {
    // A coefficient at (row 0, column 1) gives a horizontal cosine: every row equal, columns vary.
    alignas(16) int32_t coeffs[64] = {};
    // Column-major order puts (row, column) at 8 * column + row, so this is row 0, column 1. Read
    // as row-major it would be a vertical cosine, and the rows compared below would differ.
    coeffs[8 * 1 + 0] = 64 * 8;
    alignas(16) int16_t area[256] = {};
    // The area is 16 samples wide, so + 8 selects its upper right quadrant and each output row
    // lies 16 entries after the one before.
    InverseTransform8x8(coeffs, area + 8);
    for (int row = 1; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) EXPECT_EQ(area[16 * row + 8 + column], area[8 + column]);
    }
    // The first horizontal cosine is odd about the middle. The outer columns weigh the coefficient
    // by 1.5 and -1.5: 512 becomes 768 and -768, and after (x + 32) >> 6 the two ends are 12 and
    // -12.
    EXPECT_GT(area[8], 0);
    EXPECT_LT(area[15], 0);
    EXPECT_EQ(area[0], 0) << "nothing outside the quadrant";
    // DC only: flat.
    alignas(16) int32_t dc[64] = {-640};
    InverseTransform8x8(dc, area);
    for (int row = 0; row < 8; ++row) {
        // (-640 + 32) >> 6 is -608 / 64 = -9.5, rounded down to -10. This pins the rounding of
        // negative values, which a division truncating towards zero would turn into -9.
        for (int column = 0; column < 8; ++column) EXPECT_EQ(area[16 * row + column], (-640 + 32) >> 6);
    }
}

// Both DC transforms are compared as exact integers: they neither round nor shift, so any scaling
// has to happen outside them.
TEST(InverseTransforms, DcTransformsAreTheirHadamardProducts) {
    const int32_t c[16] = {5, -3, 2, 0, 1, 1, -7, 4, 0, 9, 3, -2, 6, 0, 0, 1};
    int32_t f[16];
    InverseLumaDcTransform(c, f);
    // The matrix is symmetric, so it serves unchanged as the left and the right factor of the 4x4
    // product.
    const int h[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            int32_t want = 0;
            for (int k = 0; k < 4; ++k) {
                for (int l = 0; l < 4; ++l) want += h[i][k] * c[4 * k + l] * h[l][j];
            }
            EXPECT_EQ(f[4 * i + j], want);
        }
    }
    const int32_t c8[8] = {3, -1, 4, 1, -5, 9, 2, -6};
    int32_t f8[8];
    InverseChromaDc422Transform(c8, f8);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 2; ++j) {
            int32_t want = 0;
            for (int k = 0; k < 4; ++k) {
                // The 4:2:2 chroma DC block has four rows of two. The left factor is the 4x4
                // matrix from above, the right one is {1, 1; 1, -1}, whose only negative entry is
                // where l and j are both 1.
                for (int l = 0; l < 2; ++l) want += h[i][k] * c8[2 * k + l] * (l == 1 && j == 1 ? -1 : 1);
            }
            EXPECT_EQ(f8[2 * i + j], want);
        }
    }
}

// ---- Streams of the outside encoder -----------------------------------------------------------

struct MacroblockSeen {
    uint32_t mb_type;
    int qp;  // QP'Y: what ffmpeg prints
};

// What one call of a slice loop returned, and whether it stopped at the right place in the data. A
// loop may report success after losing its position, so both are checked.
struct SliceSeen {
    char kind;  // 'I', 'P', 'B'
    int32_t result;
    bool exact;  // ended at its last macroblock with only the trailing bits left
};

// Guards the three records below. The slice loops receive only the decoder's own arguments, so
// what they see has to reach the test through globals, and slices may be decoded on several
// threads.
std::mutex g_seen_lock;
std::map<uint64_t, std::map<uint32_t, MacroblockSeen>> g_macroblocks;  // output order -> address
std::vector<SliceSeen> g_slices;
// Counted so that the inter streams can prove that they exercise ref_idx at all.
int g_nonzero_ref_idx = 0;  // inter macroblocks with a reference index above 0

// After the last end_of_slice_flag the arithmetic code has been read: what is left is at most the
// rest of the current byte and one more (encoders may flush a few bits beyond the standard's
// minimum before the rbsp_stop_one_bit), then only cabac_zero_words.
bool UsedItsBytes(AvcuBitReader copy) {
    // The reader comes in by value, so reading ahead here does not move the decoder's own
    // position.
    if (copy.end_of_data) return false;
    while (!BitReaderAligned(&copy)) ReadBit(&copy);
    uint32_t index = 0;
    uint32_t last_nonzero = 0;
    while (copy.bytes_left != 0 && static_cast<uint32_t>((31 - copy.bit_pos) / 8) != copy.bytes_left && !copy.end_of_data) {
        ++index;
        if (ReadBits(&copy, 8) != 0) last_nonzero = index;
    }
    // Only the first whole byte after alignment may be nonzero. The bytes 80 00 00 give
    // last_nonzero = 1 and pass; 00 80 gives 2 and means that the loop stopped too early.
    return last_nonzero <= 1;
}

// Notes the outcome of one slice and hands the result back unchanged, so the decoder goes on as it
// would without the recording. Macroblocks are kept only for slices that succeeded; a failed slice
// shows up in g_slices and as missing macroblocks.
int32_t Record(char kind, int32_t result, AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    std::lock_guard<std::mutex> lock(g_seen_lock);
    g_slices.push_back({kind, result, result == kAvcuResultNextStep && UsedItsBytes(*bits)});
    if (result == kAvcuResultNextStep) {
        // ffmpeg prints its grids in output order. Within one buffering period that is the order of
        // cpb_removal_delay + dpb_output_delay (both 0 without HRD timing: then decoding order).
        const uint64_t output_time = picture->has_pic_timing ? uint64_t{picture->cpb_removal_delay} + picture->dpb_output_delay : 0;
        // Output time in the upper half, decoding index in the lower, so the map's key order is
        // the order of ffmpeg's grids and equal times fall back to decoding order. Three pictures
        // decoded as 0, 1, 2 with times 2, 6, 4 are visited as 0, 2, 1. Slices of one picture
        // share the key and fill the same inner map.
        const uint64_t order = (output_time << 32) | picture->decode_index;
        for (uint32_t i = 0; i < slice->mb_count; ++i) {
            const AvcuMacroblock& mb = slice->first_mb[i];
            // QPY can go below zero at higher bit depths. Adding the offset, 12 for 10-bit video,
            // brings it to the range from 0 that ffmpeg prints.
            g_macroblocks[order][mb.mb_addr] = {mb.mb_type, mb.QPY + slice->QpBdOffsetY};
            // Inter types with partitions of their own lie below 64; intra, direct and skipped
            // types lie above. Type 3 (8x8) is left out as well.
            const bool coded_inter = mb.mb_type < 64 && mb.mb_type != 3;
            if (coded_inter && (mb.ref_idx_l0[0] > 0 || mb.ref_idx_l0[3] > 0 || mb.ref_idx_l1[0] > 0)) ++g_nonzero_ref_idx;
        }
    }
    return result;
}

// The stand-in stages of the outside encoder's streams, with these CABAC slice loops.
AvcuDecoderServices ServicesWithLoops(AvcuSliceDataDecoder i_loop, AvcuSliceDataDecoder p_loop,
                                      AvcuSliceDataDecoder b_loop) {
    avc_test::StageOptions options;
    options.counted_slices = false;
    AvcuDecoderServices services = avc_test::StageServices(options);
    // Set after StageServices has built the table, so these loops replace whatever it put in the
    // three entries.
    services.decode_i_slice_cabac = i_loop;
    services.decode_p_slice_cabac = p_loop;
    services.decode_b_slice_cabac = b_loop;
    return services;
}

// The slice is decoded while the arguments are evaluated, before Record takes the lock, so
// parallel slices are not serialised. Record then looks at the reader through the pointer and sees
// where decoding stopped.
int32_t RecordingISlice(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    return Record('I', DecodeISliceDataCabac(bits, slice, picture), bits, slice, picture);
}
int32_t RecordingPSlice(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    return Record('P', DecodePSliceDataCabac(bits, slice, picture), bits, slice, picture);
}
int32_t RecordingBSlice(AvcuBitReader* bits, AvcuSliceHeader* slice, AvcuPictureStore* picture) {
    return Record('B', DecodeBSliceDataCabac(bits, slice, picture), bits, slice, picture);
}


// One stream to encode and what to expect of it. The source, frame count, pixel format and options
// go to the encoder; the chroma format, bit depth and MBAFF flag must agree with them, since they
// are passed on as the expected properties of the decoded stream.
struct StreamCase {
    const char* name;
    const char* source;
    int frames;
    const char* pix_fmt;
    const char* options;
    uint8_t chroma_format_idc;
    uint8_t bit_depth_minus8;
    bool mbaff;
    const char* kinds;  // slice kinds that must occur
};

// Decodes the stream with the real slice loops (stand-in reconstruction) and compares every slice's
// end and every macroblock's type class and QP with ffmpeg's view.
void CheckAgainstFfmpeg(const StreamCase& c) {
    SCOPED_TRACE(c.name);
    std::string log;
    const std::string path =
        avc_test::MakeX264Stream(vesk_test::ScratchDir(), c.name, {"64x64", 25, c.frames, c.pix_fmt, c.options, c.source}, &log);
    ASSERT_FALSE(path.empty()) << log;
    {
        // The lock has its own block because it must be free again before decoding starts: Record
        // takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(g_seen_lock);
        g_macroblocks.clear();
        g_slices.clear();
        g_nonzero_ref_idx = 0;
    }
    const AvcuDecoderServices services = ServicesWithLoops(RecordingISlice, RecordingPSlice, RecordingBSlice);
    avc_test::ExpectOutsideStreamDecodes(path, services, c.chroma_format_idc, c.bit_depth_minus8, c.mbaff);
    const auto grids = avc_test::FfmpegGrids(path, 4);
    std::lock_guard<std::mutex> lock(g_seen_lock);
    ASSERT_FALSE(g_slices.empty());
    for (const SliceSeen& s : g_slices) {
        EXPECT_EQ(s.result, kAvcuResultNextStep) << s.kind;
        EXPECT_TRUE(s.exact) << s.kind << " result " << s.result;
    }
    for (const char* kind = c.kinds; *kind != 0; ++kind) {
        EXPECT_TRUE(std::any_of(g_slices.begin(), g_slices.end(), [kind](const SliceSeen& s) { return s.kind == *kind; }))
            << "no " << *kind << " slice";
    }
    // ffmpeg decodes the first frames twice (stream probing, then decoding): the last grids count.
    ASSERT_GE(grids.size(), g_macroblocks.size());
    // Skips the grids of the probing pass. With 7 grids and 5 recorded pictures the comparison
    // starts at grids[2].
    size_t picture = grids.size() - g_macroblocks.size();
    std::map<char, int> classes;
    for (const auto& [order, macroblocks] : g_macroblocks) {
        // The cast keeps the lower 32 bits of the key, which hold the decoding index.
        const uint32_t decode_index = static_cast<uint32_t>(order);
        // 64x64 samples are 4 by 4 macroblocks. Fewer than 16 means that a slice is missing, and
        // comparing on would hide that.
        ASSERT_EQ(macroblocks.size(), 16u) << "picture " << decode_index;
        const auto& grid = grids[picture++];
        ASSERT_EQ(grid.size(), 16u);
        for (const auto& [address, seen] : macroblocks) {
            // With MBAFF, addresses run through vertical pairs: address 1 lies below address 0,
            // not to its right. The grid is in plain rows, hence the conversion.
            const avc_test::GridCell& cell = grid[avc_test::GridCellIndex(address, 4, c.mbaff)];
            EXPECT_EQ(seen.qp, cell.qp) << "picture " << decode_index << " mb " << address;
            EXPECT_EQ(avc_test::TypeClass(seen.mb_type), cell.type) << "picture " << decode_index << " mb " << address;
            // A shape of '\0' marks types that have no partition shape to compare.
            if (avc_test::ShapeClass(seen.mb_type) != '\0') {
                EXPECT_EQ(avc_test::ShapeClass(seen.mb_type), cell.shape) << "picture " << decode_index << " mb " << address;
            }
            ++classes[cell.type];
        }
    }
    std::string seen_classes;
    for (const auto& [type, count] : classes) seen_classes += std::string(1, type) + "=" + std::to_string(count) + " ";
    GTEST_LOG_(INFO) << c.name << ": " << seen_classes << "; ref_idx > 0 in " << g_nonzero_ref_idx;
    // Guards the test itself: if the encoder had chosen index 0 throughout, the comparison would
    // pass without telling anything about larger reference indices.
    if (std::string(c.kinds).find('P') != std::string::npos) {
        EXPECT_GT(g_nonzero_ref_idx, 0) << "ref_idx never above 0";
    }
}

TEST(CabacStreams, IntraSlicesEndAtTheirLastMacroblockAndMatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    // A keyframe interval of 1 makes each picture intra. The variants then change what alters the
    // parsing: chroma format, bit depth, field pairs, intra partition sizes and slice borders,
    // across which neighbours are unavailable.
    const StreamCase cases[] = {
        {"intra420", "testsrc", 3, "yuv420p", "--keyint 1 --qp 20", 1, 0, false, "I"},
        {"intra422_10", "testsrc", 2, "yuv422p10le", "--keyint 1 --profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --crf 18", 2, 2, false, "I"},
        {"intra420_10", "testsrc", 2, "yuv420p10le", "--keyint 1 --input-depth 10 --output-depth 10 --crf 18", 1, 2, false, "I"},
        {"intra422", "testsrc", 2, "yuv422p", "--keyint 1 --profile high422 --input-csp i422 --output-csp i422 --crf 18", 2, 0, false, "I"},
        {"mbaff", "testsrc", 2, "yuv420p", "--keyint 1 --interlaced --crf 22", 1, 0, true, "I"},
        {"partitions", "testsrc", 3, "yuv420p", "--keyint 1 --partitions i4x4,i8x8 --crf 26", 1, 0, false, "I"},
        {"slices_crf", "testsrc", 2, "yuv420p", "--keyint 1 --slices 4 --crf 30", 1, 0, false, "I"},
    };
    for (const StreamCase& c : cases) CheckAgainstFfmpeg(c);
}

// P and B slices. No 8x8 partitions (the decoder refuses P_8x8 and B_8x8), and so none of 16x8 and
// 8x16 either: the outside encoder only tries those after 8x8. Three references make ref_idx
// present; HRD picture timing lets B slices be ordered. The encoder always codes cabac_init_idc 0.
TEST(CabacStreams, InterSlicesEndAtTheirLastMacroblockAndMatchFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string inter = "--partitions i4x4,i8x8 --weightp 0 --no-weightb --direct spatial --pic-struct --ref 3 --slices 4 ";
    // Without B pictures decoding order equals output order, so these streams need no HRD timing.
    // The B variants ask for it, and x264 writes HRD data only when the VBV rate and buffer size
    // are given too.
    const std::string p420 = inter + "--bframes 0 --crf 22";
    const std::string b420 = inter + "--bframes 2 --crf 20 --nal-hrd vbr --vbv-maxrate 800 --vbv-bufsize 800";
    const std::string b422 = inter + "--bframes 2 --crf 20 --nal-hrd vbr --vbv-maxrate 800 --vbv-bufsize 800 --profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10";
    const std::string p422 = inter + "--bframes 0 --qp 16 --profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10";
    const StreamCase cases[] = {
        {"p420", "testsrc2", 5, "yuv420p", p420.c_str(), 1, 0, false, "IP"},
        {"b420", "testsrc2", 7, "yuv420p", b420.c_str(), 1, 0, false, "IPB"},
        {"p422_10", "testsrc2", 4, "yuv422p10le", p422.c_str(), 2, 2, false, "IP"},
        {"b422_10", "testsrc2", 7, "yuv422p10le", b422.c_str(), 2, 2, false, "IPB"},
    };
    for (const StreamCase& c : cases) CheckAgainstFfmpeg(c);
}

// Damaged slices: truncated or with flipped bits, every call returns; a hang aborts the run.
TEST(CabacStreams, DamagedSlicesEndInBoundedTime) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Source {
        const char* name;
        const char* options;
    };
    const Source sources[] = {
        {"damage_i", "--keyint 1 --qp 10"},
        {"damage_pb", "--partitions i4x4,i8x8 --weightp 0 --no-weightb --direct spatial --pic-struct --ref 2 --bframes 1 --qp 14 --nal-hrd vbr --vbv-maxrate 800 --vbv-bufsize 800"},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        std::string log;
        const std::string path = avc_test::MakeX264Stream(vesk_test::ScratchDir(), source.name,
                                                          {"64x64", 25, 3, "yuv420p", source.options, "testsrc2"}, &log);
        ASSERT_FALSE(path.empty()) << log;
        const Bytes clean = vesk_test::ReadFileBytes(path);
        // Where the first IDR slice's payload lies: after its start code and a few header bytes.
        const size_t idr = avc_test::FirstIdrHeader(clean);
        // Offset 0 would place the damage at the start of the file, in the parameter sets, and the
        // slice loops might never run.
        ASSERT_GT(idr, 0u);
        const std::vector<Bytes> variants = avc_test::DamagedCopies(
            clean, {idr + 12, idr + 40, idr + 200, clean.size() - 30, clean.size() - 5}, idr + 8, 8, 4, 3);
        for (size_t v = 0; v < variants.size(); ++v) {
            SCOPED_TRACE(std::string(source.name) + " variant " + std::to_string(v));
            // The plain loops, without recording: there is nothing to compare for damaged data,
            // and the globals stay untouched.
            const AvcuDecoderServices services =
                ServicesWithLoops(DecodeISliceDataCabac, DecodePSliceDataCabac, DecodeBSliceDataCabac);
            AvcuStreamInfo info = avc_test::StreamInfoFor(4, 4);
            info.thread_count = 2;
            // A picture that a failed slice left incomplete is waited for until the bound; the
            // session ends after three time-outs in a row.
            info.timeout_ms = 1000;
            // A new session for each variant, so that errors and half-filled pictures of one
            // cannot influence the next.
            avc_test::DecodeSession session(info, services);
            const avc_test::SessionResult result = session.Run(variants[v]);
            // Damage shows as an error (or passes unnoticed in data that still parses); either way
            // the calls came back.
            EXPECT_TRUE(result.ended || !result.errors.empty()) << "variant " << v;
        }
    }
}

}  // namespace
