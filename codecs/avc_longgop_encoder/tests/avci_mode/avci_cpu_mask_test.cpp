// The encoders under the processor-feature mask. With the mask at the plain level the AVC-Intra
// engine's slice tables hold the SSE2 members (the floor of x86-64; its table has no plain build)
// and the AVC-Intra mode's scaling stages run the members of that table, never an SSSE3 form
// behind it. Streams of the long-GOP API in both modes, and of the AVC-Intra library, come out
// byte-identical with the mask at the plain level and at the full one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "avci_mode/avci_mode.h"
#include "avci_mode_test_support.h"
#include "avcu/avcu_encoder.h"
#include "cpu/cpu.h"
#include "enc_records.h"
#include "kelvar/avc_intra_encoder.h"
#include "kernels/conversion_stages.h"
#include "picture_test_support.h"
#include "vesk_test/support.h"

namespace {

constexpr unsigned kPlainOnly = CPU_FEATURE_GENERIC;
constexpr unsigned kFullLevel = ~0u;

struct MaskGuard {
    explicit MaskGuard(unsigned int mask) { cpu_set_feature_mask(mask); }
    ~MaskGuard() { cpu_set_feature_mask(~0u); }
};

// Scaling calls that went through the slice tables.
std::atomic<int> gLumaCalls{0}, gChromaCalls{0};
void CountedLuma(EncSlice* s, int32_t k, int32_t n) {
    ++gLumaCalls;
    HFilterY_SSE2(s, k, n);
}
void CountedChroma(EncSlice* s, int32_t k, int32_t n) {
    ++gChromaCalls;
    HFilterC_SSE2(s, k, n);
}

std::vector<uint8_t> Yv16Frames(int width, int height, int frames) {
    const std::string path = vesk_test::ScratchDir() + "/mask_source.yuv";
    const vesk_test::CommandResult r =
        vesk_test::Run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=rate=30:size=" + std::to_string(width) + "x" +
                       std::to_string(height) + " -frames:v " + std::to_string(frames) + " -pix_fmt yuv422p -f rawvideo " +
                       vesk_test::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return vesk_test::ReadFileBytes(path);
}

// Every unit of `frames` YV16 pictures through the long-GOP API (the flush included); when
// `countScaling`, the AVC-Intra mode's scaling members are swapped for counting ones first.
std::vector<uint8_t> ApiStream(uint32_t code, int8_t threads, const std::vector<uint8_t>& yv16, int width, int height,
                               int frames, bool countScaling = false) {
    AvcuEncInfo info{threads, code};
    AvcuEncoder* encoder = nullptr;
    EXPECT_EQ(avcuOpenEncoder(&info, &encoder), AVCU_ENC_OK);
    std::vector<uint8_t> stream;
    if (!encoder) return stream;
    if (countScaling) {
        for (int i = 0; i < encoder->thread_count; ++i) {
            EncKernels& k = encoder->avci->pool.slices[i]->kernels;
            EXPECT_EQ(k.hfilterY, HFilterY_SSE2) << "slice " << i;
            EXPECT_EQ(k.hfilterC, HFilterC_SSE2) << "slice " << i;
            k.hfilterY = CountedLuma;
            k.hfilterC = CountedChroma;
        }
    }
    const size_t frameBytes = static_cast<size_t>(width) * height * 2;
    kelvar_test::Aligned source(frameBytes, 0);
    kelvar_test::Aligned destination(8 << 20, 0);
    for (int n = 0; n <= frames + 8; ++n) {
        const bool flush = n >= frames;
        if (!flush) std::memcpy(source.data, yv16.data() + n * frameBytes, frameBytes);
        AvcuEncInput in{encoder, flush ? nullptr : source.data, AVCU_SOURCE_YV16};
        AvcuEncOutput out{destination.data, 0, 0, 0, 0};
        EXPECT_EQ(avcuEncodeStream(&in, &out), AVCU_ENC_OK) << n;
        if (flush && out.stream_size == 0) break;
        stream.insert(stream.end(), destination.data, destination.data + out.stream_size);
    }
    avcuCloseEncoder(encoder);
    return stream;
}

// The AVC-Intra mode's class 50 formats scale full-width sources: at the plain level the scaling
// runs the SSE2 members the tables hold, and the frames equal those of the full level.
TEST(AvciModeCpuMask, ScalingRunsFromTheTableAndPlainEqualsFull) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::vector<uint8_t> yv16 = Yv16Frames(1920, 1080, 2);
    ASSERT_EQ(yv16.size(), 1920u * 1080 * 2 * 2);
    std::vector<uint8_t> plain;
    {
        MaskGuard guard(kPlainOnly);
        gLumaCalls = gChromaCalls = 0;
        plain = ApiStream(3, 4, yv16, 1920, 1080, 2, true);
        // One item per worker and stage, two frames.
        EXPECT_EQ(gLumaCalls.load(), 2 * 4);
        EXPECT_EQ(gChromaCalls.load(), 2 * 4);
        EXPECT_EQ(ApiStream(3, 4, yv16, 1920, 1080, 2), plain);
    }
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(ApiStream(3, 4, yv16, 1920, 1080, 2) == plain);
}

// Long-GOP streams (1080i 4:2:2 fields, 1080p 4:2:0 frames, several workers) and AVC-Intra library
// frames (class 50 4:2:0 scaled, class 100 4:2:2) are the same bytes at both levels.
TEST(AvciModeCpuMask, EveryEncoderPlainEqualsFull) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::vector<uint8_t> yv16 = Yv16Frames(1920, 1080, 4);
    ASSERT_EQ(yv16.size(), 1920u * 1080 * 2 * 4);
    struct LongGop {
        const char* name;
        uint32_t code;
    };
    for (const LongGop& c : {LongGop{"1080i 4:2:2", 0x100}, LongGop{"1080p 4:2:0", 0x18C}}) {
        std::vector<uint8_t> plain;
        {
            MaskGuard guard(kPlainOnly);
            plain = ApiStream(c.code, 4, yv16, 1920, 1080, 4);
        }
        ASSERT_FALSE(plain.empty()) << c.name;
        EXPECT_TRUE(ApiStream(c.code, 4, yv16, 1920, 1080, 4) == plain) << c.name;
    }

    const auto sources = avci_test::Sources("testsrc2=rate=30:size=SIZE", 1920, 1080, 1, AVCU_SOURCE_V210);
    ASSERT_EQ(sources.size(), 1u);
    const std::vector<uint8_t>& v210 = sources[0];
    for (int32_t type : {3, 35}) {
        std::vector<std::vector<uint8_t>> frames;
        for (unsigned mask : {kPlainOnly, kFullLevel}) {
            MaskGuard guard(mask);
            AVCIntraEncoder* encoder = AVCIntraOpenEncoderLib(type, 4);
            ASSERT_NE(encoder, nullptr) << type;
            kelvar_test::Aligned source(v210.size(), 0);
            std::memcpy(source.data, v210.data(), v210.size());
            kelvar_test::Aligned output(2 << 20, 0);
            std::vector<uint8_t> stream;
            for (uint64_t n = 0; n < 2; ++n) {
                EXPECT_EQ(AVCIntraEncodeAFrameLib(encoder, source.data, output.data, n, AVCINTRA_INPUT_V210, 1), 0) << type;
                stream.insert(stream.end(), output.data, output.data + (2 << 20));
            }
            AVCIntraCloseEncoderLib(encoder);
            frames.push_back(std::move(stream));
        }
        EXPECT_TRUE(frames[0] == frames[1]) << "AVC-Intra type " << type;
    }
}

}  // namespace
