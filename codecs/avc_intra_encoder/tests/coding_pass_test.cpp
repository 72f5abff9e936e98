// The coding pass over whole pictures: the ten slices of a picture coded by the slice coders and
// assembled behind the header area decode, in ffmpeg with every error fatal and in the project's
// decoder (the avcdec loop), to exactly the reconstruction the coder handed to its observer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "coding_pass_bench.h"
#include "cpu/cpu.h"
#include "slice_coder.h"
#include "vesk_test/support.h"

namespace {

using kelvar_test::Content;
using kelvar_test::DecodesToReconstruction;
using kelvar_test::PassBench;

// Content a picture coded at `qp` can carry within its size: the finer the quantiser, the flatter.
Content ContentFor(int32_t qp, std::mt19937& rng) {
    const uint32_t r = rng() % 100;
    if (qp < 0) return r < 1 ? Content::kCheckerboard : r < 2 ? Content::kNoise : r < 96 ? Content::kGrey : Content::kSpike;
    if (qp < 20) {
        return r < 1 ? Content::kCheckerboard : r < 2 ? Content::kNoise : r < 90 ? Content::kGrey : r < 94 ? Content::kFlat
               : r < 98 ? Content::kGradient : Content::kSpike;
    }
    if (r < 2) return Content::kCheckerboard;
    if (r < 4) return Content::kNoise;
    return r < 40 ? Content::kGrey : r < 60 ? Content::kFlat : r < 75 ? Content::kGradient : r < 87 ? Content::kSpike
                                                                                                    : Content::kSoftNoise;
}

// Small QP offsets, now and then one far beyond the QP range (clamped).
int32_t RandomOffset(std::mt19937& rng) {
    const uint32_t r = rng() % 100;
    return r < 4 ? (r < 2 ? 60 : -60) : static_cast<int32_t>(rng() % 13) - 6;
}

// Frame-raster position of a frame macroblock, or -1 for a field macroblock.
int32_t FramePosition(const PassBench& bench, int32_t address) {
    const int32_t w = bench.info.mbColumns;
    if (!bench.info.interlaced) return address;
    if (bench.Info(address)->field_flag) return -1;
    const int32_t p = address / 2;
    return (2 * (p / w) + (address & 1)) * w + p % w;
}

// The slice-header fields trace_headers prints, per slice, in stream order.
std::vector<std::vector<long long>> SliceHeaderFields(const std::vector<uint8_t>& stream) {
    static const char* const kNames[] = {"first_mb_in_slice", "slice_type", "pic_parameter_set_id", "frame_num",
                                         "idr_pic_id", "slice_qp_delta", "disable_deblocking_filter_idc"};
    std::vector<std::vector<long long>> slices;
    bool inHeader = false;
    for (const auto& packet : vesk_test::TraceHeaderPackets(stream)) {
        for (const auto& [name, value] : packet) {
            if (name[0] == '#') {
                inHeader = name.find("Slice Header") != std::string::npos;
                if (inHeader) slices.emplace_back(7, -1000);
                continue;
            }
            if (!inHeader) continue;
            for (int k = 0; k < 7; ++k)
                if (name == kNames[k]) slices.back()[k] = value;
        }
    }
    return slices;
}

// Every slice NAL unit of a coded picture: 00 00 00 01 65, then a payload without 00 00 0x (x < 3),
// the next unit or the picture's tail right after it.
::testing::AssertionResult SliceUnitsClean(const std::vector<uint8_t>& picture, int32_t headerBytes, int32_t* units) {
    *units = 0;
    size_t at = static_cast<size_t>(headerBytes);
    while (at + 5 <= picture.size() && picture[at] == 0 && picture[at + 1] == 0 && picture[at + 2] == 0 &&
           picture[at + 3] == 1 && picture[at + 4] == 0x65) {
        ++*units;
        size_t k = at + 5;
        while (k + 2 < picture.size() && !(picture[k] == 0 && picture[k + 1] == 0 && picture[k + 2] < 3)) ++k;
        if (k + 2 >= picture.size()) return ::testing::AssertionFailure() << "slice " << *units << " runs to the end";
        at = k;
        if (picture[k + 2] == 0 && (k + 3 >= picture.size() || picture[k + 3] != 1)) break;  // the tail
    }
    // What follows the last unit: cabac_zero_words, then zeros.
    while (at + 2 < picture.size() && picture[at] == 0 && picture[at + 1] == 0 && picture[at + 2] == 3) at += 3;
    for (size_t k = at; k < picture.size(); ++k)
        if (picture[k] != 0) return ::testing::AssertionFailure() << "byte " << k << " of the tail is not zero";
    return ::testing::AssertionSuccess();
}

std::string SliceSizes(const PassBench& bench) {
    std::string text = "slice bytes";
    for (const SliceOutput& s : bench.frame->sliceOutputs) text += " " + std::to_string(s.rbsp_length);
    return text + " of " + std::to_string(bench.info.pictureBudget);
}

struct Format {
    int32_t type;
    const char* name;
};
constexpr Format kFormats[] = {{1, "c50_1080i"},   {3, "c50_1080p"},   {8, "c50_720p"},
                               {33, "c100_1080i"}, {35, "c100_1080p"}, {40, "c100_720p"},
                               {65, "c200_1080i"}, {67, "c200_1080p"}, {72, "c200_720p"}};
constexpr int32_t kSliceQps[] = {-12, 0, 26, 51};

TEST(KelvarCodingPass, EveryClassAndRasterDecodesToTheReconstruction) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        PassBench bench(format.type, 4, cpu_feature_word());
        ASSERT_NE(bench.frame, nullptr);
        std::mt19937 rng(static_cast<uint32_t>(format.type));
        std::vector<uint8_t> stream = bench.ParameterSets();
        avc_e2e::RawVideo expected;
        const int32_t headerBytes = kelvar::HeaderAreaBytes(bench.info.height);
        const int32_t perSlice = bench.info.mbsPerFrame / 10;
        int pcm = 0, pcmExpected = 0;
        for (size_t n = 0; n < 4; ++n) {
            const int32_t qp = kSliceQps[n];
            SCOPED_TRACE(testing::Message() << "slice QP " << qp);
            bench.Draw([&](int32_t, int32_t) { return ContentFor(qp, rng); }, rng());
            bench.Plan(rng(), 0.5, [&](int32_t) { return RandomOffset(rng); });
            std::vector<uint8_t> picture;
            ASSERT_EQ(bench.Code(qp, n, &picture), 0) << SliceSizes(bench);
            ASSERT_EQ(bench.sliceResults, std::vector<int32_t>(10, 0));
            ASSERT_EQ(picture.size(), static_cast<size_t>(bench.info.frameSize));
            int32_t units = 0;
            EXPECT_TRUE(SliceUnitsClean(picture, headerBytes, &units));
            EXPECT_EQ(units, 10);
            // Noise at fine quantisers costs more than its samples. (A checkerboard of single samples
            // puts each block's energy in one coefficient and stays coded.)
            for (int32_t a = 0; a < bench.info.mbsPerFrame; ++a) {
                const MacroblockInfo& mb = *bench.Info(a);
                pcm += mb.mb_type == kMbTypeIPcm;
                const int32_t position = FramePosition(bench, a);
                if (std::clamp(qp + mb.qp_offset, -12, 51) <= 0 && position >= 0 &&
                    bench.contents[position] == Content::kNoise) {
                    ++pcmExpected;
                    EXPECT_EQ(mb.mb_type, kMbTypeIPcm) << "address " << a << " content " << static_cast<int>(bench.contents[position]);
                }
            }
            stream.insert(stream.end(), picture.begin(), picture.end());
            const avc_e2e::RawVideo reconstruction = bench.Reconstruction();
            if (n == 0) expected = reconstruction;
            else expected.bytes.insert(expected.bytes.end(), reconstruction.bytes.begin(), reconstruction.bytes.end());
        }
        EXPECT_GT(pcmExpected, 10);
        EXPECT_GE(pcm, pcmExpected);
        EXPECT_TRUE(DecodesToReconstruction(stream, expected, format.name));

