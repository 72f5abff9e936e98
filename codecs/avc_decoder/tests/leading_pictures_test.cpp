// Streams whose pictures come out in another order than they are decoded in, against ffmpeg with
// leading pictures kept (-strict 1), bit for bit and picture for picture: the long-GOP encoder's
// streams, whose IDR picture is followed by B pictures shown before it (frames and field pairs of P
// and B fields), and x264's open GOPs, whose non-IDR I pictures carry buffering periods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "longgop_streams.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

// ffmpeg's decode of every file in one run, leading pictures kept and errors fatal, in the layout
// our decode of the same file has.
bool DecodeStrict(const std::vector<std::string>& paths, const std::vector<avc_e2e::RawVideo>& layouts,
                  std::vector<avc_e2e::RawVideo>* out, std::string* log) {
    std::string command = "ffmpeg -v error -nostdin";
    std::string outputs;
    for (size_t k = 0; k < paths.size(); ++k) {
        command += " -threads 1 -strict 1 -err_detect explode -i " + vesk_test::ShellQuote(paths[k]);
        outputs += " -map " + std::to_string(k) + ":v -fps_mode passthrough -f rawvideo -pix_fmt " +
                   layouts[k].PixFmt() + " -y " + vesk_test::ShellQuote(paths[k] + ".strict.yuv");
    }
    const vesk_test::CommandResult result = vesk_test::Run(command + outputs);
    *log = result.output;
    if (result.exitCode != 0) return false;
    out->clear();
    for (size_t k = 0; k < paths.size(); ++k) {
        out->push_back(layouts[k]);
        out->back().bytes = vesk_test::ReadFileBytes(paths[k] + ".strict.yuv");
    }
    return true;
}

struct Made {
    std::string name;
    std::string path;
    size_t frames;  // pictures coded
};

// Our decode of each stream (with the given workers) equals ffmpeg's, with one picture per coded one.
void ExpectAllMatchStrict(const std::vector<Made>& streams, uint32_t threads) {
    std::vector<avc_e2e::RawVideo> ours(streams.size());
    std::vector<std::string> paths;
    for (size_t k = 0; k < streams.size(); ++k) {
        std::string log;
        avc_e2e::DecodeOptions options;
        options.threads = threads;
        ASSERT_TRUE(avc_e2e::DecodeWithAvcu(vesk_test::ReadFileBytes(streams[k].path), options, &ours[k], &log))
            << streams[k].name << ": " << log;
        paths.push_back(streams[k].path);
    }
    std::vector<avc_e2e::RawVideo> reference;
    std::string log;
    ASSERT_TRUE(DecodeStrict(paths, ours, &reference, &log)) << log;
    for (size_t k = 0; k < streams.size(); ++k) {
        EXPECT_EQ(reference[k].Frames(), streams[k].frames) << streams[k].name;
        EXPECT_EQ(ours[k].Frames(), streams[k].frames) << streams[k].name;
        EXPECT_EQ(avc_e2e::CompareRawVideo(ours[k], reference[k]), "") << streams[k].name;
    }
}

// The encoder's GOPs open with an IDR picture followed by B pictures shown before it: 720p frames
// (M = 4: three leading B pictures, then a whole group; and a stream shorter than M) and 1080i
// field pairs (a P bottom field under the IDR top field, leading B field pairs), the latter the
// size users decode, on several workers.
TEST(LeadingPictures, LongGopEncoderStreamsShowEveryPicture) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* name;
        uint32_t code;
        const char* size;
        size_t frame_bytes;
        int frames;
    };
    const Case cases[] = {
        {"720p 4:2:0, 3 frames", 0x190, "1280x720", 1280u * 720 * 2, 3},
        {"720p 4:2:0, 8 frames", 0x190, "1280x720", 1280u * 720 * 2, 8},
        {"1080i 4:2:0, 4 frames", 0x180, "1920x1080", 1920u * 1080 * 2, 4},
    };
    const std::string dir = vesk_test::ScratchDir();
    const std::vector<uint8_t> small = avc_test::LongGopSource(dir, "1280x720", 8);
    const std::vector<uint8_t> tall = avc_test::LongGopSource(dir, "1920x1080", 4);
    std::vector<Made> streams;
    for (const Case& c : cases) {
        const std::vector<uint8_t>& source = c.frame_bytes == 1280u * 720 * 2 ? small : tall;
        ASSERT_GE(source.size(), c.frame_bytes * static_cast<size_t>(c.frames)) << c.name;
        const std::vector<uint8_t> stream = avc_test::EncodeLongGop(c.code, source, c.frame_bytes, c.frames);
        ASSERT_FALSE(stream.empty()) << c.name;
        streams.push_back({c.name, dir + "/stream" + std::to_string(streams.size()) + ".264", static_cast<size_t>(c.frames)});
        vesk_test::WriteFileBytes(streams.back().path, stream);
    }
    ExpectAllMatchStrict(streams, 4);
}

// x264's open GOPs: every keyframe after the first is a non-IDR I picture with a buffering period
// and a recovery point, followed by B pictures (with and without a pyramid) that are shown before
// it and refer across it.
TEST(LeadingPictures, OpenGopStreamsWithBufferingPeriodsAtIPictures) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::string common =
        "--aud --nal-hrd vbr --pic-struct --vbv-maxrate 1500 --vbv-bufsize 1500 --weightp 0 --no-weightb "
        "--direct spatial --partitions i4x4,i8x8 --open-gop --keyint 8 --min-keyint 8 ";
    const std::vector<avc_e2e::StreamSpec> specs = {
        {"bframes2", "176x144", 20, "yuv420p", "testsrc2", common + "--bframes 2 --b-pyramid none --ref 2"},
        {"bframes3_pyramid", "176x144", 20, "yuv420p", "testsrc2", common + "--bframes 3 --b-pyramid normal --ref 3"},
    };
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    std::vector<Made> streams;
    for (size_t k = 0; k < specs.size(); ++k) {
        ASSERT_FALSE(paths[k].empty()) << log;
        streams.push_back({specs[k].name, paths[k], static_cast<size_t>(specs[k].frames)});
    }
    ExpectAllMatchStrict(streams, 2);
}

}  // namespace
