// Slice coding: I pictures coded slice by slice (both transform sizes, several slices, 4:2:0 8-bit
// and 4:2:2 10-bit) decode in ffmpeg, with the encoder's own parameter sets, to exactly the
// reconstruction the encoder left in its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "encoder_test_support.h"
#include "slice_coder.h"
#include "vesk_test/support.h"

extern "C" int32_t SEIdata_NotWatchStreamSize(uint8_t* destination, const uint8_t* source, int32_t length);

namespace {

using longg_test::Open;

// Samples are held in 16 bits for 8-bit formats too. Plane 0 is luma, planes 1 and 2 are chroma at
// half width. Coding writes the reconstruction over the source, so the same object is first the
// input and later the expected output or a reference.
struct Picture {
    int width, height, chroma_height;
    std::vector<uint16_t> plane[3];
};

// A smooth gradient with texture and noise, inside the bit depth, moved by (shift, shift / 2).
Picture MakePicture(int width, int height, bool is420, int depth, uint32_t seed, int shift = 0) {
    Picture p{width, height, is420 ? height / 2 : height, {}};
    // The seed fixes the noise, so a failing picture can be made again exactly.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    const int maximum = (1 << depth) - 1;
    for (int c = 0; c < 3; ++c) {
        const int w = c ? width / 2 : width, h = c ? p.chroma_height : height;
        p.plane[c].resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Chroma has half the luma width, so it moves by half as many columns to stay with
                // the luma.
                const int sx = x + (c ? shift / 2 : shift), sy = y + shift / 2;
                // The sum lies between 4 and 267 on an 8-bit scale, so the clamp below is needed:
                // at 10 bits 267 becomes 1071 and is cut to 1023.
                int v = (sx * 3 + sy * 2 + c * 40) % 200 + ((sx / 16 + sy / 16) % 3) * 20 + noise(rng) + 16;
                v = v * maximum / 255;
                p.plane[c][static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp(v, 0, maximum));
            }
        }
    }
    return p;
}

std::vector<uint8_t> NalUnit(uint8_t header, const uint8_t* rbsp, int32_t length) {
    // H.264 allows at most one inserted byte for every two payload bytes, so half as much again is
    // the worst case. The extra 16 bytes hold the start code and the header. The vector is cut to
    // the length really written at the end.
    std::vector<uint8_t> out(static_cast<size_t>(length) * 3 / 2 + 16);
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    out[4] = header;
    const int32_t n = SEIdata_NotWatchStreamSize(out.data() + 5, rbsp, length);
    out.resize(5 + static_cast<size_t>(n));
    return out;
}


// The fields of a slice that the picture's place in the stream fixes.
struct PictureSetup {
    int slice_type;
    // Selects the quantiser tables of the picture; the value 2 also makes CodePicture write it as
    // a picture that no other refers to.
    uint8_t pps_kind;
    uint8_t idr;
    int frame_num;
    uint8_t poc_lsb;
};

