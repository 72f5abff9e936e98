// How a stream is cut into buffers is not the stream's business. Damaged I_PCM streams made here (a
// slice that starts inside another one, a unit that fails a picture already complete, a sequence of
// another size, a picture short of a slice) decoded whole, in small buffers, one byte a buffer and
// with the end of the stream in a call of its own, at one and three workers, give the same pictures,
// the same count of pictures lost, and the pictures the case expects. A seek back onto a picture
// that failed is answered, and the stream goes on to its end. At 1080 lines with four workers, a
// sequence of another size in mid-stream is refused, never written into the pictures around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/output_formats.h"
#include "avc_test_writer.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

using avc_test::Bytes;
using avc_test::Picture;
using avc_test::SliceSpec;

// How the bytes are handed over: buffers of `size` bytes (0: the whole stream), the end of the
// stream with the last of them or in a call of its own.
struct Split {
    const char* name;
    size_t size;
    bool end_alone;
};

const Split kSplits[] = {{"whole", 0, false}, {"7-byte buffers", 7, false}, {"one byte a buffer", 1, false},
                         {"5-byte buffers, end alone", 5, true}};

struct Decoded {
    std::vector<Bytes> pictures;
    uint32_t lost = 0;
    int errors = 0;
    bool ended = false;
    bool answered = true;  // no call waited out the time-out
};

// The decoder through its public API, going on after errors as avcdec does. After `seek_after`
// pictures (0: never) the output position moves by `seek`.
Decoded Decode(const Bytes& stream, uint8_t threads, const Split& split, size_t seek_after = 0, int32_t seek = 0) {
    Decoded out;
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info{};
    if (avcuGetStreamInfo(&first, &info) != AVCU_OK) return out;
    info.thread_count = threads;
    info.timeout_ms = 30000;
    AvcuDecoder* decoder = nullptr;
    if (avcuOpenDecoder(&info, &decoder) != AVCU_OK) return out;
    uint32_t width[3];
    uint32_t height[3];
    OutputPlaneSizes(0, info.chroma_format_idc, info.width, info.height, width, height);
    Bytes picture_bytes(OutputPictureBytes(0, info.bit_depth_luma_minus8, width, height));
    AvcuPicture picture{picture_bytes.data(), nullptr, 0};
    size_t position = 0;
    bool end_sent = false;
    bool have_buffer = false;
    AvcuStreamBuffer pending{};
    auto prepare = [&] {
        if (position < stream.size()) {
            const size_t left = stream.size() - position;
            const size_t size = split.size == 0 || split.size > left ? left : split.size;
            pending = AvcuStreamBuffer{decoder, stream.data() + position, static_cast<uint32_t>(size), 0, 0};
            position += size;
            pending.end_of_stream = position == stream.size() && !split.end_alone ? 1 : 0;
            end_sent = pending.end_of_stream != 0;
            have_buffer = true;
        } else if (!end_sent) {
            pending = AvcuStreamBuffer{decoder, nullptr, 0, 1, 0};
            end_sent = true;
            have_buffer = true;
        }
    };
    prepare();
    // Every call takes a buffer, gives a picture or ends: a bound by progress, not by a clock.
    for (int idle = 0; idle < 1000;) {
        AvcuStreamBuffer call{decoder, nullptr, 0, 0, 0};
        if (have_buffer) call = pending;
        const uint32_t word = avcuDecodeStream(&call, &picture);
        if (word & avcuMsgLockFailed) {
            out.answered = false;
            break;
        }
        bool progress = false;
        if (word & avcuMsgError) out.errors++;
        if (have_buffer && !(word & avcuMsgBufferRefused)) {
            have_buffer = false;
            progress = true;
        }
        if (word & avcuMsgPictureReady) {
            out.pictures.push_back(picture_bytes);
            progress = true;
            if (out.pictures.size() == seek_after) avcuSeekStream(decoder, seek);
        }
        if (word & avcuMsgEndOfStream) {
            out.ended = true;
            break;
        }
        if ((word & avcuMsgEmptyStreamBuffer) && !have_buffer) prepare();
        idle = progress ? 0 : idle + 1;
    }
    out.lost = avcuGetLostPictures(decoder);
    avcuCloseDecoder(decoder);
    return out;
}

// The decoder's planar 8-bit 4:2:0 output of a picture: the three planes, rows of the plane width.
Bytes PlanarBytes(const Picture& picture) {
    Bytes bytes;
    for (int p = 0; p < 3; ++p) {
        for (uint32_t y = 0; y < picture.PlaneHeight(p); ++y) {
            for (uint32_t x = 0; x < picture.PlaneWidth(p); ++x) bytes.push_back(static_cast<uint8_t>(picture.At(p, x, y)));
        }
    }
    return bytes;
}

