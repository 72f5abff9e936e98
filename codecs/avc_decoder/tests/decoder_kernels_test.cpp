// Every vector build of the decoder's kernel table against the plain forms, checkasm-style: each
// member that differs from the plain build runs beside it on the same inputs (full-range random,
// worst-case patterns, every shape and mode, 8- and 10-bit clip values, strides wider than the
// block, unaligned sources) and must give the same samples; destinations sit in a guard-filled frame
// that must come back untouched outside the block. Seeds are fixed per member; VESK_TEST_SEED
// replaces the base seed, and every failure names the seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "macroblock/decoder_kernels.h"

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

class DecoderKernels : public testing::TestWithParam<const AvcuDecoderKernels*> {
protected:
    const AvcuDecoderKernels* plain_ = PlainDecoderKernels();
    const AvcuDecoderKernels* build_ = GetParam();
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
        if (build_->*m.kernel == plain_->*m.kernel) continue;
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
    if (build_->combine_luma == plain_->combine_luma) GTEST_SKIP() << "same as the plain build";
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
    if (build_->combine_chroma == plain_->combine_chroma) GTEST_SKIP() << "same as the plain build";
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
// across its edges and far outside it (gathered with clamped coordinates).
std::vector<std::pair<int, int>> WholeSampleOrigins(std::mt19937& rng, const ReferencePlane& plane, int width,
                                                    int height) {
    std::vector<std::pair<int, int>> origins = {{2, 2}, {plane.width - width - 3 - 8, plane.height - height - 3},
                                                {0, 0}, {-1, 5}, {plane.width - width, plane.height - 1},
                                                {-40, -40}, {plane.width + 30, plane.height + 30}};
    std::uniform_int_distribution<int> inside_x(2, plane.width - 16 - 3 - 8);
    std::uniform_int_distribution<int> inside_y(2, plane.height - 16 - 3);
    std::uniform_int_distribution<int> anywhere(-24, 64);
    for (int i = 0; i < 3; ++i) origins.emplace_back(inside_x(rng), inside_y(rng));
    for (int i = 0; i < 3; ++i) origins.emplace_back(anywhere(rng), anywhere(rng));
    return origins;
}

TEST_P(DecoderKernels, LumaInterpolationEqualsThePlainForm) {
    if (build_->interpolate_luma == plain_->interpolate_luma) GTEST_SKIP() << "same as the plain build";
    uint32_t seed = 0;
    std::mt19937 rng = GeneratorFor("interpolate_luma", &seed);
    SCOPED_TRACE(testing::Message() << build_->name << ".interpolate_luma seed " << seed);
    constexpr int kStep = 40;
    int checked = 0;
    for (uint32_t bit_depth : {8u, 9u, 10u, 12u}) {
        const int max = (1 << bit_depth) - 1;
        for (int kind = 0; kind < 3; ++kind) {
            const ReferencePlane plane = MakeReferencePlane(rng, kind, max, kind == 1);
            for (int width : {4, 8, 16}) {
                for (int height : {4, 8, 16}) {
                    for (const auto& [ox, oy] : WholeSampleOrigins(rng, plane, width, height)) {
                        for (int position = 0; position < 16; ++position) {
                            InterpolationRequest16u r = {};
                            r.src[0] = plane.first;
                            r.src_step = plane.step;
                            r.dst_step = kStep;
                            r.frame_width = plane.width;
                            r.frame_height = plane.height;
                            r.block_width = width;
                            r.block_height = height;
                            // The same window from the block's own place or from the vector.
                            r.block_x = (checked & 1) ? 4 : 0;
                            r.block_y = (checked & 2) ? 8 : 0;
                            r.mv_x = 4 * (ox - r.block_x) + (position & 3);
                            r.mv_y = 4 * (oy - r.block_y) + (position >> 2);
                            r.bit_depth = bit_depth;
                            std::vector<uint16_t> expected(20 * kStep, kGuard);
                            std::vector<uint16_t> got = expected;
                            const int shift = checked % 3;  // destinations at every alignment
                            r.dst[0] = expected.data() + kStep + 8 + shift;
                            const int plain_status = plain_->interpolate_luma(&r);
                            r.dst[0] = got.data() + kStep + 8 + shift;
                            ASSERT_EQ(build_->interpolate_luma(&r), plain_status);
                            ASSERT_EQ(got, expected) << "bit depth " << bit_depth << " kind " << kind << " block "
                                                     << width << "x" << height << " at " << ox << "," << oy
                                                     << " position " << position;
                            ++checked;
                        }
                    }
                }
            }
        }
    }
}

TEST_P(DecoderKernels, ChromaInterpolationEqualsThePlainForm) {
    if (build_->interpolate_chroma == plain_->interpolate_chroma) GTEST_SKIP() << "same as the plain build";
    uint32_t seed = 0;
    std::mt19937 rng = GeneratorFor("interpolate_chroma", &seed);
    SCOPED_TRACE(testing::Message() << build_->name << ".interpolate_chroma seed " << seed);
    constexpr int kStep = 24;
    int checked = 0;
    for (uint32_t bit_depth : {8u, 10u, 12u}) {
        const int max = (1 << bit_depth) - 1;
        for (int kind = 0; kind < 3; ++kind) {
            const ReferencePlane cb = MakeReferencePlane(rng, kind, max, kind == 1);
            const ReferencePlane cr = MakeReferencePlane(rng, (kind + 1) % 3, max, kind != 1);
            for (int width : {2, 4, 8}) {
                for (int height : {2, 4, 8, 16}) {
                    for (const auto& [ox, oy] : WholeSampleOrigins(rng, cb, width, height)) {
                        for (int fraction = 0; fraction < 64; ++fraction) {
                            InterpolationRequest16u r = {};
                            r.src[0] = cb.first;
                            r.src[1] = cr.first;
                            r.src_step = cb.step;
                            r.dst_step = kStep;
                            r.frame_width = cb.width;
                            r.frame_height = cb.height;
                            r.block_width = width;
                            r.block_height = height;
                            r.block_x = (checked & 1) ? 2 : 0;
                            r.block_y = (checked & 2) ? 4 : 0;
                            r.mv_x = 8 * (ox - r.block_x) + (fraction & 7);
                            r.mv_y = 8 * (oy - r.block_y) + (fraction >> 3);
                            r.bit_depth = bit_depth;
                            std::vector<uint16_t> expected(2 * 18 * kStep, kGuard);
                            std::vector<uint16_t> got = expected;
                            const int shift = checked % 3;
                            r.dst[0] = expected.data() + kStep + 8 + shift;
                            r.dst[1] = expected.data() + 19 * kStep + 8 + shift;
                            const int plain_status = plain_->interpolate_chroma(&r);
                            r.dst[0] = got.data() + kStep + 8 + shift;
                            r.dst[1] = got.data() + 19 * kStep + 8 + shift;
                            ASSERT_EQ(build_->interpolate_chroma(&r), plain_status);
                            ASSERT_EQ(got, expected) << "bit depth " << bit_depth << " kind " << kind << " block "
                                                     << width << "x" << height << " at " << ox << "," << oy
                                                     << " fraction " << fraction;
                            ++checked;
                        }
                    }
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