// Codes one frame picture in `slices` slices over the records and planes; appends its NAL units.
void CodePicture(const LongGEncInfo* info, const PictureSetup& setup, int qp, int slices, Picture& pic,
                 std::vector<MbAnalysis>& mbs, const LongGRefPlanes* l0, const LongGRefPlanes* l1,
                 std::vector<uint8_t>& stream) {
    const LongGSeqInfo& seq = info->seq;
    const int width = 16 * seq.mb_width;
    SlicePlanes planes{};
    for (int k = 0; k < 3; ++k) {
        // The coder works directly in the picture's planes. Once all slices are done they hold the
        // reconstruction, which later pictures predict from and the decoder's output is compared
        // with.
        planes.plane[k] = pic.plane[k].data();
        planes.stride[k] = k ? width / 2 : width;
    }
    const SliceRefGeometry refs{width, width / 2, width, pic.height};
    const int rows = seq.mb_height;
    int first_row = 0;
    for (int s = 0; s < slices; ++s) {
        // Rows that do not divide evenly go to the first slices, one each: 68 rows in 3 slices
        // become 23, 23 and 22.
        const int slice_rows = rows / slices + (s < rows % slices ? 1 : 0);
        std::vector<uint8_t> buffer(4 << 20);
        // One macroblock's residual: 256 luma values, then 128 for each chroma plane, enough for
        // the 8x16 chroma blocks of 4:2:2.
        std::vector<int16_t> residual(256 + 2 * 128);
        LongGSlice slice{};
        slice.residual_luma = residual.data();
        slice.residual_cb = residual.data() + 256;
        slice.residual_cr = residual.data() + 384;
        slice.ref_list0[0] = slice.ref_list0[1] = l0;
        slice.ref_list1[0] = slice.ref_list1[1] = l1;
        slice.first_mb = first_row * seq.mb_width;
        slice.mb_count = slice_rows * seq.mb_width;
        slice.picture_structure = 2;
        slice.slice_type = setup.slice_type;
        slice.pps_kind = setup.pps_kind;
        slice.idr_flag = setup.idr;
        slice.frame_num = setup.frame_num;
        slice.poc_lsb = setup.poc_lsb;
        slice.slice_qp = 26;
        slice.picture_qp = static_cast<int8_t>(qp);
        // Without the loop filter the decoder shows the plain reconstruction, which is what the
        // coder leaves in the planes.
        slice.disable_deblocking = 1;
        slice.seq = &seq;
        slice.quant = &info->quant[setup.pps_kind];
        slice.mbs = mbs.data();
        slice.bits = SliceBitBuffer{buffer.data(), buffer.data(), 8, static_cast<int32_t>(buffer.size()), 0};
        // Each slice gets a CABAC engine of its own. It is closed before the assertions, so a
        // failed one does not leave it open.
        slice.engine = OpenCabacEngine();
        if (setup.slice_type == 2) EncodeSliceDataForISliceCabac(&planes, &slice);
        if (setup.slice_type == 0) EncodeSliceDataForPSliceCabac(&planes, &refs, &slice);
        if (setup.slice_type == 1) EncodeSliceDataForBSliceCabac(&planes, &refs, &slice);
        CloseCabacEngine(slice.engine);
        // A fatal assertion leaves only this function. The caller goes on with an incomplete
        // stream, so a decoding failure may be reported as well.
        ASSERT_EQ(slice.bits.status, 0);
        ASSERT_GT(slice.byte_total, 10);
        // The low five bits are the NAL type, 5 for an IDR slice and 1 for any other; the two bits
        // above them are nal_ref_idc. It is 3 in 0x65, 1 in 0x21 and 0 in 0x01, which marks a
        // picture that is not used for reference.
        const uint8_t header = setup.idr ? 0x65 : (setup.pps_kind == 2 ? 0x01 : 0x21);
        const std::vector<uint8_t> nal = NalUnit(header, buffer.data(), slice.byte_total);
        stream.insert(stream.end(), nal.begin(), nal.end());
        first_row += slice_rows;
    }
}

// A coded stream and the pictures (display order) it must decode to.
struct Check {
    std::string name;
    std::vector<uint8_t> stream;
    std::vector<Picture> display;
    bool is420;
    int depth;
};