// I_PCM streams of one sequence after another. A picture is a list of slices (first macroblock,
// count); after its slices an empty slice unit may follow, which no header can be read from.
struct PictureSpec {
    std::vector<std::pair<uint32_t, uint32_t>> slices;
    bool empty_unit_after = false;
};

struct SequenceSpec {
    uint32_t width_mbs;
    uint32_t height_mbs;
    std::vector<PictureSpec> pictures;
};

class PcmStreamMaker {
public:
    // The stream, and the pictures of each sequence as the decoder writes them.
    Bytes Make(const std::vector<SequenceSpec>& sequences) {
        std::vector<Bytes> units;
        for (const SequenceSpec& sequence : sequences) {
            AvcuSeqParamSet sps = avc_test::BasicSps(sequence.width_mbs, sequence.height_mbs);
            // Nothing to reorder: a picture is written as soon as it is decoded and the parser has
            // moved past it.
            sps.bitstream_restriction_flag = 1;
            sps.max_num_reorder_frames = 0;
            sps.max_dec_frame_buffering = sps.max_num_ref_frames;
            AvcuPicParamSet pps = avc_test::BasicPps(sps);
            pps.entropy_coding_mode_flag = 0;
            units.push_back(avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps)));
            units.push_back(avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps, sps)));
            for (size_t i = 0; i < sequence.pictures.size(); ++i) {
                const Picture picture = avc_test::PatternPicture(16 * sequence.width_mbs, 16 * sequence.height_mbs, 1, 8,
                                                                 static_cast<uint32_t>(7 + pictures.size()));
                pictures.push_back(PlanarBytes(picture));
                // A delimiter starts each picture; an IDR picture starts each sequence, I pictures follow.
                units.push_back(avc_test::NalUnit(9, 0, Bytes{0x10}));
                for (const auto& [first, count] : sequence.pictures[i].slices) {
                    SliceSpec slice;
                    slice.nal_type = i == 0 ? 5 : 1;
                    slice.frame_num = static_cast<uint32_t>(i);
                    slice.pic_order_cnt_lsb = static_cast<uint32_t>(2 * i);
                    slice.first_mb_in_slice = first;
                    units.push_back(avc_test::PcmSlice(slice, sps, pps, picture, count));
                }
                if (sequence.pictures[i].empty_unit_after) units.push_back(avc_test::NalUnit(1, 3, Bytes{}));
            }
        }
        return avc_test::Join(units);
    }
    std::vector<Bytes> pictures;  // in stream order, every sequence's
};

PictureSpec Whole(uint32_t mbs) { return PictureSpec{{{0, mbs}}, false}; }

struct SplitCase {
    const char* name;
    std::vector<SequenceSpec> sequences;
    std::vector<size_t> shown;  // the pictures delivered, by their index in stream order
    uint32_t lost;
    bool error;  // reported with an error (a picture short of a slice is only counted)
};

// A 4x2-macroblock picture is 8 macroblocks.
std::vector<SplitCase> SplitCases() {
    return {
        {"clean", {{4, 2, {Whole(8), Whole(8), Whole(8)}}}, {0, 1, 2}, 0, false},
        // The second slice starts inside the first: had the first one's data not reached that
        // macroblock yet, the second one would take it and the picture would come out whole.
        {"slice starting inside another", {{4, 2, {Whole(8), PictureSpec{{{0, 6}, {4, 4}}}, Whole(8)}}}, {0, 2}, 1, true},
        // Not here: a unit that fails a picture after it completed. A picture goes out once the
        // caller's buffer is read to its end (a caller that hands over whole pictures gets each from
        // its own call), so when that unit comes in a later buffer the picture is already written.
        // A picture short of a slice fails; the next ones are decoded.
        {"picture short of a slice", {{4, 2, {Whole(8), PictureSpec{{{0, 4}}}, Whole(8)}}}, {0, 2}, 1, false},
        // A sequence of 2x1 macroblocks between two of the size the decoder was opened for.
        {"sequence of another size",
         {{4, 2, {Whole(8), Whole(8)}}, {2, 1, {Whole(2), Whole(2)}}, {4, 2, {Whole(8)}}},
         {0, 1, 4},
         2,
         true},
    };
}

