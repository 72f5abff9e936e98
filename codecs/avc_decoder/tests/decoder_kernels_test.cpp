// Every vector build of the decoder's kernel table against the plain forms, checkasm-style: each
// member that differs from the build one level below runs beside the plain form on the same inputs (full-range random,
// worst-case patterns, every shape and mode, 8- and 10-bit clip values, strides wider than the
// block, unaligned sources) and must give the same samples; destinations sit in a guard-filled frame
// that must come back untouched outside the block. Seeds are fixed per member; VESK_TEST_SEED
// replaces the base seed, and every failure names the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "api/output_formats.h"
#include "api/picture_store.h"
#include "cpu/cpu.h"
#include "macroblock/decoder_kernels.h"
#include "macroblock/macroblock.h"

namespace {

constexpr uint16_t kGuard = 0x9999;

uint32_t BaseSeed() {
    const char* text = std::getenv("VESK_TEST_SEED");
    return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : 0x5EED58u;
}

// One generator per member, seeded from the base seed and the member's name.
std::mt19937 GeneratorFor(const std::string& member, uint32_t* seed) {
    *seed = BaseSeed() ^ static_cast<uint32_t>(std::hash<std::string>()(member));
    return std::mt19937(*seed);
}

std::vector<const AvcuDecoderKernels*> VectorBuildsThisProcessorRuns() {
    int count = 0;
    const AvcuDecoderKernels* const* builds = DecoderKernelBuilds(&count);
    const unsigned word = cpu_feature_word();
    std::vector<const AvcuDecoderKernels*> usable;
    for (int i = 0; i < count; ++i) {
        if (builds[i] != PlainDecoderKernels() && (builds[i]->required & word) == builds[i]->required) {
            usable.push_back(builds[i]);
        }
    }
    return usable;
}

// The build one level below `build` in the ladder (the plain build below the first vector one).
const AvcuDecoderKernels* BuildBelow(const AvcuDecoderKernels* build) {
    int count = 0;
    const AvcuDecoderKernels* const* builds = DecoderKernelBuilds(&count);
    for (int i = 1; i < count; ++i) {
        if (builds[i] == build) return builds[i - 1];
    }
    return PlainDecoderKernels();
}

// Each build's members are checked against the plain forms, but only those that differ from the
// build below: a member a level inherits was checked at the level that brought it.
class DecoderKernels : public testing::TestWithParam<const AvcuDecoderKernels*> {
protected:
    const AvcuDecoderKernels* plain_ = PlainDecoderKernels();
    const AvcuDecoderKernels* build_ = GetParam();
    const AvcuDecoderKernels* below_ = BuildBelow(GetParam());
};

// Coefficient blocks: random at magnitudes from small to the largest whose 32-bit intermediates
// cannot overflow (2^22 over the 8-point pass's growth), DC only, and alternating extremes.
std::vector<std::vector<int32_t>> CoefficientBlocks(std::mt19937& rng, int size) {
    std::vector<std::vector<int32_t>> blocks;
    for (int bits : {4, 8, 12, 16, 20, 22}) {
        for (int n = 0; n < 40; ++n) {
            std::uniform_int_distribution<int32_t> value(-(1 << bits), (1 << bits) - 1);
            std::vector<int32_t> block(size);
            for (int32_t& c : block) c = value(rng);
            // Sparse blocks, as residuals mostly are.
            if (n % 3 == 0) {
                for (int32_t& c : block) c = (rng() % 4 == 0) ? c : 0;
            }
            blocks.push_back(block);
        }
    }
    for (int32_t extreme : {(1 << 22) - 1, -(1 << 22), 4064, -4096}) {
        std::vector<int32_t> dc(size, 0);
        dc[0] = extreme;
        blocks.push_back(dc);
        std::vector<int32_t> alternating(size);
        for (int i = 0; i < size; ++i) alternating[i] = (i & 1) ? extreme : -extreme;
        blocks.push_back(alternating);
        blocks.push_back(std::vector<int32_t>(size, extreme));
    }
    return blocks;
}

TEST_P(DecoderKernels, InverseTransformsEqualThePlainForms) {
    struct Member {
        const char* name;
        void (*AvcuDecoderKernels::*kernel)(const int32_t*, int16_t*);
        int coefficients;
        int rows;     // of the output area
        int width;    // samples per output row
        int stride;   // of the output array
    };
    const Member members[] = {
        {"inverse_4x4", &AvcuDecoderKernels::inverse_4x4, 16, 1, 16, 16},
        {"inverse_4x4_quad", &AvcuDecoderKernels::inverse_4x4_quad, 64, 1, 64, 64},
        {"inverse_8x8", &AvcuDecoderKernels::inverse_8x8, 64, 8, 8, 16},
    };
    for (const Member& m : members) {
        if (build_->*m.kernel == below_->*m.kernel) continue;
        uint32_t seed = 0;
        std::mt19937 rng = GeneratorFor(m.name, &seed);
        SCOPED_TRACE(testing::Message() << build_->name << "." << m.name << " seed " << seed);
        int checked = 0;
        for (const std::vector<int32_t>& block : CoefficientBlocks(rng, m.coefficients)) {
            // Unaligned input half the time; the output area inside a guard frame of whole rows.
            const int shift = checked & 1;
            std::vector<int32_t> input(m.coefficients + 1);
            std::copy(block.begin(), block.end(), input.begin() + shift);
            const int frame_rows = m.rows + 2;
            std::vector<int16_t> expected(static_cast<size_t>(frame_rows) * m.stride + 8, static_cast<int16_t>(kGuard));
            std::vector<int16_t> got = expected;
            (plain_->*m.kernel)(block.data(), expected.data() + m.stride + 8 * (m.width == 8));
            (build_->*m.kernel)(input.data() + shift, got.data() + m.stride + 8 * (m.width == 8));
            ASSERT_EQ(got, expected) << "block " << checked << " (first coefficient " << block[0] << ")";
            ++checked;
        }
    }
}

// Prediction samples of a clip value: random over the whole range, or the worst cases (all 0, all
// max, alternating).
void FillPrediction(std::mt19937& rng, int kind, int max, uint16_t* p, int count) {
    std::uniform_int_distribution<int> sample(0, max);
    for (int i = 0; i < count; ++i) {
        switch (kind) {
        case 0: p[i] = static_cast<uint16_t>(sample(rng)); break;
        case 1: p[i] = static_cast<uint16_t>((i & 1) ? max : 0); break;
        case 2: p[i] = static_cast<uint16_t>(max); break;
        default: p[i] = static_cast<uint16_t>((i % 3) ? 0 : max); break;
        }
    }
}

// Residuals: small random, full 16-bit random, and the extremes that overflow a 16-bit add.
void FillResidual(std::mt19937& rng, int kind, int16_t* r, int count) {
    std::uniform_int_distribution<int> small(-300, 300);
    std::uniform_int_distribution<int> full(-32768, 32767);
    for (int i = 0; i < count; ++i) {
        switch (kind) {
        case 0: r[i] = static_cast<int16_t>(small(rng)); break;
        case 1: r[i] = static_cast<int16_t>(full(rng)); break;
        case 2: r[i] = static_cast<int16_t>((i & 1) ? 32767 : -32768); break;
        default: r[i] = static_cast<int16_t>((i % 5) ? 1 : -1); break;
        }
    }
}

constexpr AvcuCombinePattern kPatterns[] = {AvcuCombinePattern::kSingle, AvcuCombinePattern::kBi,
                                            AvcuCombinePattern::kSingleBi, AvcuCombinePattern::kBiSingle};

TEST_P(DecoderKernels, LumaCombineEqualsThePlainForm) {
    if (build_->combine_luma == below_->combine_luma) GTEST_SKIP() << "same as the build below";
    uint32_t seed = 0;
    std::mt19937 rng = GeneratorFor("combine_luma", &seed);
    SCOPED_TRACE(testing::Message() << build_->name << ".combine_luma seed " << seed);
    constexpr int kStep = 40;  // wider than the block
    for (int max : {255, 1023}) {
        for (AvcuCombinePattern pattern : kPatterns) {
            for (int shape : {1, 2}) {
                for (uint8_t flag : {0, 1}) {
                    for (int kind = 0; kind < 4; ++kind) {
                        for (int repeat = 0; repeat < 6; ++repeat) {
                            const int offset = repeat & 1;  // unaligned sources on odd repeats
                            std::vector<int16_t> residual(256 + 8);
                            std::vector<uint16_t> pred0(256 + 8), pred1(256 + 8);
                            FillResidual(rng, (kind + repeat) % 4, residual.data() + offset, 256);
                            FillPrediction(rng, kind, max, pred0.data() + offset, 256);
                            FillPrediction(rng, (kind + 1) % 4, max, pred1.data() + offset, 256);
                            std::vector<uint16_t> expected(18 * kStep, kGuard);
                            std::vector<uint16_t> got = expected;
                            plain_->combine_luma(pattern, shape, residual.data() + offset, pred0.data() + offset,
                                                 pred1.data() + offset, flag, kStep, expected.data() + kStep + 8, max);
                            build_->combine_luma(pattern, shape, residual.data() + offset, pred0.data() + offset,
                                                 pred1.data() + offset, flag, kStep, got.data() + kStep + 8, max);
                            ASSERT_EQ(got, expected) << "max " << max << " pattern " << static_cast<int>(pattern)
                                                     << " shape " << shape << " flag " << int{flag} << " kind "
                                                     << kind << " repeat " << repeat;
                        }
                    }
                }
            }
        }
    }
}

TEST_P(DecoderKernels, ChromaCombineEqualsThePlainForm) {
    if (build_->combine_chroma == below_->combine_chroma) GTEST_SKIP() << "same as the build below";
    uint32_t seed = 0;
    std::mt19937 rng = GeneratorFor("combine_chroma", &seed);
    SCOPED_TRACE(testing::Message() << build_->name << ".combine_chroma seed " << seed);
    constexpr int kStep = 24;
    for (int max : {255, 1023}) {
        for (AvcuCombinePattern pattern : kPatterns) {
            for (int rows : {4, 8, 16}) {
                for (int kind = 0; kind < 4; ++kind) {
                    for (int repeat = 0; repeat < 6; ++repeat) {
                        const int offset = repeat & 1;
                        std::vector<int16_t> residual(128 + 8);
                        std::vector<uint16_t> pred0(128 + 8), pred1(128 + 8);
                        FillResidual(rng, (kind + repeat) % 4, residual.data() + offset, 128);
                        FillPrediction(rng, kind, max, pred0.data() + offset, 128);
                        FillPrediction(rng, (kind + 2) % 4, max, pred1.data() + offset, 128);
                        std::vector<uint16_t> expected((rows + 2) * kStep, kGuard);
                        std::vector<uint16_t> got = expected;
                        plain_->combine_chroma(pattern, rows, residual.data() + offset, pred0.data() + offset,
                                               pred1.data() + offset, kStep, expected.data() + kStep + 8, max);
                        build_->combine_chroma(pattern, rows, residual.data() + offset, pred0.data() + offset,
                                               pred1.data() + offset, kStep, got.data() + kStep + 8, max);
                        ASSERT_EQ(got, expected) << "max " << max << " pattern " << static_cast<int>(pattern)
                                                 << " rows " << rows << " kind " << kind << " repeat " << repeat;
                    }
                }
            }
        }
    }
}

// A reference plane of samples at one bit depth: random, alternating 0 and max, or coin-flip
// extremes; its row step wider than its width, its start unaligned when asked.
struct ReferencePlane {
    int width = 48;
    int height = 40;
    int step = 56;
    std::vector<uint16_t> storage;
    const uint16_t* first = nullptr;
};

ReferencePlane MakeReferencePlane(std::mt19937& rng, int kind, int max, bool unaligned) {
    ReferencePlane plane;
    plane.storage.resize(static_cast<size_t>(plane.step) * plane.height + 1);
    std::uniform_int_distribution<int> sample(0, max);
    for (size_t i = 0; i < plane.storage.size(); ++i) {
        switch (kind) {
        case 0: plane.storage[i] = static_cast<uint16_t>(sample(rng)); break;
        case 1: plane.storage[i] = static_cast<uint16_t>((i & 1) ? max : 0); break;
        default: plane.storage[i] = static_cast<uint16_t>((rng() & 1) ? max : 0); break;
        }
    }
    plane.first = plane.storage.data() + (unaligned ? 1 : 0);
    return plane;
}

// Block positions whose vectors put the reference window well inside the plane (read in place),
// across its edges and far outside it (gathered with clamped coordinates). `reach`: the columns
// right of the origin a vector form may read in place; the last origin that reads in place and the
// first that must not are both among them.
std::vector<std::pair<int, int>> WholeSampleOrigins(std::mt19937& rng, const ReferencePlane& plane, int width,
                                                    int height, int reach) {
    std::vector<std::pair<int, int>> origins = {{2, 2}, {plane.width - width - 3 - 8, plane.height - height - 3},
                                                {0, 0}, {-1, 5}, {plane.width - width, plane.height - 1},
                                                {-40, -40}, {plane.width + 30, plane.height + 30},
                                                {plane.width - reach, 3}, {plane.width - reach + 1, 3}};
    std::uniform_int_distribution<int> inside_x(2, plane.width - 16 - 3 - 8);
    std::uniform_int_distribution<int> inside_y(2, plane.height - 16 - 3);
    std::uniform_int_distribution<int> anywhere(-24, 64);
    for (int i = 0; i < 3; ++i) origins.emplace_back(inside_x(rng), inside_y(rng));
    for (int i = 0; i < 3; ++i) origins.emplace_back(anywhere(rng), anywhere(rng));
    return origins;
}

InterpolationRequest16u RequestOn(const ReferencePlane& first, const ReferencePlane& second, int width, int height,
                                  uint32_t bit_depth) {
    InterpolationRequest16u r = {};
    r.src[0] = first.first;
    r.src[1] = second.first;
    r.src_step = first.step;
    r.frame_width = first.width;
    r.frame_height = first.height;
    r.block_width = width;
    r.block_height = height;
    r.bit_depth = bit_depth;
    return r;
}

// Both forms of an interpolation member on `r`, into guard-filled destinations (a block per plane,
// `shift` samples past a row start): the same status and the same samples.
testing::AssertionResult SameInterpolation(int (*plain)(const InterpolationRequest16u*),
                                           int (*build)(const InterpolationRequest16u*), InterpolationRequest16u r,
                                           int shift) {
    constexpr int kStep = 24;  // wider than the block
    const int plane_size = (r.block_height + 2) * kStep;
    std::vector<uint16_t> expected(2 * plane_size, kGuard);
    std::vector<uint16_t> got = expected;
    r.dst_step = kStep;
    const auto place = [&](std::vector<uint16_t>& out) {
        r.dst[0] = out.data() + kStep + 4 + shift;
        r.dst[1] = r.dst[0] + plane_size;
    };
    place(expected);
    const int plain_status = plain(&r);
    place(got);
    const int build_status = build(&r);
    if (build_status != plain_status) {
        return testing::AssertionFailure() << "status " << build_status << ", plain form " << plain_status;
    }
    if (got != expected) return testing::AssertionFailure() << "the samples differ";
    return testing::AssertionSuccess();
}

TEST_P(DecoderKernels, LumaInterpolationEqualsThePlainForm) {
    if (build_->interpolate_luma == below_->interpolate_luma) GTEST_SKIP() << "same as the build below";
    uint32_t seed = 0;
    std::mt19937 rng = GeneratorFor("interpolate_luma", &seed);
    SCOPED_TRACE(testing::Message() << build_->name << ".interpolate_luma seed " << seed);
    int checked = 0;
    for (uint32_t bit_depth : {8u, 9u, 10u, 12u}) {
        const int max = (1 << bit_depth) - 1;
        for (int kind = 0; kind < 3; ++kind) {
            const ReferencePlane plane = MakeReferencePlane(rng, kind, max, kind == 1);
            for (int width : {4, 8, 16}) {
                for (int height : {4, 8, 16}) {
                    for (const auto& [ox, oy] : WholeSampleOrigins(rng, plane, width, height, std::max(width, 8) + 3)) {
                        for (int position = 0; position < 16; ++position) {
                            InterpolationRequest16u r = RequestOn(plane, plane, width, height, bit_depth);
                            // The same window from the block's own place or from the vector.
                            r.block_x = (checked & 1) ? 4 : 0;
                            r.block_y = (checked & 2) ? 8 : 0;
                            r.mv_x = 4 * (ox - r.block_x) + (position & 3);
                            r.mv_y = 4 * (oy - r.block_y) + (position >> 2);
                            ASSERT_TRUE(SameInterpolation(plain_->interpolate_luma, build_->interpolate_luma, r,
                                                          checked % 3))
                                << "bit depth " << bit_depth << " kind " << kind << " block " << width << "x"
                                << height << " at " << ox << "," << oy << " position " << position;
                            ++checked;
                        }
                    }
                }
            }
        }
    }
}

TEST_P(DecoderKernels, ChromaInterpolationEqualsThePlainForm) {
    if (build_->interpolate_chroma == below_->interpolate_chroma) GTEST_SKIP() << "same as the build below";
    uint32_t seed = 0;
    std::mt19937 rng = GeneratorFor("interpolate_chroma", &seed);
    SCOPED_TRACE(testing::Message() << build_->name << ".interpolate_chroma seed " << seed);
    int checked = 0;
    for (uint32_t bit_depth : {8u, 10u, 12u}) {
        const int max = (1 << bit_depth) - 1;
        for (int kind = 0; kind < 3; ++kind) {
            const ReferencePlane cb = MakeReferencePlane(rng, kind, max, kind == 1);
            const ReferencePlane cr = MakeReferencePlane(rng, (kind + 1) % 3, max, kind != 1);
            for (int width : {2, 4, 8}) {
                for (int height : {2, 4, 8, 16}) {
                    for (const auto& [ox, oy] : WholeSampleOrigins(rng, cb, width, height, 9)) {
                        for (int fraction = 0; fraction < 64; ++fraction) {
                            InterpolationRequest16u r = RequestOn(cb, cr, width, height, bit_depth);
                            r.block_x = (checked & 1) ? 2 : 0;
                            r.block_y = (checked & 2) ? 4 : 0;
                            r.mv_x = 8 * (ox - r.block_x) + (fraction & 7);
                            r.mv_y = 8 * (oy - r.block_y) + (fraction >> 3);
                            ASSERT_TRUE(SameInterpolation(plain_->interpolate_chroma, build_->interpolate_chroma, r,
                                                          checked % 3))
                                << "bit depth " << bit_depth << " kind " << kind << " block " << width << "x"
                                << height << " at " << ox << "," << oy << " fraction " << fraction;
                            ++checked;
                        }
                    }
                }
            }
        }
    }
}

// Luma and chroma edges of one block (a 16x16 luma macroblock, an 8x8 or 8x16 chroma block) with
// four lines of neighbours above and to the left: samples of blocks near each other (so that most
// lines pass the alpha and beta tests) around the middle and at both ends of the range, or random
// over it; thresholds from the tables at random indices
// (alpha 0 included), each segment's bS from 0 to 4 on every edge, whole edges at 0 on some.
TEST_P(DecoderKernels, EdgeFiltersEqualThePlainForms) {
    struct Member {
        const char* name;
        int (*AvcuDecoderKernels::*filter)(const EdgeFilterRecord*);
    };
    const Member members[] = {{"deblock_luma_vertical", &AvcuDecoderKernels::deblock_luma_vertical},
                              {"deblock_luma_horizontal", &AvcuDecoderKernels::deblock_luma_horizontal},
                              {"deblock_chroma_vertical", &AvcuDecoderKernels::deblock_chroma_vertical},
                              {"deblock_chroma_horizontal", &AvcuDecoderKernels::deblock_chroma_horizontal},
                              {"deblock_chroma422_vertical", &AvcuDecoderKernels::deblock_chroma422_vertical},
                              {"deblock_chroma422_horizontal", &AvcuDecoderKernels::deblock_chroma422_horizontal}};
    constexpr int kStep = 28;
    constexpr int kRows = 24;
    for (const Member& m : members) {
        if (build_->*m.filter == below_->*m.filter) continue;
        uint32_t seed = 0;
        std::mt19937 rng = GeneratorFor(m.name, &seed);
        SCOPED_TRACE(testing::Message() << build_->name << "." << m.name << " seed " << seed);
        for (uint32_t bit_depth : {8u, 9u, 10u, 12u}) {
            const int max = (1 << bit_depth) - 1;
            for (int kind = 0; kind < 4; ++kind) {
                for (int repeat = 0; repeat < 60; ++repeat) {
                    std::vector<uint16_t> area(kRows * kStep + 1);
                    std::uniform_int_distribution<int> any(0, max);
                    std::uniform_int_distribution<int> spread(-(3 << (bit_depth - 8)), 3 << (bit_depth - 8));
                    const int centre = kind == 1 ? 2 : (kind == 2 ? max - 2 : max / 2);
                    for (int y = 0; y < kRows; ++y) {
                        for (int x = 0; x < kStep; ++x) {
                            // One level per 4x4 block, a little noise per sample.
                            const int block = (y / 4) * 7 + x / 4;
                            const int level = centre + ((block * 2654435761u) >> 28) * (1 << (bit_depth - 8)) - 8;
                            const int value = kind == 3 ? any(rng) : level + spread(rng);
                            area[y * kStep + x] = static_cast<uint16_t>(std::clamp(value, 0, max));
                        }
                    }
                    EdgeFilterRecord record = {};
                    record.step = kStep;
                    record.bit_depth = bit_depth;
                    std::uniform_int_distribution<int> index(repeat % 5 == 0 ? 0 : 15, 51);
                    for (int e = 0; e < 2; ++e) {
                        const int a = index(rng);
                        record.alpha[e] = static_cast<uint16_t>(kIppDeblockAlpha[a] << (bit_depth - 8));
                        record.beta[e] = static_cast<uint16_t>(kIppDeblockBeta[index(rng)] << (bit_depth - 8));
                        for (int i = 8 * e; i < 8 * e + 8; ++i) {
                            record.bs[i] = static_cast<uint8_t>(rng() % 5);
                            record.tc0[i] = static_cast<uint16_t>(kIppDeblockTc0[a][record.bs[i]] << (bit_depth - 8));
                        }
                    }
                    // Whole edges without bS on half the repeats, so that every subset of the edges
                    // (which decides what a form reads and writes) comes up.
                    const uint32_t quiet = (repeat & 2) != 0 ? rng() % 16 : 0;
                    for (int i = 0; i < 16; ++i) {
                        if (((quiet >> (i / 4)) & 1) != 0) record.bs[i] = 0;
                    }
                    std::vector<uint16_t> expected = area;
                    const int shift = repeat & 1;  // unaligned rows on odd repeats
                    record.samples = expected.data() + 4 * kStep + 4 + shift;
                    ASSERT_EQ((plain_->*m.filter)(&record), kIppDeblockOk);
                    record.samples = area.data() + 4 * kStep + 4 + shift;
                    ASSERT_EQ((build_->*m.filter)(&record), kIppDeblockOk);
                    ASSERT_EQ(area, expected) << "bit depth " << bit_depth << " kind " << kind << " repeat " << repeat;
                }
            }
        }
        EdgeFilterRecord refused = {};
        EXPECT_EQ((build_->*m.filter)(&refused), (plain_->*m.filter)(&refused));
        EXPECT_EQ((build_->*m.filter)(nullptr), kIppDeblockNullPointer);
    }
}

// Intra predictions from random edges: every mode, every combination of the availability bits,
// samples random over the range or at its ends, at 8, 10 and 14 bits; destinations with a row step
// wider than the block, at every alignment, inside a guard frame.
TEST_P(DecoderKernels, IntraPredictorsEqualThePlainForms) {
    const bool luma = build_->predict_intra_8x8 != below_->predict_intra_8x8;
    const bool chroma = build_->predict_intra_chroma != below_->predict_intra_chroma;
    if (!luma && !chroma) GTEST_SKIP() << "same as the build below";
    uint32_t seed = 0;
    std::mt19937 rng = GeneratorFor("predict_intra", &seed);
    SCOPED_TRACE(testing::Message() << build_->name << ".predict_intra seed " << seed);
    constexpr int kStep = 20;
    const uint32_t bit_choices[] = {0, kAvcuNeighbourTop, kAvcuNeighbourLeft, kAvcuNeighbourTopLeft,
                                    kAvcuNeighbourTopRight};
    int checked = 0;
    for (uint32_t bit_depth : {8u, 10u, 14u}) {
        const int max = (1 << bit_depth) - 1;
        for (int kind = 0; kind < 3; ++kind) {
            for (uint32_t availability = 0; availability < 16; ++availability) {
                uint32_t bits = 0;
                for (int b = 0; b < 4; ++b) bits |= (availability >> b) & 1 ? bit_choices[b + 1] : 0;
                for (int repeat = 0; repeat < 4; ++repeat) {
                    AvcuIntraEdge edge = {};
                    edge.availability = bits;
                    std::vector<uint16_t> values(33);
                    FillPrediction(rng, kind == 0 ? 0 : (kind == 1 ? 1 : 3), max, values.data(), 33);
                    if (kind == 0 && repeat == 3) {
                        for (uint16_t& v : values) v = static_cast<uint16_t>(max - (rng() % 3));  // flat near max
                    }
                    edge.corner = values[32];
                    for (int i = 0; i < 16; ++i) {
                        edge.top[i] = values[i];
                        edge.left[i] = values[16 + i];
                    }
                    for (int shape = 0; shape < 3; ++shape) {  // 8x8 luma, 4:2:0 chroma, 4:2:2 chroma
                        if (!(shape == 0 ? luma : chroma)) continue;
                        const int rows = shape == 2 ? 16 : 8;
                        for (uint32_t mode = 0; mode < (shape == 0 ? 9u : 4u); ++mode) {
                            std::vector<uint16_t> expected((rows + 2) * kStep, kGuard);
                            std::vector<uint16_t> got = expected;
                            const int at = kStep + 4 + checked % 3;
                            if (shape == 0) {
                                plain_->predict_intra_8x8(mode, bit_depth, edge, expected.data() + at, kStep);
                                build_->predict_intra_8x8(mode, bit_depth, edge, got.data() + at, kStep);
                            } else {
                                plain_->predict_intra_chroma(mode, shape == 2, bit_depth, edge, expected.data() + at,
                                                             kStep);
                                build_->predict_intra_chroma(mode, shape == 2, bit_depth, edge, got.data() + at, kStep);
                            }
                            ASSERT_EQ(got, expected) << "bit depth " << bit_depth << " kind " << kind
                                                     << " availability 0x" << std::hex << bits << std::dec
                                                     << " shape " << shape << " mode " << mode;
                            ++checked;
                        }
                    }
                }
            }
        }
    }
}

// The intra residual on predictions at 8, 10 and 14 bits: every shape, predictions random or at the
// ends of the range, residuals small, full-range or at the 16-bit extremes; the residual array and
// the destination off their alignment, the destination inside a guard frame wider than the block.
TEST_P(DecoderKernels, IntraResidualEqualsThePlainForm) {
    if (build_->add_intra_residual == below_->add_intra_residual) GTEST_SKIP() << "same as the build below";
    uint32_t seed = 0;
    std::mt19937 rng = GeneratorFor("add_intra_residual", &seed);
    SCOPED_TRACE(testing::Message() << build_->name << ".add_intra_residual seed " << seed);
    struct Shape {
        AvcuIntraResidualShape shape;
        int width, rows, values;
    };
    const Shape shapes[] = {{AvcuIntraResidualShape::k4x4, 4, 4, 16},
                            {AvcuIntraResidualShape::k8x8, 8, 8, 8 * 16},
                            {AvcuIntraResidualShape::k16x16, 16, 16, 256},
                            {AvcuIntraResidualShape::kChroma8x8, 8, 8, 64},
                            {AvcuIntraResidualShape::kChroma8x16, 8, 16, 128}};
    constexpr int kStep = 28;
    for (const Shape& shape : shapes) {
        for (int max : {255, 1023, 16383}) {
            for (int kind = 0; kind < 4; ++kind) {
                for (int repeat = 0; repeat < 8; ++repeat) {
                    const int offset = repeat & 1;
                    std::vector<int16_t> residual(shape.values + 1);
                    FillResidual(rng, (kind + repeat) % 4, residual.data() + offset, shape.values);
                    std::vector<uint16_t> expected((shape.rows + 2) * kStep, kGuard);
                    const int at = kStep + 4 + repeat % 3;
                    for (int y = 0; y < shape.rows; ++y) {
                        FillPrediction(rng, kind, max, expected.data() + at + y * kStep, shape.width);
                    }
                    std::vector<uint16_t> got = expected;
                    plain_->add_intra_residual(shape.shape, residual.data() + offset, max, expected.data() + at, kStep);
                    build_->add_intra_residual(shape.shape, residual.data() + offset, max, got.data() + at, kStep);
                    ASSERT_EQ(got, expected) << "shape " << static_cast<int>(shape.shape) << " max " << max
                                             << " kind " << kind << " repeat " << repeat;
                }
            }
        }
    }
}

// Refused requests get the plain form's answers.
TEST_P(DecoderKernels, InterpolationRefusesWhatThePlainFormRefuses) {
    uint16_t plane[64] = {};
    uint16_t out[2][256] = {};
    InterpolationRequest16u good = {{plane, plane}, 8, {out[0], out[1]}, 16, 8, 8, 4, 4, 0, 0, 0, 0, 8};
    std::vector<InterpolationRequest16u> bad(5, good);
    bad[0].src[0] = nullptr;
    bad[1].dst[1] = nullptr;
    bad[2].block_width = 6;
    bad[3].frame_height = 0;
    bad[4].bit_depth = 15;
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(build_->interpolate_chroma(&bad[i]), plain_->interpolate_chroma(&bad[i]));
        EXPECT_EQ(build_->interpolate_luma(&bad[i]), plain_->interpolate_luma(&bad[i]));
        EXPECT_NE(build_->interpolate_chroma(&bad[i]), kIppInterpOk);
    }
    EXPECT_EQ(build_->interpolate_luma(nullptr), kIppInterpNullPointer);
}