        const std::vector<std::vector<long long>> headers = SliceHeaderFields(stream);
        ASSERT_EQ(headers.size(), 40u);
        const long long unit = bench.info.interlaced ? 2 : 1;
        for (size_t k = 0; k < headers.size(); ++k) {
            const size_t n = k / 10, s = k % 10;
            const std::vector<long long> want = {static_cast<long long>(s) * perSlice / unit, 7, 0, 0, 3 + static_cast<long long>((n + 2) % 3),
                                                 kSliceQps[n] - 26, 1};
            EXPECT_EQ(headers[k], want) << "picture " << n << " slice " << s;
        }
    }
}

TEST(KelvarCodingPass, QpWalksBetweenTheEndsDecodeAtTheIntendedQps) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // Offsets swing the QP by (pair) column from 51 to -12 and back, so each mb_qp_delta between
    // columns folds (-63 codes 1, 63 codes -1); a raised block keeps the macroblocks coded at 51,
    // a bump of 3 at -12.
    for (int32_t type : {8, 1, 40, 33}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        PassBench bench(type, 3, cpu_feature_word());
        const int32_t w = bench.info.mbColumns;
        auto columnOf = [&](int32_t a) { return bench.info.interlaced ? (a / 2) % w : a % w; };
        // The walk runs through the first three slices; the rest is grey at 51.
        const int32_t walkEnd = 3 * (bench.info.mbsPerFrame / 10);
        bench.Draw(
            [&](int32_t column, int32_t row) {
                if (bench.SliceOf(column, row) >= 3) return Content::kGrey;
                return (column & 1) ? Content::kGreyBump : Content::kGreyBlock;
            },
            7);
        auto qpOf = [&](int32_t a) { return a < walkEnd && (columnOf(a) & 1) ? -12 : 51; };
        bench.Plan(8, 0.5, [&](int32_t a) { return qpOf(a) - 20; });
        std::vector<uint8_t> picture;
        ASSERT_EQ(bench.Code(20, 0, &picture), 0) << SliceSizes(bench);
        int walked = 0;
        for (int32_t a = 1; a < bench.info.mbsPerFrame; ++a) {
            const MacroblockInfo& mb = *bench.Info(a);
            if (a % (bench.info.mbsPerFrame / 10) == 0 || mb.cbp == 0) continue;
            ASSERT_EQ(mb.mb_type, kMbTypeINxN) << a;
            EXPECT_EQ(mb.qp, qpOf(a)) << a;
            walked += bench.Info(a - 1)->cbp != 0 && bench.Info(a - 1)->qp != mb.qp;
        }
        int coded[2] = {0, 0};
        for (int32_t a = 0; a < bench.info.mbsPerFrame; ++a) coded[columnOf(a) & 1] += bench.Info(a)->cbp != 0;
        EXPECT_GT(walked, walkEnd / 4) << coded[0] << " " << coded[1];
        EXPECT_EQ(FoldQpDelta(-12, 51), 1);
        EXPECT_EQ(FoldQpDelta(51, -12), -1);
        std::vector<uint8_t> stream = bench.ParameterSets();
        stream.insert(stream.end(), picture.begin(), picture.end());
        EXPECT_TRUE(DecodesToReconstruction(stream, bench.Reconstruction(), "qp_walk_" + std::to_string(type)));
    }
}