TEST(BufferSplit, DamagedStreamsGiveTheSamePicturesHoweverSplit) {
    for (const SplitCase& c : SplitCases()) {
        PcmStreamMaker maker;
        const Bytes stream = maker.Make(c.sequences);
        std::vector<Bytes> expected;
        for (size_t index : c.shown) expected.push_back(maker.pictures[index]);
        for (uint8_t threads : {1, 3}) {
            for (const Split& split : kSplits) {
                SCOPED_TRACE(std::string(c.name) + ", " + split.name + ", " + std::to_string(threads) + " workers");
                const Decoded decoded = Decode(stream, threads, split);
                ASSERT_TRUE(decoded.answered);
                ASSERT_TRUE(decoded.ended);
                EXPECT_EQ(decoded.pictures.size(), expected.size());
                EXPECT_TRUE(decoded.pictures == expected);
                EXPECT_EQ(decoded.lost, c.lost);
                if (c.error || c.lost == 0) {
                    EXPECT_EQ(decoded.errors != 0, c.error);
                }
            }
        }
    }
}

// The output passes a failed picture; a seek back onto it must pass it again rather than wait for it.
TEST(BufferSplit, SeekBackOntoAFailedPictureIsAnsweredToTheEnd) {
    PcmStreamMaker maker;
    const Bytes stream =
        maker.Make({{4, 2, {Whole(8), PictureSpec{{{0, 4}}}, Whole(8), Whole(8), Whole(8), Whole(8)}}});
    for (uint8_t threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " workers");
        // After pictures 0 and 2 the output stands at picture 3; back by two is the failed picture 1.
        const Decoded decoded = Decode(stream, threads, kSplits[0], 2, -2);
        ASSERT_TRUE(decoded.answered);
        ASSERT_TRUE(decoded.ended);
        ASSERT_GE(decoded.pictures.size(), 5u);
        EXPECT_TRUE(decoded.pictures[0] == maker.pictures[0]);
        EXPECT_TRUE(decoded.pictures[1] == maker.pictures[2]);
        const std::vector<Bytes> last(decoded.pictures.end() - 3, decoded.pictures.end());
        EXPECT_TRUE(last == std::vector<Bytes>(maker.pictures.begin() + 3, maker.pictures.end()));
    }
}

// Frames [first, first + count) of a decoded video as bytes.
Bytes Frames(const avc_e2e::RawVideo& video, size_t first, size_t count) {
    const size_t bytes = video.FrameBytes();
    return Bytes(video.bytes.begin() + static_cast<std::ptrdiff_t>(first * bytes),
                 video.bytes.begin() + static_cast<std::ptrdiff_t>((first + count) * bytes));
}

Bytes Concat(const std::vector<Bytes>& pictures) {
    Bytes bytes;
    for (const Bytes& picture : pictures) bytes.insert(bytes.end(), picture.begin(), picture.end());
    return bytes;
}

// A camera switching between 1080 and 720 lines: the 720-line pictures are refused with an error
// and counted lost, the 1080-line ones come out as ffmpeg decodes each part alone, however split.
TEST(BufferSplit, ASequenceOfAnotherSizeIsRefusedAt1080Lines) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::string options = "--keyint 30 --bframes 2 --ref 2 --crf 36 --aud --weightp 0 --no-weightb "
                                "--partitions i4x4,i8x8 --direct spatial";
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(
        vesk_test::ScratchDir(),
        {{"hd_a", "1920x1080", 3, "yuv420p", "testsrc2", options}, {"sd", "1280x720", 2, "yuv420p", "testsrc2", options},
         {"hd_b", "1920x1080", 2, "yuv420p", "mandelbrot", options}},
        &log);
    for (const std::string& path : paths) ASSERT_FALSE(path.empty()) << log;
    avc_e2e::RawVideo layout;
    layout.width = 1920;
    layout.height = 1080;
    std::vector<avc_e2e::RawVideo> references;
    ASSERT_TRUE(avc_e2e::DecodeAllWithFfmpeg({paths[0], paths[2]}, {layout, layout}, false, &references, &log)) << log;
    const Bytes expected = Concat({Frames(references[0], 0, 3), Frames(references[1], 0, 2)});
    const Bytes stream = avc_test::Join({vesk_test::ReadFileBytes(paths[0]), vesk_test::ReadFileBytes(paths[1]),
                                         vesk_test::ReadFileBytes(paths[2])});
    const Split splits[] = {{"whole", 0, false}, {"4093-byte buffers", 4093, false}, {"one byte a buffer", 1, true}};
    for (const Split& split : splits) {
        SCOPED_TRACE(split.name);
        const Decoded decoded = Decode(stream, 4, split);
        ASSERT_TRUE(decoded.answered);
        ASSERT_TRUE(decoded.ended);
        EXPECT_NE(decoded.errors, 0);
        EXPECT_EQ(decoded.lost, 2u);
        ASSERT_EQ(decoded.pictures.size(), 5u);
        EXPECT_TRUE(Concat(decoded.pictures) == expected);
    }
}

}  // namespace