// Samples for the 8-bit packer: anything a 16-bit plane may hold (negative as signed 16 bits,
// above 255), 8-bit values, and the saturation boundaries.
uint16_t PackerSample(std::mt19937& rng, size_t i) {
    static const uint16_t kBoundaries[] = {0, 1, 254, 255, 256, 0x7FFF, 0x8000, 0xFF00, 0xFFFF};
    switch (rng() % 3) {
    case 0:
        return static_cast<uint16_t>(rng());
    case 1:
        return static_cast<uint16_t>(rng() % 256);
    default:
        return kBoundaries[(i + rng()) % std::size(kBoundaries)];
    }
}

TEST_P(DecoderKernels, OutputPackerEqualsThePlainForm) {
    if (build_->pack_samples_8 == below_->pack_samples_8) GTEST_SKIP() << "same as the build below";
    uint32_t seed = 0;
    std::mt19937 rng = GeneratorFor("pack_samples_8", &seed);
    SCOPED_TRACE(testing::Message() << build_->name << ".pack_samples_8 seed " << seed);
    // Every row length up to a few vectors past the 16-sample step, and 1080-line frame widths;
    // sources and destinations off their alignment.
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 49; ++n) counts.push_back(n);
    for (uint32_t n : {959u, 960u, 961u, 1439u, 1919u, 1920u, 1921u}) counts.push_back(n);
    for (uint32_t count : counts) {
        for (int shift = 0; shift < 4; ++shift) {
            std::vector<uint16_t> in(count + 4);
            for (size_t i = 0; i < in.size(); ++i) in[i] = PackerSample(rng, i);
            std::vector<uint8_t> expected(count + 40, 0x99);
            std::vector<uint8_t> got = expected;
            plain_->pack_samples_8(in.data() + shift, expected.data() + 16 + shift, count);
            build_->pack_samples_8(in.data() + shift, got.data() + 16 + shift, count);
            ASSERT_EQ(got, expected) << "count " << count << " shift " << shift;
        }
    }
}