TEST(KelvarCodingPass, KernelSetsAndThreadCountsGiveIdenticalPictures) {
    const bool ssse3 = (cpu_feature_word() & CPU_FEATURE_SSSE3) != 0;
    const unsigned int sse2Only = cpu_feature_word() & ~static_cast<unsigned int>(CPU_FEATURE_SSSE3);
    for (int32_t type : {1, 33}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        std::vector<uint8_t> first;
        int runs = 0;
        for (const auto& [threads, word] : {std::pair<int, unsigned int>{1, sse2Only}, {3, cpu_feature_word()},
                                            {10, ssse3 ? cpu_feature_word() : sse2Only}, {10, sse2Only}}) {
            PassBench bench(type, threads, word);
            ASSERT_STREQ(bench.slices[0]->kernels.build, (word & CPU_FEATURE_SSSE3) ? "ssse3" : "sse2");
            std::mt19937 rng(5);
            bench.Draw([&](int32_t, int32_t) { return ContentFor(26, rng); }, 6);
            bench.Plan(9, 0.5, [&](int32_t) { return RandomOffset(rng); });
            std::vector<uint8_t> picture;
            ASSERT_EQ(bench.Code(30, 3, &picture), 0) << SliceSizes(bench);
            if (runs++ == 0) {
                first = picture;
            } else {
                EXPECT_TRUE(picture == first) << threads << " threads, " << bench.slices[0]->kernels.build;
            }
        }
    }
}

TEST(KelvarCodingPass, ANoiseBandAtTheFinestQpIsTooLargeNeverABrokenPicture) {
    for (int32_t type : {1, 33}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        PassBench bench(type, 4, cpu_feature_word());
        // Slice 3 full-range noise, the rest grey.
        bench.Draw([&](int32_t column, int32_t row) { return bench.SliceOf(column, row) == 3 ? Content::kNoise : Content::kGrey; },
                   11);
        bench.Plan(12, 0.5, [](int32_t) { return 0; });
        std::vector<uint8_t> picture;
        EXPECT_EQ(bench.Code(-12, 0, &picture) & 1, 1);
        EXPECT_EQ(bench.sliceResults[3], 1);
        EXPECT_EQ(bench.frame->sliceOutputs[3].overflow, 1);
        // Every macroblock of the band that was coded became I_PCM.
        const int32_t perSlice = bench.info.mbsPerFrame / 10;
        EXPECT_EQ(bench.Info(3 * perSlice)->mb_type, kMbTypeIPcm);
        // Coded again with room, the mark goes and the picture is whole.
        bench.Draw([](int32_t, int32_t) { return Content::kGrey; }, 13);
        ASSERT_EQ(bench.Code(-12, 1, &picture), 0);
        EXPECT_EQ(bench.frame->sliceOutputs[3].overflow, 0);
    }
}