// Decodes every stream in one ffmpeg run and expects each to give exactly its pictures.
void ExpectDecodesToPictures(const std::vector<Check>& checks) {
    const std::string dir = vesk_test::ScratchDir();
    std::vector<std::string> paths, formats;
    for (size_t k = 0; k < checks.size(); ++k) {
        paths.push_back(dir + "/stream" + std::to_string(k) + ".264");
        vesk_test::WriteFileBytes(paths.back(), checks[k].stream);
        formats.push_back(checks[k].is420 ? "yuv420p" : "yuv422p10le");
    }
    const std::vector<std::vector<uint8_t>> all = longg_test::FfmpegDecodeAll(paths, formats);
    for (size_t k = 0; k < checks.size(); ++k) {
        const Check& c = checks[k];
        const std::vector<uint8_t>& decoded = all[k];
        const Picture& first = c.display[0];
        // 1080 lines are coded as 68 macroblock rows, or 1088 lines, and the decoder crops the
        // last 8. Those lines exist in the picture but cannot be compared.
        const int width = first.width, shown = first.height == 1088 ? 1080 : first.height;
        const int bytes = c.depth > 8 ? 2 : 1;
        // Chroma adds half the luma size in 4:2:0 and as much again in 4:2:2, hence 3/2 and 4/2.
        // An 8-bit 720p frame takes 1280 * 720 * 3 / 2 = 1382400 bytes.
        const size_t frame_bytes = static_cast<size_t>(width) * shown * bytes * (c.is420 ? 3 : 4) / 2;
        if (decoded.size() != frame_bytes * c.display.size()) {
            ADD_FAILURE() << c.name << ": decoded " << decoded.size() << " bytes, expected " << frame_bytes * c.display.size();
            // With a wrong length the comparison would run past the end of the data or be out of
            // step with the frames, so only this stream is given up.
            continue;
        }
        // The read position runs on through all planes and frames of a stream, so it is set once,
        // outside the frame loop.
        size_t at = 0;
        int mismatches = 0;
        for (size_t f = 0; f < c.display.size(); ++f) {
            const Picture& p = c.display[f];
            const uint16_t* const planes[3] = {p.plane[0].data(), p.plane[1].data(), p.plane[2].data()};
            const int widths[3] = {width, width / 2, width / 2};
            const int heights[3] = {shown, c.is420 ? shown / 2 : shown, c.is420 ? shown / 2 : shown};
            mismatches += longg_test::CountDifferences(decoded, &at, bytes, planes, widths, heights, c.name + ", frame " + std::to_string(f));
        }
        EXPECT_EQ(mismatches, 0) << c.name;
    }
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
    std::vector<Check> checks;
    std::map<uint32_t, Picture> sources;  // made once per format; coding overwrites a copy
    for (const Case& c : cases) {
        auto encoder = Open(c.code, 1);
        ASSERT_TRUE(encoder);
        LongGEncInfo* info = encoder->longg;
        const LongGSeqInfo& seq = info->seq;
        // CodePicture writes frame pictures only, so the format must be one without field coding.
        ASSERT_EQ(seq.frame_mbs_only_flag, 1) << c.name;
        const bool is420 = seq.chroma_format_idc == 1;
        const int depth = 8 + seq.bit_depth_luma_minus8;
        const int width = 16 * seq.mb_width, height = 16 * seq.mb_height;
        if (!sources.count(c.code)) sources.emplace(c.code, MakePicture(width, height, is420, depth, c.code));
        Picture pic = sources.at(c.code);

        std::vector<MbAnalysis> mbs(static_cast<size_t>(seq.mb_width) * seq.mb_height);
        // With all records zero the transform size set below is the only thing that varies between
        // macroblocks.
        std::memset(static_cast<void*>(mbs.data()), 0, mbs.size() * sizeof(MbAnalysis));
        std::mt19937 rng(7);
        for (auto& mb : mbs) mb.transform_8x8 = static_cast<uint8_t>(rng() & 1);

        // The encoder's parameter sets go first, since the decoder needs them before it can read a
        // slice.
        std::vector<uint8_t> stream(info->ps_store, info->ps_store + info->ps_length);
        CodePicture(info, {2, 0, 1, 0, 0}, c.qp, c.slices, pic, mbs, nullptr, nullptr, stream);
        // The picture moved in here is no longer the source but the reconstruction that coding
        // left in it.
        checks.push_back({c.name, std::move(stream), {std::move(pic)}, is420, depth});
    }
    ExpectDecodesToPictures(checks);
}


// Random decisions over the kinds of a slice type: vectors per partition (whole luma samples,
// blocks kept inside the picture), reference index 0 for each list a partition uses, I_NxN now
// and then, either transform size.
void Decide(std::vector<MbAnalysis>& mbs, int mb_width, int width, int height, int slice_type, std::mt19937& rng) {
    static constexpr uint32_t kP[] = {20, 21, 22, 64};
    static constexpr uint32_t kB[] = {20, 21, 22, 25, 26, 29, 30, 37, 38, 40, 41, 42, 45, 46, 53, 54, 57, 58, 60, 61, 62, 64};
    std::uniform_int_distribution<int> offset(-6, 6);
    for (size_t i = 0; i < mbs.size(); ++i) {
        MbAnalysis& mb = mbs[i];
        std::memset(static_cast<void*>(&mb), 0, sizeof(mb));
        // The moduli are the lengths of the two tables and have to change with them.
        mb.mb_kind = slice_type == 0 ? kP[rng() % 4] : kB[rng() % 22];
        mb.transform_8x8 = static_cast<uint8_t>(rng() & 1);
        // -1 means that a list is not used in a quarter; the loop below sets 0 where a partition
        // does use it.
        std::memset(mb.ref_idx, -1, sizeof(mb.ref_idx));
        // Kind 64 is the intra one and needs no vectors or references.
        if (mb.mb_kind == 64) continue;
        const int x = 16 * static_cast<int>(i % mb_width), y = 16 * static_cast<int>(i / mb_width);
        // The low two bits give the shape: 0 is one whole partition, 1 upper and lower halves, 2
        // left and right halves.
        const int shape = static_cast<int>(mb.mb_kind & 3u);
        for (int part = 0; part < (shape ? 2 : 1); ++part) {
            // Bits 4 and 5 hold the lists of the first partition, bits 2 and 3 those of the
            // second, with 1 for list 0, 2 for list 1 and 3 for both. Kind 25 has shape 1, (25 >>
            // 4) & 3 = 1 and (25 >> 2) & 3 = 2: the upper half uses list 0, the lower half list 1.
            const uint32_t pred = shape == 0 || part == 0 ? (mb.mb_kind >> 4) & 3u : (mb.mb_kind >> 2) & 3u;
            for (int list = 0; list < 2; ++list) {
                if ((pred & (1u << list)) == 0) continue;
                // Keeps the block at least 2 samples away from the picture's edges. In the first
                // column the range starts at 2, so an offset of -6 becomes 2; in the last it ends
                // at -2.
                const int dx = std::clamp(offset(rng), 2 - x, width - 18 - x);
                const int dy = std::clamp(offset(rng), 2 - y, height - 18 - y);
                for (int b = 0; b < 16; ++b) {
                    // Blocks are numbered quarter by quarter and within each quarter, not along
                    // rows: block 6 is at x = 8, y = 4.
                    const int bx = 8 * ((b >> 2) & 1) + 4 * (b & 1), by = 8 * (b >> 3) + 4 * ((b >> 1) & 1);
                    const int in_part = shape == 0 ? 0 : (shape == 1 ? by / 8 : bx / 8);
                    if (in_part != part) continue;
                    mb.mv[list][b][0] = static_cast<int16_t>(4 * dx);
                    mb.mv[list][b][1] = static_cast<int16_t>(4 * dy);
                    mb.ref_idx[list][(by / 8) * 2 + bx / 8] = 0;
                }
            }
        }
    }
}