// The planar 8-bit writers through each build: odd widths, a target cropped below the frame, whole
// frames and either field.
TEST_P(DecoderKernels, PlanarWritersEqualThePlainForm) {
    if (build_->pack_samples_8 == below_->pack_samples_8) GTEST_SKIP() << "same as the build below";
    uint32_t seed = 0;
    std::mt19937 rng = GeneratorFor("planar_writers", &seed);
    SCOPED_TRACE(testing::Message() << build_->name << " seed " << seed);
    struct Case {
        uint32_t width, height;               // frame luma
        uint32_t target_width, target_height;  // output luma
        bool chroma422;
    };
    const Case cases[] = {
        {1920, 1088, 1920, 1080, false}, {1921, 10, 1921, 10, false}, {45, 12, 37, 9, false},
        {33, 8, 33, 8, true},            {1440, 16, 1438, 14, true},
    };
    struct Writer {
        const char* name;
        AvcuPictureWriter write;
        uint32_t fourcc;
    };
    const Writer writers[] = {{"planar8", WritePicturePlanar8, 0}, {"yv12", WritePictureYv12, AVCU_FOURCC_YV12}};
    for (const Case& c : cases) {
        std::vector<uint16_t> samples[3];
        AvcuFrameBuffer frame{};
        uint32_t out_width[3];
        uint32_t out_height[3];
        for (int p = 0; p < 3; ++p) {
            frame.width[p] = p == 0 ? c.width : (c.width + 1) / 2;
            frame.height[p] = p == 0 || c.chroma422 ? c.height : (c.height + 1) / 2;
            out_width[p] = p == 0 ? c.target_width : (c.target_width + 1) / 2;
            out_height[p] = p == 0 || c.chroma422 ? c.target_height : (c.target_height + 1) / 2;
            samples[p].resize(static_cast<size_t>(frame.width[p]) * frame.height[p]);
            for (size_t i = 0; i < samples[p].size(); ++i) samples[p][i] = PackerSample(rng, i);
            frame.plane[p] = samples[p].data();
        }
        for (const Writer& w : writers) {
            if (c.chroma422 && w.fourcc == AVCU_FOURCC_YV12) continue;
            for (uint32_t field_mode : {0u, 1u, 2u}) {
                SCOPED_TRACE(testing::Message() << w.name << " " << c.width << "x" << c.height << " to "
                                                << c.target_width << "x" << c.target_height << " field mode "
                                                << field_mode);
                AvcuOutputTarget target{};
                for (int p = 0; p < 3; ++p) {
                    target.width[p] = out_width[p];
                    target.height[p] = field_mode != 0 ? out_height[p] / 2 : out_height[p];
                }
                const size_t size = OutputPictureBytes(w.fourcc, 0, target.width, target.height);
                if (field_mode != 0) {
                    for (int p = 0; p < 3; ++p) target.height[p] = out_height[p];  // rows come from the field
                }
                std::vector<uint8_t> expected(size + 32, 0xA5);
                std::vector<uint8_t> got = expected;
                target.kernels = plain_;
                target.data = expected.data();
                ASSERT_EQ(w.write(&frame, field_mode, &target), 0u);
                target.kernels = build_;
                target.data = got.data();
                ASSERT_EQ(w.write(&frame, field_mode, &target), 0u);
                ASSERT_EQ(got, expected);
            }
        }
    }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DecoderKernels);
INSTANTIATE_TEST_SUITE_P(Builds, DecoderKernels, testing::ValuesIn(VectorBuildsThisProcessorRuns()),
                         [](const testing::TestParamInfo<const AvcuDecoderKernels*>& info) {
                             return std::string(info.param->name);
                         });

// The table follows the feature word: the plain build without SSE2, the highest runnable one with all.
TEST(DecoderKernelChoice, FollowsTheFeatureWord) {
    EXPECT_EQ(DecoderKernelsFor(CPU_FEATURE_GENERIC), PlainDecoderKernels());
    int count = 0;
    const AvcuDecoderKernels* const* builds = DecoderKernelBuilds(&count);
    ASSERT_GE(count, 1);
    EXPECT_EQ(builds[0], PlainDecoderKernels());
    EXPECT_EQ(DecoderKernelsFor(~0u), builds[count - 1]);
    for (int i = 0; i < count; ++i) EXPECT_EQ(DecoderKernelsFor(builds[i]->required), builds[i]) << builds[i]->name;
}

}  // namespace
