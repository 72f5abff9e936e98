// Slice coding: I pictures coded slice by slice (both transform sizes, several slices, 4:2:0 8-bit
// and 4:2:2 10-bit) decode in ffmpeg, with the encoder's own parameter sets, to exactly the
// reconstruction the encoder left in its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoder_test_support.h"
#include "slice_coder.h"
#include "vesk_test/support.h"

extern "C" int32_t SEIdata_NotWatchStreamSize(uint8_t* destination, const uint8_t* source, int32_t length);

namespace {

using longg_test::Open;

struct Picture {
    int width, height, chroma_height;
    std::vector<uint16_t> plane[3];
};

// A smooth gradient with texture and noise, inside the bit depth.
Picture MakePicture(int width, int height, bool is420, int depth, uint32_t seed) {
    Picture p{width, height, is420 ? height / 2 : height, {}};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    const int maximum = (1 << depth) - 1;
    for (int c = 0; c < 3; ++c) {
        const int w = c ? width / 2 : width, h = c ? p.chroma_height : height;
        p.plane[c].resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int v = (x * 3 + y * 2 + c * 40) % 200 + ((x / 16 + y / 16) % 3) * 20 + noise(rng) + 16;
                v = v * maximum / 255;
                p.plane[c][static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp(v, 0, maximum));
            }
        }
    }
    return p;
}

std::vector<uint8_t> NalUnit(uint8_t header, const uint8_t* rbsp, int32_t length) {
    std::vector<uint8_t> out(static_cast<size_t>(length) * 3 / 2 + 16);
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    out[4] = header;
    const int32_t n = SEIdata_NotWatchStreamSize(out.data() + 5, rbsp, length);
    out.resize(5 + static_cast<size_t>(n));
    return out;
}

TEST(SliceCoding, IntraPicturesDecodeToTheEncodersReconstruction) {
    struct Case {
        const char* name;
        uint32_t code;
        int slices;
        int qp;
    };
    const Case cases[] = {
        {"1080p 4:2:0 8-bit, one slice", 0x18C, 1, 30},
        {"1080p 4:2:2 10-bit, three slices", 0x10D, 3, 24},
        {"1080p 4:2:2 10-bit, low QP", 0x10D, 2, 12},
    };
    for (const Case& c : cases) {
        auto encoder = Open(c.code, 1);
        ASSERT_TRUE(encoder);
        LongGEncInfo* info = encoder->longg;
        const LongGSeqInfo& seq = info->seq;
        ASSERT_EQ(seq.frame_mbs_only_flag, 1) << c.name;
        const bool is420 = seq.chroma_format_idc == 1;
        const int depth = 8 + seq.bit_depth_luma_minus8;
        const int width = 16 * seq.mb_width, height = 16 * seq.mb_height;
        Picture pic = MakePicture(width, height, is420, depth, c.code);

        std::vector<MbAnalysis> mbs(static_cast<size_t>(seq.mb_width) * seq.mb_height);
        std::memset(static_cast<void*>(mbs.data()), 0, mbs.size() * sizeof(MbAnalysis));
        std::mt19937 rng(7);
        for (auto& mb : mbs) mb.transform_8x8 = static_cast<uint8_t>(rng() & 1);

        SlicePlanes planes{};
        for (int k = 0; k < 3; ++k) {
            planes.plane[k] = pic.plane[k].data();
            planes.stride[k] = k ? width / 2 : width;
        }
        std::vector<uint8_t> stream(info->ps_store, info->ps_store + info->ps_length);
        const int rows = seq.mb_height;
        int first_row = 0;
        for (int s = 0; s < c.slices; ++s) {
            const int slice_rows = rows / c.slices + (s < rows % c.slices ? 1 : 0);
            std::vector<uint8_t> buffer(4 << 20);
            std::vector<int16_t> residual(256 + 2 * 128);
            LongGSlice slice{};
            slice.residual_luma = residual.data();
            slice.residual_cb = residual.data() + 256;
            slice.residual_cr = residual.data() + 384;
            slice.first_mb = first_row * seq.mb_width;
            slice.mb_count = slice_rows * seq.mb_width;
            slice.picture_structure = 2;
            slice.slice_type = 2;
            slice.pps_kind = 0;
            slice.idr_flag = 1;
            slice.slice_qp = 26;
            slice.picture_qp = static_cast<int8_t>(c.qp);
            slice.disable_deblocking = 1;
            slice.seq = &seq;
            slice.quant = &info->quant[0];
            slice.mbs = mbs.data();
            slice.bits = SliceBitBuffer{buffer.data(), buffer.data(), 8, static_cast<int32_t>(buffer.size()), 0};
            slice.engine = OpenCabacEngine();
            EncodeSliceDataForISliceCabac(&planes, &slice);
            ASSERT_EQ(slice.bits.status, 0) << c.name;
            ASSERT_GT(slice.byte_total, 100);
            const std::vector<uint8_t> nal = NalUnit(0x65, buffer.data(), slice.byte_total);
            stream.insert(stream.end(), nal.begin(), nal.end());
            CloseCabacEngine(slice.engine);
            first_row += slice_rows;
        }
        // Beside the scratch folder, which the ffmpeg helper clears.
        const std::string path = vesk_test::ScratchDir() + "_intra.264";
        vesk_test::WriteFileBytes(path, stream);
        const std::vector<uint8_t> decoded = longg_test::FfmpegRaw(
            "-err_detect explode -xerror -i " + vesk_test::ShellQuote(path) + " -pix_fmt " +
            (is420 ? "yuv420p" : "yuv422p10le"));
        // ffmpeg shows 1080 of the 1088 coded rows.
        const int shown = 1080;
        const int bytes = depth > 8 ? 2 : 1;
        ASSERT_EQ(decoded.size(), static_cast<size_t>(width) * shown * bytes * (is420 ? 3 : 4) / 2) << c.name;
        size_t at = 0;
        int mismatches = 0;
        for (int k = 0; k < 3; ++k) {
            const int w = k ? width / 2 : width;
            const int h = k ? (is420 ? shown / 2 : shown) : shown;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x, at += bytes) {
                    const int v = bytes == 2 ? decoded[at] | decoded[at + 1] << 8 : decoded[at];
                    if (v != pic.plane[k][static_cast<size_t>(y) * w + x] && mismatches++ < 5)
                        ADD_FAILURE() << c.name << ": plane " << k << " (" << x << ", " << y << ") ffmpeg " << v << " encoder "
                                      << pic.plane[k][static_cast<size_t>(y) * w + x];
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << c.name;
    }
}

}  // namespace