// The fixed reference structure from an IDR: leading reference B and B pictures predicted from the
// IDR, then a P picture two frame numbers on and the reference B and B between them; every picture
// decodes in ffmpeg (leading pictures kept) to the encoder's reconstruction.
TEST(SliceCoding, PAndBPicturesDecodeToTheEncodersReconstruction) {
    struct Case {
        const char* name;
        uint32_t code;
        int slices;
    };
    const Case cases[] = {{"720p 4:2:0 8-bit", 0x190, 2}, {"1080p 4:2:2 10-bit", 0x10D, 1}};
    std::vector<Check> checks;
    for (const Case& c : cases) {
        auto encoder = Open(c.code, 1);
        ASSERT_TRUE(encoder);
        LongGEncInfo* info = encoder->longg;
        const LongGSeqInfo& seq = info->seq;
        ASSERT_EQ(seq.frame_mbs_only_flag, 1) << c.name;
        const bool is420 = seq.chroma_format_idc == 1;
        const int depth = 8 + seq.bit_depth_luma_minus8;
        const int width = 16 * seq.mb_width, height = 16 * seq.mb_height;
        std::vector<Picture> display;
        for (int d = 0; d < 6; ++d) display.push_back(MakePicture(width, height, is420, depth, c.code + d, 3 * d));
        // Points into the pictures themselves without copying, so what a later picture predicts
        // from is the reconstruction. `display` must not be resized while such planes are in use.
        auto planes_of = [&](int d) {
            return LongGRefPlanes{{display[d].plane[0].data(), display[d].plane[1].data(), display[d].plane[2].data()}, 0};
        };
        struct Coded {
            int display;
            PictureSetup setup;
            int l0, l1;
        };
        // Listed in coding order, each picture after its references. poc_lsb is the display place
        // relative to the IDR in 8 bits, so the two leading pictures, at -2 and -1, have 254 and
        // 255. frame_num rises only after a reference picture, which is why the B picture shown at
        // 1 and the P picture after it both have 2.
        const Coded order[] = {
            {2, {2, 0, 1, 0, 0}, -1, -1}, {0, {1, 3, 0, 1, 254}, 2, 2}, {1, {1, 2, 0, 2, 255}, 0, 2},
            {5, {0, 1, 0, 2, 3}, 2, -1},  {3, {1, 3, 0, 3, 1}, 2, 5},    {4, {1, 2, 0, 4, 2}, 3, 5},
        };
        std::vector<uint8_t> stream(info->ps_store, info->ps_store + info->ps_length);
        std::vector<MbAnalysis> mbs(static_cast<size_t>(seq.mb_width) * seq.mb_height);
        std::mt19937 rng(c.code);
        for (const Coded& p : order) {
            Decide(mbs, seq.mb_width, width, height, p.setup.slice_type, rng);
            // -1 stands for no reference and gives empty planes.
            const LongGRefPlanes l0 = p.l0 >= 0 ? planes_of(p.l0) : LongGRefPlanes{};
            const LongGRefPlanes l1 = p.l1 >= 0 ? planes_of(p.l1) : LongGRefPlanes{};
            CodePicture(info, p.setup, 28 + p.setup.pps_kind, c.slices, display[p.display], mbs, &l0, &l1, stream);
        }
        // Moved only after the last picture is coded, as the references point into `display` until
        // then.
        checks.push_back({c.name, std::move(stream), std::move(display), is420, depth});
    }
    ExpectDecodesToPictures(checks);
}

}  // namespace