TEST(KelvarCodingPass, IPcmMacroblocksCountFifteenBins) {
    // Noise at QP 0 becomes I_PCM: each such macroblock adds 15 to its slice's bin counter; coded
    // ones add their bins.
    for (int32_t type : {8, 1}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        PassBench bench(type, 2, cpu_feature_word());
        std::mt19937 rng(14);
        bench.Draw([&](int32_t, int32_t) { return ContentFor(0, rng); }, 15);
        bench.Plan(16, 0.5, [](int32_t) { return 0; });
        std::vector<uint8_t> picture;
        ASSERT_EQ(bench.Code(0, 0, &picture), 0);
        const int32_t perSlice = bench.info.mbsPerFrame / 10;
        int pcm = 0;
        for (int32_t a = 0; a < bench.info.mbsPerFrame; ++a) {
            const int32_t added = bench.binsAfter[a] - (a % perSlice == 0 ? 0 : bench.binsAfter[a - 1]);
            if (bench.Info(a)->mb_type == kMbTypeIPcm) {
                ++pcm;
                EXPECT_EQ(added, 15) << a;
            } else {
                // Header bins (7, four modes, the chroma mode) and, but for a top macroblock of a
                // pair, the end_of_slice_flag.
                EXPECT_GE(added, bench.info.interlaced && (a & 1) == 0 ? 12 : 13) << a;
            }
        }
        EXPECT_GT(pcm, 10);
        for (int k = 0; k < 10; ++k) EXPECT_EQ(bench.frame->binCounts[k], bench.binsAfter[(k + 1) * perSlice - 1]) << k;
    }
}

// The emulation prevention of an RBSP, written out here.
std::vector<uint8_t> Escaped(const uint8_t* data, int32_t length) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (zeros >= 2 && data[i] <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(data[i]);
        zeros = data[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

TEST(KelvarCodingPass, SlicesBesideThePreWrapLimitComeOutAlike) {
    // One slice coded with a limit that puts its (4L)/3 one below half the limit (wrapped by the
    // coder) and one at it (escaped by the assembly): the same NAL unit either way.
    for (int32_t type : {8, 40}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        PassBench bench(type, 1, cpu_feature_word());
        std::mt19937 rng(16);
        bench.Draw([&](int32_t, int32_t) { return ContentFor(26, rng); }, 17);
        bench.Plan(18, 0, [&](int32_t) { return RandomOffset(rng); });
        std::vector<uint8_t> picture;
        ASSERT_EQ(bench.Code(26, 0, &picture), 0);
        EncSlice* s = bench.slices[0];
        const int32_t length = bench.frame->sliceOutputs[2].rbsp_length;
        const int32_t budget = s->pictureBudget;
        const uint8_t* raw = bench.frame->bitstream + static_cast<size_t>(bench.info.frameSize) * 2;
        std::vector<uint8_t> expected = {0, 0, 0, 1, 0x65};
        std::vector<uint8_t> units[2];
        for (int at = 0; at < 2; ++at) {
            s->pictureBudget = 2 * (4 * length / 3) + (at ? 0 : 2);
            ASSERT_EQ(s->kernels.pass2Slice(s, 2), 0);
            const SliceOutput& out = bench.frame->sliceOutputs[2];
            ASSERT_EQ(out.rbsp_length, length);
            EXPECT_EQ(out.nal_ready, at ? 0 : 1);
            if (at == 0) {
                const std::vector<uint8_t> body = Escaped(raw, length);
                expected.insert(expected.end(), body.begin(), body.end());
            }
            s->pictureBudget = budget;
            ASSERT_EQ(pass2_terminate_frame(bench.frame, picture.data(), 0), 0);
            // Slice 2 follows slices 0 and 1 behind the header area.
            size_t offset = static_cast<size_t>(kelvar::HeaderAreaBytes(bench.info.height));
            for (int k = 0; k < 2; ++k) {
                const SliceOutput& o = bench.frame->sliceOutputs[k];
                offset += o.nal_ready ? o.nal_length : 5 + kelvar::EscapedLength(bench.frame->bitstream + static_cast<size_t>(bench.info.frameSize) * k, o.rbsp_length);
            }
            units[at].assign(picture.begin() + offset, picture.begin() + offset + expected.size());
        }
        EXPECT_TRUE(units[0] == expected);
        EXPECT_TRUE(units[1] == expected);
    }
}

}  // namespace
